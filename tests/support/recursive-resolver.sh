#!/usr/bin/env bash
# A real recursive resolver on 127.0.0.1:53 in front of a DNS server on loopback,
# for the tests and the benchmark. Run it inside the private namespace of
# support/run-isolated.sh: it binds port 53 and runs as the user who starts it.
#
# Usage:
#   recursive-resolver.sh start unbound DIR UPSTREAM_PORT MODE [DEAD_ZONE...]
#       Writes DIR/unbound.conf and runs unbound in the foreground. MODE:
#         forward  in-addr.arpa. and ip6.arpa. are forwarded to 127.0.0.1@UPSTREAM_PORT
#         recurse  they are stub zones served by 127.0.0.1@UPSTREAM_PORT
#       Each DEAD_ZONE (e.g. 0.18.198.in-addr.arpa) is a zone of its own, forwarded
#       or stub as MODE says, at 127.0.0.2@UPSTREAM_PORT, where a black hole listens
#       (recursive-resolver.sh blackhole 127.0.0.2 UPSTREAM_PORT).
#       Each client query is logged to DIR/unbound.log; remote control listens on
#       DIR/control.sock. RESOLVER_EXTRA (tests only): lines added to the server
#       clause, e.g. "num-queries-per-thread: 4".
#   recursive-resolver.sh start bind|knot|pdns DIR UPSTREAM_PORT forward
#       The same with named (BIND), kresd (Knot Resolver) or pdns_recursor
#       (PowerDNS Recursor), each with its Debian defaults otherwise, forwarding
#       to 127.0.0.1@UPSTREAM_PORT: named everything, kresd and pdns_recursor the
#       reverse trees (kresd refuses any other name). named logs its messages and
#       client queries to DIR/named.log, counters to HTTP on 127.0.0.1:8053;
#       pdns_recursor to DIR/recursor.log, its control socket in DIR; kresd's
#       control socket is DIR/control/PID.
#   recursive-resolver.sh blackhole ADDRESS PORT
#       Reads DNS queries over UDP and TCP at ADDRESS:PORT and never answers.
#   recursive-resolver.sh counters unbound|bind|knot|pdns DIR
#       Prints "queries=N servfail=N dropped=N" ("?" where a count is unknown).
set -euo pipefail

usage() {
    echo "usage: $0 start unbound DIR UPSTREAM_PORT forward|recurse [DEAD_ZONE...]" >&2
    echo "       $0 start bind|knot|pdns DIR UPSTREAM_PORT forward" >&2
    echo "       $0 blackhole ADDRESS PORT" >&2
    echo "       $0 counters unbound|bind|knot|pdns DIR" >&2
    exit 2
}

# The reverse zones that unbound answers itself by default and that hold the
# test ranges: TEST-NET-1 to 3 and the IPv6 documentation prefix. The benchmark
# range 198.18.0.0/15 has no default zone.
unbound_served_zones=(
    2.0.192.in-addr.arpa.
    100.51.198.in-addr.arpa.
    113.0.203.in-addr.arpa.
    8.b.d.0.1.0.0.2.ip6.arpa.
)

