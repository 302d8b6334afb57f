#!/usr/bin/env bash
# The checker's rules at their limits. A description saved with CR LF line
# ends (as Git for Windows checks one out) describes what the same with LF
# does, byte for byte; ${home_folder} in an option is the home folder,
# which is not the name. Each rule just past its limit, where run.exe
# would not start or would lose text, is refused with its
# "FILE:LINE: what is wrong", exit code 1 and nothing written.
# usage: description_limits.sh DESCRIBE_TOOL
set -euo pipefail
describe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Valid, with a home folder other than the name.
fixture() {
  cat <<'TEXT'
[application]
name = Notes
home_folder = NotesHome
company = Example
version = 1.2.3.4
version_text = 1.2.3
file_description = Notes
original_file_name = run.exe
trace_variable = NOTES_TRACE
icon_group = NOTESICON
[texts]
crash_prompt = %1 has crashed.\n\nStart it again?
java_needed = %1 needs Java.
[java]
main_class = com.example.Main
[class_path]
lib\notes.jar
[options]
-Dnotes.dir=${app_dir}\native
-Dnotes.name=${name}
-Dnotes.home=${home_folder}
TEXT
}
# The fixture with line N replaced by TEXT: changed N TEXT.
changed() { fixture | n=$1 t=$2 awk 'NR == ENVIRON["n"] { print ENVIRON["t"]; next } { print }'; }
repeated() { printf "%*s" "$2" '' | tr ' ' "$1"; }

failures=0
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir lf crlf
fixture >lf.ini
"$describe" lf.ini lf || { failed "the fixture is refused"; exit 1; }
# The definitions name the description's file only by its name.
sed 's/$/\r/' lf.ini >crlf.ini
if ! "$describe" crlf.ini crlf 2>faults.txt; then
  failed "the description with CR LF line ends is refused:"
  cat faults.txt
else
  for file in description.h description.cmake description.env; do
    cmp -s <(sed 's/crlf\.ini/lf.ini/' "crlf/$file") "lf/$file" ||
      failed "with CR LF line ends, $file differs: $(diff <(sed 's/crlf\.ini/lf.ini/' "crlf/$file") "lf/$file" | head -n 4)"
  done
fi
# Each option as the runtime reads it, the folder's placeholder left in.
expected_options="app_options=('-Dnotes.dir=\${app_dir}\\native' '-Dnotes.name=Notes' '-Dnotes.home=NotesHome')"
grep -qxF -- "$expected_options" lf/description.env ||
  failed "the options are not $expected_options: $(grep '^app_options=' lf/description.env)"
grep -qF -- '{ jvm_option_property, "notes.home", "NotesHome" }' lf/description.h ||
  failed "the option table does not set notes.home to the home folder: $(grep JVM_OPTION_TABLE lf/description.h)"

# Each case: the line it replaces, the new text, and the line the checker
# must give. The first of each pair is the limit itself, which is taken.
runtime_options='(-Dname=value, -X..., -ea, -da, -esa, -dsa, -verbose, -javaagent:, -agentlib:, -agentpath:)'
inserts='(only %1, the product name, is known; %% writes a %)'
cases=(
  "20|-Dx|"
  "20|-D|app.ini:20: option -D: not one that the runtime takes both in-process and on java.exe's command line $runtime_options"
  "20|-Xs|"
  "20|-X|app.ini:20: option -X: not one that the runtime takes both in-process and on java.exe's command line $runtime_options"
  "19|-Dnotes.dir=\${app_dir}\\native\\lib|"
  "19|-Dnotes.dir=\${app_dir}\\native\${app_dir}|app.ini:19: option -Dnotes.dir=\${app_dir}\\native\${app_dir}: \${app_dir} names a folder only as a property's whole value: -Dname=\${app_dir}\\FOLDER"
  "19|-Dnotes.dir=\${app_dir}\\\${app_dir}|app.ini:19: option -Dnotes.dir=\${app_dir}\\\${app_dir}: \${app_dir} names a folder only as a property's whole value: -Dname=\${app_dir}\\FOLDER"
  "12|crash_prompt = %1 has crashed %1 times.|"
  "12|crash_prompt = %10 has crashed.|app.ini:12: crash_prompt: the insert %10 is unknown $inserts"
  "13|java_needed = Java needed, %12.|app.ini:13: java_needed: the insert %12 is unknown $inserts"
  "12|crash_prompt = $(repeated a 1023)|"
  "12|crash_prompt = $(repeated a 1024)|app.ini:12: crash_prompt: 1024 characters, more than the 1023 that a message box's text can have"
  "13|java_needed = %1$(repeated b 1020)\\n|"
  "13|java_needed = %1$(repeated b 1021)\\n|app.ini:13: java_needed: 1024 characters, more than the 1023 that a message box's text can have"
  "19|-Dnotes.dir=\${app_dir}\\AUXILIARY|"
  "19|-Dnotes.dir=\${app_dir}\\AUX|app.ini:19: option -Dnotes.dir=\${app_dir}\\AUX: AUX is no valid folder name"
  "19|-Dnotes.dir=\${app_dir}\\data\\aux.d|app.ini:19: option -Dnotes.dir=\${app_dir}\\data\\aux.d: data\\aux.d is no valid folder name"
  "19|-Dnotes.dir=\${app_dir}\\com1|app.ini:19: option -Dnotes.dir=\${app_dir}\\com1: com1 is no valid folder name"
  "3|home_folder = Aux|app.ini:3: home_folder: Aux is no valid folder name"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  text=${case#*|}
  expected=${text#*|}
  text=${text%%|*}
  changed "$line" "$text" >app.ini
  rm -rf out && mkdir out
  status=0
  given=$("$describe" app.ini out 2>&1 >/dev/null) || status=$?
  if [[ -z $expected ]]; then
    [[ $status -eq 0 && -z $given && -s out/description.h ]] ||
      failed "line $line changed to ${text:0:60}: refused (exit code $status): $given"
  elif [[ $status -ne 1 || $given != "$expected" || -n $(ls out) ]]; then
    failed "line $line changed to ${text:0:60}"
    echo "  expected (exit code 1, nothing written): ${expected:0:300}"
    echo "  given (exit code $status, written: $(ls out | tr '\n' ' ')): ${given:0:300}"
  fi
done

if ((failures)); then
  echo "$failures checks of the rules at their limits failed"
  exit 1
fi
echo "each rule holds at its limit, and CR LF lines and the home folder describe what they say"
