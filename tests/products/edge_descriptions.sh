#!/usr/bin/env bash
# Descriptions at the edges of what the checker takes must give sources
# that compile: an application without options (and so without a folder),
# one with only options that are no properties, and one whose main class
# has no package. Each is checked, and every product source is compiled
# against the header made of it (syntax only).
# usage: edge_descriptions.sh DESCRIBE_TOOL CXX SOURCE_DIR
set -euo pipefail
describe=$1 cxx=$2 source_dir=$3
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
crash_prompt = %1 has crashed.
java_needed = %1 needs Java.
[java]
main_class = $1
[class_path]
edge.jar
[options]
TEXT
}

failures=0
for edge in "without options|com.example.Edge|" "only plain options|com.example.Edge|-Xss2m -ea" \
            "a main class without a package|Edge|-Dedge.home=\${home_folder}"; do
  IFS='|' read -r label main_class options <<<"$edge"
  dir="$work/${label// /-}"
  mkdir -p "$dir/out"
  { application "$main_class"; for option in $options; do echo "$option"; done; } >"$dir/app.ini"
  if ! "$describe" "$dir/app.ini" "$dir/out" 2>"$dir/faults.txt"; then
    echo "FAILED: $label: the description is refused:"; cat "$dir/faults.txt"
    failures=$((failures + 1))
    continue
  fi
  for source in "$source_dir"/app/*.cpp "$source_dir"/java/*.cpp; do
    if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -DRUN_DESCRIBED -I"$dir/out" "$source" 2>"$dir/compile.txt"; then
      echo "FAILED: $label: ${source#"$source_dir"/} does not compile:"; head -n 20 "$dir/compile.txt"
      failures=$((failures + 1))
    fi
  done
done
(( failures == 0 )) || exit 1
echo "each description at the edges gives sources that compile"
