#!/usr/bin/env bash
# scripts/clean --prefixes removes the Wine prefixes of build/ (the folders
# with Wine's system.reg in them), each after stopping its server, and
# nothing else: the builds of the other descriptions (build/apps/) and a
# release (build/release/) stay, and so do files beside them. Without a
# word it removes build/ whole. It runs in a copy of the scripts, with a
# stand-in for wineserver that records what it was asked: no real server
# is reached.
#   clean_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-clean.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree="$scratch/tree"
mkdir -p "$tree/scripts" "$scratch/bin"
cp -p "$source_dir/scripts/clean" "$source_dir/scripts/usage.sh" "$tree/scripts/"
# shellcheck disable=SC2016
printf '#!%s\necho "WINEPREFIX=$WINEPREFIX $*" >>"%s"\n' "$(command -v bash)" "$scratch/asked" >"$scratch/bin/wineserver"
chmod +x "$scratch/bin/wineserver"

# build/ as the scripts leave it: the tests' and the benchmark's prefixes,
# the tree of another description, a release, the tests' tree.
lay_out_build() {
  rm -rf "$tree/build" "$scratch/asked"
  touch "$scratch/asked"
  mkdir -p "$tree/build/wineprefix/drive_c" "$tree/build/bench-prefix" "$tree/build/apps/acme-notes" \
    "$tree/build/release" "$tree/build/tests"
  for prefix in wineprefix bench-prefix; do
    echo "WINE REGISTRY Version 2" >"$tree/build/$prefix/system.reg"
  done
  echo run >"$tree/build/apps/acme-notes/run.exe"
  echo run >"$tree/build/release/run.exe"
  echo log >"$tree/build/build.log"
}
# The files and folders below build/, one a line, sorted.
left_in_build() { (cd "$tree/build" && find . -mindepth 1 | sort); }

lay_out_build
status=0
(cd "$scratch" && PATH="$scratch/bin:$PATH" "$tree/scripts/clean" --prefixes >"$scratch/out" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "clean --prefixes: exit code $status: $(cat "$scratch/out")"
expected=$(printf '%s\n' ./apps ./apps/acme-notes ./apps/acme-notes/run.exe ./build.log ./release ./release/run.exe ./tests | sort)
[[ $(left_in_build) == "$expected" ]] ||
  fail "clean --prefixes left (<) what it should not have removed, or removed (>) what it should have left:
$(diff <(left_in_build) <(echo "$expected") | sed 's/^/    /')"
# Each prefix it removed had its server stopped first.
for prefix in wineprefix bench-prefix; do
  grep -qxF "WINEPREFIX=$tree/build/$prefix -k" "$scratch/asked" ||
    fail "clean --prefixes did not stop the server of build/$prefix: $(cat "$scratch/asked")"
done
for word in apps release tests; do
  ! grep -qF "/build/$word -k" "$scratch/asked" || fail "clean --prefixes stopped a server of build/$word"
done

lay_out_build
status=0
(cd "$scratch" && PATH="$scratch/bin:$PATH" "$tree/scripts/clean" >"$scratch/out" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "clean: exit code $status: $(cat "$scratch/out")"
[[ ! -e $tree/build ]] || fail "clean left build/: $(left_in_build | tr '\n' ' ')"

echo "scripts/clean: $failures failures"
[[ $failures -eq 0 ]]
