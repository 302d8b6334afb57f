#!/usr/bin/env bash
# scripts/configure --tests on a build tree configured without the tests
# (-DRUN_TESTS=OFF) fails with its message, and the ctest call of
# scripts/test fails on that tree, which registered no test, rather than
# passing with nothing run. Both on a copy of the tree with a build tree of
# its own, which nothing else uses.
#   configure_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-configure.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
source "$source_dir/tests/scripts/tree_copy.sh"
source "$source_dir/scripts/ctest.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
show() { sed 's/^/    /' "$1"; }

copy="$scratch/tree"
copy_tree "$source_dir" "$copy"
cmake -S "$copy" -B "$copy/build" -DCMAKE_TOOLCHAIN_FILE="$copy/cmake/toolchain-mingw32.cmake" -DRUN_TESTS=OFF \
  >"$scratch/cmake.txt" 2>&1 || { show "$scratch/cmake.txt"; echo "FAIL: the tree does not configure with -DRUN_TESTS=OFF"; exit 1; }

status=0
"$copy/scripts/configure" --tests >"$scratch/configure.txt" 2>&1 </dev/null || status=$?
if [[ $status -eq 0 ]]; then
  fail "scripts/configure --tests accepts a tree configured with -DRUN_TESTS=OFF"
  show "$scratch/configure.txt"
elif ! grep -qF "configure: build/ leaves the tests out (RUN_TESTS=OFF" "$scratch/configure.txt"; then
  fail "scripts/configure --tests: exit code $status, but no message that the tree leaves the tests out"
  show "$scratch/configure.txt"
fi
# Without --tests, the same tree is a good one.
"$copy/scripts/configure" >"$scratch/configure.txt" 2>&1 </dev/null ||
  { fail "scripts/configure fails on a tree configured with -DRUN_TESTS=OFF"; show "$scratch/configure.txt"; }

status=0
run_ctest "$copy/build" 1 >"$scratch/ctest.txt" 2>&1 </dev/null || status=$?
if [[ $status -eq 0 ]]; then
  fail "scripts/test's ctest passes a tree that registered no test"
  show "$scratch/ctest.txt"
elif ! grep -qF "No tests were found" "$scratch/ctest.txt"; then
  fail "scripts/test's ctest: exit code $status, but not because no test was found"
  show "$scratch/ctest.txt"
fi

echo "$failures failures"
[[ $failures -eq 0 ]]
