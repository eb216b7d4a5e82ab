# fish completion for plugwell-cli: commands, each command's options, installed bundle ids for
# remove and doctor (read from `plugwell-cli list --all --json`, of the --root given), and .zxp
# packages for install, check and inspect.

set -l commands hosts list check install remove debug-mode doctor inspect lint cert pack help

function __plugwell_cli_ids
    set -l words (commandline -opc)
    set -l root
    set -l at (contains -i -- --root $words)
    and set root --root $words[(math $at + 1)]
    $words[1] $root list --all --json 2>/dev/null | string match -r -g '"bundleId": "([^"]*)"' | sort -u
end

complete -c plugwell-cli -f
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -l root -r -a '(__fish_complete_directories)' -d 'Sandbox root laid out like a Mac'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -l for-user -r -a '(__fish_complete_users)' -d "Act for that user (as root)"
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c plugwell-cli -l help -d 'Show the usage'

complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a hosts -d 'Host applications'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Installed extensions'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'What installing a package would do'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a install -d 'Install a ZXP package'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a remove -d 'Remove an extension'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a debug-mode -d 'Show or switch PlayerDebugMode'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a doctor -d 'Whether extensions load, and why not'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Check every entry of a package'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a lint -d 'What to fix before packing'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a cert -d 'Make a signing certificate'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a pack -d 'Make a signed ZXP package'
complete -c plugwell-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'One command\'s usage'
complete -c plugwell-cli -n "__fish_seen_subcommand_from help" -a "$commands"

complete -c plugwell-cli -n "__fish_seen_subcommand_from hosts" -l product -r -d 'Only this product word'
complete -c plugwell-cli -n "__fish_seen_subcommand_from list doctor" -l host -r -d 'Only this host code'
complete -c plugwell-cli -n "__fish_seen_subcommand_from list doctor" -l all -d 'Vendor extensions too'
complete -c plugwell-cli -n "__fish_seen_subcommand_from list doctor" -l all-users -d "Every user's folder (as root)"
complete -c plugwell-cli -n "__fish_seen_subcommand_from check install" -l user -d 'Your own extensions folder'
complete -c plugwell-cli -n "__fish_seen_subcommand_from remove" -l user -d 'Your copy'
complete -c plugwell-cli -n "__fish_seen_subcommand_from remove" -l system -d 'The shared copy'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install remove doctor" -l yes -d 'Do not ask'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install" -l allow-downgrade -d 'Replace a newer version'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install" -l allow-unverified -d 'An expired certificate or another signer'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install" -l allow-no-host -d 'A package no installed host fits'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install" -l force -d 'Every permission'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install" -l reinstall -d 'The same version again'
complete -c plugwell-cli -n "__fish_seen_subcommand_from doctor" -l fix -d 'Carry out the safe fixes'
complete -c plugwell-cli -n "__fish_seen_subcommand_from hosts list check install remove debug-mode doctor inspect" -l json -d 'JSON output'
complete -c plugwell-cli -n "__fish_seen_subcommand_from debug-mode" -a 'on off'
complete -c plugwell-cli -n "__fish_seen_subcommand_from install check inspect" -F -a '(__fish_complete_suffix .zxp)'
complete -c plugwell-cli -n "__fish_seen_subcommand_from remove doctor" -a '(__plugwell_cli_ids)' -d 'Installed bundle id'
complete -c plugwell-cli -n "__fish_seen_subcommand_from lint" -l json -d 'JSON output'
complete -c plugwell-cli -n "__fish_seen_subcommand_from lint pack" -F
complete -c plugwell-cli -n "__fish_seen_subcommand_from cert" -a new -d 'A new self-signed certificate'
complete -c plugwell-cli -n "__fish_seen_subcommand_from cert" -l subject -r -d "The certificate's subject"
complete -c plugwell-cli -n "__fish_seen_subcommand_from cert" -l days -r -d 'Days valid'
complete -c plugwell-cli -n "__fish_seen_subcommand_from cert pack" -l out -r -F -d 'The file to write'
complete -c plugwell-cli -n "__fish_seen_subcommand_from cert pack" -l password-file -r -F -d 'Its first line is the password'
complete -c plugwell-cli -n "__fish_seen_subcommand_from pack" -l cert -r -F -d 'Sign with this PKCS#12 file'
complete -c plugwell-cli -n "__fish_seen_subcommand_from pack" -l timestamp -r -d 'RFC 3161 time-stamp authority'
complete -c plugwell-cli -n "__fish_seen_subcommand_from pack" -l rsa-sha256 -d 'Sign with RSA-SHA256 (hosts may refuse it)'
complete -c plugwell-cli -n "__fish_seen_subcommand_from pack" -l force -d 'Pack a folder lint finds broken'
