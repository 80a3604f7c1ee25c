#!/usr/bin/env bash
# Shows that the suite does not depend on the machine's speed: clones the current
# checkout's HEAD into a temporary folder, keeps two busy loops running beside it
# and runs what CI runs (.ci/run: `make test PRESET=ci`) there N times in a row
# (default 5). Prints each run's
# result and wall time; exits non-zero if any run failed.
#
# Usage: scripts/load-test.sh [N]    (KEEP=1 keeps the clone and the run logs)
set -euo pipefail

runs=${1:-5}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
busy=()
run_pid=

cleanup() {
    for pid in "${busy[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ "${KEEP:-}" = 1 ]; then
        echo "kept: $work"
    else
        rm -rf "$work"
    fi
}
# Stopped: the running `make test` (its own process group) goes too.
stop() {
    [ -z "$run_pid" ] || kill -- "-$run_pid" 2>/dev/null || true
    exit 130
}
trap cleanup EXIT
trap stop INT TERM

git clone --quiet "$source" "$work/varnelo"
git -C "$work/varnelo" checkout --quiet --detach "$(git -C "$source" rev-parse HEAD)"

for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
echo "busy loops: ${busy[*]}; $runs runs of .ci/run in $work/varnelo"

failed=0
for run in $(seq 1 "$runs"); do
    log="$work/run-$run.log"
    start=$(date +%s)
    setsid bash "$work/varnelo/.ci/run" >"$log" 2>&1 &
    run_pid=$!
    if wait "$run_pid"; then
        result=passed
    else
        result=FAILED
        failed=$((failed + 1))
    fi
    run_pid=
    echo "run $run: $result in $(($(date +%s) - start)) s"
    if [ "$result" = FAILED ]; then
        grep -E "^[0-9/ ]*Test +#.*(Failed|Timeout)|^FAIL!|^ *Loc:" "$log" | head -40 || true
        tail -n 5 "$log"
    fi
done

echo "$((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
