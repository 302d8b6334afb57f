#!/usr/bin/env bash
# scripts/timeline puts a start on one axis as its usage says: on a small
# start trace (CRLF lines as run.exe writes them, a crash and a relaunch
# whose launcher child has the first one's process id, and a second start
# in the same file), on one whose lines carry the clock, and on the timing
# build's marks of two runs, the lanes, spans, bars and marks that --data
# prints are the ones worked out by hand below; drawn, the picture is a PNG.
#   timeline_test.sh SOURCE_DIR
set -euo pipefail
timeline="$1/scripts/timeline"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-timeline.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# same WHAT DERIVED EXPECTED: the two sets of lines, in any order.
same() {
  if [[ $(sort <<<"$2") != $(sort <<<"$3") ]]; then
    fail "$1: the lines differ (<: as the script derived them, >: as expected):"
    diff <(sort <<<"$2") <(sort <<<"$3") | sed 's/^/    /' || true
  fi
}
# The lines of --data of one kind, tabs shown as " | ".
of_kind() { awk -v kind="$1" 'index($0, kind "\t") == 1 { sub(/^[^\t]*\t/, ""); gsub(/\t/, " | "); print }' <<<"$2"; }

# A launcher child's own 0 ms stands at its supervisor's [child.created].
printf '%s\r\n' \
  '10 supervisor 100 [entry.started] started as run.exe' \
  '11 supervisor 100 [entry.own-path] own path C:\app\run.exe' \
  '15 supervisor 100 [role.parent-found] parent 90 found in the process snapshot' \
  '16 supervisor 100 [role.parent-runs] parent 90 runs C:\windows\explorer.exe: another program, so this is the supervisor' \
  '18 supervisor 100 [child.command-line] launcher child: run.exe --channel=64' \
  '30 supervisor 100 [child.created] launcher child 200 created' \
  '8 launcher 200 [entry.started] started as run.exe --channel=64' \
  '9 launcher 200 [entry.own-path] own path C:\app\run.exe' \
  '14 launcher 200 [role.parent-runs] parent 100 runs C:\app\run.exe: the same program, so this is the launcher' \
  '15 launcher 200 [attempt.command-line] attempt C:\app\jre\bin\javaw.exe: command line javaw.exe Main' \
  '40 launcher 200 [attempt.started-process] attempt C:\app\jre\bin\javaw.exe: started, process 300, suspended for the supervisor' \
  '41 launcher 200 [record.sent] start record sent: the supervisor takes the process over' \
  '42 launcher 200 [entry.end] ends with exit code 0' \
  '72 supervisor 100 [record.received] start record: process 300, thread 304' \
  '73 supervisor 100 [record.adopted] the Java process 300 taken over and resumed: it is the process to watch' \
  '200 supervisor 100 [watch.ended] the watched process ended with exit code 3' \
  '201 supervisor 100 [crash.prompt] the lock file is still there: a crash, the crash prompt' \
  '400 supervisor 100 [crash.answer] answer Yes: the application starts again; the lock file deleted' \
  '401 supervisor 100 [supervisor.relaunch] relaunch: supervised launch 2' \
  '402 supervisor 100 [child.command-line] launcher child: run.exe --channel=72' \
  '410 supervisor 100 [child.created] launcher child 200 created' \
  '5 launcher 200 [entry.started] started as run.exe --channel=72' \
  '7 launcher 200 [attempt.jvm-loading] attempt C:\app\jre\bin\client\jvm.dll: loading it' \
  '9 launcher 200 [jvm.creating] creating the JVM with 7 options' \
  '20 launcher 200 [jvm.created] JVM created' \
  '21 launcher 200 [attempt.started-in-process] attempt C:\app\jre\bin\client\jvm.dll: started, main of Main runs in this process with 0 arguments' \
  '12 supervisor 555 [entry.started] started as run.exe' \
  '20 supervisor 555 [child.created] launcher child 600 created' \
  '50 launcher 200 [jvm.main-returned] main returned' \
  '51 launcher 200 [entry.end] ends with exit code 0' \
  '470 supervisor 100 [record.none] no start record: the launcher child 200, which hosts the application or has ended, is the process to watch' \
  '471 supervisor 100 [watch.ended] the watched process ended with exit code 0' \
  '472 supervisor 100 [entry.end] ends with exit code 0' \
  '3 launcher 600 [entry.started] started as run.exe --channel=64' \
  '4 launcher 600 [entry.end] ends with exit code 0' >"$scratch/trace.txt"

data=$("$timeline" --data "$scratch/trace.txt") || fail "--data on the trace: exit code $?"
same "the trace's lanes" "$(of_kind lane "$data")" "1 | supervisor 100
2 | launcher 200
3 | Java process 300
4 | launcher 200"
same "the trace's spans" "$(of_kind span "$data")" "1 | 0 | 472
2 | 30 | 72
3 | 70 | 200
4 | 410 | 461"
same "the trace's bars" "$(of_kind bar "$data")" "1 | 11 | 16 | parent check
1 | 18 | 30 | creating the launcher child
1 | 30 | 72 | waiting for the start record
1 | 73 | 200 | waiting for the watched process to end
1 | 201 | 400 | crash prompt
1 | 402 | 410 | creating the launcher child
1 | 410 | 470 | waiting for the start record
1 | 470 | 471 | waiting for the watched process to end
2 | 39 | 44 | parent check
2 | 45 | 70 | creating the Java process
3 | 70 | 73 | created suspended
3 | 73 | 200 | runs, watched
4 | 419 | 430 | creating the JVM
4 | 431 | 460 | main runs"
same "the trace's marks of the launcher children" "$(of_kind mark "$data" | grep -E '^[24] ')" "2 | 38 | entry.started
2 | 39 | entry.own-path
2 | 44 | role.parent-runs
2 | 45 | attempt.command-line
2 | 70 | attempt.started-process
2 | 71 | record.sent
2 | 72 | entry.end
4 | 415 | entry.started
4 | 417 | attempt.jvm-loading
4 | 419 | jvm.creating
4 | 430 | jvm.created
4 | 431 | attempt.started-in-process
4 | 460 | jvm.main-returned
4 | 461 | entry.end"
supervisor_marks=$(of_kind mark "$data" | grep -c '^1 ' || true)
((supervisor_marks == 17)) || fail "the supervisor's lane holds $supervisor_marks marks, not its 17 lines"
# The second start of the file, with its own launcher child.
second=$("$timeline" --data --start 2 "$scratch/trace.txt") || fail "--data --start 2: exit code $?"
same "the second start's lanes" "$(of_kind lane "$second")" "1 | supervisor 555
2 | launcher 600"
same "the second start's spans" "$(of_kind span "$second")" "1 | 0 | 20
2 | 20 | 24"
"$timeline" --data --start 3 "$scratch/trace.txt" >/dev/null 2>&1 && fail "--start 3 of a trace of two starts was taken"

