#!/usr/bin/env bash
# Bad descriptions of an application: each case changes one line of a valid
# description and must get exactly its "FILE:LINE: what is wrong" from the
# build's checker, with exit code 1 and nothing written. Then one case goes
# through the configure itself, which must stop with exit code 1, name the
# fault and leave nothing to build.
# usage: bad_descriptions.sh DESCRIBE_TOOL SOURCE_DIR
set -euo pipefail
describe=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The folder as the checker names it in a path it gives in full.
here=$(pwd -P)

# The fixture: valid, and short, so that each case's line is plain to see.
fixture() {
  cat <<'TEXT'
[application]
name = Notes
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
TEXT
}
# At line 19, an option of this many characters makes java.exe's command
# line at its longest exactly as long as it can be.
longest_fit=32166
long_option() { printf -- '-Dx=%*s' "$1" '' | tr ' ' a; }
printf 'not an icon' >not-an-icon.ico
printf '\0\0\1\0\1\0\20\20\0\0\1\0\40\0\377\0\0\0\26\0\0\0' >cut-icon.ico
# What the checker says of a file that is not UTF-8, by its first bad byte.
not_utf8() {
  echo "the file is not UTF-8: the byte $1 starts no UTF-8 character (a text saved in another encoding, or no text at all): save the description as UTF-8"
}
backslash_or_quote_name="a backslash or a quote, which java.exe's command line would misread in an option with \${name}: write the name without \\ and \""
backslash_or_quote_home="a backslash or a quote, which no folder name holds and which java.exe's command line would misread in an option with \${home_folder}: write one folder name without \\ and \""
option_comment="behind the option, which the runtime would take as part of it: comments stand on lines of their own, beginning with ; or #"
# Texts of this many characters beyond U+FFFF, each two UTF-16 units.
beyond_bmp() { printf '\360\237\230\200%.0s' $(seq "$1"); }

