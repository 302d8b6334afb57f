#!/usr/bin/env bash
# An own path of more than 260 characters is cut to its first 260. Wine
# starts a program at such a path only from the Unix side, so this check
# runs the probe through Wine's loader of the probe's width.
# usage: long_module_path.sh ROLE_PROBE WINE_LOADER
set -euo pipefail
probe=$1
loader=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-long-path.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
deep="$scratch"
while [[ ${#deep} -lt 300 ]]; do deep="$deep/$(printf 'd%.0s' {1..50})"; done
mkdir -p "$deep"
cp "$probe" "$deep/role_probe.exe"
"$loader" "$deep/role_probe.exe" report "$(winepath -w "$scratch/report.txt")" </dev/null >/dev/null 2>&1
reported=$(sed -n 's/^path=//p' "$scratch/report.txt" | tr -d '\r')
full=$(winepath -w "$deep/role_probe.exe" 2>/dev/null)
echo "full path: ${#full} characters; reported: ${#reported}"
[[ ${#full} -ge 261 ]] || { echo "FAIL: the path is not long enough"; exit 1; }
[[ "$(sed -n 's/^path_result=//p' "$scratch/report.txt" | tr -d '\r')" == 0 ]] || { echo "FAIL: get_module_path failed"; exit 1; }
[[ "$reported" == "${full:0:260}" ]] || { echo "FAIL: expected the first 260 characters of $full, got $reported"; exit 1; }
echo "PASS"
