# bash completion for plugwell-cli: commands, each command's options, installed bundle ids for
# remove and doctor (read from `plugwell-cli list --all --json`, of the --root given), and .zxp
# packages for install, check and inspect.

_plugwell_cli_ids() {
  local root=() i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == --root ]]; then
      root=(--root "${COMP_WORDS[i + 1]}")
    fi
  done
  "${COMP_WORDS[0]}" "${root[@]}" list --all --json 2>/dev/null |
    sed -n 's/.*"bundleId": "\([^"]*\)".*/\1/p' | sort -u
}

_plugwell_cli() {
  local cur prev command="" i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="hosts list check install remove debug-mode doctor inspect lint cert pack help"
  local global="--root --for-user --help --version"

  case $prev in
    --root) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --for-user) COMPREPLY=($(compgen -u -- "$cur")); return ;;
    --product | --host | --timestamp | --subject | --days) return ;;
    --out | --cert | --password-file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac

  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --root | --for-user | --product | --host | --out | --cert | --password-file | --timestamp | --subject | --days) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  local options=""
  case $command in
    "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
    hosts) options="--product --json" ;;
    list) options="--host --all --all-users --json" ;;
    check) options="--user --json" ;;
    install) options="--user --yes --allow-downgrade --allow-unverified --allow-no-host --force --reinstall --json" ;;
    remove) options="--user --system --yes --json" ;;
    debug-mode) options="--json on off" ;;
    doctor) options="--host --all --all-users --json --fix --yes" ;;
    inspect | lint) options="--json" ;;
    cert) options="--subject --out --password-file --days" ;;
    pack) options="--out --cert --password-file --timestamp --rsa-sha256 --force" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
  esac
  options+=" --help"

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    install | check | inspect)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.[zZ][xX][pP]' -- "$cur") $(compgen -d -- "$cur"))
      ;;
    remove | doctor) COMPREPLY=($(compgen -W "$(_plugwell_cli_ids)" -- "$cur")) ;;
    lint | pack)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur") $( [[ $command == lint ]] && compgen -f -X '!*.[zZ][xX][pP]' -- "$cur"))
      ;;
    cert) COMPREPLY=($(compgen -W "new $options" -- "$cur")) ;;
    *) COMPREPLY=($(compgen -W "$options" -- "$cur")) ;;
  esac
}

complete -F _plugwell_cli plugwell-cli
