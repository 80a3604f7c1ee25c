#!/usr/bin/env bash
# The benchmark (make bench). Inside private mount and network namespaces
# (tests/support/run-isolated.sh: loopback only), per scenario it starts
# varnelo-test-dns-server on 127.0.0.1 with the scenario's answer delay, silent
# share and cap (or behind a dnsmasq caching forwarder with its defaults, or
# behind unbound forwarding or recursing, or BIND, Knot Resolver or PowerDNS Recursor
# forwarding: tests/support/recursive-resolver.sh), and on the same address file
# runs: the sequential lookup loop, nmap's list scan, adnshost, a bare 512-thread
# getnameinfo pool, and Varnelo's real window offscreen and varnelo-cli, each with
# both engines (the DNS engine and the system's getnameinfo). It prints a Markdown report (also written to REPORT); a full
# run also writes docs/BENCHMARKS.md: that report between the notes of
# bench/benchmark-notes.md, under the run's date, machine and load.
#
# Usage: bench/run-bench.sh BUILD_DIR [REPORT]
# BENCH_SCALE=10 divides every file's length by 10 for a quick trial run;
# BENCH_ONLY=REGEX runs only the scenarios whose names match (and none of the
# steps after them): BENCH_ONLY='unbound|BIND|Knot|PowerDNS' those behind a
# recursive resolver.
set -euo pipefail
# Read whole before running, so that editing this file meanwhile cannot change a run.
{

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?usage: run-bench.sh BUILD_DIR [REPORT]}" && pwd)
report=$(realpath -m "${2:-$build/bench-report.md}")
source "$here/bench-common.sh"
bench_isolate "$build" "$report"

driver=$build/bench/varnelo-bench
cli=$build/cli/varnelo-cli
recursive=$root/tests/support/recursive-resolver.sh
scale=${BENCH_SCALE:-1}
export QT_QPA_PLATFORM=offscreen

# nmap is pointed at 127.0.0.1 too.
bench_require_loopback nmap adnshost unbound named kresd pdns_recursor rec_control

work=$(mktemp -d)
forwarder_pid=
blackhole_pid=
busy_pids=()
cleanup() {
    stop_test_server
    [ -n "$forwarder_pid" ] && kill "$forwarder_pid" 2>/dev/null && wait "$forwarder_pid" 2>/dev/null
    [ -n "$blackhole_pid" ] && kill "$blackhole_pid" 2>/dev/null && wait "$blackhole_pid" 2>/dev/null
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
results=$work/results.tsv
: >"$results"

# Every query the server sees is logged: Varnelo's queries per distinct address.
queries_log=$work/queries.log
# Behind a forwarder or resolver (`front`), the server listens here.
upstream_port=5353
resolver_dir=$work/resolver
start_server() { # DELAY SILENT CAP; DELAY "spread": each address its own
    local delay=(--delay "$1") dead=(--silent "$2") port=53 zones=()
    [ "$1" = spread ] && delay=(--delay-spread 1)
    # kind=zones: SILENT is the share of dead /24s.
    [ "$kind" = zones ] && dead=(--dead-zones "$2")
    [ -n "$front" ] && port=$upstream_port
    start_test_server "${delay[@]}" "${dead[@]}" --max-in-flight "$3" --port "$port"
    rm -rf "$resolver_dir"
    case $front in
    dnsmasq)
        # A home router's forwarder: dnsmasq with its defaults (a cache of 150
        # names, at most 150 queries forwarded at once) in front of our server.
        dnsmasq --keep-in-foreground --conf-file=/dev/null --user=root --pid-file= \
            --listen-address=127.0.0.1 --bind-interfaces --port=53 --no-resolv --no-hosts \
            --server="127.0.0.1#$port" 2>>"$work/dnsmasq.log" &
        forwarder_pid=$!
        ;;
    unbound-forward | unbound-recurse)
        # unbound with its defaults; the dead /24s on a name server of their own
        # that never answers.
        if [ "$kind" = zones ]; then
            mapfile -t zones < <("$driver" dead-zones "$2")
            "$recursive" blackhole 127.0.0.2 "$port" 2>>"$work/resolver.log" &
            blackhole_pid=$!
        fi
        "$recursive" start unbound "$resolver_dir" "$port" "${front#unbound-}" "${zones[@]}" \
            2>>"$work/resolver.log" &
        forwarder_pid=$!
        ;;
    bind-forward | knot-forward | pdns-forward)
        # The dead /24s are silent at our server, as the forwarder meets them.
        "$recursive" start "${front%-forward}" "$resolver_dir" "$port" forward \
            >>"$work/resolver.log" 2>&1 &
        forwarder_pid=$!
        ;;
    esac
    wait_for_dns
    front_before=
    front_before=$(front_counters)
}

