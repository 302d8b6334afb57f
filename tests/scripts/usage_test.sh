#!/usr/bin/env bash
# Every script of the tree answers --help with its usage and exit code 0,
# and refuses a word it does not take with its usage on standard error and
# exit code 2, having done nothing else. Each runs in a copy of the
# scripts alone, where anything it went on to do (a build, a configure, an
# install) would leave build/ behind or fail otherwise.
set -uo pipefail
source_tree=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-usage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bench"
cp -p "$source_tree"/scripts/* "$scratch/scripts/"
cp -p "$source_tree/bench/run" "$scratch/bench/run"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The commands: every executable file of scripts/, and bench/run.
commands=(bench/run)
for file in "$source_tree"/scripts/*; do
  [[ -x $file ]] && commands+=("scripts/$(basename "$file")")
done
for command in "${commands[@]}"; do
  (cd "$scratch" && "./$command" --help >"$scratch/out" 2>"$scratch/err" </dev/null)
  status=$?
  [[ $status -eq 0 ]] || fail "$command --help: exit code $status"
  [[ $(head -n 1 "$scratch/out") == "usage: $command"* ]] || fail "$command --help: no usage on standard output: $(head -c 200 "$scratch/out")"
  [[ ! -s "$scratch/err" ]] || fail "$command --help: wrote to standard error: $(head -c 200 "$scratch/err")"
  (cd "$scratch" && "./$command" --no-such-option >"$scratch/out" 2>"$scratch/err" </dev/null)
  status=$?
  [[ $status -eq 2 ]] || fail "$command --no-such-option: exit code $status"
  [[ $(head -n 1 "$scratch/err") == "usage: $command"* ]] || fail "$command --no-such-option: no usage on standard error: $(head -c 200 "$scratch/err")"
  [[ ! -s "$scratch/out" ]] || fail "$command --no-such-option: wrote to standard output: $(head -c 200 "$scratch/out")"
  [[ ! -e "$scratch/build" ]] || { fail "$command: made build/"; rm -rf "$scratch/build"; }
done
echo "${#commands[@]} commands checked, $failures failures"
[[ $failures -eq 0 ]]
