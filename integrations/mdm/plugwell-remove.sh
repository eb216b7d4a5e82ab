#!/bin/sh
# Jamf Pro policy script or Munki uninstall_script: removes a CEP extension with
# `plugwell-cli remove --yes`, run as root. Exit status 0 when no copy is left in the scopes asked
# for (also when there was none); otherwise plugwell-cli's status (1 failed, 4 needs a choice),
# with the reason on stderr.
#
# Jamf Pro: parameter 4 the bundle id (or folder name), parameter 5 the scope: system (the shared
# folder, the default), user (the folder of the user Jamf names in parameter 3, the one logged in)
# or both. Munki: the bundle id as the only argument, or BUNDLE_ID below; the scope is system, or
# PLUGWELL_SCOPE.
BUNDLE_ID=""
#
# PLUGWELL_CLI   path of plugwell-cli (default: on the PATH, else inside /Applications/Plugwell.app)
# PLUGWELL_ROOT  a folder laid out like a Mac to remove from instead of the system (--root)

fail() {
  echo "plugwell-remove: $1" >&2
  exit "${2:-1}"
}

user=""
if [ $# -ge 4 ]; then
  id=$4
  scope=${5:-system}
  user=$3
elif [ $# -eq 1 ]; then
  id=$1
  scope=${PLUGWELL_SCOPE:-system}
else
  id=${PLUGWELL_BUNDLE_ID:-$BUNDLE_ID}
  scope=${PLUGWELL_SCOPE:-system}
fi
[ -n "$id" ] || fail "no bundle id given (Jamf parameter 4, an argument, PLUGWELL_BUNDLE_ID or BUNDLE_ID)"
case $scope in
  system) scopes=system ;;
  user) scopes=user ;;
  both) scopes="system user" ;;
  *) fail "the scope must be system, user or both, not '$scope'" 2 ;;
esac

app_cli=/Applications/Plugwell.app/Contents/MacOS/plugwell-cli
cli=${PLUGWELL_CLI:-$(command -v plugwell-cli 2>/dev/null || echo "$app_cli")}
[ -x "$cli" ] || fail "plugwell-cli not found (looked on the PATH and at $app_cli)"
if [ -z "${PLUGWELL_ROOT:-}" ] && [ "$(id -u)" -ne 0 ]; then
  # Not root, the removal would wait for an administrator password that nobody types.
  fail "must run as root"
fi

for one in $scopes; do
  set -- remove "$id" "--$one" --yes --json
  # The user scope of a script run as root is the named user's, not root's.
  [ "$one" = user ] && [ -n "$user" ] && set -- --for-user "$user" "$@"
  [ -n "${PLUGWELL_ROOT:-}" ] && set -- --root "$PLUGWELL_ROOT" "$@"
  removed=$("$cli" "$@" </dev/null)
  status=$?
  if [ $status -eq 0 ]; then
    echo "plugwell-remove: removed $id ($one)"
  elif [ $status -eq 1 ] && printf '%s\n' "$removed" | grep -q '"cause": "not-found"'; then
    echo "plugwell-remove: $id is not installed ($one)"
  else
    fail "removing '$id' ($one) failed (status $status)" $status
  fi
done
exit 0
