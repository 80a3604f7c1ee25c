# shellcheck shell=bash
# The benchmark scripts' shared parts, sourced by run-bench.sh and
# run-cli-bench.sh: the move into private namespaces, the loopback guard, the
# resolver's settings, our test DNS server's start and stop, small helpers, and
# docs/BENCHMARKS.md written from a run's report.
# Before sourcing, set `root` (the source folder) and `build` (the build folder);
# before starting the server, `queries_log`.
: "${root:?}" "${build:?}"
bench_name=${0##*/}

# Runs this script again inside private mount and network namespaces
# (tests/support/run-isolated.sh: loopback only) unless it already runs there.
bench_isolate() { # ARGUMENTS...
    if [ -z "${VARNELO_ISOLATED:-}" ]; then
        exec "$root/tests/support/run-isolated.sh" "$0" "$@"
    fi
}

# No lookup may leave this machine: only loopback exists here, with no route out,
# and the resolver is pointed at 127.0.0.1. Also checks the tools the run needs.
bench_require_loopback() { # TOOL...
    if ip -o link show | grep -qv ': lo:' || [ -n "$(ip -4 route show)" ] ||
        grep -E '^nameserver' /etc/resolv.conf | grep -qv '127\.0\.0\.1'; then
        echo "$bench_name: not isolated to loopback; refusing to run" >&2
        exit 1
    fi
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "$bench_name: $tool is missing (make bench installs it)" >&2
            exit 1
        }
    done
}

resolver() { # TIMEOUT ATTEMPTS
    printf 'nameserver 127.0.0.1\noptions timeout:%s attempts:%s\n' "$1" "$2" >"$VARNELO_TEST_ETC/resolv.conf"
}

# Our test DNS server, logging every query to $queries_log (emptied first), so
# that a run's queries per distinct address can be counted.
server=$build/tests/varnelo-test-dns-server
server_pid=
start_test_server() { # SERVER_OPTIONS...
    : >"${queries_log:?}"
    "$server" "$@" --log "$queries_log" &
    server_pid=$!
}
stop_test_server() {
    [ -n "$server_pid" ] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
# Until 127.0.0.1:53 answers (our server, or what stands in front of it).
wait_for_dns() { "$build/bench/varnelo-bench" wait-server; }
ptr_queries() { grep -c ' PTR ' "$queries_log" || true; }

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
# The value of KEY in a line of key=value pairs.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
cpu_model() {
    awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo | grep . || uname -m
}

# Writes the published report OUT: a header with the run's date, machine and
# load, what the scenarios and columns mean, the run's own report (its tables)
# and the shortfalls known when the notes were written. NOTES is a Markdown file
# with a line "<!-- figures -->" where the tables go.
write_benchmarks_doc() { # OUT REPORT NOTES STARTED LOAD_START
    local out=$1 report=$2 notes=$3 started=$4 load_start=$5
    local tmp=$out.tmp
    {
        echo "# Benchmarks"
        echo
        echo "Written by \`make bench\` (\`bench/run-bench.sh\`); run it again to renew every figure."
        echo
        echo "- Run: $started"
        echo "- Machine: $(nproc) cores, $(cpu_model); $(uname -sr)"
        echo "- Load average (1, 5, 15 minutes): $load_start at the start, $(load) at the end"
        echo
        sed -n '1,/^<!-- figures -->$/p' "$notes" | sed '$d'
        cat "$report"
        sed -n '/^<!-- figures -->$/,$p' "$notes" | sed '1d'
    } >"$tmp"
    mv "$tmp" "$out"
}
