#!/bin/sh
# Jamf Pro extension attribute: the CEP extensions installed on this Mac for all users and in every
# user's own folder, one line each, sorted,
#   BUNDLE_ID VERSION system
#   BUNDLE_ID VERSION user:NAME
# read from `plugwell-cli list --all-users --json` (run as root, as Jamf runs it). A stock Mac has
# no JSON tool in the shell, so the JSON is read by JavaScript: /usr/bin/osascript -l JavaScript there, node where there is no osascript.
#
# PLUGWELL_CLI   path of plugwell-cli (default: on the PATH, else inside /Applications/Plugwell.app)
# PLUGWELL_ROOT  a folder laid out like a Mac to read instead of the system (passed as --root)

app_cli=/Applications/Plugwell.app/Contents/MacOS/plugwell-cli
cli=${PLUGWELL_CLI:-$(command -v plugwell-cli 2>/dev/null || echo "$app_cli")}

# Whitespace or control characters inside a field would break the three-word line.
program='
function lines(text) {
  var list = JSON.parse(text), out = [];
  function word(value) {
    var text = String(value === undefined || value === null ? "" : value);
    return text.replace(/[\s\u0000-\u001f\u007f]+/g, "_") || "-";
  }
  for (var i = 0; i < list.length; i++) {
    var scope = word(list[i].scope);
    if (list[i].user) { scope += ":" + word(list[i].user); }
    out.push([word(list[i].bundleId), word(list[i].version), scope].join(" "));
  }
  return out.sort().join("\n");
}
function run(argv) { return lines(argv[0]); }
if (typeof process === "object") { process.stdout.write(lines(process.argv[1])); }
'

report() {
  printf '<result>%s</result>\n' "$1"
  exit 0
}

[ -x "$cli" ] || report "plugwell-cli not found"

set -- list --all-users --json
[ -n "${PLUGWELL_ROOT:-}" ] && set -- --root "$PLUGWELL_ROOT" "$@"
errors=$(mktemp "${TMPDIR:-/tmp}/plugwell-ea.XXXXXX") || report "no temporary file"
trap 'rm -f "$errors"' EXIT
if ! listing=$("$cli" "$@" </dev/null 2>"$errors"); then
  report "error: $(tr '\n' ' ' <"$errors" | sed 's/ *$//')"
fi

if [ -x /usr/bin/osascript ]; then
  lines=$(/usr/bin/osascript -l JavaScript -e "$program" "$listing" 2>"$errors")
elif command -v node >/dev/null 2>&1; then
  lines=$(node -e "$program" "$listing" 2>"$errors")
else
  report "error: neither osascript nor node is there to read the list"
fi || report "error: the list could not be read: $(tr '\n' ' ' <"$errors" | sed 's/ *$//')"
report "$lines"
