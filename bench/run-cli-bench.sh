#!/usr/bin/env bash
# varnelo-cli in the benchmark (make bench runs it at the end of run-bench.sh).
# Inside the private namespaces of tests/support/run-isolated.sh, on the same
# kinds of files and with the same server as run-bench.sh: per scenario nmap's
# list scan, the window's batch (varnelo-bench window) and varnelo-cli on one
# file, as ratios in one run; then 10,000,000 lines of an access log's pattern
# through standard input to /dev/null (peak RSS, and RSS after the first million
# lines) and the same stream into `head -1`. Prints a Markdown report.
#
# Usage: bench/run-cli-bench.sh BUILD_DIR
# BENCH_SCALE=10 divides every file's length by 10 for a quick trial run.
set -euo pipefail
# Read whole before running, so that editing this file meanwhile cannot change a run.
{

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?usage: run-cli-bench.sh BUILD_DIR}" && pwd)
source "$here/bench-common.sh"
bench_isolate "$build"

cmake --build "$build" --target varnelo-cli varnelo-bench varnelo-test-dns-server >/dev/null
cli=$build/cli/varnelo-cli
driver=$build/bench/varnelo-bench
scale=${BENCH_SCALE:-1}
export QT_QPA_PLATFORM=offscreen

# nmap is pointed at 127.0.0.1 too.
bench_require_loopback nmap

work=$(mktemp -d)
cleanup() {
    stop_test_server
    rm -rf "$work"
}
trap cleanup EXIT
queries_log=$work/queries.log

start_server() { # DELAY SILENT
    start_test_server --delay "$1" --silent "$2"
    wait_for_dns
}

rows=$work/rows.tsv
: >"$rows"