stop_server() {
    local pid
    for pid in "$forwarder_pid" "$blackhole_pid"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    forwarder_pid= blackhole_pid=
    stop_test_server
}

# The resolver's counters since the server started (the wait for it left out):
# "queries=N servfail=N dropped=N", empty without a resolver in front.
front_counters() {
    local now
    case $front in
    # "?" for counts it could not read; that fails no run.
    unbound-* | bind-* | knot-* | pdns-*)
        now=$("$recursive" counters "${front%%-*}" "$resolver_dir") || true
        ;;
    *) return 0 ;;
    esac
    [ -z "${front_before:-}" ] && { echo "$now"; return; }
    awk -v a="$front_before" -v b="$now" 'BEGIN {
        split(a, x, /[ =]/); split(b, y, /[ =]/)
        for (i = 2; i <= 6; i += 2) y[i] = (x[i] ~ /^[0-9]+$/ && y[i] ~ /^[0-9]+$/) ? y[i] - x[i] : "?"
        printf "queries=%s servfail=%s dropped=%s\n", y[2], y[4], y[6] }'
}
# "unbound: 10,120 queries, 480 SERVFAIL, 0 dropped"
front_note() { # COUNTERS
    local name=${front%%-*}
    case $name in
    bind) name=BIND ;;
    knot) name="Knot Resolver" ;;
    pdns) name="PowerDNS Recursor" ;;
    esac
    printf '%s: %s queries, %s SERVFAIL, %s dropped' "$name" "$(field queries "$1")" \
        "$(field servfail "$1")" "$(field dropped "$1")"
}

# Two busy loops beside the run, at the same priority as the window's thread.
start_busy() {
    for _ in 1 2; do
        (while :; do :; done) &
        busy_pids+=($!)
    done
}
stop_busy() {
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; done
    busy_pids=()
}

# A result row: scenario, tool, lines asked, seconds, names found, names expected, note.
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"; }
# Adds TEXT to the note of the last row.
note_last_row() { # TEXT
    local last
    last=$(tail -n 1 "$results")
    sed -i '$d' "$results"
    awk -F'\t' -v OFS='\t' -v t="$1" '{ $7 = $7 == "" ? t : $7 "; " t; print }' <<<"$last" >>"$results"
}

generate() { # N FILE SILENT KIND: prints the generator's figures
    case $4 in
    log) "$driver" generate-log "$1" "$2" "$3" ;;
    zones) "$driver" generate-zones "$1" "$2" "$3" ;;
    *) "$driver" generate "$1" "$2" "$3" ;;
    esac
}

run_sequential() { # SCENARIO FILE PREFIX LINES
    local out lines
    out=$("$driver" sequential "$2" "$3")
    lines=$(field lines "$out")
    row "$1" "sequential loop" "$lines" "$(field seconds "$out")" "$(field found "$out")" \
        "$(field expected "$out")" "$([ "$lines" -lt "$4" ] && echo "first $lines lines of $4")"
}

nmap_limit=150
run_nmap() { # SCENARIO FILE EXPECTED LINES
    local start end note=
    start=$(now)
    : >"$work/nmap.txt"
    timeout "$nmap_limit" nmap -sL -iL "$2" --dns-servers 127.0.0.1 -oG "$work/nmap.txt" >/dev/null ||
        note="did not finish in $nmap_limit s"
    end=$(now)
    nmap_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    row "$1" "nmap -sL" "$4" "$nmap_seconds" \
        "$(grep -c '\.bench\.example)' "$work/nmap.txt" || true)" "$3" "$note"
}

