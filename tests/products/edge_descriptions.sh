#!/usr/bin/env bash
# Descriptions at the edges of what the checker takes must give sources
# that compile: an application without options (and so without a folder),
# one with only options that are no properties, one whose main class has
# no package, and one whose texts go beyond plain ASCII. Each is checked,
# every product source is compiled against the header made of it (syntax
# only), and the resource script with it, the drawn icon taken from ICON_DIR.
# usage: edge_descriptions.sh DESCRIBE_TOOL CXX SOURCE_DIR RC ICON_DIR
set -euo pipefail
describe=$1 cxx=$2 source_dir=$3 rc=$4 icon_dir=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

application() {
  cat <<TEXT
[application]
name = Edge
company = Example
version = 0.1.0.0
version_text = 0.1
file_description = Edge
original_file_name = edge.exe
trace_variable = EDGE_TRACE
icon_group = EDGEICON
[texts]
crash_prompt = ${2:-%1 has crashed.}
java_needed = ${3:-%1 needs Java.}
[java]
main_class = $1
[class_path]
edge.jar
[options]
TEXT
}

failures=0
for edge in "without options|com.example.Edge|" "only plain options|com.example.Edge|-Xss2m -ea" \
            "a main class without a package|Edge|-Dedge.home=\${home_folder}" \
            "texts beyond plain ASCII|com.example.Edge||%1 ist abgestürzt.\n\nПерезапустить %1? 😀 \\\\ \"|%1 需要 Java 8–17 (100%%)"; do
  IFS='|' read -r label main_class options crash_prompt java_needed <<<"$edge"
  dir="$work/${label// /-}"
  mkdir -p "$dir/out"
  { application "$main_class" "$crash_prompt" "$java_needed"; for option in $options; do echo "$option"; done; } >"$dir/app.ini"
  if ! "$describe" "$dir/app.ini" "$dir/out" 2>"$dir/faults.txt"; then
    echo "FAILED: $label: the description is refused:"; cat "$dir/faults.txt"
    failures=$((failures + 1))
    continue
  fi
  for source in "$source_dir"/app/*.cpp "$source_dir"/java/*.cpp; do
    if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$dir/out" "$source" 2>"$dir/compile.txt"; then
      echo "FAILED: $label: ${source#"$source_dir"/} does not compile:"; head -n 20 "$dir/compile.txt"
      failures=$((failures + 1))
    fi
  done
  # The string table's forms of the texts read as literals in C++ too.
  printf '#include "app/product.h"\nconst void *const table_texts[] = { CRASH_PROMPT_TABLE_TEXT, JAVA_NEEDED_TABLE_TEXT };\n' \
    >"$dir/table_texts.cpp"
  if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$dir/out" -I"$source_dir" \
       "$dir/table_texts.cpp" 2>"$dir/compile.txt"; then
    echo "FAILED: $label: the string table's texts are no C++ literals:"; head -n 20 "$dir/compile.txt"
    failures=$((failures + 1))
  fi
  if ! "$rc" -I"$dir/out" -I"$icon_dir" -I"$source_dir/res" -O coff -i "$source_dir/res/run.rc" \
       -o "$dir/run.res.o" 2>"$dir/compile.txt" || [[ -s $dir/compile.txt ]]; then
    echo "FAILED: $label: res/run.rc does not compile without a word:"; head -n 20 "$dir/compile.txt"
    failures=$((failures + 1))
  fi
done
(( failures == 0 )) || exit 1
echo "each description at the edges gives sources that compile"
