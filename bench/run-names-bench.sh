#!/usr/bin/env bash
# varnelo-cli's log, confirm, all-names, ranges and live-input figures (make bench
# runs it at the end of run-bench.sh). Inside the private namespaces of
# tests/support/run-isolated.sh, against varnelo-test-dns-server on 127.0.0.1:
#   1. -f log on an access log (combined format) against logresolve and
#      adnslogres on the same log and server: times, bytes, queries;
#   2. --confirm and 3. --all-names against the default on 10,000 distinct;
#   4. -r on 198.18.0.0/16 against nmap -sL on the same block;
#   5. -r on 198.0.0.0/8 into head -1, and to its end into /dev/null (peak RSS);
#   6. an address written to a pipe kept open: its row's delay after the answer.
# A feature this build's varnelo-cli lacks is reported as not built. Prints a
# Markdown report (also written to REPORT).
#
# Usage: bench/run-names-bench.sh BUILD_DIR [REPORT]
# BENCH_SCALE=10 divides the files' lengths by 10 and the blocks by 8.
set -euo pipefail
# Read whole before running, so that editing this file meanwhile cannot change a run.
{

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?usage: run-names-bench.sh BUILD_DIR [REPORT]}" && pwd)
report=$(realpath -m "${2:-$build/names-bench-report.md}")
source "$here/bench-common.sh"
bench_isolate "$build" "$report"

cli=$build/cli/varnelo-cli
driver=$build/bench/varnelo-bench
scale=${BENCH_SCALE:-1}
# A block is halved per doubling of the scale.
scale_bits=$(awk -v s="$scale" 'BEGIN { b = 0; while (2 ^ (b + 1) <= s) b++; print b }')
export LC_ALL=C

bench_require_loopback logresolve adnslogres nmap
[ -x "$cli" ] && [ -x "$driver" ] && [ -x "$server" ] || {
    echo "$bench_name: build varnelo-cli, varnelo-bench and varnelo-test-dns-server in $build" >&2
    exit 1
}

