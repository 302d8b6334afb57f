#!/usr/bin/env bash
# scripts/release refuses words that do not go together, each with its
# reason and exit code 1, before it does anything: none is silently
# ignored. It runs in a copy of the scripts and the descriptions alone,
# where a release that went ahead would find nothing to build and leave
# build/ behind.
#   release_words_test.sh SOURCE_DIR
set -uo pipefail
source_tree=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-release-words.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/products" "$scratch/release"
cp -p "$source_tree"/scripts/* "$scratch/scripts/"
cp -p "$source_tree"/products/*.ini "$scratch/products/"
touch "$scratch/cert.pem" "$scratch/key.pem" "$scratch/ca.pem"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Each case: the words, |, the reason that the refusal gives.
cases=(
  "--key key.pem|--key goes with --sign CERT.pem"
  "--timestamp http://timestamp.example|--timestamp goes with --sign"
  "--ca ca.pem|--ca goes with --verify"
  "--verify release --sign cert.pem --key key.pem|--verify checks a release; it does not sign one"
  "--verify release --app products/acme-notes.ini|--verify checks a release; its provenance names the application"
  "--app products/acme-notes.ini --verify release|--verify checks a release; its provenance names the application"
)
for case in "${cases[@]}"; do
  words=${case%%|*}
  reason=${case#*|}
  # The words are plain: split at the blanks.
  # shellcheck disable=SC2086
  (cd "$scratch" && ./scripts/release $words >"$scratch/out" 2>"$scratch/err" </dev/null)
  status=$?
  [[ $status -eq 1 ]] || fail "release $words: exit code $status: $(head -c 300 "$scratch/err")"
  [[ $(cat "$scratch/err") == "release: $reason" ]] ||
    fail "release $words: standard error is not \"release: $reason\": $(head -c 300 "$scratch/err")"
  [[ ! -s "$scratch/out" ]] || fail "release $words: wrote to standard output: $(head -c 200 "$scratch/out")"
  [[ ! -e "$scratch/build" ]] || { fail "release $words: made build/"; rm -rf "$scratch/build"; }
done
echo "${#cases[@]} refusals of scripts/release checked, $failures failures"
[[ $failures -eq 0 ]]
