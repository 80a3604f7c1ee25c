#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, from the committed corpus. Inputs that
# reach new code go to BUILD/fuzz/work-NAME (not committed). An input that crashes
# or breaks a property is written into fuzz/corpus/NAME/, so that every test run
# replays it from then on: fix the code, then commit the file.
# Usage: fuzz/run.sh BUILD [SECONDS_PER_TARGET]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-180}
# A small quarantine keeps the reader's 64 KiB buffer in reused memory: several times faster.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:quarantine_size_mb=16
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
for name in textfile inetaddress rowformats dnsanswer; do
    fuzzer=$build/fuzz/fuzz_$name
    work=$build/fuzz/work-$name
    log=$build/fuzz/fuzz_$name.log
    mkdir -p "$work"
    echo "fuzz_$name: ${seconds} s, log in $log"
    if "$fuzzer" -max_total_time="$seconds" -max_len=200000 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$here/corpus/$name/" \
        "$work" "$here/corpus/$name" >"$log" 2>&1; then
        grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log"
        echo "  corpus: $(find "$here/corpus/$name" -type f | wc -l) committed + $(find "$work" -type f | wc -l) found"
    else
        status=1
        tail -n 40 "$log"
        echo "fuzz_$name FAILED: the input is in fuzz/corpus/$name/ (see 'artifact' above)" >&2
    fi
done
exit $status