work=$(mktemp -d)
cli_pid=
cleanup() {
    [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null
    stop_test_server
    rm -rf "$work"
}
trap cleanup EXIT
queries_log=$work/queries.log
control=$work/control
mkfifo "$control"

start_server() { # DELAY [SERVER_OPTIONS...]
    local delay=$1
    shift
    start_test_server --delay "$delay" --control "$control" "$@"
    wait_for_dns
}

# One row per tool run, one per target.
runs=$work/runs.tsv
targets=$work/targets.tsv
: >"$runs"
: >"$targets"
run_row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$runs"; } # SCENARIO TOOL SECONDS ROWS NAMES NOTE
target_row() { printf '%s\t%s\t%s\n' "$@" >>"$targets"; }      # TARGET MEASURED VERDICT
not_built() { target_row "$1" "not measured: $2 is not in this build" "n/a"; }
verdict() { # CONDITION (an awk expression)
    awk "BEGIN { exit !($1) }" && echo met || echo gap
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
count() { grep -c -- "$1" "$2" || true; }
queries() { wc -l <"$queries_log"; }
query_count() { count " $1 " "$queries_log"; } # QTYPE

# Runs COMMAND... with its seconds in $seconds.
timed() {
    local start
    start=$(now)
    "$@"
    seconds=$(since "$start")
}

# An option (with its value) that this varnelo-cli takes: a usage error is status 2.
supports() { "$cli" -q "$@" </dev/null >/dev/null 2>&1; }

# An access log in Apache's combined format whose first fields are the lines of IN.
combined_log() { # IN OUT
    awk 'BEGIN {
        split("GET GET GET GET POST HEAD", method, " ")
        split("/ /index.html /img/logo.png /css/site.css /api/v1/items?id=42 /search?q=a+b /feed.xml", path, " ")
        split("200 200 200 200 304 404 301 500", status, " ")
        split("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0|Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0|curl/7.88.1|Googlebot/2.1 (+http://www.google.com/bot.html)", agent, "|")
    }
    {
        t = NR * 7
        printf "%s - %s [%02d/Dec/2026:%02d:%02d:%02d +0000] \"%s %s HTTP/1.1\" %s %d \"%s\" \"%s\"\n",
            $1, (NR % 13 ? "-" : "frank"), 1 + int(t / 86400) % 28, int(t / 3600) % 24, int(t / 60) % 60, t % 60,
            method[NR % 6 + 1], path[NR % 7 + 1], status[NR % 8 + 1], NR * 7919 % 50000,
            (NR % 3 ? "-" : "https://example.org/page.html"), agent[NR % 4 + 1]
    }' "$1" >"$2"
}

# 1. -f log against logresolve and adnslogres.
log_scenario() {
    local name="-f log, access log" lines=$((10000 / scale)) addresses=$work/log-addresses.txt log=$work/access.log
    local generated distinct before lr_seconds adns_seconds
    generated=$("$driver" generate-log "$lines" "$addresses" 0)
    distinct=$(field distinct "$generated")
    combined_log "$addresses" "$log"
    echo "== $name: $lines lines, $distinct distinct, 20 ms, load $(load)" >&2
    start_server 20

    before=$(queries)
    timed logresolve <"$log" >"$work/logresolve.out"
    lr_seconds=$seconds
    run_row "$name" "logresolve" "$seconds" "$lines" "$(count '^host-' "$work/logresolve.out")" \
        "$(($(queries) - before)) queries"

    twice adnslogres_run
    adns_seconds=$seconds
    run_row "$name" "adnslogres" "$seconds" "$lines" "$(count '^host-' "$work/adnslogres.out")" \
        "quicker of 2; $run_queries queries a run; $(same_bytes "$work/adnslogres.out") as logresolve"

    if ! supports -f log; then
        stop_test_server
        not_built "-f log: ≥ 100 × logresolve, ≥ 2 × adnslogres, logresolve's bytes" "-f log"
        return
    fi
    local ptr all
    twice varnelo_log_run
    all=$run_queries ptr=$run_ptr
    stop_test_server
    run_row "$name" "varnelo-cli -f log" "$seconds" "$(wc -l <"$work/varnelo.out")" \
        "$(count '^host-' "$work/varnelo.out")" "quicker of 2; $all queries a run, $ptr PTR"

    local x_lr x_adns bytes
    x_lr=$(ratio "$lr_seconds" "$seconds")
    x_adns=$(ratio "$adns_seconds" "$seconds")
    bytes=$(same_bytes "$work/varnelo.out")
    target_row "-f log: ≥ 100 × logresolve" "$seconds s against $lr_seconds s: $x_lr ×" "$(verdict "$x_lr >= 100")"
    target_row "-f log: ≥ 2 × adnslogres" "$seconds s against $adns_seconds s: $x_adns ×" "$(verdict "$x_adns >= 2")"
    target_row "-f log: the same bytes as logresolve" "$bytes" \
        "$([ "$bytes" = "the same bytes" ] && echo met || echo gap)"
    target_row "-f log: one query per distinct address" \
        "$ptr PTR queries ($all in all) for $distinct distinct: $(awk -v q="$all" -v d="$distinct" 'BEGIN { printf "%.3f", q / d }')" \
        "$(verdict "$ptr == $distinct && $all == $distinct")"
}
adnslogres_run() { adnslogres <"$log" >"$work/adnslogres.out"; }
varnelo_log_run() { "$cli" -q -f log "$log" >"$work/varnelo.out" || true; }
# Runs COMMAND... twice: $seconds the quicker run's, $run_queries and $run_ptr
# the queries (and PTR queries) of the second.
twice() {
    local first all ptr
    timed "$@"
    first=$seconds
    all=$(queries) ptr=$(query_count PTR)
    timed "$@"
    run_queries=$(($(queries) - all)) run_ptr=$(($(query_count PTR) - ptr))
    seconds=$(awk -v a="$first" -v b="$seconds" 'BEGIN { print (a < b ? a : b) }')
}
# "the same bytes", or where FILE first differs from logresolve's output.
same_bytes() { # FILE
    local difference
    if difference=$(cmp "$work/logresolve.out" "$1" 2>&1); then
        echo "the same bytes"
    else
        echo "not the same bytes (${difference#*: })"
    fi
}

# 2. and 3.: --confirm and --all-names against the default on distinct addresses,
# each run twice in turn and the quicker taken.
options_scenario() {
    local lines=$((10000 / scale)) file=$work/distinct.txt generated expected
    generated=$("$driver" generate "$lines" "$file" 0)
    expected=$(field expected "$generated")
    echo "== --confirm, --all-names: $lines distinct, 20 ms, load $(load)" >&2
    local have_confirm='' have_all=''
    supports -c && have_confirm=1
    supports -a && have_all=1
    start_server 20
    declare -A best=() found=() unconfirmed=() forward=()
    local round variant a
    for round in 1 2; do
        for variant in default confirm all; do
            local flags=()
            case $variant in
            confirm) [ -n "$have_confirm" ] || continue; flags=(-c) ;;
            all) [ -n "$have_all" ] || continue; flags=(-a) ;;
            esac
            a=$(query_count A)
            timed "$cli" -q -f tsv "${flags[@]}" "$file" >"$work/$variant.tsv" || true
            forward[$variant]=$(($(query_count A) - a))
            found[$variant]=$(count $'\tname-found$' "$work/$variant.tsv")
            unconfirmed[$variant]=$(count $'\tname-unconfirmed$' "$work/$variant.tsv")
            if [ -z "${best[$variant]:-}" ] || awk -v s="$seconds" -v b="${best[$variant]}" 'BEGIN { exit !(s < b) }'; then
                best[$variant]=$seconds
            fi
        done
    done
    stop_test_server
    run_row "$lines distinct" "varnelo-cli" "${best[default]}" "$lines" "${found[default]}" "quicker of 2; $expected expected"

    if [ -n "$have_confirm" ]; then
        local times
        times=$(ratio "${best[confirm]}" "${best[default]}")
        run_row "$lines distinct" "varnelo-cli -c" "${best[confirm]}" "$lines" "${found[confirm]}" \
            "quicker of 2; ${unconfirmed[confirm]} unconfirmed, ${forward[confirm]} A queries"
        target_row "--confirm: ≤ 2 × the time without it" \
            "${best[confirm]} s against ${best[default]} s: $times × the time; ${found[confirm]} of $expected names confirmed, ${forward[confirm]} forward queries" \
            "$(verdict "$times <= 2 && ${found[confirm]} == $expected")"
    else
        not_built "--confirm: ≤ 2 × the time without it" "--confirm"
    fi
    if [ -n "$have_all" ]; then
        local speed
        speed=$(ratio "${best[default]}" "${best[all]}")
        run_row "$lines distinct" "varnelo-cli -a" "${best[all]}" "$lines" "${found[all]}" "quicker of 2"
        target_row "--all-names: ≥ 0.8 × the default's speed" \
            "${best[all]} s against ${best[default]} s: $speed × the speed; ${found[all]} of $expected names" \
            "$(verdict "$speed >= 0.8 && ${found[all]} == $expected")"
    else
        not_built "--all-names: ≥ 0.8 × the default's speed" "--all-names"
    fi
}

