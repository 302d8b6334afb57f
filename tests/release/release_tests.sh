#!/usr/bin/env bash
# scripts/release from the outside, one case per call: releases signed with
# a throwaway code-signing certificate made here, the checks of --verify, and
# what a signing that fails leaves behind.
#   release_tests.sh SOURCE_DIR BUILD_DIR CASE DESCRIPTION
# Each release is of the application that the build tree's description
# describes.
set -euo pipefail
source_dir=$1 build_dir=$2 case_name=$3 app_file=$4
release="$source_dir/scripts/release"
built="$build_dir/run.exe"
scratch="$build_dir/tests/release/$case_name"
# The copy that the Wine runs of test_signed_release start.
shared="$build_dir/tests/release/signed"
shared_keys="$build_dir/tests/release/signed-keys"

rm -rf "$scratch"
mkdir -p "$scratch"
# The logs of failed releases, which stay in the build tree for the reader:
# those that a case made are removed when it ends.
named_logs=()
trap 'rm -rf "$scratch"; rm -f "${named_logs[@]}"' EXIT
# Spaces and shell characters: the password must reach the tools whole.
export RELEASE_KEY_PASSWORD='throwaway pass; $HOME "quoted" *'

failures=0
failed() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Runs scripts/release; its output lands in $output, its exit code in
# $status. With without_password set, RELEASE_KEY_PASSWORD is unset for it.
output="$scratch/output.txt"
run_release() {
  status=0
  local app=(--app "$app_file")
  [[ $1 != --verify ]] || app=()
  if [[ -n ${without_password:-} ]]; then
    env -u RELEASE_KEY_PASSWORD "$release" "${app[@]}" "$@" >"$output" 2>&1 </dev/null || status=$?
  else
    "$release" "${app[@]}" "$@" >"$output" 2>&1 </dev/null || status=$?
  fi
  local log
  log=$(sed -n 's|.*(log: \(/.*\))$|\1|p' "$output" | tail -n 1)
  [[ -z $log ]] || named_logs+=("$log")
}
show_output() { sed 's/^/    /' "$output"; }
# Fails when the output holds a line that is not the script's own: the
# raw output of a tool it ran.
expect_own_lines() {
  if grep -qv -e '^verify: ' -e '^release: ' "$output"; then
    failed "$1: the output holds lines that are not the script's own"
    show_output
  fi
}
# expect_no LABEL TEXT: TEXT is not in the output.
expect_no() {
  ! grep -qF -- "$2" "$output" || { failed "$1: the output says \"$2\""; show_output; }
}
# expect_success LABEL ARGS...
expect_success() {
  local label=$1
  shift
  run_release "$@"
  [[ $status -eq 0 ]] || { failed "$label: exit code $status"; show_output; }
}
# expect_failure LABEL MESSAGE ARGS...: exit code 1 and MESSAGE in the output.
expect_failure() {
  local label=$1 message=$2
  shift 2
  run_release "$@"
  if [[ $status -ne 1 ]]; then
    failed "$label: exit code $status, where 1 was expected"
    show_output
  elif ! grep -qF -- "$message" "$output"; then
    failed "$label: the output does not say \"$message\""
    show_output
  fi
}

# A certificate authority and a code-signing certificate that it issued:
# ca.pem, cert.pem with key.pem (encrypted with RELEASE_KEY_PASSWORD), and
# cert.p12 holding both and the authority's certificate.
make_certificates() {
  local dir=$1 name=$2
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 -subj "/CN=$name CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -newkey rsa:2048 -keyout "$dir/key.pem" -passout env:RELEASE_KEY_PASSWORD -out "$dir/cert.csr" \
    -subj "/CN=$name Signer" 2>/dev/null
  printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning >"$dir/signer.ext"
  openssl x509 -req -in "$dir/cert.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/signer.ext" -out "$dir/cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$dir/key.pem" -passin env:RELEASE_KEY_PASSWORD -in "$dir/cert.pem" \
    -certfile "$dir/ca.pem" -passout env:RELEASE_KEY_PASSWORD -out "$dir/cert.p12"
}

