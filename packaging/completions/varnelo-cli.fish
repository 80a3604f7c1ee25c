# fish completion for varnelo-cli: its options, the values of --format and
# --resolver, and file names for FILE and --output.

complete -c varnelo-cli -s f -l format -x -a 'list tsv csv jsonl log' -d 'Form of the rows'
complete -c varnelo-cli -s c -l confirm -d 'Count a name only when it resolves back to the address'
complete -c varnelo-cli -s a -l all-names -d 'Find every name of an address'
complete -c varnelo-cli -s r -l ranges -d 'Look up every address of a block or range'
complete -c varnelo-cli -l crlf -d 'End rows with CR LF'
complete -c varnelo-cli -s o -l output -r -F -d 'Write the rows to FILE'
complete -c varnelo-cli -s j -l max-in-flight -x -d 'At most N lookups at once'
complete -c varnelo-cli -s s -l server -x -d 'Ask this DNS server (ADDRESS[#PORT])'
complete -c varnelo-cli -l resolver -x -a 'auto dns system' -d 'Which engine asks'
complete -c varnelo-cli -l thorough -d 'Ask server failures again once the failure cache has expired'
complete -c varnelo-cli -l progress -d 'Show progress and the summary on any standard error'
complete -c varnelo-cli -s q -l quiet -d 'Never show progress or the summary'
complete -c varnelo-cli -s h -l help -d 'Show the help and exit'
complete -c varnelo-cli -s V -l version -d 'Show the version and exit'