# Each case: the line of the fixture it replaces (+N: inserts before line N;
# -N: removes line N), the new text, and the lines the checker must give.
cases=(
  "+17|[app]|app.ini:17: unknown section [app]"
  "+1|name = Notes|app.ini:1: a line outside any section"
  "+3|nmae = Notes|app.ini:3: unknown key 'nmae' in [application]"
  "+4|company = Example Two|app.ini:4: key 'company' repeated (first on line 3)"
  "-14||app.ini:13: missing key 'main_class' in [java]"
  "-13||app.ini:13: unknown key 'main_class' in [texts]"$'\n'"app.ini:18: missing section [java]"
  "4|version = 1.2.70000.4|app.ini:4: version: 70000 is out of range (0 to 65535)"
  "4|version = 1.2.3|app.ini:4: version: four numbers joined by dots, such as 2.3.1.0"
  "14|main_class = com.example.2Main|app.ini:14: main_class: com.example.2Main is no Java class name"
  "14|main_class = com..Main|app.ini:14: main_class: com..Main is no Java class name"
  "14|main_class = com.class.Main|app.ini:14: main_class: com.class.Main is no Java class name"
  "-16||app.ini:15: the class path names no jar"
  "16|C:\\lib\\notes.jar|app.ini:16: jar C:\\lib\\notes.jar: absolute; a jar is named relative to the application directory"
  "16|\\lib\\notes.jar|app.ini:16: jar \\lib\\notes.jar: absolute; a jar is named relative to the application directory"
  "16|lib\\my notes.jar|app.ini:16: jar lib\\my notes.jar: a character that the class path cannot carry unquoted (plain ASCII without blanks and ; \" * ? < > | :)"
  "16|lib\\a;b.jar|app.ini:16: jar lib\\a;b.jar: a character that the class path cannot carry unquoted (plain ASCII without blanks and ; \" * ? < > | :)"
  "18|-Dnotes.title=\"Notes\"|app.ini:18: option -Dnotes.title=\"Notes\": a quote, which the command line cannot carry inside the option's quotes"
  "18|-Dnotes.dir=C:\\data\\|app.ini:18: option -Dnotes.dir=C:\\data\\: a backslash at the end, which would escape the option's closing quote on the command line"
  "18|-cp lib\\notes.jar|app.ini:18: option -cp lib\\notes.jar: not one that the runtime takes both in-process and on java.exe's command line (-Dname=value, -X..., -ea, -da, -esa, -dsa, -verbose, -javaagent:, -agentlib:, -agentpath:)"
  "18|-Djava.class.path=lib\\other.jar|app.ini:18: option -Djava.class.path=lib\\other.jar: the class path is the [class_path] section's"
  "18|-Dnotes.title=Café|app.ini:18: option -Dnotes.title=Café: characters other than plain ASCII, which the runtime reads in the system's code page"
  "18|-Dnotes.home=\${app_home}|app.ini:18: unknown placeholder \${app_home} (known: \${app_dir}, \${name}, \${home_folder})"
  "18|-Dnotes.dir=file:\${app_dir}\\native|app.ini:18: option -Dnotes.dir=file:\${app_dir}\\native: \${app_dir} names a folder only as a property's whole value: -Dname=\${app_dir}\\FOLDER"
  "19|-Dnotes.lib=\${app_dir}\\lib|app.ini:19: option -Dnotes.lib=\${app_dir}\\lib: a second folder, lib; the options may name one folder of the application directory, here native (line 18)"
  "19|-Dnotes.dir=x|app.ini:19: property notes.dir set twice (first on line 18)"
  "19|$(long_option $((longest_fit + 1)))|app.ini:17: the class path, the options and the main class take up to 32768 characters of java.exe's command line, more than the 32767 it can have"
  "11|crash_prompt = %2 has crashed.|app.ini:11: crash_prompt: the insert %2 is unknown (only %1, the product name, is known; %% writes a %)"
  "11|crash_prompt = %1!s! has crashed.|app.ini:11: crash_prompt: the insert %1 is unknown (only %1, the product name, is known; %% writes a %)"
  "12|java_needed = %1 needs"$'\t'"Java.|app.ini:12: java_needed: a control character (U+0009), which a box does not show: write \\n for a line break"
  "12|java_needed = %1 needs Java."$'\xc2\x85'"|app.ini:12: java_needed: a control character (U+0085), which a box does not show: write \\n for a line break"
  "12|java_needed = $(beyond_bmp 512)|app.ini:12: java_needed: 1024 characters, more than the 1023 that a message box's text can have"
  "12|java_needed = $(printf 'a%.0s' $(seq 1024))|app.ini:12: java_needed: 1024 characters, more than the 1023 that a message box's text can have"
  "2|name = Harbor Charts\\|app.ini:2: name: Harbor Charts\\: $backslash_or_quote_name"$'\n'"app.ini:2: name, the default home_folder: Harbor Charts\\ is no valid folder name"
  "2|name = Harbor \"Charts\"|app.ini:2: name: Harbor \"Charts\": $backslash_or_quote_name"$'\n'"app.ini:2: name, the default home_folder: Harbor \"Charts\" is no valid folder name"
  "+2|home_folder = Notes\\Data|app.ini:2: home_folder: Notes\\Data: $backslash_or_quote_home"
  "+2|home_folder = \"Notes\"|app.ini:2: home_folder: \"Notes\": $backslash_or_quote_home"
  "18|-Xmx768m ; more heap|app.ini:18: option -Xmx768m ; more heap: a comment (;) $option_comment"
  "18|-Xss2m"$'\t'"; a larger stack|app.ini:18: option -Xss2m"$'\t'"; a larger stack: a comment (;) $option_comment"
  "19|-Dnotes.name=\${name} # the product's name|app.ini:19: option -Dnotes.name=\${name} # the product's name: a comment (#) $option_comment"
  "6|file_description = Notes f"$'\xfc'"r alle|app.ini:6: $(not_utf8 0xFC)"
  "+10|; "$'\xe9'"crit en Latin-1|app.ini:10: $(not_utf8 0xE9)"
  "6|file_description = "$'\xc0\xaf'"|app.ini:6: $(not_utf8 0xC0)"
  "6|file_description = "$'\xe0\x80\xaf'"|app.ini:6: $(not_utf8 0xE0)"
  "6|file_description = "$'\xf4\x90\x80\x80'"|app.ini:6: $(not_utf8 0xF4)"
  "6|file_description = "$'\xed\xa0\x80'"|app.ini:6: $(not_utf8 0xED)"
  "6|file_description = Notes "$'\xe2\x80'"|app.ini:6: $(not_utf8 0xE2)"
  "18|-Dnotes.title=Caf"$'\xe9'"|app.ini:18: $(not_utf8 0xE9)"
  "3|company = Example ☃|app.ini:3: company: a character that the version block's code page (Windows-1252) cannot write, or no UTF-8"
  "+2|home_folder = Notes:2|app.ini:2: home_folder: Notes:2 is no valid folder name"
  "+2|home_folder = CON|app.ini:2: home_folder: CON is no valid folder name"
  "2|name = 100% Notes|app.ini:2: name: a %, which the texts of the boxes that name the product would take for an insert"
  "2|name = Notes.|app.ini:2: name, the default home_folder: Notes. is no valid folder name"
  "8|trace_variable = NOTES-TRACE|app.ini:8: trace_variable: NOTES-TRACE is no environment variable name (letters, digits and _)"
  "+9|icon = not-an-icon.ico|app.ini:9: icon: not-an-icon.ico is not an icon file (no icon header)"
  "+9|icon = cut-icon.ico|app.ini:9: icon: cut-icon.ico is not an icon file (image 1 lies outside the file)"
  "+9|icon = missing.ico|app.ini:9: icon: missing.ico cannot be read at $here/missing.ico (a relative path is taken from the description's folder)"
  "+9|icon = art/../missing.ico|app.ini:9: icon: art/../missing.ico cannot be read at $here/missing.ico (a relative path is taken from the description's folder)"
  "+9|icon = /nonexistent/art/notes.ico|app.ini:9: icon: /nonexistent/art/notes.ico cannot be read at /nonexistent/art/notes.ico (a relative path is taken from the description's folder)"
  "+9|architecture = x64|app.ini:9: architecture: x64 is none that run.exe is built for (x86 or x86-64)"
  "+9|architecture = X86|app.ini:9: architecture: X86 is none that run.exe is built for (x86 or x86-64)"
  "+9|architecture =|app.ini:9: architecture:  is none that run.exe is built for (x86 or x86-64)"
  "+15|min_version = 0|app.ini:15: min_version: 0 is not a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
  "+15|min_version = 100|app.ini:15: min_version: 100 is not a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
  "+15|min_version = 1.8|app.ini:15: min_version: 1.8 is not a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
  "+15|min_version = 08|app.ini:15: min_version: 08 is not a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
  "+15|min_version = -5|app.ini:15: min_version: -5 is not a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
  "+15|min_version =|app.ini:15: min_version: empty; it is a whole number from 1 to 99, the Java feature version (8 for Java 1.8)"
)