run_adnshost() { # SCENARIO FILE EXPECTED LINES
    local start end
    start=$(now)
    sed 's/^/-i/' "$2" | adnshost -a -f >"$work/adns.txt" 2>/dev/null || true
    end=$(now)
    row "$1" "adnshost -a -f" "$4" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" \
        "$(grep -c ' PTR host-.*\.bench\.example' "$work/adns.txt" || true)" "$3" ""
}

run_pool() { # SCENARIO FILE EXPECTED
    local out
    out=$("$driver" pool "$2" 512)
    row "$1" "getnameinfo pool, 512 threads" "$(field lines "$out")" "$(field seconds "$out")" \
        "$(field found "$out")" "$3" ""
}

run_cli() { # SCENARIO FILE EXPECTED LINES ENGINE
    local start
    start=$(now)
    "$cli" -q -f tsv --resolver "$5" "$2" >"$work/cli.tsv" 2>>"$work/cli.log" || true
    row "$1" "varnelo-cli, $5 engine" "$4" "$(since "$start")" \
        "$(grep -c $'\tname-found$' "$work/cli.tsv" || true)" "$3" ""
}

# Varnelo's window with File > Resolver's ENGINE; its own figures go to the
# second table, and to window_ENGINE (seconds=... queries=...) for the last ones.
window_figures=$work/window.tsv
: >"$window_figures"
run_window() { # SCENARIO FILE SILENT ENGINE [scroll]
    local out before dead=$3
    [ "$kind" = zones ] && dead=zones:$3
    before=$(ptr_queries)
    out=$("$driver" window "$2" "$dead" ${5:-} --resolver "$4" 2>>"$work/window.log")
    printf -v "window_$4" '%s queries=%s' "$out" "$(($(ptr_queries) - before))"
    row "$1" "Varnelo (window, Button3Click), $4 engine" "$(field lines "$out")" \
        "$(field seconds "$out")" "$(field found "$out")" "$(field expected "$out")" \
        "$(field wrong "$out") rows wrong or out of order"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1, $4 engine" "$(field lines "$out")" \
        "$(awk -v k="$(field rss_kb "$out")" 'BEGIN { printf "%.0f", k / 1024 }')" \
        "$(field stall_ms "$out")" "$(field scroll_stall_ms "$out")" \
        "$(field ui_cpu_us_per_line "$out")" "$(field engine_call_ms "$out")" >>"$window_figures"
}

# The figures of the engine's own targets, one row per scenario that has them.
targets=$work/targets.tsv
: >"$targets"

# Behind a resolver, one row per scenario: the figures against its targets.
recursive_rows=$work/recursive.tsv
: >"$recursive_rows"

# Set before a scenario: the file (plain: distinct consecutive addresses; log:
# an access log's repeats; zones: distinct addresses dealt round the /24s, SILENT
# the share of dead /24s), what stands in front of the server (dnsmasq,
# unbound-forward, unbound-recurse, bind-forward, knot-forward, pdns-forward), and
# busy loops beside the run.
kind=plain
front=
busy=

# Varnelo's engines: each window and varnelo-cli run is made with each.
engines=(dns system)