start_unbound() {
    local dir=$1 port=$2 mode=$3
    shift 3
    local conf=$dir/unbound.conf zone kind line
    {
        echo "server:"
        echo "    interface: 127.0.0.1"
        echo "    port: 53"
        # Runs as it was started, in the folder, without syslog or a chroot.
        echo "    username: \"\""
        echo "    chroot: \"\""
        echo "    directory: \"$dir\""
        echo "    pidfile: \"$dir/unbound.pid\""
        echo "    use-syslog: no"
        echo "    logfile: \"$dir/unbound.log\""
        echo "    log-queries: yes"
        # The upstream servers are on loopback.
        echo "    do-not-query-localhost: no"
        # No trust anchor here: no validation.
        echo "    module-config: \"iterator\""
        echo "    extended-statistics: yes"
        # Only the reverse trees are resolved; any other name is refused at once
        # instead of going to the root servers.
        echo "    local-zone: \".\" refuse"
        echo "    local-zone: \"in-addr.arpa.\" transparent"
        echo "    local-zone: \"ip6.arpa.\" transparent"
        for zone in "${unbound_served_zones[@]}"; do
            echo "    local-zone: \"$zone\" nodefault"
        done
        while IFS= read -r line; do
            if [ -n "$line" ]; then
                echo "    $line"
            fi
        done <<<"${RESOLVER_EXTRA:-}"
        echo "remote-control:"
        echo "    control-enable: yes"
        echo "    control-interface: \"$dir/control.sock\""
        echo "    control-use-cert: no"
        case $mode in
        forward) kind=forward ;;
        recurse) kind=stub ;;
        *) usage ;;
        esac
        for zone in in-addr.arpa. ip6.arpa.; do
            echo "$kind-zone:"
            echo "    name: \"$zone\""
            echo "    $kind-addr: 127.0.0.1@$port"
        done
        # Zones whose server never answers.
        for zone in "$@"; do
            echo "$kind-zone:"
            echo "    name: \"${zone%.}.\""
            echo "    $kind-addr: 127.0.0.2@$port"
        done
    } >"$conf"
    unbound-checkconf "$conf" >/dev/null
    exec unbound -d -c "$conf"
}

start_bind() {
    local dir=$1 port=$2
    cat >"$dir/named.conf" <<EOF
options {
    directory "$dir";
    pid-file "$dir/named.pid";
    listen-on port 53 { 127.0.0.1; };
    listen-on-v6 { none; };
    forwarders { 127.0.0.1 port $port; };
    forward only;
    dnssec-validation no;
    // The test ranges are asked upstream, not answered as empty zones here.
    empty-zones-enable no;
    querylog yes;
};
// Counters over HTTP on loopback; no rndc keys.
controls { };
statistics-channels { inet 127.0.0.1 port 8053 allow { 127.0.0.1; }; };
EOF
    named-checkconf "$dir/named.conf"
    # In the foreground named logs to standard error only: its messages and the
    # client queries go to DIR/named.log.
    exec named -g -c "$dir/named.conf" 2>>"$dir/named.log"
}

start_knot() {
    local dir=$1 port=$2
    # Debian's kresd.conf on 127.0.0.1:53 alone (no TLS, no IPv6), its cache in DIR.
    cat >"$dir/kresd.conf" <<EOF
net.listen('127.0.0.1', 53, { kind = 'dns' })
modules = { 'hints > iterate', 'stats', 'predict' }
cache.size = 100 * MB
-- No trust anchor here: no validation.
trust_anchors.remove('.')
policy.add(policy.suffix(policy.FORWARD('127.0.0.1@$port'),
    policy.todnames({ 'in-addr.arpa.', 'ip6.arpa.' })))
-- Any other name is refused at once instead of going to the root servers.
policy.add(policy.all(policy.REFUSE))
EOF
    exec kresd --noninteractive --config="$dir/kresd.conf" "$dir"
}

start_pdns() {
    local dir=$1 port=$2
    # Debian's recursor.conf, as the user who starts it, its control socket and
    # pid file in DIR, no security poll; its messages and each client query
    # (quiet=no) go to DIR/recursor.log.
    cat >"$dir/recursor.conf" <<EOF
config-dir=$dir
socket-dir=$dir
local-address=127.0.0.1
local-port=53
hint-file=/usr/share/dns/root.hints
public-suffix-list-file=/usr/share/publicsuffix/public_suffix_list.dat
security-poll-suffix=
daemon=no
disable-syslog=yes
quiet=no
# No trust anchor here: no validation.
dnssec=off
forward-zones=in-addr.arpa=127.0.0.1:$port, ip6.arpa=127.0.0.1:$port
EOF
    exec pdns_recursor --config-dir="$dir" >>"$dir/recursor.log" 2>&1
}

