#!/usr/bin/env bash
# The signature libraries (xmlsec, libxml2, OpenSSL) live in a module beside the programs, loaded
# only when there is a signature to verify or make or a digest to take. Runs the real CLI under
# the dynamic loader's own trace: commands with nothing to verify map none of them, a signed
# package maps them, and a CLI without its module says so plainly instead of crashing.
# Usage: signature-module.sh PLUGWELL_CLI DEMO_MACHINE
set -euo pipefail
cli=$1
demo=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/plugwell-module-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mac="$work/mac"
cp -a "$demo/." "$mac/"
extensions="$mac/Library/Application Support/Adobe/CEP/extensions"
(cd "$extensions/swatch-studio" && zip -q -r -X "$work/unsigned.zxp" .)
heavy='plugwell-signature|libxmlsec1|libxml2|libcrypto|libssl'

# Runs the CLI with the arguments under LD_DEBUG=files and prints the libraries it mapped.
mapped() {
  LD_DEBUG=files "$cli" "$@" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u || true
}

for command in "--version" "--root $mac hosts" "--root $mac list" "--root $mac list --json" \
  "inspect $work/unsigned.zxp" "--root $mac check $work/unsigned.zxp --json" "check $work/unsigned.zxp"; do
  # shellcheck disable=SC2086 # the words of a command
  libraries=$(mapped $command)
  [ -n "$libraries" ] || fail "no loader trace for '$command'"
  if grep -Eq "$heavy" <<<"$libraries"; then
    fail "'$command' loads the signature libraries: $(grep -E "$heavy" <<<"$libraries" | tr '\n' ' ')"
  fi
done

# A signature to make and one to verify: the module is loaded, and works.
printf 'secret\n' >"$work/password"
"$cli" cert new --subject "Module Test" --out "$work/cert.p12" --password-file "$work/password" >/dev/null ||
  fail "cert new failed"
"$cli" pack "$extensions/swatch-studio" --out "$work/signed.zxp" --cert "$work/cert.p12" \
  --password-file "$work/password" >/dev/null || fail "pack failed"
mapped --root "$mac" check "$work/signed.zxp" | grep -q 'plugwell-signature' ||
  fail "check of a signed package did not load the signature module"
"$cli" --root "$mac" check "$work/signed.zxp" --json >"$work/signed.json" 2>&1 || true
grep -q '"status": "valid"' "$work/signed.json" || { cat "$work/signed.json" >&2; fail "the signed package is not valid"; }

# Without its module the CLI still answers what needs none, and refuses the rest in plain words.
mkdir "$work/lonely"
cp "$cli" "$work/lonely/"
lonely="$work/lonely/$(basename "$cli")"
"$lonely" --version >/dev/null || fail "--version needs the module"
"$lonely" --root "$mac" check "$work/unsigned.zxp" >/dev/null 2>&1 || [ $? -lt 128 ] ||
  fail "check of an unsigned package crashed without the module"
status=0
"$lonely" --root "$mac" check "$work/signed.zxp" >"$work/lonely.out" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/lonely.out" >&2; fail "check without the module ended with $status"; }
grep -q 'plugwell-signature' "$work/lonely.out" ||
  { cat "$work/lonely.out" >&2; fail "check without the module does not say why"; }
status=0
"$lonely" cert new --subject Lonely --out "$work/lonely.p12" --password-file "$work/password" >"$work/lonely.out" 2>&1 ||
  status=$?
[ "$status" = 1 ] || { cat "$work/lonely.out" >&2; fail "cert new without the module ended with $status"; }
grep -q 'The signature module cannot be started' "$work/lonely.out" ||
  { cat "$work/lonely.out" >&2; fail "cert new without the module does not say why"; }

echo "signature module: ok"