# 4. -r on 198.18.0.0/16 against nmap's list scan of the same block.
nmap_limit=300
block_scenario() {
    local bits=$((16 + scale_bits)) size expected block nmap_seconds nmap_names note=
    size=$((1 << (32 - bits)))
    block=198.18.0.0/$bits
    # The block's addresses in order, for the names expected.
    expected=$(field expected "$("$driver" generate "$size" "$work/block.txt" 0)")
    echo "== -r $block against nmap -sL, 20 ms, load $(load)" >&2
    start_server 20
    : >"$work/nmap.txt"
    timed timeout "$nmap_limit" nmap -sL "$block" --dns-servers 127.0.0.1 -oG "$work/nmap.txt" >/dev/null ||
        note="did not finish in $nmap_limit s"
    nmap_seconds=$seconds
    nmap_names=$(count '\.bench\.example)' "$work/nmap.txt")
    run_row "-r $block" "nmap -sL" "$seconds" "$(count '^Host: ' "$work/nmap.txt")" "$nmap_names" "$note"
    if ! supports -r; then
        stop_test_server
        not_built "-r on a /16: ≥ 2 × nmap -sL, every name" "-r"
        return
    fi
    printf '%s\n' "$block" >"$work/block-range.txt"
    timed "$cli" -q -r -f tsv "$work/block-range.txt" >"$work/block.tsv" || true
    stop_test_server
    local names rows same=
    names=$(count $'\tname-found$' "$work/block.tsv")
    rows=$(wc -l <"$work/block.tsv")
    # Each row's line is its address, in the block's order.
    cut -f1 "$work/block.tsv" | cmp -s - "$work/block.txt" || same="; the rows' addresses are not the block's in order"
    run_row "-r $block" "varnelo-cli -r" "$seconds" "$rows" "$names" "${same#; }"
    local x
    x=$(ratio "$nmap_seconds" "$seconds")
    target_row "-r on a /$bits: ≥ 2 × nmap -sL, every name" \
        "$seconds s against $nmap_seconds s: $x ×; names $names (nmap $nmap_names) of $expected, $rows rows$same" \
        "$(verdict "$x >= 2 && $names == $expected && $rows == $size")$([ -z "$same" ] || echo ": rows")"
}

