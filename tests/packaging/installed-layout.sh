#!/usr/bin/env bash
# Installs a build into a throwaway folder laid out as the .deb lays it out (prefix /usr), then runs
# the installed CLI, through its link in bin/, on a copy of the demo machine: the programs must live
# together and the CLI must run its scripts through the stand-in beside it.
# Usage: installed-layout.sh BUILD_DIR DEMO_MACHINE "VERSION (BUILD)" GUI(0|1)
set -euo pipefail
build=$1
demo=$2
version=$3
gui=$4
source=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/plugwell-layout-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
usr="$work/stage/usr"
programs="$usr/lib/plugwell"

# The commands on PATH are links; what they resolve to sits beside the stand-in.
commands=(plugwell-cli)
[ "$gui" = 1 ] && commands+=(plugwell)
for command in "${commands[@]}"; do
  [ -L "$usr/bin/$command" ] || fail "bin/$command is not a link"
  [ "$(readlink -f "$usr/bin/$command")" = "$programs/$command" ] || fail "bin/$command does not lead to $programs"
  [ -x "$programs/$command" ] || fail "$programs/$command is not executable"
done
[ -x "$programs/plugwell-osascript" ] || fail "no runner stand-in in $programs"
[ -f "$programs/plugwell-signature.so" ] || fail "no signature module in $programs"

gzip -dc "$usr/share/man/man1/plugwell-cli.1.gz" | cmp -s - "$source/packaging/plugwell-cli.1" ||
  fail "the installed manual page is not packaging/plugwell-cli.1"
for completion in bash-completion/completions/plugwell-cli zsh/vendor-completions/_plugwell-cli \
  fish/vendor_completions.d/plugwell-cli.fish; do
  [ -f "$usr/share/$completion" ] || fail "no shell completion $completion"
done

if [ "$gui" = 1 ]; then
  desktop="$usr/share/applications/plugwell.desktop"
  [ -f "$desktop" ] || fail "no desktop entry"
  [ -f "$usr/share/mime/packages/plugwell.xml" ] || fail "no shared-mime-info file"
  if [ -f "$source/resources/icon.svg" ]; then
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    mime=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")
    hicolor="$usr/share/icons/hicolor"
    [ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no icon named $icon, as the desktop entry says"
    [ -f "$hicolor/scalable/mimetypes/${mime//\//-}.svg" ] || fail "no icon for $mime"
  fi
fi

cli="$usr/bin/plugwell-cli"
[ "$("$cli" --version)" = "$version" ] || fail "plugwell-cli --version does not print $version"

mac="$work/mac"
cp -a "$demo/." "$mac/"
extensions="$mac/Library/Application Support/Adobe/CEP/extensions"
(cd "$extensions/swatch-studio" && zip -q -r -X "$work/swatch-studio.zxp" .)

"$cli" --root "$mac" list >"$work/list" || fail "list failed"
grep -q 'com.example.swatchstudio' "$work/list" || fail "list does not show the demo extensions"

# A signature made and verified by the installed CLI, through the module beside it.
printf 'secret\n' >"$work/password"
"$cli" cert new --subject "Layout Test" --out "$work/cert.p12" --password-file "$work/password" >/dev/null ||
  fail "cert new failed"
"$cli" pack "$extensions/swatch-studio" --out "$work/signed.zxp" --cert "$work/cert.p12" \
  --password-file "$work/password" >/dev/null || fail "pack failed"
"$cli" --root "$mac" check "$work/signed.zxp" --json >"$work/signed.json" 2>&1 || true
grep -q '"status": "valid"' "$work/signed.json" || { cat "$work/signed.json" >&2; fail "the signed package is not valid"; }

# Removing with the user's own rights, then installing, which always runs a script.
"$cli" --root "$mac" remove com.example.swatchstudio --yes >"$work/remove" 2>&1 ||
  { cat "$work/remove" >&2; fail "remove failed"; }
[ ! -e "$extensions/swatch-studio" ] || fail "remove left the extension folder"
"$cli" --root "$mac" install "$work/swatch-studio.zxp" --yes >"$work/install" 2>&1 ||
  { cat "$work/install" >&2; fail "install failed"; }
[ -f "$extensions/swatch-studio/CSXS/manifest.xml" ] || fail "install did not put the extension in place"

# Without the stand-in beside it the CLI has no way to run the script: it must fail, not pretend.
rm -rf "$extensions/swatch-studio"
mv "$programs/plugwell-osascript" "$work/stand-in-moved-away"
status=0
"$cli" --root "$mac" install "$work/swatch-studio.zxp" --yes >"$work/install-without" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/install-without" >&2; fail "install without the stand-in ended with $status"; }
[ ! -e "$extensions/swatch-studio" ] || fail "the extension appeared without the stand-in"

echo "installed layout: ok"