# SCENARIO LINES DELAY SILENT CAP TIMEOUT ATTEMPTS PREFIX TOOLS...
# Tools: sequential nmap adnshost pool window window-scroll cli (the last three
# once per engine).
scenario() {
    local name=$1 lines=$(($2 / scale)) delay=$3 silent=$4 cap=$5 timeout=$6 attempts=$7 prefix=$8
    shift 8
    [[ -n "${BENCH_ONLY:-}" && ! "$name" =~ $BENCH_ONLY ]] && return
    local file=$work/addresses-$kind-$lines-$silent.txt expected generated
    generated=$(generate "$lines" "$file" "$silent" "$kind")
    expected=$(field expected "$generated")
    echo "== $name: $lines lines, delay ${delay} ms, silent ${silent}‰$([ "$kind" = zones ] && echo " of /24s")," \
        "${front:+behind $front,} cap ${cap:-none}, load $(load)" >&2
    resolver "$timeout" "$attempts"
    start_server "$delay" "$silent" "$cap"
    [ -n "$busy" ] && start_busy
    nmap_seconds=
    local tools=() tool engine counters pool_seconds= first=1
    for tool in "$@"; do
        case $tool in
        window | window-scroll | cli) for engine in "${engines[@]}"; do tools+=("$tool:$engine"); done ;;
        *) tools+=("$tool") ;;
        esac
    done
    local -A window_counters=() cli_seconds=()
    window_dns= window_system=
    for tool in "${tools[@]}"; do
        # Each tool meets a forwarder with an empty cache.
        if [ -n "$front" ] && [ -z "$first" ]; then
            stop_server
            start_server "$delay" "$silent" "$cap"
        fi
        first=
        engine=${tool#*:}
        case $tool in
        sequential) run_sequential "$name" "$file" "$prefix" "$lines" ;;
        nmap) run_nmap "$name" "$file" "$expected" "$lines" ;;
        adnshost) run_adnshost "$name" "$file" "$expected" "$lines" ;;
        pool) run_pool "$name" "$file" "$expected" ;;
        window:*) run_window "$name" "$file" "$silent" "$engine" ;;
        window-scroll:*) run_window "$name" "$file" "$silent" "$engine" scroll ;;
        cli:*) run_cli "$name" "$file" "$expected" "$lines" "$engine" ;;
        esac
        # The resolver's counters for this tool's run, beside its figures.
        counters=$(front_counters)
        if [ -n "$counters" ]; then
            note_last_row "$(front_note "$counters")"
            [[ $tool == window:* ]] && window_counters[$engine]=$counters
        fi
        [ "$tool" = pool ] && pool_seconds=$(tail -n 1 "$results" | cut -f4)
        [[ $tool == cli:* ]] && cli_seconds[$engine]=$(tail -n 1 "$results" | cut -f4)
    done
    [ -n "$busy" ] && stop_busy
    stop_server
    [ -n "${target:-}" ] || { echo "   load after: $(load)" >&2; return; }
    local distinct silent_distinct bound window
    distinct=$(field distinct "$generated")
    silent_distinct=$(field silent "$generated")
    # The bound: silent lookups for their whole timeout, the others for the
    # answer delay, 512 in flight.
    bound=$(awk -v s="$silent_distinct" -v d="$distinct" -v t="$timeout" -v a="$attempts" -v ms="$delay" \
        'BEGIN { printf "%.3f", (s * t * a + (d - s) * ms / 1000) / 512 }')
    # One row per engine that ran the window.
    for engine in "${engines[@]}"; do
        window=window_$engine
        window=${!window}
        [ -n "$window" ] || continue
        if [[ $front == unbound-* || $front == bind-* || $front == knot-* || $front == pdns-* ]]; then
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$front" "$engine" \
                "$silent_distinct" "$distinct" "$(field seconds "$window")" "$pool_seconds" \
                "${nmap_seconds:-}" "${cli_seconds[$engine]:-}" "$(field found "$window")" \
                "$(field expected "$window")" "${window_counters[$engine]:-}" "$target" >>"$recursive_rows"
        else
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$engine" "$distinct" \
                "$(field queries "$window")" "$(field seconds "$window")" "${nmap_seconds:-}" "$bound" \
                "$(field stall_ms "$window")" "$(field found "$window")" "$(field expected "$window")" \
                "$target" >>"$targets"
        fi
    done
    echo "   load after: $(load)" >&2
}

all=(sequential nmap adnshost pool window)
load_start=$(load)
started=$(date -u '+%Y-%m-%d %H:%M UTC')

