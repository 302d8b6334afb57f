#!/usr/bin/env bash
# scripts/timeline puts a start on one axis as its usage says: on a small
# start trace (CRLF lines as run.exe writes them, a crash and a relaunch
# whose launcher child has the first one's process id, and a second start
# in the same file), on one whose lines carry the clock, on the timing
# build's marks of two runs, on a start that failed (failed creations and
# loads, the "Java needed" box, the files tried), on the other boxes and
# failures, and on many relaunches, the lanes, spans, bars, failed steps,
# attempts and launches that --data prints are the ones worked out by hand
# below. Laid out (--layout), no two texts overlap; drawn, the picture is a
# PNG.
#   timeline_test.sh SOURCE_DIR
set -euo pipefail
timeline="$1/scripts/timeline"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-timeline.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# same WHAT DERIVED EXPECTED: the two sets of lines, in any order.
same() {
  # Quoted: unquoted, the right side would be a pattern, with its backslashes escapes.
  if [[ "$(sort <<<"$2")" != "$(sort <<<"$3")" ]]; then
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
1 | 201 | 400 | crash prompt box
1 | 402 | 410 | creating the launcher child
1 | 410 | 470 | waiting for the start record
1 | 470 | 471 | waiting for the watched process to end
2 | 39 | 44 | parent check
2 | 45 | 70 | creating the Java process
3 | 70 | 73 | created suspended
3 | 73 | 200 | runs, watched
4 | 417 | 419 | loading the jvm.dll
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

# A start that failed, with the system's clock as run.exe writes it: the
# launcher child was created 35 ms after the supervisor, so its lines
# stand 35 ms after their own time. Each creation or load that failed is
# a failed step and no bar of its wait; the "Java needed" box is open from
# the line that shows it to the next; each file tried is one attempt, named
# from the application directory or the variable it lies below.
printf '%s\r\n' \
  '10:00:00.020 20 supervisor 100 [entry.started] started as run.exe a' \
  '10:00:00.021 21 supervisor 100 [entry.own-path] own path C:\app\run.exe' \
  '10:00:00.024 24 supervisor 100 [role.parent-runs] parent 90 runs C:\windows\syswow64\cmd.exe: another program, so this is the supervisor' \
  '10:00:00.025 25 supervisor 100 [child.command-line] launcher child: run.exe --channel=64 a' \
  '10:00:00.035 35 supervisor 100 [child.created] launcher child 200 created' \
  '10:00:00.045 10 launcher 200 [entry.started] started as run.exe --channel=64 a' \
  '10:00:00.046 11 launcher 200 [entry.own-path] own path C:\app\run.exe' \
  '10:00:00.049 14 launcher 200 [role.parent-runs] parent 100 runs C:\app\run.exe: the same program, so this is the launcher' \
  '10:00:00.050 15 launcher 200 [workdir.entered] working directory C:\app\' \
  '10:00:00.050 15 launcher 200 [place.app-dir] place 1, the application directory: C:\app' \
  '10:00:00.050 15 launcher 200 [attempt.jvm-absent] attempt C:\app\bin\client\jvm.dll: not there' \
  '10:00:00.051 16 launcher 200 [attempt.command-line] attempt C:\app\jre\bin\javaw.exe: command line java.exe Main a' \
  '10:00:00.054 19 launcher 200 [attempt.program-failed] attempt C:\app\jre\bin\javaw.exe: failed: 193 (Bad EXE format for the file.)' \
  '10:00:00.054 19 launcher 200 [place.variable] place 2, JAVA_HOME' \
  '10:00:00.054 19 launcher 200 [variable.value] JAVA_HOME=C:\Program Files\Java\jdk8' \
  '10:00:00.055 20 launcher 200 [attempt.jvm-loading] attempt C:\Program Files\Java\jdk8\bin\client\jvm.dll: loading it' \
  '10:00:00.056 21 launcher 200 [jvm.creating] creating the JVM with 6 options' \
  '10:00:00.065 30 launcher 200 [jvm.create-failed] no JVM created: JNI_CreateJavaVM returned -1' \
  '10:00:00.065 30 launcher 200 [attempt.jvm-failed] attempt C:\Program Files\Java\jdk8\bin\client\jvm.dll: failed: 1627 (Function failed during execution.)' \
  '10:00:00.067 32 launcher 200 [attempt.jvm-loading] attempt C:\Program Files\Java\jdk8\bin\server\jvm.dll: loading it' \
  '10:00:00.068 33 launcher 200 [attempt.jvm-load-failed] attempt C:\Program Files\Java\jdk8\bin\server\jvm.dll: failed, a 64-bit library: run.exe is 32-bit and loads only 32-bit ones: 193 (Bad EXE format for the file.)' \
  '10:00:00.074 39 launcher 200 [place.search-path] place 7, javaw.exe on the search path' \
  '10:00:00.075 40 launcher 200 [attempt.command-line] attempt javaw.exe: command line javaw.exe Main a' \
  '10:00:00.080 45 launcher 200 [attempt.program-failed] attempt javaw.exe: failed: 2 (File not found.)' \
  '10:00:00.081 46 launcher 200 [search.java-needed] no place started the application: the Java needed box' \
  '10:00:00.235 200 launcher 200 [entry.end] ends with exit code 0' \
  '10:00:00.236 236 supervisor 100 [record.none] no start record: the launcher child 200, which hosts the application or has ended, is the process to watch' \
  '10:00:00.236 236 supervisor 100 [watch.ended] the watched process ended with exit code 0' \
  '10:00:00.237 237 supervisor 100 [entry.end] ends with exit code 0' >"$scratch/failed.txt"
failed=$("$timeline" --data "$scratch/failed.txt") || fail "--data on the failed start: exit code $?"
same "the failed start's failed steps" "$(of_kind failed "$failed")" "2 | 51 | 54 | creating the Java process failed
2 | 56 | 65 | creating the JVM failed
2 | 67 | 68 | loading the jvm.dll failed
2 | 75 | 80 | creating the Java process failed"
same "the failed start's bars" "$(of_kind bar "$failed")" "1 | 21 | 24 | parent check
1 | 25 | 35 | creating the launcher child
1 | 35 | 236 | waiting for the start record
1 | 236 | 236 | waiting for the watched process to end
2 | 46 | 49 | parent check
2 | 55 | 56 | loading the jvm.dll
2 | 81 | 235 | Java needed box"
same "the failed start's attempts" "$(of_kind attempt "$failed")" '2 | 50 | 50 | not there | bin\client\jvm.dll
2 | 51 | 54 | failed (193) | jre\bin\javaw.exe
2 | 55 | 65 | failed (1627) | %JAVA_HOME%\bin\client\jvm.dll
2 | 67 | 68 | failed (193) | %JAVA_HOME%\bin\server\jvm.dll
2 | 75 | 80 | failed (2) | javaw.exe'

# A start that the trace does not hold is refused, with how many it holds.
for refused in "trace 3 2 starts" "failed 2 1 start"; do
  read -r input wanted holds <<<"$refused"
  if "$timeline" --data --start "$wanted" "$scratch/$input.txt" >/dev/null 2>"$scratch/refused.txt"; then
    fail "--start $wanted of a trace of $holds was taken"
  elif ! grep -qx "timeline: the trace holds $holds, not $wanted" "$scratch/refused.txt"; then
    fail "--start $wanted of a trace of $holds: $(cat "$scratch/refused.txt")"
  fi
done

# The other boxes and failures, in two starts of one file: a supervisor
# whose APPDATA has no ANSI form (its box is open until its next line) and
# whose launcher child could not be created; then one whose launcher child
# shows the error box and whose crash prompt could not be shown.
printf '%s\r\n' \
  '10 supervisor 300 [entry.started] started as run.exe' \
  '11 supervisor 300 [entry.own-path] own path C:\app\run.exe' \
  '14 supervisor 300 [role.check-failed] parent check failed at opening the parent (parent 0), so this is the supervisor: 87 (Invalid parameter.)' \
  '15 supervisor 300 [lock.unwritable] no lock file: APPDATA has no ANSI form; the supervisor will wait and cannot tell a crash' \
  '90 supervisor 300 [child.command-line] launcher child: run.exe --channel=64' \
  '95 supervisor 300 [child.not-created] launcher child not created: 8 (Not enough memory resources are available to process this command.)' \
  '96 supervisor 300 [entry.end] ends with exit code 0' \
  '10 supervisor 400 [entry.started] started as run.exe' \
  '12 supervisor 400 [child.command-line] launcher child: run.exe --channel=64' \
  '20 supervisor 400 [child.created] launcher child 410 created' \
  '2 launcher 410 [entry.started] started as run.exe --channel=64' \
  '5 launcher 410 [entry.error-box] the error box: 1113 (No mapping for the Unicode character exists in the target multi-byte code page.)' \
  '80 launcher 410 [entry.end] ends with exit code 0' \
  '101 supervisor 400 [record.none] no start record: the launcher child 410, which hosts the application or has ended, is the process to watch' \
  '102 supervisor 400 [watch.ended] the watched process ended with exit code 3' \
  '103 supervisor 400 [crash.prompt] the lock file is still there: a crash, the crash prompt' \
  '104 supervisor 400 [crash.prompt-failed] the crash prompt could not be shown: 1400 (Invalid window handle.)' \
  '105 supervisor 400 [entry.end] ends with exit code 0' >"$scratch/boxes.txt"
# Each start: its number # its bars # its failed steps.
for start in "1#1 | 11 | 14 | parent check
1 | 15 | 90 | APPDATA box#1 | 90 | 95 | creating the launcher child failed" \
  "2#1 | 12 | 20 | creating the launcher child
1 | 20 | 101 | waiting for the start record
1 | 101 | 102 | waiting for the watched process to end
2 | 25 | 100 | error box#1 | 103 | 104 | crash prompt not shown"; do
  number=${start%%#*} rest=${start#*#}
  expected_bars=${rest%#*} expected_failed=${rest#*#}
  boxes=$("$timeline" --data --start "$number" "$scratch/boxes.txt") || fail "--data --start $number on the boxes: exit code $?"
  same "the boxes' start $number: its bars" "$(of_kind bar "$boxes")" "$expected_bars"
  same "the boxes' start $number: its failed steps" "$(of_kind failed "$boxes")" "$expected_failed"
done

# Many relaunches: a supervisor that starts six launcher children one
# after the other, each of which starts a Java process that crashes. The
# children share one lane, and so do the Java processes; each launch is
# named.
{
  echo '0 supervisor 100 [entry.started] started as run.exe'
  for launch in 1 2 3 4 5 6; do
    at=$(((launch - 1) * 100)) child=$((200 + launch * 10)) java=$((201 + launch * 10))
    ((launch == 1)) || echo "$at supervisor 100 [supervisor.relaunch] relaunch: supervised launch $launch"
    echo "$((at + 1)) supervisor 100 [child.command-line] launcher child: run.exe --channel=64"
    echo "$((at + 10)) supervisor 100 [child.created] launcher child $child created"
    echo "1 launcher $child [entry.started] started as run.exe --channel=64"
    echo "3 launcher $child [attempt.command-line] attempt C:\\app\\jre\\bin\\javaw.exe: command line java.exe Main"
    echo "9 launcher $child [attempt.started-process] attempt C:\\app\\jre\\bin\\javaw.exe: started, process $java, suspended for the supervisor"
    echo "10 launcher $child [entry.end] ends with exit code 0"
    echo "$((at + 21)) supervisor 100 [record.received] start record: process $java, thread $((java + 1))"
    echo "$((at + 22)) supervisor 100 [record.adopted] the Java process $java taken over and resumed: it is the process to watch"
    echo "$((at + 70)) supervisor 100 [watch.ended] the watched process ended with exit code 3"
    echo "$((at + 71)) supervisor 100 [crash.prompt] the lock file is still there: a crash, the crash prompt"
    echo "$((at + 99)) supervisor 100 [crash.answer] answer $( ((launch < 6)) && echo 'Yes: the application starts again' || echo No); the lock file deleted"
  done
  echo '600 supervisor 100 [entry.end] ends with exit code 0'
} >"$scratch/relaunches.txt"
relaunches=$("$timeline" --data "$scratch/relaunches.txt") || fail "--data on the relaunches: exit code $?"
same "the relaunches' lanes" "$(of_kind lane "$relaunches")" "1 | supervisor 100
2 | 6 launcher children
3 | 6 Java processes"
same "the relaunches' launches" "$(of_kind launch "$relaunches")" "1 | 0 | 100
2 | 100 | 200
3 | 200 | 300
4 | 300 | 400
5 | 400 | 500
6 | 500 | 600"
same "the relaunches' spans of the launcher children" "$(of_kind span "$relaunches" | grep '^2 ')" "$(for launch in 1 2 3 4 5 6; do
  echo "2 | $(((launch - 1) * 100 + 10)) | $(((launch - 1) * 100 + 20))"; done)"

# Laid out: no two texts of a picture overlap, and each lies inside it; the
# names of ticks that share a place stand in one block, in trace order;
# every attempt of the failed start is named, and so are its failed steps
# and its box (in the key, which names each colour, at least).
# texts LAYOUT: the texts, one a line: X Y W H TEXT.
texts() { awk -F'\t' '$1 == "text" { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $8 }' <<<"$1"; }
for input in trace failed boxes relaunches; do
  layout=$("$timeline" --layout "$scratch/$input.txt") || { fail "--layout on the $input: exit code $?"; continue; }
  overlaps=$(awk -F'\t' -v size="$(awk -F'\t' '$1 == "picture" { print $2 " " $3 }' <<<"$layout")" '
    BEGIN { split(size, picture, " ") }
    { n++; x[n] = $1; y[n] = $2; w[n] = $3; h[n] = $4; t[n] = $5
      if ($1 < 0 || $2 < 0 || $1 + $3 > picture[1] || $2 + $4 > picture[2]) print "outside the picture: " $5 }
    END { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (x[i] < x[j] + w[j] - 0.5 && x[j] < x[i] + w[i] - 0.5 && y[i] < y[j] + h[j] - 0.5 && y[j] < y[i] + h[i] - 0.5)
        print "\"" t[i] "\" overlaps \"" t[j] "\"" }' < <(texts "$layout"))
  [[ -z $overlaps ]] || fail "the layout of the $input: $overlaps"
  case $input in
    trace)
      # entry.started and entry.own-path, a millisecond apart in each
      # launcher child: one block, the first above the second.
      blocks=$(awk -F'\t' '$5 == "entry.started" { started[sprintf("%.1f %.1f", $1, $2 + 11)] = 1 }
        $5 == "entry.own-path" { own[sprintf("%.1f %.1f", $1, $2)] = 1 }
        END { for (at in own) if (at in started) n++; print n + 0 }' < <(texts "$layout"))
      ((blocks >= 2)) || fail "the layout of the trace: entry.started stands right above entry.own-path in $blocks blocks, not in those of both launcher children" ;;
    failed)
      for named in 'bin\client\jvm.dll: not there' 'jre\bin\javaw.exe: failed (193)' '%JAVA_HOME%\bin\client\jvm.dll: failed (1627)' \
        '%JAVA_HOME%\bin\server\jvm.dll: failed (193)' 'javaw.exe: failed (2)' 'a failed step' 'Java needed box'; do
        texts "$layout" | cut -f5 | grep -qxF -- "$named" || fail "the layout of the failed start names no \"$named\""
      done ;;
    relaunches)
      height=$(awk -F'\t' '$1 == "picture" { print $3 }' <<<"$layout")
      ((height <= 600)) || fail "the picture of six relaunches is $height pixels high"
      texts "$layout" | cut -f5 | grep -qx 'launch 6' || fail "the layout of the relaunches names no launch 6" ;;
  esac
done

# Drawn: a PNG (its eight-byte signature) with something in it.
for input in trace marks failed relaunches; do
  rm -f "$scratch/$input.png"
  "$timeline" "$scratch/$input.txt" "$scratch/$input.png" >"$scratch/drawing.txt" 2>&1 ||
    fail "drawing the $input: exit code $?: $(cat "$scratch/drawing.txt")"
  if [[ ! -s $scratch/$input.png ]]; then
    fail "drawing the $input: no picture, or an empty one"
  elif [[ $(head -c 8 "$scratch/$input.png" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    fail "drawing the $input: no PNG signature at the start of the picture"
  fi
done

source "$1/scripts/counted.sh"
echo "$(counted $failures failure)"
[[ $failures -eq 0 ]]
