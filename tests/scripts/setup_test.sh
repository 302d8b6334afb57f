#!/usr/bin/env bash
# scripts/setup looks, in each of its forms, for every package that the
# form installs, and installs exactly those that are missing. It runs with
# stand-ins for dpkg-query (which says a package is missing when the test
# says so), dpkg, apt-get and sudo (which record what they were asked), on
# a PATH that holds them and a few plain tools alone: no real package tool
# is reachable, and nothing is installed.
#   setup_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
setup="$source_dir/scripts/setup"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/run-setup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The PATH of the runs: the stand-ins, and the tools that the script and
# the stand-ins use besides them.
bin="$scratch/bin"
mkdir -p "$bin"
for tool in bash dirname grep id cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
stand_in() { printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1" && chmod +x "$bin/$1"; }
# Their code runs in the stand-ins, not here.
# shellcheck disable=SC2016
stand_in dpkg-query 'package=${!#}
echo "$package" >>"$SETUP_TEST_RECORD/queried"
if [[ " $SETUP_TEST_MISSING " == *" $package "* ]]; then
  echo "dpkg-query: no packages found matching $package" >&2
  exit 1
fi
printf "install ok installed"'
# shellcheck disable=SC2016
stand_in dpkg 'echo "dpkg $*" >>"$SETUP_TEST_RECORD/asked"
[[ $1 != --print-foreign-architectures ]] || echo i386'
# shellcheck disable=SC2016
stand_in apt-get 'echo "apt-get $*" >>"$SETUP_TEST_RECORD/asked"'
stand_in sudo 'exec "$@"'

# What each form installs, by the lists that the script names.
eval "$(grep -E '^need_[a-z]+=\(' "$setup")"
# shellcheck disable=SC2154
declare -A wanted=(
  [--build-only]="${need_build[*]}"
  [--signing]="${need_signing[*]}"
  [--timeline]="${need_timeline[*]}"
  [default]="${need_build[*]} ${need_test[*]} ${need_bridge[*]} ${need_signing[*]} ${need_timeline[*]}"
  [--demo]="${need_build[*]} ${need_test[*]} ${need_bridge[*]} ${need_signing[*]} ${need_timeline[*]} ${need_demo[*]}")
# And, whatever the lists say, the packages that the callers of each form
# go on to run: scripts/build's compiler, scripts/release's signing tools,
# scripts/timeline's gnuplot, scripts/test's Wine, display and locales (and gnuplot
# for the test of scripts/timeline, and bench/run's pictures),
# scripts/demo's screenshot.
declare -A needed=(
  [--build-only]="g++-mingw-w64-i686 cmake"
  [--signing]="osslsigncode openssl"
  [--timeline]="gnuplot-nox"
  [default]="g++-mingw-w64-i686 cmake googletest wine wine32:i386 xvfb locales osslsigncode openssl gnuplot-nox"
  [--demo]="g++-mingw-w64-i686 wine xvfb osslsigncode openssl imagemagick")
every_package="${wanted[--demo]}"

# run_setup FORM MISSING...: scripts/setup FORM, with the packages MISSING
# reported as not installed; its output in $scratch/output, its exit code in
# $status, what it queried and asked for under $record.
run_setup() {
  local form=$1
  shift
  record="$scratch/record"
  rm -rf "$record"
  mkdir -p "$record"
  touch "$record/queried" "$record/asked"
  local arguments=()
  [[ $form == default ]] || arguments=("$form")
  status=0
  env -i PATH="$bin" HOME="$scratch" SETUP_TEST_RECORD="$record" SETUP_TEST_MISSING="$*" \
    bash "$setup" "${arguments[@]}" >"$scratch/output" 2>&1 </dev/null || status=$?
}
# The packages that the run asked apt-get to install, one a line, sorted.
installed() { sed -n 's/^apt-get install .*--no-install-recommends //p' "$record/asked" | tr ' ' '\n' | sort; }
sorted() { printf '%s\n' "$@" | sort; }

for form in --build-only --signing --timeline default --demo; do
  read -r -a packages <<<"${wanted[$form]}"
  for package in ${needed[$form]}; do
    [[ " ${packages[*]} " == *" $package "* ]] || fail "$form: does not install $package, which its callers run"
  done
  # Each package missing alone: looked for, and installed alone.
  for package in "${packages[@]}"; do
    run_setup "$form" "$package"
    [[ $status -eq 0 ]] || fail "$form, $package missing: exit code $status: $(cat "$scratch/output")"
    [[ $(installed) == "$package" ]] ||
      fail "$form, $package missing: installs \"$(installed | tr '\n' ' ')\" instead"
  done
  # Everything there: each package looked for, nothing installed.
  run_setup "$form"
  [[ $status -eq 0 ]] || fail "$form, nothing missing: exit code $status: $(cat "$scratch/output")"
  [[ $(sort -u "$record/queried") == "$(sorted "${packages[@]}" | sort -u)" ]] ||
    fail "$form looks for $(sort -u "$record/queried" | tr '\n' ' '), not for $(sorted "${packages[@]}" | sort -u | tr '\n' ' ')"
  ! grep -qvx 'dpkg --print-foreign-architectures' "$record/asked" ||
    fail "$form, nothing missing: asked for $(cat "$record/asked")"
  # Every package of the other forms missing, none of its own: nothing installed.
  others=()
  for package in $every_package; do
    [[ " ${packages[*]} " == *" $package "* ]] || others+=("$package")
  done
  run_setup "$form" "${others[@]}"
  [[ $status -eq 0 && -z $(installed) ]] ||
    fail "$form, only other forms' packages missing: exit code $status, installs \"$(installed | tr '\n' ' ')\""
  # All of its own missing: all of them installed in one call.
  run_setup "$form" "${packages[@]}"
  [[ $(installed) == "$(sorted "${packages[@]}")" ]] ||
    fail "$form, all missing: installs \"$(installed | tr '\n' ' ')\", not \"${packages[*]}\""
done

echo "$failures failures"
[[ $failures -eq 0 ]]