target=
scenario "10,000 lines, 20 ms" 10000 20 0 0 1 1 300 "${all[@]}"
scenario "10,000 lines, instant" 10000 0 0 0 1 1 2000 "${all[@]}"
scenario "2,000 lines, 20 ms, 1 % silent" 2000 20 10 0 1 2 300 "${all[@]}"
scenario "10,000 lines, 20 ms, cap 150" 10000 20 0 150 1 1 300 "${all[@]}"
# Each address its own answer time, as a real resolver's cache and near and far
# zones give them: 1 ms for most, up to 800 ms, 34 ms on average.
scenario "10,000 distinct, answer times by address" 10000 spread 0 0 1 2 0 nmap pool window
scenario "10,000 distinct, answer times by address, 2 % silent" 10000 spread 20 0 1 2 0 nmap pool window
scenario "100,000 lines, instant" 100000 0 0 0 1 1 0 window
scenario "1,000,000 lines, instant" 1000000 0 0 0 1 1 0 window-scroll

# Real address files: an access log's repeats, silent reverse zones, a forwarding
# router, and the window beside two busy loops.
kind=log target="queries ≤ 1.05 × distinct; ≥ 3 × nmap"
scenario "access log, 10,000 lines, 20 ms" 10000 20 0 0 1 1 300 sequential nmap pool window
kind=plain target="≤ 2 × bound"
scenario "10,000 distinct, 20 ms, 5 % silent, timeout 1 s × 2" 10000 20 50 0 1 2 0 nmap pool window
kind=log front=dnsmasq target="every name found; ≥ 2 × nmap"
scenario "access log behind dnsmasq, 20 ms, 5 % silent" 10000 20 50 0 1 2 0 nmap pool window

# Behind a real recursive resolver with its defaults, as users meet one: a fresh
# one with an empty cache for every tool, timeout 1 s × 2.
kind=plain front=unbound-forward target="every name outside the dead zones; ≥ 1.0 × pool"
scenario "behind unbound forwarding: 10,000 distinct, 20 ms, 5 % silent" 10000 20 50 0 1 2 0 nmap pool window cli
scenario "behind unbound forwarding: 10,000 distinct, answer times by address, 2 % silent" 10000 spread 20 0 1 2 0 nmap pool window
scenario "behind unbound forwarding: 10,000 distinct, answer times by address" 10000 spread 0 0 1 2 0 nmap pool window
kind=log
scenario "access log behind unbound forwarding, 20 ms, 5 % silent" 10000 20 50 0 1 2 0 nmap pool window
# Recursing: the dead addresses lie in whole /24s whose own name server never
# answers, as unbound meets a zone whose servers are down.
kind=zones front=unbound-recurse
scenario "behind unbound recursing: 10,000 distinct, answer times by address, 2 % of /24s dead" 10000 spread 20 0 1 2 0 nmap pool window
kind=plain front=bind-forward
scenario "behind BIND forwarding: 10,000 distinct, 20 ms, 5 % silent" 10000 20 50 0 1 2 0 nmap pool window cli
# Knot Resolver and PowerDNS Recursor forwarding: the dead addresses lie in whole
# /24s that our server never answers.
kind=zones front=knot-forward
scenario "behind Knot Resolver forwarding: 10,000 distinct, 20 ms, 5 % of /24s dead" 10000 20 50 0 1 2 0 nmap pool window cli
scenario "behind Knot Resolver forwarding: 10,000 distinct, answer times by address, 2 % of /24s dead" 10000 spread 20 0 1 2 0 nmap pool window
kind=zones front=pdns-forward
scenario "behind PowerDNS Recursor forwarding: 10,000 distinct, 20 ms, 5 % of /24s dead" 10000 20 50 0 1 2 0 nmap pool window cli
scenario "behind PowerDNS Recursor forwarding: 10,000 distinct, answer times by address, 2 % of /24s dead" 10000 spread 20 0 1 2 0 nmap pool window

kind=plain front= busy=1 target="stall ≤ 100 ms"
scenario "10,000 lines, 20 ms, two busy loops" 10000 20 0 0 1 1 0 window
busy= target=
if [ -n "${BENCH_ONLY:-}" ]; then
    reader= a11y= copy=