# The fixture with one case's change.
changed() {
  local where=$1 text=$2
  case $where in
    +*) fixture | n=${where#+} t=$text awk 'NR == ENVIRON["n"] { print ENVIRON["t"] } { print }' ;;
    -*) fixture | n=${where#-} awk 'NR != ENVIRON["n"]' ;;
    *) fixture | n=$where t=$text awk 'NR == ENVIRON["n"] { print ENVIRON["t"]; next } { print }' ;;
  esac
}

failures=0
mkdir out
# The fixture, and the fixture with the longest option that fits, are valid.
for text in "-Dnotes.name=\${name}" "$(long_option $longest_fit)"; do
  changed 19 "$text" >app.ini
  "$describe" app.ini out || { echo "FAILED: a valid description is refused (line 19: ${text:0:40})"; exit 1; }
done
# So are both architectures, the ends of min_version's range, texts of
# any characters up to the longest, and a property whose value holds ; and
# # without a blank before them.
for text in "+9|architecture = x86" "+9|architecture = x86-64" "+15|min_version = 1" "+15|min_version = 99" \
            "11|crash_prompt = %1 ist abgestürzt.\n\nMöchten Sie %1 neu starten? Перезапустить? 中文 $(beyond_bmp 1)" \
            "12|java_needed = $(beyond_bmp 511)a" "12|java_needed = $(printf 'a%.0s' $(seq 1023))" \
            "18|-Dnotes.path=a;b#c"; do
  changed "${text%%|*}" "${text#*|}" >app.ini
  rm -rf out && mkdir out
  "$describe" app.ini out || { echo "FAILED: a valid description is refused (${text#*|})"; exit 1; }
