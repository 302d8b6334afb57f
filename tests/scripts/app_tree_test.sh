#!/usr/bin/env bash
# Each description has a build tree of its own (scripts/app.sh): build/ for
# the default, build/apps/NAME for another of products/, and for one
# elsewhere build/apps/NAME-HASH, so that two descriptions of one file name
# in different folders never share a tree. Then, on a copy of the tree,
# scripts/configure for two such descriptions: each tree is configured for
# its own, and the second leaves the first's as it was.
#   app_tree_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-app-tree.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source "$source_dir/tests/scripts/tree_copy.sh"
source "$source_dir/scripts/counted.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
show() { sed 's/^/    /' "$1"; }

# Two descriptions of one file name in two folders, the second of another
# version, each with its icon; and a link to the first's folder.
for folder in one two; do
  mkdir -p "$scratch/$folder"
  cp "$source_dir/products/acme-notes.ico" "$scratch/$folder/"
done
cp "$source_dir/products/acme-notes.ini" "$scratch/one/charts.ini"
sed 's/^version = .*/version = 9.9.9.9/' "$source_dir/products/acme-notes.ini" >"$scratch/two/charts.ini"
ln -s "$scratch/one" "$scratch/link"

# tree_of CALLER FILE: the tree that use_app gives FILE, named from CALLER.
tree_of() {
  (
    caller=$1
    cd "$source_dir"
    source scripts/app.sh
    use_app "$2"
    echo "$app_tree"
  )
}
one=$(tree_of "$scratch" one/charts.ini)
two=$(tree_of "$scratch" two/charts.ini)
# Each case: the caller's directory, the description as given, the tree.
for case in "$source_dir|products/quorvale.ini|build" \
  "$source_dir|products/acme-notes.ini|build/apps/acme-notes" \
  "$source_dir/products|larkspur.ini|build/apps/larkspur" \
  "$scratch|one/charts.ini|$one" \
  "$scratch/two|charts.ini|$two" \
  "$scratch|link/charts.ini|$one" \
  "$scratch/two|../one/charts.ini|$one"; do
  IFS='|' read -r caller given expected <<<"$case"
  tree=$(tree_of "$caller" "$given") || { fail "$given from $caller: refused"; continue; }
  [[ $tree == "$expected" ]] || fail "$given from $caller: the tree $tree, not $expected"
done
[[ $one == build/apps/charts-* && $two == build/apps/charts-* ]] || fail "the trees of charts.ini elsewhere: $one and $two"
[[ $one != "$two" ]] || fail "charts.ini of two folders shares the tree $one"

# Configured one after the other on a copy of the tree, each tree holds its
# own description, and the first is not configured again for the second.
copy="$scratch/tree"
copy_tree "$source_dir" "$copy"
cached() { sed -n 's/^RUN_APP:[A-Z]*=//p' "$copy/$1/CMakeCache.txt" 2>/dev/null; }
"$copy/scripts/configure" --app "$scratch/one/charts.ini" >"$scratch/configure.txt" 2>&1 </dev/null ||
  { show "$scratch/configure.txt"; fail "scripts/configure --app one/charts.ini failed"; }
first_log=$(sha256sum <"$copy/$one/configure.log")
"$copy/scripts/configure" --app "$scratch/two/charts.ini" >"$scratch/configure.txt" 2>&1 </dev/null ||
  { show "$scratch/configure.txt"; fail "scripts/configure --app two/charts.ini failed"; }
[[ $(cached "$one") == "$scratch/one/charts.ini" ]] || fail "$one is configured for \"$(cached "$one")\", not one/charts.ini"
[[ $(cached "$two") == "$scratch/two/charts.ini" ]] || fail "$two is configured for \"$(cached "$two")\", not two/charts.ini"
[[ $(sha256sum <"$copy/$one/configure.log") == "$first_log" ]] || fail "configuring two/charts.ini configured $one again"
grep -qx "app_version='9.9.9.9'" "$copy/$two/description/description.env" 2>/dev/null ||
  fail "$two does not hold the second description's version"

echo "$(counted $failures failure)"
[[ $failures -eq 0 ]]
