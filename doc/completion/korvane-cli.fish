# fish completion for korvane-cli: the commands, their options, catalogue files and drive letters.

set -l commands create info query compact drives add watch verify export search duplicates single help
complete -c korvane-cli -f
complete -c korvane-cli -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c korvane-cli -s h -l help -d 'show the help and exit'
complete -c korvane-cli -s V -l version -d 'show the version and exit'
complete -c korvane-cli -n "__fish_seen_subcommand_from $commands" -k -a "(__fish_complete_suffix .vdb)"
complete -c korvane-cli -n '__fish_seen_subcommand_from create' -s f -l force -d 'replace an existing file'
complete -c korvane-cli -n '__fish_seen_subcommand_from info drives query search duplicates single verify' -l json -d 'JSON Lines'
complete -c korvane-cli -n '__fish_seen_subcommand_from add' -l description -r -d 'volume description'
complete -c korvane-cli -n '__fish_seen_subcommand_from add verify' -l id -r -d 'volume number (hex)'
complete -c korvane-cli -n '__fish_seen_subcommand_from add' -l checksums -d 'record checksums of the contents'
complete -c korvane-cli -n '__fish_seen_subcommand_from add export' -l archives -d 'members of archives'
complete -c korvane-cli -n '__fish_seen_subcommand_from add verify' -a "(korvane-cli drives 2>/dev/null | cut -f1)" -d drive
complete -c korvane-cli -n '__fish_seen_subcommand_from add' -a "(__fish_complete_directories)" -d folder
complete -c korvane-cli -n '__fish_seen_subcommand_from export search duplicates single' -l volume -r -d 'volume number (hex)'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l limit -r -d 'at most N results'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -s 0 -l null -d 'paths ended by NUL'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l native -d 'real paths of connected volumes'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l exit-status -d 'exit 1 when nothing matched'
complete -c korvane-cli -n '__fish_seen_subcommand_from search duplicates single' -l min-size -r -d 'at least SIZE (B, KB, MB, GB, TB)'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l max-size -r -d 'at most SIZE'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l newer -r -d 'modified on DATE or later'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l older -r -d 'modified on DATE or earlier'
complete -c korvane-cli -n '__fish_seen_subcommand_from search' -l type -x -a 'f d' -d 'files or folders only'
complete -c korvane-cli -n '__fish_seen_subcommand_from search duplicates single' -l also -r -k -a "(__fish_complete_suffix .vdb)" -d 'another catalogue, read-only'
complete -c korvane-cli -n '__fish_seen_subcommand_from single' -l against -r -d 'copies on this volume only (hex)'