source "$source_dir/tests/scripts/tree_copy.sh"
sha256_of() { sha256sum "$1" | cut -d' ' -f1; }
provenance_value() { sed -n "s/^$2: //p" "$1/provenance.txt"; }
rewrite_sums() { (cd "$1" && sha256sum run.exe provenance.txt >SHA256SUMS); }
# The tree's architecture, and the prefix of its compiler and binutils.
architecture=$(source "$build_dir/description/description.env" && echo "$app_architecture")
case $architecture in
  x86-64) tools=x86_64-w64-mingw32 pe_format=pei-x86-64 ;;
  *) tools=i686-w64-mingw32 pe_format=pei-i386 ;;
esac
# The file offset of a section of a PE file.
section_offset() {
  echo $((0x$("$tools-objdump" -h "$1" | awk -v name="$2" '$2 == name { print $6 }')))
}
# Changes one byte of a file: its lowest bit flipped.
flip_byte() {
  local value
  value=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' $((value ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# What a failed run must not change: the files beside and in a release.
snapshot() {
  (cd "$1" && find . | sort && find . -type f -exec sha256sum {} + | sort)
}

# The release's files and what its provenance says, for a signer (empty:
# unsigned).
check_release() {
  local dir=$1 signer=$2
  local listed
  listed=$(cd "$dir" && find . -mindepth 1 | sort | tr '\n' ' ')
  [[ $listed == "./SHA256SUMS ./provenance.txt ./run.exe " ]] || failed "the release holds $listed"
  [[ $(cut -d' ' -f3 "$dir/SHA256SUMS" | tr '\n' ' ') == "run.exe provenance.txt " ]] ||
    failed "SHA256SUMS lists $(cut -d' ' -f3 "$dir/SHA256SUMS" | tr '\n' ' ')"
  [[ $(provenance_value "$dir" "source commit") == $(git -C "$source_dir" rev-parse HEAD) ]] ||
    failed "the provenance names commit $(provenance_value "$dir" "source commit")"
  # Whether the tree was clean: TheProvenanceSaysWhetherTheTreeWasClean, on a
  # tree of its own that nothing else changes meanwhile.
  [[ -n $(provenance_value "$dir" "source tree") ]] || failed "the provenance says nothing of the tree"
  local field tool
  for field in "cross compiler:$tools-g++-posix" "binutils:$tools-ld" "cmake:cmake"; do
    tool=${field#*:}
    [[ $(provenance_value "$dir" "${field%%:*}") == "$("$tool" --version | head -n 1)"* ]] ||
      failed "the provenance's ${field%%:*} is \"$(provenance_value "$dir" "${field%%:*}")\", not $tool's"
  done
  [[ $(provenance_value "$dir" "build type") == MinSizeRel ]] || failed "the provenance's build type is wrong"
  # The application: its description by name and checksum, its product.
  # The description by its path in the source tree, or by its file name
  # alone where it lies elsewhere: the provenance names no folder of the
  # machine that made the release.
  local described=${app_file##*/}
  [[ $app_file != "$source_dir"/* ]] || described=${app_file#"$source_dir"/}
  [[ $(provenance_value "$dir" application) == "$described (sha256 $(sha256_of "$app_file"))" ]] ||
    failed "the provenance's application is \"$(provenance_value "$dir" application)\", not $described with its checksum"
  [[ $(provenance_value "$dir" product) == "$(source "$build_dir/description/description.env" &&
        echo "$app_name $app_version_text (version block $app_version)")" ]] ||
    failed "the provenance's product is \"$(provenance_value "$dir" product)\""
  [[ $(provenance_value "$dir" architecture) == "$architecture ($pe_format)" ]] ||
    failed "the provenance's architecture is \"$(provenance_value "$dir" architecture)\", not $architecture ($pe_format)"
  [[ $(provenance_value "$dir" "compile flags (run)") == *"-ffile-prefix-map=<source>=."* ]] ||
    failed "the provenance's compile flags are \"$(provenance_value "$dir" "compile flags (run)")\""
  [[ $(provenance_value "$dir" "link") == *"-Wl,--no-insert-timestamp"* ]] || failed "the provenance's link line is wrong"
  [[ $(provenance_value "$dir" "unsigned sha256") == $(sha256_of "$built") ]] ||
    failed "the provenance's unsigned sha256 is not that of the build's run.exe"
  if [[ -z $signer ]]; then
    [[ $(provenance_value "$dir" signature) == none ]] || failed "an unsigned release's provenance records a signature"
  else
    [[ $(provenance_value "$dir" signature) == "Authenticode, SHA-256, by CN=$signer, issued by CN="*", no timestamp" ]] ||
      failed "the provenance's signature is \"$(provenance_value "$dir" signature)\""
    osslsigncode verify -in "$dir/run.exe" -CAfile "${dir%/*}/keys/ca.pem" 2>&1 | grep -q "^Message digest algorithm *: SHA256" ||
      failed "run.exe is not signed with SHA-256"
  fi
  ! grep -rqF -- "$RELEASE_KEY_PASSWORD" "$dir" || failed "the password is in the release"
}

# ---- the cases ----

SignsWithAPkcs12FileAndTheReleaseVerifies() {
  make_certificates "$scratch/keys" "Release Test"
  expect_success "sign" --out "$scratch/release" --sign "$scratch/keys/cert.p12"
  # Signed without --timestamp: one warning, which says what a time stamp is for.
  local warned
  warned=$(grep -c "warning: no --timestamp: a signature without a time stamp stops being valid when the certificate expires" "$output" || true)
  [[ $warned -eq 1 ]] || { failed "signing without --timestamp warns $warned times, not once"; show_output; }
  check_release "$scratch/release" "Release Test Signer"
  expect_success "verify" --verify "$scratch/release" --ca "$scratch/keys/ca.pem"
  grep -qF "signed by /CN=Release Test Signer" "$output" || { failed "verify names no signer"; show_output; }
  expect_no "verify of a signed release" "checksums alone do not show who made it"
}

SignsWithAPemCertificateAndKeyAndTheReleaseVerifies() {
  make_certificates "$scratch/keys" "Release Test"
  expect_success "sign" --out "$scratch/release" --sign "$scratch/keys/cert.pem" --key "$scratch/keys/key.pem"
  check_release "$scratch/release" "Release Test Signer"
  expect_success "verify" --verify "$scratch/release" --ca "$scratch/keys/ca.pem"
}

AnUnsignedReleaseIsTheBuildsRunExeAndVerifies() {
  expect_success "release" --out "$scratch/release"
  cmp -s "$scratch/release/run.exe" "$built" || failed "the release's run.exe is not the build's"
  check_release "$scratch/release" ""
  expect_success "verify" --verify "$scratch/release"
  grep -qF "signature: none" "$output" || { failed "verify does not say the file is unsigned"; show_output; }
  grep -qF "checksums alone do not show who made it" "$output" ||
    { failed "verify does not say that checksums alone do not show who made an unsigned release"; show_output; }
  # The README's sentence on what a release holds names each of its files once.
  local sentence file named
  sentence=$(sed -n '/^## Shipping run.exe/,/^## /p' "$source_dir/README.md" | tr '\n' ' ' |
    grep -oP 'It writes `build/release/`.*?\.(?= [A-Z])' || true)
  [[ -n $sentence ]] || failed "README.md, \"Shipping run.exe\": no sentence on what the release writes"
  for file in $(cd "$scratch/release" && ls); do
    named=$({ grep -oF "\`$file\`" <<<"$sentence" || true; } | wc -l)
    [[ $named -eq 1 ]] || failed "README.md names $file $named times in: $sentence"
  done
}

TheProvenanceSaysWhetherTheTreeWasClean() {
  # This tree's files as they are now, committed afresh in a repository of
  # their own, released as committed, with a file that git does not know,
  # and with a change to a committed file.
  local copy="$scratch/tree"
  copy_tree "$source_dir" "$copy"
  git -C "$copy" init -q
  git -C "$copy" add -A
  git -C "$copy" -c user.name=release-tests -c user.email=release-tests@localhost commit -qm "the tree as it is"
  local commit
  commit=$(git -C "$copy" rev-parse HEAD)
  release="$copy/scripts/release" expect_success "the committed tree" --out "$scratch/clean"
  # A file that git does not know of (nor ignores) may be built as well.
  echo "A file that is not committed." >"$copy/untracked.txt"
  release="$copy/scripts/release" expect_success "the tree with a file not in git" --out "$scratch/untracked"
  rm "$copy/untracked.txt"
  echo "A line that is not committed." >>"$copy/README.md"
  release="$copy/scripts/release" expect_success "the tree with a change" --out "$scratch/modified"
  local entry label tree
  for entry in "clean:clean" "untracked:modified (uncommitted changes were built)" \
    "modified:modified (uncommitted changes were built)"; do
    label=${entry%%:*} tree=${entry#*:}
    [[ $(provenance_value "$scratch/$label" "source commit") == "$commit" ]] ||
      failed "$label: the provenance names commit $(provenance_value "$scratch/$label" "source commit"), not $commit"
    [[ $(provenance_value "$scratch/$label" "source tree") == "$tree" ]] ||
      failed "$label: the provenance says \"$(provenance_value "$scratch/$label" "source tree")\", not \"$tree\""
    cmp -s "$scratch/$label/run.exe" "$built" || failed "$label: run.exe is not the build's"
  done
}

TheSignatureRemovedGivesBackTheUnsignedBytes() {
  make_certificates "$scratch/keys" "Release Test"
  # Under this mask the linker makes run.exe 755, and a tool that writes a
  # plain new file makes it 644: the signed file must have the unsigned one's.
  umask 022
  expect_success "unsigned" --out "$scratch/unsigned"
  local mode
  mode=$(stat -c %a "$scratch/unsigned/run.exe")
  local keys="$scratch/keys" credentials
  for credentials in "$keys/cert.p12" "$keys/cert.pem --key $keys/key.pem"; do
    # shellcheck disable=SC2086
    expect_success "sign with $credentials" --out "$scratch/release" --sign $credentials
    ! cmp -s "$scratch/release/run.exe" "$built" || failed "signing with $credentials left run.exe as it was"
    [[ $(stat -c %a "$scratch/release/run.exe") == "$mode" ]] ||
      failed "signed with $credentials, run.exe has mode $(stat -c %a "$scratch/release/run.exe"), the unsigned one $mode"
    osslsigncode remove-signature -in "$scratch/release/run.exe" -out "$scratch/unsigned.exe" >/dev/null
    cmp "$scratch/unsigned.exe" "$built" || failed "signed with $credentials, the signature removed is not the build's run.exe"
    rm -f "$scratch/unsigned.exe"
  done
}

ASignedFileWithOneByteChangedFailsVerification() {
  make_certificates "$scratch/keys" "Release Test"
  make_certificates "$scratch/other" "Another"
  expect_success "sign" --out "$scratch/release" --sign "$scratch/keys/cert.p12"
  expect_success "verify the file as signed" --verify "$scratch/release" --ca "$scratch/keys/ca.pem"
  local file="$scratch/release/run.exe"
  # The signature lies at the end of the file; its last bytes are the signed digest.
  local places=("in the code:$(($(section_offset "$file" .text) + 256))"
                "in the resources:$(($(section_offset "$file" .rsrc) + 512))"
                "in the signature:$(($(stat -c %s "$file") - 64))")
  local place sums expected copy="$scratch/changed"
  for place in "${places[@]}"; do
    for sums in "as shipped" "rewritten"; do
      rm -rf "$copy"
      cp -r "$scratch/release" "$copy"
      flip_byte "$copy/run.exe" "${place##*:}"
      expected="are not those that SHA256SUMS lists"
      if [[ $sums == rewritten ]]; then
        rewrite_sums "$copy"
        expected="FAILED: run.exe was changed after it was signed"
      fi
      expect_failure "a byte ${place%%:*}, SHA256SUMS $sums" "$expected" --verify "$copy" --ca "$scratch/keys/ca.pem"
      [[ $sums == rewritten ]] || continue
      # The change, not the authority: with the maker's, another's, or none.
      expect_no "a byte ${place%%:*}, SHA256SUMS $sums" "does not verify"
      expect_failure "a byte ${place%%:*}, SHA256SUMS $sums, another authority" "$expected" \
        --verify "$copy" --ca "$scratch/other/ca.pem"
      expect_no "a byte ${place%%:*}, SHA256SUMS $sums, another authority" "not trusted"
      expect_failure "a byte ${place%%:*}, SHA256SUMS $sums, without --ca" "$expected" --verify "$copy"
      expect_no "a byte ${place%%:*}, SHA256SUMS $sums, without --ca" "not trusted"
      expect_own_lines "a byte ${place%%:*}, SHA256SUMS $sums, without --ca"
    done
  done
}

AFileNotTheOneInSha256sumsFailsVerification() {
  make_certificates "$scratch/keys" "Release Test"
  local ca="$scratch/keys/ca.pem"
  expect_success "sign" --out "$scratch/release" --sign "$scratch/keys/cert.p12"
  # Another description, so that the second signature differs from the
  # release's even when both are made within the same second.
  osslsigncode sign -pkcs12 "$scratch/keys/cert.p12" -readpass <(printf '%s\n' "$RELEASE_KEY_PASSWORD") -h sha256 \
    -n "signed again" -in "$built" -out "$scratch/signed-again.exe" >/dev/null
  osslsigncode sign -pkcs12 "$scratch/keys/cert.p12" -readpass <(printf '%s\n' "$RELEASE_KEY_PASSWORD") -h sha256 \
    -in "$build_dir/tests/doubles/javaw.exe" -out "$scratch/other-signed.exe" >/dev/null
  osslsigncode remove-signature -in "$scratch/release/run.exe" -out "$scratch/stripped.exe" >/dev/null
  # label | file put in as run.exe (empty: none) | SHA256SUMS rewritten | expected message
  local cases=(
    "the build's unsigned run.exe|$built||are not those that SHA256SUMS lists"
    "the same run.exe signed a second time|$scratch/signed-again.exe||are not those that SHA256SUMS lists"
    "another program|$build_dir/tests/doubles/javaw.exe||are not those that SHA256SUMS lists"
    "another program signed by the same signer|$scratch/other-signed.exe|yes|the provenance records $(sha256_of "$built")"
    "the release's run.exe with its signature removed|$scratch/stripped.exe|yes|the provenance records a signature, but run.exe has none"
  )
  local entry label file rewritten expected copy="$scratch/other"
  for entry in "${cases[@]}"; do
    IFS='|' read -r label file rewritten expected <<<"$entry"
    rm -rf "$copy"
    cp -r "$scratch/release" "$copy"
    cp "$file" "$copy/run.exe"
    [[ -z $rewritten ]] || rewrite_sums "$copy"
    expect_failure "$label" "$expected" --verify "$copy" --ca "$ca"
  done
  # SHA256SUMS itself: a line taken out, or a recorded checksum changed.
  rm -rf "$copy" && cp -r "$scratch/release" "$copy"
  sed -i '/  run.exe$/d' "$copy/SHA256SUMS"
  expect_failure "SHA256SUMS without run.exe" "SHA256SUMS does not list run.exe" --verify "$copy" --ca "$ca"
  rm -rf "$copy" && cp -r "$scratch/release" "$copy"
  sed -i "s/^unsigned sha256: .*/unsigned sha256: $(sha256_of "$build_dir/tests/doubles/javaw.exe")/" "$copy/provenance.txt"
  expect_failure "a provenance that records another file" "are not those that SHA256SUMS lists" --verify "$copy" --ca "$ca"
}

ASignatureFromAnotherAuthorityFailsVerification() {
  make_certificates "$scratch/keys" "Release Test"
  make_certificates "$scratch/other" "Another"
  expect_success "sign" --out "$scratch/release" --sign "$scratch/keys/cert.p12"
  expect_failure "another authority" \
    "the signature of run.exe does not verify against $scratch/other/ca.pem: its signer (/CN=Release Test Signer) is not trusted by that authority" \
    --verify "$scratch/release" --ca "$scratch/other/ca.pem"
  expect_own_lines "another authority"
  # The test authority is in no system store: the message says so, and
  # which option names the maker's authority.
  expect_failure "the system's authorities" \
    "the signer of run.exe (/CN=Release Test Signer) is not trusted by this system's certificate authorities" \
    --verify "$scratch/release"
  grep -qF -- "--ca CA.pem names the maker's root certificate" "$output" ||
    { failed "the system's authorities: the output does not say what --ca names"; show_output; }
  expect_own_lines "the system's authorities"
  expect_no "the system's authorities" "changed after it was signed"
}

# Each failing signing, with and without an earlier release in its place:
# exit code 1, its message, and nothing changed beside and in the release.
# Entries: label | password (-: unset) | --sign and --key | expected message.
check_failed_signings() {
  local entry label password arguments expected before earlier
  for entry in "$@"; do
    IFS='|' read -r label password arguments expected <<<"$entry"
    for earlier in "no earlier release" "an earlier release"; do
      rm -rf "$scratch/out"
      mkdir -p "$scratch/out"
      [[ $earlier == "no earlier release" ]] || expect_success "$label: the earlier release" --out "$scratch/out/release"
      before=$(snapshot "$scratch/out")
      # shellcheck disable=SC2086
      if [[ $password == - ]]; then
        without_password=1 expect_failure "$label, $earlier" "$expected" --out "$scratch/out/release" $arguments
      else
        RELEASE_KEY_PASSWORD=$password expect_failure "$label, $earlier" "$expected" --out "$scratch/out/release" $arguments
      fi
      [[ $(snapshot "$scratch/out") == "$before" ]] ||
        failed "$label, $earlier: the failed signing changed what it found: $(diff <(echo "$before") <(snapshot "$scratch/out") | tr '\n' ' ')"
    done
  done
}

AWrongPasswordFailsAndLeavesTheReleaseAsItWas() {
  local keys="$scratch/keys"
  make_certificates "$keys" "Release Test"
  check_failed_signings \
    "PKCS#12, a wrong password|wrong|--sign $keys/cert.p12|the password in RELEASE_KEY_PASSWORD does not open $keys/cert.p12" \
    "PKCS#12, no password|-|--sign $keys/cert.p12|$keys/cert.p12 needs its password in RELEASE_KEY_PASSWORD" \
    "PEM key, a wrong password|wrong|--sign $keys/cert.pem --key $keys/key.pem|the password in RELEASE_KEY_PASSWORD does not open $keys/key.pem" \
    "PEM key, no password|-|--sign $keys/cert.pem --key $keys/key.pem|$keys/key.pem needs its password in RELEASE_KEY_PASSWORD"
}

AMissingKeyFailsAndLeavesTheReleaseAsItWas() {
  local keys="$scratch/keys"
  make_certificates "$keys" "Release Test"
  make_certificates "$scratch/other" "Another"
  openssl pkcs12 -export -nokeys -in "$keys/cert.pem" -passout env:RELEASE_KEY_PASSWORD -out "$keys/no-key.p12"
  local password=$RELEASE_KEY_PASSWORD
  check_failed_signings \
    "a PEM certificate without --key|$password|--sign $keys/cert.pem|$keys/cert.pem is a PEM file: give its private key with --key KEY.pem" \
    "a key file that is not there|$password|--sign $keys/cert.pem --key $keys/absent.pem|no such key file: $keys/absent.pem" \
    "a PKCS#12 file that is not there|$password|--sign $keys/absent.p12|no such file: $keys/absent.p12" \
    "a PKCS#12 file without a key|$password|--sign $keys/no-key.p12|$keys/no-key.p12 holds no private key" \
    "the key of another certificate|$password|--sign $keys/cert.pem --key $scratch/other/key.pem|the private key is not the key of the certificate in $keys/cert.pem"
}

ASigningThatFailsAfterTheBuildLeavesTheReleaseAsItWas() {
  local keys="$scratch/keys"
  make_certificates "$keys" "Release Test"
  # Nothing answers on the discard port of this machine: osslsigncode
  # fails once run.exe is built, as it would with a time-stamp server down.
  # The log goes into the build tree, not beside the release: the snapshot
  # of the directory that holds the release would show it there.
  check_failed_signings \
    "a time-stamp server that does not answer|$RELEASE_KEY_PASSWORD|--sign $keys/cert.p12 --timestamp http://127.0.0.1:9/|signing failed; $scratch/out/release is as it was (log: $build_dir/release."
  local log=""
  [[ ${#named_logs[@]} -eq 0 ]] || log=${named_logs[-1]}
  [[ ${log%/*} == "$build_dir" && ${log##*/} == release.*.log && -f $log ]] ||
    failed "the failed signing names the log \"$log\", not one in the build tree $build_dir"
  grep -q "Connecting to http://127.0.0.1:9/" "$log" ||
    failed "the log does not show the signing's attempt at the time-stamp server"
  # With --timestamp, no warning of its absence.
  expect_no "signing with --timestamp" "warning: no --timestamp"
}

ThePasswordIsNeverOnACommandLine() {
  make_certificates "$scratch/keys" "Release Test"
  # Each call of the two tools leaves its arguments in a file, then runs the tool.
  local tool real
  mkdir -p "$scratch/tools"
  for tool in osslsigncode openssl; do
    real=$(command -v "$tool")
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >>"%s"\nexec "%s" "$@"\n' "$scratch/arguments.txt" "$real" >"$scratch/tools/$tool"
    chmod +x "$scratch/tools/$tool"
  done
  PATH="$scratch/tools:$PATH" expect_success "PKCS#12" --out "$scratch/release" --sign "$scratch/keys/cert.p12"
  PATH="$scratch/tools:$PATH" expect_success "PEM" --out "$scratch/release" --sign "$scratch/keys/cert.pem" --key "$scratch/keys/key.pem"
  expect_success "verify" --verify "$scratch/release" --ca "$scratch/keys/ca.pem"
  for tool in osslsigncode openssl; do
    grep -qx "$scratch/tools/$tool" "$scratch/arguments.txt" || failed "the release did not run $tool"
  done
  ! grep -qF -- "$RELEASE_KEY_PASSWORD" "$scratch/arguments.txt" || failed "the password was on a command line"
}

# The signed copy that test_signed_release's cases start under Wine.
MakesTheSignedCopyForTheWineRuns() {
  rm -rf "$shared" "$shared_keys"
  make_certificates "$shared_keys" "Release Test"
  expect_success "sign" --out "$shared" --sign "$shared_keys/cert.p12"
  expect_success "verify" --verify "$shared" --ca "$shared_keys/ca.pem"
}

TheSignedCopyIsUnchangedAfterTheWineRuns() {
  expect_success "verify" --verify "$shared" --ca "$shared_keys/ca.pem"
  rm -rf "$shared" "$shared_keys"
}

declare -F "$case_name" >/dev/null || { echo "no such case: $case_name"; exit 2; }
"$case_name"
if [[ $failures -gt 0 ]]; then
  echo "$case_name: $failures failed"
  exit 1
fi
echo "$case_name: passed"