done
for case in "${cases[@]}"; do
  where=${case%%|*}
  text=${case#*|}
  expected=${text#*|}
  text=${text%%|*}
  changed "$where" "$text" >app.ini
  rm -rf out && mkdir out
  status=0
  given=$("$describe" app.ini out 2>&1 >/dev/null) || status=$?
  if [[ $status -ne 1 || $given != "$expected" || -n $(ls out) ]]; then
    echo "FAILED: line $where changed to: ${text:0:80}"
    echo "  expected (exit code 1, nothing written): $expected"
    echo "  given (exit code $status, written: $(ls out | tr '\n' ' ')): $given"
    failures=$((failures + 1))
  fi
done

# Whole files that are no description: each gives its first faults and
# one line that counts the rest, or, not being UTF-8, only that.
prose() { for i in $(seq "$1"); do echo "line $i of a text that is no description"; done; }
prose 5 >ten-faults.txt
prose 6 >eleven-faults.txt
prose 40 >prose.txt
fixture | iconv -f UTF-8 -t UTF-16 >utf16.ini
outside() { for i in $(seq "$2"); do echo "$1:$i: a line outside any section"; done; }
missing() { for section in application texts java class_path options; do echo "$1:$2: missing section [$section]"; done; }
files=(
  "ten-faults.txt|$(outside ten-faults.txt 5)"$'\n'"$(missing ten-faults.txt 5)"
  "eleven-faults.txt|$(outside eleven-faults.txt 6)"$'\n'"$(missing eleven-faults.txt 6 | head -n 4)"$'\n'"eleven-faults.txt:6: and 1 more fault, on this line (only the first 10 are shown)"
  "prose.txt|$(outside prose.txt 10)"$'\n'"prose.txt:11: and 35 more faults, the next one on this line (only the first 10 are shown)"
  "cut-icon.ico|cut-icon.ico:1: $(not_utf8 0xFF)"
  "utf16.ini|utf16.ini:1: the file is not UTF-8 but UTF-16 (it begins with UTF-16's byte-order mark): save it as UTF-8"
)
for case in "${files[@]}"; do
  file=${case%%|*}
  expected=${case#*|}
  rm -rf out && mkdir out
  status=0
  given=$("$describe" "$file" out 2>&1 >/dev/null) || status=$?
  if [[ $status -ne 1 || $given != "$expected" || -n $(ls out) ]]; then
    echo "FAILED: the file $file as the description"
    echo "  expected (exit code 1, nothing written): $expected"
    echo "  given (exit code $status, written: $(ls out | tr '\n' ' ')): $given"
    failures=$((failures + 1))
  fi
done
# A real icon given as the description: one line, which says why.
status=0
given=$("$describe" "$source_dir/products/acme-notes.ico" out 2>&1 >/dev/null) || status=$?
if [[ $status -ne 1 || $(wc -l <<<"$given") -ne 1 || $given != "$source_dir/products/acme-notes.ico:"*": the file is not UTF-8: "* ]]; then
  echo "FAILED: an icon as the description (exit code $status): $(head -c 600 <<<"$given")"
  failures=$((failures + 1))
fi

# Through the configure: exit code 1, the fault on its own line, and no
# build system made.
changed 4 "version = 1.2.70000.4" >app.ini
status=0
cmake -S "$source_dir" -B tree -DRUN_APP="$work/app.ini" -DRUN_TESTS=OFF >configure.log 2>&1 || status=$?
if [[ $status -ne 1 ]] || ! grep -qxF "$work/app.ini:4: version: 70000 is out of range (0 to 65535)" tree/description-faults.txt ||
   ! grep -qF "app.ini:4: version: 70000 is out of range" configure.log || [[ -e tree/Makefile || -e tree/description ]]; then
  echo "FAILED: the configure with a bad description (exit code $status):"
  cat configure.log
  failures=$((failures + 1))
fi

if (( failures )); then
  echo "$failures of ${#cases[@]} bad descriptions, ${#files[@]} + 1 files that are none, and the configure case were not refused as they must be"
  exit 1
fi
echo "every bad description was refused with its file and line"