blackhole() {
    local address=$1 port=$2
    exec python3 -c '
import selectors, socket, sys
address, port = sys.argv[1], int(sys.argv[2])
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind((address, port))
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind((address, port))
tcp.listen(128)
events = selectors.DefaultSelector()
events.register(udp, selectors.EVENT_READ)
events.register(tcp, selectors.EVENT_READ)
while True:
    for key, _ in events.select():
        if key.fileobj is udp:
            udp.recv(65535)
        elif key.fileobj is tcp:
            events.register(tcp.accept()[0], selectors.EVENT_READ)
        elif not key.fileobj.recv(65535):
            events.unregister(key.fileobj)
            key.fileobj.close()
' "$address" "$port"
}

counters_unbound() {
    local dir=$1 stats
    if ! stats=$(unbound-control -c "$dir/unbound.conf" stats_noreset); then
        echo "queries=? servfail=? dropped=?"
        return 1
    fi
    awk -F= <<<"$stats" '
        $1 == "total.num.queries" { queries = $2 }
        $1 == "num.answer.rcode.SERVFAIL" { servfail = $2 }
        $1 == "total.requestlist.exceeded" || $1 == "total.requestlist.overwritten" { dropped += $2 }
        END { printf "queries=%d servfail=%d dropped=%d\n", queries, servfail, dropped }'
}

counters_bind() {
    python3 -c '
import json, urllib.request
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
try:
    with opener.open("http://127.0.0.1:8053/json/v1/server", timeout=10) as reply:
        stats = json.load(reply)
except OSError:
    stats = {}
ns = stats.get("nsstats")
def count(key):
    return "?" if ns is None else str(ns.get(key, 0))
print("queries=%s servfail=%s dropped=%s" % (
    count("Requestv4"), count("QrySERVFAIL"), count("QryDropped")))
'
}

counters_knot() {
    python3 - "$1/control" <<'EOF'
import os, re, socket, sys
# The control socket of the running kresd (one file per process) takes Lua and
# answers after a prompt: "> '12 3'".
reply = ""
question = ("stats.get('request.total') - stats.get('request.internal') .. ' ' .. "
            "stats.get('answer.servfail')\n")
try:
    path = os.path.join(sys.argv[1], os.listdir(sys.argv[1])[0])
    with socket.socket(socket.AF_UNIX) as control:
        control.settimeout(10)
        control.connect(path)
        control.sendall(question.encode())
        while "\n" not in reply:
            chunk = control.recv(4096)
            if not chunk:
                break
            reply += chunk.decode()
except (OSError, IndexError):
    pass
counts = re.search(r"'(\d+) (\d+)'", reply)
if not counts:
    print("queries=? servfail=? dropped=?")
    sys.exit(1)
# kresd keeps no count of client queries it dropped.
print("queries=%s servfail=%s dropped=?" % counts.groups())
EOF
}

counters_pdns() {
    local dir=$1 stats
    if ! stats=$(rec_control --socket-dir="$dir" get questions servfail-answers over-capacity-drops); then
        echo "queries=? servfail=? dropped=?"
        return 1
    fi
    awk 'NR == 1 { q = $1 } NR == 2 { s = $1 } NR == 3 { d = $1 }
        END { printf "queries=%d servfail=%d dropped=%d\n", q, s, d }' <<<"$stats"
}

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
start)
    [ $# -ge 4 ] || usage
    resolver=$1
    shift
    mkdir -p "$1"
    dir=$(cd "$1" && pwd)
    shift
    case $resolver in
    unbound) start_unbound "$dir" "$@" ;;
    bind | knot | pdns)
        [ $# -eq 2 ] && [ "$2" = forward ] || usage
        "start_$resolver" "$dir" "$@"
        ;;
    *) usage ;;
    esac
    ;;
blackhole)
    [ $# -eq 2 ] || usage
    blackhole "$1" "$2"
    ;;
counters)
    [ $# -eq 2 ] || usage
    case $1 in
    unbound) counters_unbound "$2" ;;
    bind) counters_bind "$2" ;;
    knot) counters_knot "$2" ;;
    pdns) counters_pdns "$2" ;;
    *) usage ;;
    esac
    ;;
*) usage ;;
esac