# With the system's clock in front (as run.exe writes its lines), a
# launcher child stands where its creation falls by the clock, here 20 ms
# after the supervisor's and 10 ms before the supervisor's [child.created];
# the start runs over midnight.
printf '%s\r\n' \
  '23:59:59.960 10 supervisor 100 [entry.started] started as run.exe' \
  '23:59:59.968 18 supervisor 100 [child.command-line] launcher child: run.exe --channel=64' \
  '00:00:00.002 32 launcher 200 [entry.started] started as run.exe --channel=64' \
  '23:59:59.980 30 supervisor 100 [child.created] launcher child 200 created' \
  '00:00:00.010 40 launcher 200 [entry.end] ends with exit code 0' \
  '00:00:00.050 100 supervisor 100 [record.none] no start record: the launcher child 200, which hosts the application or has ended, is the process to watch' \
  '00:00:00.051 101 supervisor 100 [entry.end] ends with exit code 0' >"$scratch/clocked.txt"
clocked=$("$timeline" --data "$scratch/clocked.txt") || fail "--data on the trace with the clock: exit code $?"
same "the clocked trace's spans" "$(of_kind span "$clocked")" "1 | 0 | 101
2 | 20 | 60"
same "the clocked trace's launcher marks" "$(of_kind mark "$clocked" | grep '^2 ')" "2 | 52 | entry.started
2 | 60 | entry.end"

# The timing build's marks, on one clock (here a counter of 1 MHz): two
# runs, the processes of each writing their marks as they end, launcher
# child first; the second run's processes have the first run's ids swapped.
marks_of_run() {
  local offset=$1 supervisor=$2 launcher=$3 line
  for line in 10000:entry.started 12000:entry.own-path 15000:role.parent-runs 16000:attempt.command-line \
    30000:attempt.started-process 31000:record.sent 32000:entry.end; do
    echo "$launcher $((offset + ${line%%:*})) 1000000 ${line#*:}"
  done
  for line in 0:entry.started 1000:entry.own-path 4000:role.parent-runs 5000:child.command-line 8000:child.created \
    33000:record.received 34000:record.adopted 90000:watch.ended 91000:entry.end; do
    echo "$supervisor $((offset + ${line%%:*})) 1000000 ${line#*:}"
  done
}
{ marks_of_run 1000000 100 120; marks_of_run 3000000 120 100; } >"$scratch/marks.txt"
# From the second run's creation 1 ms before its first mark.
marks=$("$timeline" --data --origin 2999000 "$scratch/marks.txt") || fail "--data on the marks: exit code $?"
same "the marks' lanes" "$(of_kind lane "$marks")" "1 | supervisor 120
2 | launcher 100
3 | Java process"
same "the marks' spans" "$(of_kind span "$marks")" "1 | 0 | 92
2 | 9 | 33
3 | 31 | 91"
same "the marks' bars" "$(of_kind bar "$marks")" "1 | 2 | 5 | parent check
1 | 6 | 9 | creating the launcher child
1 | 9 | 34 | waiting for the start record
1 | 35 | 91 | waiting for the watched process to end
2 | 13 | 16 | parent check
2 | 17 | 31 | creating the Java process
3 | 31 | 35 | created suspended
3 | 35 | 91 | runs, watched"
# Without an origin: the first run, from its first mark.
first_run=$("$timeline" --data "$scratch/marks.txt") || fail "--data on the marks without an origin: exit code $?"
same "the first run's lanes" "$(of_kind lane "$first_run")" "1 | supervisor 100
2 | launcher 120
3 | Java process"
same "the first run's launcher marks" "$(of_kind mark "$first_run" | grep '^2 ')" "2 | 10 | entry.started
2 | 12 | entry.own-path
2 | 15 | role.parent-runs
2 | 16 | attempt.command-line
2 | 30 | attempt.started-process
2 | 31 | record.sent
2 | 32 | entry.end"

# Drawn: a PNG (its eight-byte signature) with something in it.
for input in trace marks; do
  rm -f "$scratch/$input.png"
  "$timeline" "$scratch/$input.txt" "$scratch/$input.png" >"$scratch/drawing.txt" 2>&1 ||
    fail "drawing the $input: exit code $?: $(cat "$scratch/drawing.txt")"
  if [[ ! -s $scratch/$input.png ]]; then
    fail "drawing the $input: no picture, or an empty one"
  elif [[ $(head -c 8 "$scratch/$input.png" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    fail "drawing the $input: no PNG signature at the start of the picture"
  fi
done

echo "$failures failures"
[[ $failures -eq 0 ]]
