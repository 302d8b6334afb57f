#!/usr/bin/env bash
# scripts/timeline places each process by the clock of its own lines only:
# in a trace where some lines carry the system's clock and others do not
# (a launcher child of a run.exe that wrote none, say), a line without it
# takes no clock from the line before. A launcher child none of whose lines
# carries the clock starts at its supervisor's [child.created]; one whose
# later line carries it starts where that line's clock less its own
# milliseconds puts its creation. The spans and marks that --data prints
# are the ones worked out by hand below.
#   timeline_clock_test.sh SOURCE_DIR
set -euo pipefail
timeline="$1/scripts/timeline"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-timeline-clock.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The supervisor's lines carry the clock: it was created at 10:00:00.000,
# and made its launcher child during 15 to 20 ms.
supervisor_before=(
  '10:00:00.010 10 supervisor 100 [entry.started] started as run.exe'
  '10:00:00.015 15 supervisor 100 [child.command-line] launcher child: run.exe --channel=64'
  '10:00:00.020 20 supervisor 100 [child.created] launcher child 200 created'
)
supervisor_after=(
  '10:00:00.040 40 supervisor 100 [record.none] no start record: the launcher child 200, which hosts the application or has ended, is the process to watch'
  '10:00:00.041 41 supervisor 100 [watch.ended] the watched process ended with exit code 0'
  '10:00:00.042 42 supervisor 100 [entry.end] ends with exit code 0'
)
# Each case: a label, the launcher child's lines (|-separated), and its
# span and marks as --data prints them (tabs as " | ", ;-separated).
cases=(
  "no line of the child carries the clock: it starts at child.created (20 ms)|5 launcher 200 [entry.started] started as run.exe --channel=64|8 launcher 200 [entry.end] ends with exit code 0|span 2 | 20 | 28;mark 2 | 25 | entry.started;mark 2 | 28 | entry.end"
  "its second line carries the clock: created at 10:00:00.025|5 launcher 200 [entry.started] started as run.exe --channel=64|10:00:00.033 8 launcher 200 [entry.end] ends with exit code 0|span 2 | 25 | 33;mark 2 | 30 | entry.started;mark 2 | 33 | entry.end"
)
for case in "${cases[@]}"; do
  IFS='|' read -r label first second expected <<<"$case"
  # The expected lines hold " | " themselves: what follows the child's lines.
  expected=${case#"$label|$first|$second|"}
  printf '%s\r\n' "${supervisor_before[@]}" "$first" "$second" "${supervisor_after[@]}" >"$scratch/trace.txt"
  if ! data=$("$timeline" --data "$scratch/trace.txt" 2>"$scratch/err"); then
    fail "$label: scripts/timeline --data failed: $(cat "$scratch/err")"
    continue
  fi
  derived=$(awk -F'\t' '($1 == "span" || $1 == "mark") && $2 == 2 { line = $1 " " $2; for (i = 3; i <= NF; i++) line = line " | " $i; print line }' <<<"$data")
  wanted=$(tr ';' '\n' <<<"$expected")
  [[ $derived == "$wanted" ]] || fail "$label: the child's span and marks (<: derived, >: expected):
$(diff <(echo "$derived") <(echo "$wanted") | sed 's/^/    /')"
  # The supervisor stays where its own clock puts it.
  grep -qxF "$(printf 'mark\t1\t20\tchild.created')" <<<"$data" || fail "$label: the supervisor's child.created is not at 20 ms"
done

echo "scripts/timeline with lines of and without the clock: $failures failures"
[[ $failures -eq 0 ]]
