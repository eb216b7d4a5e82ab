#!/bin/sh
# Munki installcheck_script: exit status 0 when the CEP extension package (.zxp) needs installing
# for every user, 1 when every extension it holds is installed in the shared folder at the same
# version and intact. Read from `plugwell-cli check --json` without a JSON tool: the output's
# form is stable (docs/json/check.schema.json). When the check cannot say (a damaged package, no
# plugwell-cli), the answer is 0, so that the install runs and reports the failure.
#
# The package: the only argument; else PLUGWELL_PACKAGE; else PACKAGE below (the path where the
# item's pkg leaves the .zxp).
PACKAGE=""
#
# PLUGWELL_CLI   path of plugwell-cli (default: on the PATH, else inside /Applications/Plugwell.app)
# PLUGWELL_ROOT  a folder laid out like a Mac to look at instead of the system (--root)

needed() {
  echo "plugwell-installcheck: $1" >&2
  exit 0
}

if [ $# -eq 1 ]; then
  package=$1
else
  package=${PLUGWELL_PACKAGE:-$PACKAGE}
fi
[ -n "$package" ] || needed "no package given (an argument, PLUGWELL_PACKAGE or PACKAGE)"
[ -f "$package" ] || needed "the package '$package' does not exist"

app_cli=/Applications/Plugwell.app/Contents/MacOS/plugwell-cli
cli=${PLUGWELL_CLI:-$(command -v plugwell-cli 2>/dev/null || echo "$app_cli")}
[ -x "$cli" ] || needed "plugwell-cli not found (looked on the PATH and at $app_cli)"

set -- check "$package" --json
[ -n "${PLUGWELL_ROOT:-}" ] && set -- --root "$PLUGWELL_ROOT" "$@"
checked=$("$cli" "$@" </dev/null)
status=$?
# check exits 0, 4 or 5 for its verdict; anything else means it could not judge the package.
case $status in
  0 | 4 | 5) ;;
  *) needed "plugwell-cli check failed (status $status)" ;;
esac

# Each extension has one bundle id; one installed in the shared folder at this version and intact
# says so right before its change ("none", or "reinstall" where there is no install record).
extensions=$(printf '%s\n' "$checked" | grep -o '"bundleId": ' | wc -l)
in_place=$(printf '%s\n' "$checked" | grep -o '"scope": "system"}, "change": "\(none\|reinstall\)"' | wc -l)
if [ "$extensions" -gt 0 ] && [ "$in_place" -eq "$extensions" ]; then
  echo "plugwell-installcheck: installed already: $package"
  exit 1
fi
echo "plugwell-installcheck: needs installing: $package"
exit 0