# 5. -r on a /8: into head -1 at 20 ms; to its end into /dev/null with answers at once.
wide_scenario() {
    local bits=$((8 + scale_bits)) block range=$work/wide-range.txt
    block=198.0.0.0/$bits
    if ! supports -r; then
        not_built "-r on a /8 into head -1: ends within 1 s" "-r"
        not_built "-r on a /8 to its end: ≤ 100 MB" "-r"
        return
    fi
    printf '%s\n' "$block" >"$range"
    echo "== -r $block into head -1, 20 ms, load $(load)" >&2
    start_server 20
    local first
    timed first_row "$range" || true
    stop_test_server
    first=$(awk '{ print $1 }' "$work/first-row")
    run_row "-r $block" "varnelo-cli -r \| head -1" "$seconds" 1 "" "first row: $first"
    target_row "-r on a /$bits into head -1: ends within 1 s" "the pipeline ended after $seconds s" \
        "$(verdict "$seconds <= 1 && \"$first\" == \"198.0.0.0\"")"

    echo "== -r $block to /dev/null, answers at once, load $(load)" >&2
    start_server 0
    local start time_pid pid rss early='' highest=0 status=0
    start=$(now)
    /usr/bin/time -f '%M' -o "$work/peak" "$cli" -q -r "$range" >/dev/null &
    time_pid=$!
    # RSS sampled while it runs: the first sample after 10 s and the highest.
    while kill -0 "$time_pid" 2>/dev/null; do
        pid=$(pgrep -P "$time_pid" varnelo-cli || true)
        rss=$([ -n "$pid" ] && awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
        if [ -z "$early" ] && awk -v s="$(since "$start")" 'BEGIN { exit !(s >= 10) }'; then
            early=${rss:-0}
        fi
        [ "${rss:-0}" -gt "$highest" ] && highest=$rss
        sleep 1
    done
    wait "$time_pid" || status=$?
    seconds=$(since "$start")
    stop_test_server
    local peak_kb rows=$((1 << (32 - bits))) after10=" (ended before 10 s"
    peak_kb=$(tail -n 1 "$work/peak")
    [ -n "$early" ] && after10=" ($(mb "$early") MB after 10 s"
    run_row "-r $block" "varnelo-cli -r > /dev/null" "$seconds" "$rows" "" \
        "answers at once; exit status $status"
    target_row "-r on a /$bits to its end: ≤ 100 MB" \
        "peak RSS $(mb "$peak_kb") MB$after10, $(mb "$highest") MB at most sampled); $rows addresses in $seconds s with answers at once (exit status $status)" \
        "$(verdict "$peak_kb <= 102400 && $status == 0")"
}
# varnelo-cli ends by SIGPIPE there.
first_row() { "$cli" -q -r "$1" | head -1 >"$work/first-row"; } # RANGE_FILE
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# 6. Live input: each address written to a pipe kept open, its answer held by the
# server until the query has come, then released; the row's delay after the
# answer went out (the release plus the 20 ms delay), standard input idle.
live_rounds=5
live_guard=10
live_scenario() {
    echo "== live input: $live_rounds addresses, 20 ms, load $(load)" >&2
    start_server 20
    local input=$work/live-input rows_fd feed worst=0 delays=() note='' round
    mkfifo "$input"
    exec {rows_fd}< <(exec "$cli" -q -f tsv <"$input")
    cli_pid=$!
    exec {feed}>"$input"
    for round in $(seq 1 "$live_rounds"); do
        local address=198.18.0.$round reverse=$round.0.18.198.in-addr.arpa released line delay
        echo "hold $address" >"$control"
        printf '%s\n' "$address" >&"$feed"
        if ! wait_for_query "$reverse"; then
            note="no query for $address within $live_guard s of its line"
            break
        fi
        released=$EPOCHREALTIME
        echo "release $address" >"$control"
        if ! read -r -t "$live_guard" -u "$rows_fd" line; then
            note="no row for $address within $live_guard s of its answer while the input was idle"
            break
        fi
        delay=$(awk -v a="$released" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a - 0.020) * 1000 }')
        delays+=("$delay")
        [ "${line%%$'\t'*}" = "$address" ] || note="row $round was for ${line%%$'\t'*}"
        awk -v d="$delay" -v w="$worst" 'BEGIN { exit !(d > w) }' && worst=$delay
    done
    exec {feed}>&-
    cat <&"$rows_fd" >/dev/null
    exec {rows_fd}<&-
    wait "$cli_pid" 2>/dev/null || true
    cli_pid=
    stop_test_server
    local measured="${#delays[@]} of $live_rounds rows; after the answer: ${delays[*]:-none} ms"
    run_row "live input" "varnelo-cli -f tsv < pipe" "" "${#delays[@]}" "" "$measured${note:+; $note}"
    target_row "live input: a row within 100 ms of its answer" "$measured${note:+; $note}" \
        "$([ -z "$note" ] && verdict "$worst <= 100" || echo gap)"
}
# Until the server logs a query for NAME, or the guard passes.
wait_for_query() { # NAME
    local tries=$((live_guard * 100))
    until grep -q "^$1 " "$queries_log"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.01
    done
}

load_start=$(load)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
resolver 1 1
log_scenario
options_scenario
block_scenario
live_scenario
wide_scenario

{
    echo
    echo "Logs, confirmed and every name, ranges and live input (bench/run-names-bench.sh), run $started"
    echo "on $(nproc) cores; load average $load_start at the start, $(load) at the end. Server:"
    echo "varnelo-test-dns-server on 127.0.0.1, answers after 20 ms unless said; resolver \`timeout:1 attempts:1\`;"
    echo "logresolve from apache2-utils $(dpkg-query -W -f='${Version}' apache2-utils 2>/dev/null || echo '?'),"
    echo "adnslogres from adns-tools $(dpkg-query -W -f='${Version}' adns-tools 2>/dev/null || echo '?'), $(nmap --version | head -1)."
    echo
    echo "| Scenario | Tool | Seconds | Rows | Names | Note |"
    echo "|---|---|---:|---:|---:|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, ($3 == "" ? "–" : sprintf("%.3f", $3)), $4, ($5 == "" ? "–" : $5), $6 }' "$runs"
    echo
    echo "| Target | Measured | Met |"
    echo "|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s |\n", $1, $2, $3 }' "$targets"
} | tee "$report"
exit
}