# SCENARIO LINES DELAY SILENT TIMEOUT ATTEMPTS KIND TARGET
scenario() {
    local name=$1 lines=$(($2 / scale)) delay=$3 silent=$4 timeout=$5 attempts=$6 kind=$7 target=$8
    local file=$work/$kind-$lines-$silent.txt generated start before
    if [ "$kind" = log ]; then
        generated=$("$driver" generate-log "$lines" "$file" "$silent")
    else
        generated=$("$driver" generate "$lines" "$file" "$silent")
    fi
    echo "== cli: $name, load $(load)" >&2
    resolver "$timeout" "$attempts"
    start_server "$delay" "$silent"

    start=$(now)
    timeout 150 nmap -sL -iL "$file" --dns-servers 127.0.0.1 -oG "$work/nmap.txt" >/dev/null || true
    local nmap_seconds nmap_found
    nmap_seconds=$(since "$start")
    nmap_found=$(grep -c '\.bench\.example)' "$work/nmap.txt" || true)

    local window window_seconds
    window=$("$driver" window "$file" "$silent" 2>>"$work/window.log")
    window_seconds=$(field seconds "$window")

    before=$(ptr_queries)
    start=$(now)
    "$cli" -q -f tsv "$file" >"$work/cli.tsv"
    local cli_seconds cli_queries cli_found
    cli_seconds=$(since "$start")
    cli_queries=$(($(ptr_queries) - before))
    cli_found=$(grep -c $'\tname-found$' "$work/cli.tsv" || true)
    stop_test_server

    # The bound: silent lookups for their whole timeout, the others for the
    # answer delay, 512 in flight.
    local distinct silent_distinct bound
    distinct=$(field distinct "$generated")
    distinct=${distinct:-$lines}
    silent_distinct=$(field silent "$generated")
    bound=$(awk -v s="${silent_distinct:-0}" -v d="$distinct" -v t="$timeout" -v a="$attempts" -v ms="$delay" \
        'BEGIN { printf "%.3f", (s * t * a + (d - s) * ms / 1000) / 512 }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$lines" "$distinct" "$nmap_seconds" \
        "$window_seconds" "$cli_seconds" "$cli_queries" "$bound" "$cli_found" "$(field expected "$generated")" \
        "$nmap_found" "$target" >>"$rows"
}

load_start=$(load)
scenario "(a) 10,000 distinct, 20 ms" 10000 20 0 1 1 plain "≥ 1.0 × window, ≥ 1.5 × nmap"
scenario "(e) access log, 10,000 lines, 20 ms" 10000 20 0 1 1 log "≥ 4 × nmap, queries ≤ 1.05 × distinct"
scenario "(f) 10,000 distinct, 20 ms, 5 % silent, timeout 1 s × 2" 10000 20 50 1 2 plain "≤ 2 × bound"

# varnelo-cli pinned to two cores (taskset) beside the same run on every core,
# 100,000 distinct addresses answered at once: where the CPU is the limit.
pinned_lines=$((100000 / scale))
pinned_file=$work/pinned.txt
"$driver" generate "$pinned_lines" "$pinned_file" 0 >/dev/null
resolver 1 1
start_server 0 0
echo "== cli: pinned to two cores, load $(load)" >&2
best_of_three() { # COMMAND...
    local best= seconds start
    for _ in 1 2 3; do
        start=$(now)
        "$@" -q -f tsv "$pinned_file" >/dev/null
        seconds=$(since "$start")
        best=$(awk -v a="$seconds" -v b="${best:-$seconds}" 'BEGIN { print (a < b ? a : b) }')
    done
    echo "$best"
}
all_cores_seconds=$(best_of_three "$cli")
two_cores_seconds=$(best_of_three taskset -c 0,1 "$cli")
stop_test_server

# A long stream: 10,000,000 lines of the access log's pattern (fresh addresses as
# the log brings them) on standard input, rows to /dev/null. The server answers
# at once; RSS is sampled from /proc while it runs.
stream_lines=$((10000000 / scale))
stream=$work/stream.txt
"$driver" generate-log "$stream_lines" "$stream" 0 >/dev/null
stream_bytes=$(stat -c %s "$stream")
resolver 1 1
start_server 0 0
echo "== cli: $stream_lines lines through standard input, load $(load)" >&2
start=$(now)
/usr/bin/time -f '%M' -o "$work/peak" "$cli" -q <"$stream" >/dev/null &
time_pid=$!
rss_at_million=
rss_after=0
while kill -0 "$time_pid" 2>/dev/null; do
    pid=$(pgrep -P "$time_pid" varnelo-cli || true)
    if [ -n "$pid" ]; then
        # The descriptor that reads the stream (standard input is opened anew).
        position=0
        for fd in /proc/"$pid"/fd/*; do
            if [ "$(readlink "$fd" 2>/dev/null)" = "$stream" ]; then
                position=$(awk '/^pos:/ { print $2 }' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null || echo 0)
            fi
        done
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
        # The first million lines read: a tenth of the file's bytes.
        if [ -z "$rss_at_million" ] && [ "${position:-0}" -ge $((stream_bytes / 10)) ]; then
            rss_at_million=$rss
        elif [ -n "$rss_at_million" ] && [ "${rss:-0}" -gt "$rss_after" ]; then
            rss_after=$rss
        fi
    fi
    sleep 0.5
done
wait "$time_pid"
stream_seconds=$(since "$start")
peak_kb=$(cat "$work/peak")

# The same stream into head -1: how long after its first row the pipeline ends.
start=$(now)
# varnelo-cli ends by SIGPIPE there.
{ "$cli" -q <"$stream"; } | { head -1 >/dev/null; now >"$work/first"; } || true
head_end=$(now)
stop_test_server
first_row=$(awk -v a="$start" -v b="$(cat "$work/first")" 'BEGIN { printf "%.3f", b - a }')
after_first=$(awk -v a="$(cat "$work/first")" -v b="$head_end" 'BEGIN { printf "%.3f", b - a }')

echo
echo "varnelo-cli, run $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores; load average $load_start at the start, $(load) at the end."
echo "Each scenario runs nmap -sL, the window's batch and varnelo-cli on one file against one server."
echo
echo "| Scenario | Lines | Distinct | nmap s | Window s | varnelo-cli s | × window | × nmap | Queries ÷ distinct | Bound s | × bound | Names (cli / nmap / expected) | Target |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
awk -F'\t' '{
    printf "| %s | %d | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.3f | %.2f | %.2f | %d / %d / %d | %s |\n",
        $1, $2, $3, $4, $5, $6, ($6 > 0 ? $5 / $6 : 0), ($6 > 0 ? $4 / $6 : 0), ($3 > 0 ? $7 / $3 : 0),
        $8, ($8 > 0 ? $6 / $8 : 0), $9, $11, $10, $12
}' "$rows"
echo
awk -v n="$stream_lines" -v s="$stream_seconds" -v p="$peak_kb" -v m="${rss_at_million:-0}" -v a="$rss_after" \
    -v f="$first_row" -v e="$after_first" 'BEGIN {
    printf "%d lines through standard input to /dev/null: %.1f s (%.0f lines/s), peak RSS %.1f MB (target ≤ 100 MB); RSS %.1f MB after the first million lines, at most %.1f MB later (target: no growth).\n", n, s, n / s, p / 1024, m / 1024, a / 1024
    printf "The same stream into head -1: first row after %.3f s; the pipeline ended %.3f s after it (target ≤ 1 s).\n", f, e
}'
awk -v n="$pinned_lines" -v a="$all_cores_seconds" -v t="$two_cores_seconds" -v c="$(nproc)" 'BEGIN {
    printf "%d distinct addresses answered at once, best of three: %.3f s on %d cores, %.3f s pinned to two (taskset -c 0,1): %.2f× the time (target ≤ 1.0).\n", n, a, c, t, (a > 0 ? t / a : 0)
}'
exit
}