else

# The text reader alone on 100,000 lines: counting pass and reading pass.
"$driver" generate $((100000 / scale)) "$work/reader.txt" >/dev/null
reader=$("$driver" reader "$work/reader.txt")

# What a screen reader costs while a batch of 100,000 rows comes in.
a11y=$("$build/bench/varnelo-a11y-bench" $((100000 / scale)) 2>/dev/null)
# Copying a million rows from a list box (Ctrl+A, Ctrl+C): the window waits this long.
copy=$("$build/bench/varnelo-copy-bench" $((1000000 / scale)))
# The window's list: appending 100,000 rows against a plain view of the same rows;
# a file with a 50 MB line (no line end for 50 MB), then 1,000 addresses, in the window.
list=$("$build/bench/varnelo-list-bench" append $((100000 / scale)) 2>/dev/null)
# Find's next match past 1,000,000 rows, and View > Show's filter of them; the
# same in View > Columns' table sorted by name.
find=$("$build/bench/varnelo-list-bench" find $((1000000 / scale)) 2>/dev/null)
# View > Columns over 1,000,000 rows: scrolling, the sort by name, the peak RSS
# against the list alone ("off: ... on: ...", each side in a process of its own).
columns=$("$build/bench/varnelo-list-bench" columns $((1000000 / scale)) 2>/dev/null)
long_bytes=$((52428800 / scale))
{ head -c "$long_bytes" /dev/zero | tr '\0' 'x'; echo; } >"$work/long-line.txt"
"$driver" generate $((1000 / scale)) "$work/long-tail.txt" >/dev/null
cat "$work/long-tail.txt" >>"$work/long-line.txt"
resolver 1 1
start_server 0 0 0
long=$("$driver" window "$work/long-line.txt" 0 2>/dev/null)
stop_server
fi

