#!/usr/bin/env bash
# Drives the bash completion of plugwell-cli as bash would, against the real CLI on a copy of the
# demo machine: commands, every option each command's help names, installed bundle ids for remove
# and doctor, .zxp packages for install; and the manual page names every option. The zsh and fish
# files are parsed by their shells where those are installed.
# Usage: completions.sh CLI SOURCE_DIR
set -euo pipefail
cli=$(readlink -f "$1")
source_dir=$2
completions="$source_dir/packaging/completions"
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plugwell-completions-XXXXXX")
trap 'rm -rf "$work"' EXIT
mac="$work/mac"
cp -a "$source_dir/examples/demo-machine/." "$mac/"

complete() { :; }  # the file's own `complete` call needs an interactive shell
compopt() { :; }
# shellcheck source=/dev/null
source "$completions/plugwell-cli.bash"

# complete_words WORD...: the candidates for the last word.
complete_words() {
  COMP_WORDS=("$cli" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _plugwell_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
has() { grep -qxF -- "$2" <<<"$1" || fail "no '$2' among: $(tr '\n' ' ' <<<"$1")"; }
lacks() { ! grep -qxF -- "$2" <<<"$1" || fail "'$2' offered among: $(tr '\n' ' ' <<<"$1")"; }

commands=$(complete_words "")
for command in hosts list check install remove debug-mode doctor inspect lint cert pack help; do
  has "$commands" "$command"
  offered=$(complete_words "$command" --)
  # Every option the command's own help names, but the ones that go before the command.
  for option in $("$cli" help "$command" | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    case $option in --root | --for-user) continue ;; esac
    [ "$command" = help ] || has "$offered" "$option"
  done
done
has "$(complete_words --ro)" --root

ids=$(complete_words --root "$mac" remove "")
has "$ids" com.example.swatchstudio
has "$ids" com.example.vectortidy
has "$(complete_words --root "$mac" doctor com.example.sw)" com.example.swatchstudio

mkdir "$work/packages"
touch "$work/packages/Tone.zxp" "$work/packages/notes.txt"
packages=$(complete_words install "$work/packages/")
has "$packages" "$work/packages/Tone.zxp"
lacks "$packages" "$work/packages/notes.txt"

# The manual page names every option of the whole usage text.
for option in $("$cli" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$source_dir/packaging/plugwell-cli.1" || fail "the manual page does not name $option"
done

if command -v zsh >/dev/null; then
  zsh -n "$completions/_plugwell-cli" || fail "the zsh completion does not parse"
fi
if command -v fish >/dev/null; then
  fish --no-execute "$completions/plugwell-cli.fish" || fail "the fish completion does not parse"
fi
echo "completions: ok"
