#!/bin/sh
# Munki postinstall_script or Jamf Pro policy script: installs a CEP extension package (.zxp) for
# every user with `plugwell-cli install --yes`, run as root. Exit status 0 when the extension is
# installed; otherwise plugwell-cli's status (1 failed, 2 usage error, 3 declined, 4 the check asks
# a question that no option given answers, 5 refused by the check) or 1, with the reason on
# stderr.
#
# The options that answer the check's questions (--allow-downgrade, --allow-unverified,
# --allow-no-host, --force, and --reinstall): Jamf parameter 5, else PLUGWELL_OPTIONS, else
# OPTIONS below; words separated by spaces.
OPTIONS=""
#
# The package: Jamf parameter 4; else the only argument; else PLUGWELL_PACKAGE; else PACKAGE below
# (for Munki, where the item's pkg left the .zxp).
PACKAGE=""
#
# PLUGWELL_CLI   path of plugwell-cli (default: on the PATH, else inside /Applications/Plugwell.app)
# PLUGWELL_ROOT  a folder laid out like a Mac to install into instead of the system (--root)

fail() {
  echo "plugwell-install: $1" >&2
  exit 1
}

options=${PLUGWELL_OPTIONS:-$OPTIONS}
if [ $# -ge 4 ]; then
  package=$4
  [ -n "${5:-}" ] && options=$5
elif [ $# -eq 1 ]; then
  package=$1
else
  package=${PLUGWELL_PACKAGE:-$PACKAGE}
fi
[ -n "$package" ] || fail "no package given (Jamf parameter 4, an argument, PLUGWELL_PACKAGE or PACKAGE)"
[ -f "$package" ] || fail "the package '$package' does not exist"

app_cli=/Applications/Plugwell.app/Contents/MacOS/plugwell-cli
cli=${PLUGWELL_CLI:-$(command -v plugwell-cli 2>/dev/null || echo "$app_cli")}
[ -x "$cli" ] || fail "plugwell-cli not found (looked on the PATH and at $app_cli)"

set -- install "$package" --yes
for option in $options; do
  case $option in
    --allow-downgrade | --allow-unverified | --allow-no-host | --force | --reinstall) set -- "$@" "$option" ;;
    *) fail "'$option' is not an option of this script (--allow-downgrade, --allow-unverified, --allow-no-host, --force, --reinstall)" ;;
  esac
done
if [ -n "${PLUGWELL_ROOT:-}" ]; then
  set -- --root "$PLUGWELL_ROOT" "$@"
elif [ "$(id -u)" -ne 0 ]; then
  # Not root, the install would wait for an administrator password that nobody types.
  fail "must run as root"
fi

"$cli" "$@" </dev/null
status=$?
[ $status -eq 0 ] || echo "plugwell-install: installing '$package' failed (status $status)" >&2
exit $status