{
    echo "Run $started on $(nproc) cores; load average $load_start at the start, $(load) at the end."
    echo "Resolver: glibc $(ldd --version | head -1 | awk '{ print $NF }'), \`options timeout:1 attempts:1\`"
    echo "(\`attempts:2\` with silent addresses and behind a resolver). Server: varnelo-test-dns-server on"
    echo "127.0.0.1, or on port $upstream_port behind dnsmasq $(dnsmasq --version | head -1 | awk '{ print $3 }'),"
    echo "unbound $(unbound -V | head -1 | awk '{ print $2 }'), BIND $(named -v | awk '{ print $2 }'),"
    echo "Knot Resolver $(kresd --version | awk '{ print $NF }') or PowerDNS Recursor $(pdns_recursor --version 2>&1 |
        awk '/PowerDNS Recursor/ { print $(NF - 4); exit }') on 127.0.0.1. Varnelo's window and"
    echo "varnelo-cli run once with each engine (the DNS engine, the system's getnameinfo); × pool:"
    echo "lookups per second against the 512-thread getnameinfo pool's in the same scenario."
    echo
    echo "| Scenario | Tool | Lines | Seconds | Lookups/s | Names found / expected | × sequential | × nmap | × pool | Note |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
    awk -F'\t' '
        { scen[NR] = $1; tool[NR] = $2; lines[NR] = $3; secs[NR] = $4; found[NR] = $5; exp_[NR] = $6; note[NR] = $7
          rate[NR] = $4 > 0 ? $3 / $4 : 0
          if ($2 == "sequential loop") seq[$1] = rate[NR]
          if ($2 == "nmap -sL") nm[$1] = rate[NR]
          if ($2 ~ /^getnameinfo pool/) pl[$1] = rate[NR] }
        END {
          for (i = 1; i <= NR; i++) {
            s = scen[i] in seq ? sprintf("%.1f", rate[i] / seq[scen[i]]) : ""
            n = scen[i] in nm ? sprintf("%.2f", rate[i] / nm[scen[i]]) : ""
            p = scen[i] in pl ? sprintf("%.2f", rate[i] / pl[scen[i]]) : ""
            printf "| %s | %s | %d | %.2f | %.0f | %d / %d | %s | %s | %s | %s |\n", scen[i], tool[i], lines[i], secs[i], rate[i], found[i], exp_[i], s, n, p, note[i]
          }
        }' "$results"
    echo
    echo "Varnelo's window in the same runs:"
    echo
    echo "| Scenario | Lines | Peak RSS (MB) | Longest event-loop stall in the batch (ms) | Longest stall scrolling the full list (ms) | UI-thread CPU per line (µs) | Longest call into the engine (ms) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    awk -F'\t' '{ printf "| %s | %d | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, ($5 > 0 ? $5 : "–"), $6, $7 }' "$window_figures"
    if [ -s "$targets" ]; then
        echo
        echo "Real address files (the window's batch; queries as the server logged them, behind the"
        echo "forwarder those it forwarded; bound: silent lookups × their whole timeout ÷ 512 plus"
        echo "answered lookups × 20 ms ÷ 512):"
        echo
        echo "| Scenario | Engine | Distinct addresses | Queries | Queries ÷ distinct | Seconds | nmap seconds | × nmap | Bound (s) | × bound | Names found / expected | Longest stall (ms) | Target |"
        echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
        awk -F'\t' '{
            ratio = $3 > 0 ? sprintf("%.3f", $4 / $3) : "–"
            nm = $6 != "" && $5 > 0 ? sprintf("%.1f", $6 / $5) : "–"
            printf "| %s | %s | %d | %d | %s | %.2f | %s | %s | %.2f | %.2f | %d / %d | %s | %s |\n", $1, $2, $3, $4, ratio, $5, ($6 != "" ? $6 : "–"), nm, $7, ($7 > 0 ? $5 / $7 : 0), $9, $10, $8, $11
        }' "$targets"
    fi
    if [ -s "$recursive_rows" ]; then
        echo
        echo "Behind a recursive resolver (tests/support/recursive-resolver.sh, its defaults; a fresh one with"
        echo "an empty cache for every tool; dead: addresses never answered, or all of a /24 whose name server"
        echo "never answers; the resolver's counters for the window's run; each tool's in the first table):"
        echo
        echo "| Scenario | Resolver | Engine | Dead / distinct | Window s | Pool s | × pool | nmap s | × nmap | varnelo-cli s | Names found / expected | Queries ÷ distinct | SERVFAIL | Dropped | Target |"
        echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
        awk -F'\t' '
            function f(text, key) { return match(text, key "=[^ ]*") ? substr(text, RSTART + length(key) + 1, RLENGTH - length(key) - 1) : "?" }
            function secs(x) { return x == "" ? "–" : sprintf("%.2f", x) }
            function ratio(a, b) { return a == "" || b == "" || b <= 0 ? "–" : sprintf("%.2f", a / b) }
            { resolver = $2; sub(/-forward$/, ", forwarding", resolver); sub(/-recurse$/, ", recursing", resolver)
              sub(/^bind/, "BIND", resolver); sub(/^knot/, "Knot Resolver", resolver); sub(/^pdns/, "PowerDNS Recursor", resolver)
              q = f($12, "queries")
              printf "| %s | %s | %s | %d / %d | %s | %s | %s | %s | %s | %s | %d / %d | %s | %s | %s | %s |\n", $1, resolver, $3, $4, $5,
                  secs($6), secs($7), ratio($7, $6), secs($8), ratio($8, $6), secs($9), $10, $11,
                  (q ~ /^[0-9]+$/ && $5 > 0 ? sprintf("%.3f", q / $5) : q), f($12, "servfail"), f($12, "dropped"), $13 }' "$recursive_rows"
    fi
    [ -n "${BENCH_ONLY:-}" ] && exit
    echo
    awk -v l="$(field lines "$reader")" -v c="$(field count_seconds "$reader")" -v r="$(field read_seconds "$reader")" \
        'BEGIN { printf "Text reader alone, %d lines: counting pass %.0f lines/s, reading pass %.0f lines/s, both passes %.0f lines/s.\n", l, l / c, l / r, l / (c + r) }'
    echo
    echo "The accessibility tree while rows are appended to the batch list in chunks (varnelo-a11y-bench):"
    echo
    echo "$a11y"
    echo
    awk -v n="$(field rows "$copy")" -v a="$(field copy_all_ms "$copy")" -v u="$(field copy_all_cpu_ms "$copy")" -v t="$(field text_ms "$copy")" \
        -v k="$(field runs "$copy")" -v r="$(field copy_runs_ms "$copy")" \
        'BEGIN { printf "Copying %d rows from a list (Ctrl+A, Ctrl+C): %.0f ms (%.0f ms of CPU) (building the text alone: %.0f ms); %d separate runs of rows: %.0f ms.\n", n, a, u, t, k, r }'
    if [ -n "${list:-}" ]; then
        echo
        awk -v n="$(field rows "$list")" -v l="$(field list_cpu_ms "$list")" -v p="$(field plain_cpu_ms "$list")" -v r="$(field ratio "$list")" \
            'BEGIN { printf "Appending %d rows to a list box in chunks of 1,000, each painted (varnelo-list-bench): %.0f ms of CPU, a plain table view %.0f ms: %.2f × (target ≤ 1.2).\n", n, l, p, r }'
        echo
        awk -v n="$(field rows "$find")" -v f="$(field find_next_ms "$find")" -v s="$(field filter_ms "$find")" \
            'BEGIN { printf "Find over %d rows, the next match past every row: %.0f ms (target ≤ 100); View > Show, one outcome of them: %.0f ms (target ≤ 200).\n", n, f, s }'
        awk -v f="$(field table_find_next_ms "$find")" -v s="$(field table_filter_ms "$find")" -v a="$(field table_show_all_ms "$find")" \
            'BEGIN { printf "The same in View > Columns'"'"' table sorted by name: Find %.0f ms (target ≤ 100); View > Show, one outcome: %.0f ms (target ≤ 200); every row shown again: %.0f ms (target ≤ 200).\n", f, s, a }'
        echo
        columns_off=${columns%% on: *} columns_on=${columns#* on: }
        awk -v n="$(field rows "$columns")" -v s="$(field table_stall_ms "$columns_on")" -v l="$(field list_stall_ms "$columns_off")" \
            -v c="$(field name_sort_cpu_ms "$columns_on")" -v w="$(field name_sort_ms "$columns_on")" \
            -v on="$(field rss_kb "$columns_on")" -v off="$(field rss_kb "$columns_off")" \
            'BEGIN { printf "View > Columns over %d rows: longest stall scrolling the full table, in file order and sorted by name, %.0f ms (target ≤ 20; the list alone %.0f ms); sorting by name %.0f ms of the window'"'"'s CPU (target ≤ 1,000), %.0f ms of wall time; peak RSS %.0f MB, the list without columns %.0f MB: %.2f × (target ≤ 1.15).\n", n, s, l, c, w, on / 1024, off / 1024, (off > 0 ? on / off : 0) }'
        echo
        awk -v b="$long_bytes" -v t="$(field seconds "$long")" -v s="$(field stall_ms "$long")" -v m="$(field rss_batch_kb "$long")" -v w="$(field wrong "$long")" \
            'BEGIN { printf "A file with a line of %d bytes, then 1,000 addresses, in the window: %.1f s, longest stall %.0f ms (target ≤ 100), peak RSS %.0f MB (target ≤ 300), %d rows wrong.\n", b, t, s, m / 1024, w }'
    fi
} | tee "$report"
# The report is written in a subshell, whose exit above does not end this script.
[ -n "${BENCH_ONLY:-}" ] && exit
"$here/run-cli-bench.sh" "$build" | tee -a "$report"
"$here/run-names-bench.sh" "$build" | tee -a "$report"
# The published figures: only from a full run.
if [ "$scale" = 1 ]; then
    write_benchmarks_doc "$root/docs/BENCHMARKS.md" "$report" "$here/benchmark-notes.md" "$started" "$load_start"
    echo "Written: $root/docs/BENCHMARKS.md" >&2
fi
exit
}
