#!/usr/bin/env bash
# Every script of the tree answers --help with its usage and exit code 0,
# and refuses a word it does not take, having done nothing else: with a
# line that names the word ("scripts/demo: unknown option --foo"), then its
# usage, on standard error, and exit code 2. So does a script given an
# option that takes a value (one that its usage writes "--app FILE") with
# nothing after it ("scripts/demo: --app needs a value"). Each runs in a
# copy of the scripts alone, where anything it went on to do (a build, a
# configure, an install) would leave build/ behind or fail otherwise.
set -uo pipefail
source_tree=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-usage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bench"
cp -p "$source_tree"/scripts/* "$scratch/scripts/"
cp -p "$source_tree/bench/run" "$scratch/bench/run"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# refused COMMAND REASON WORDS...: the command run with the words ends with
# 2, "COMMAND: REASON" and then its usage on standard error, nothing on
# standard output, and no build/.
refused() {
  local command=$1 reason=$2 status
  shift 2
  (cd "$scratch" && "./$command" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null)
  status=$?
  [[ $status -eq 2 ]] || fail "$command $*: exit code $status"
  [[ $(head -n 1 "$scratch/err") == "$command: $reason" ]] ||
    fail "$command $*: the first line on standard error is not \"$command: $reason\": $(head -c 200 "$scratch/err")"
  [[ $(sed -n 2p "$scratch/err") == "usage: $command"* ]] || fail "$command $*: no usage after the reason: $(head -c 300 "$scratch/err")"
  [[ ! -s "$scratch/out" ]] || fail "$command $*: wrote to standard output: $(head -c 200 "$scratch/out")"
  [[ ! -e "$scratch/build" ]] || { fail "$command $*: made build/"; rm -rf "$scratch/build"; }
}
# The commands: every executable file of scripts/, and bench/run.
commands=(bench/run)
for file in "$source_tree"/scripts/*; do
  [[ -x $file ]] && commands+=("scripts/$(basename "$file")")
done
missing_checked=0
for command in "${commands[@]}"; do
  (cd "$scratch" && "./$command" --help >"$scratch/out" 2>"$scratch/err" </dev/null)
  status=$?
  [[ $status -eq 0 ]] || fail "$command --help: exit code $status"
  [[ $(head -n 1 "$scratch/out") == "usage: $command"* ]] || fail "$command --help: no usage on standard output: $(head -c 200 "$scratch/out")"
  [[ ! -s "$scratch/err" ]] || fail "$command --help: wrote to standard error: $(head -c 200 "$scratch/err")"
  # The options that take a value, as the usage writes them.
  mapfile -t valued < <(grep -oE -- '--[a-z][a-z-]* [A-Z][A-Z0-9.]*' "$scratch/out" | cut -d' ' -f1 | sort -u)
  refused "$command" "unknown option --no-such-option" --no-such-option
  # scripts/timeline takes its files as words.
  [[ $command == scripts/timeline ]] || refused "$command" "unexpected word no-such-word" no-such-word
  for option in "${valued[@]}"; do
    refused "$command" "$option needs a value" "$option"
    missing_checked=$((missing_checked + 1))
  done
done
# The scripts that take --app FILE, at least, take a value.
((missing_checked >= 5)) || fail "only $missing_checked options with a value found in the usages"
source "$source_tree/scripts/counted.sh"
echo "$(counted ${#commands[@]} command) and $(counted $missing_checked option) with a value checked, $(counted $failures failure)"
[[ $failures -eq 0 ]]
