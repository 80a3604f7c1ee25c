#!/usr/bin/env bash
# Runs a test in private mount and network namespaces: loopback only, with its own
# resolv.conf, hosts and nsswitch.conf, so no lookup ever leaves this machine.
# Exits 77 (skip) where namespaces are unavailable, unless CI=true.
set -euo pipefail

if [ -z "${VARNELO_ISOLATED:-}" ]; then
    export VARNELO_ISOLATED=1
    for flags in -mn -rmn; do
        if unshare "$flags" true 2>/dev/null; then
            exec unshare "$flags" "$0" "$@"
        fi
    done
    reason="private mount and network namespaces are unavailable (run as root, or allow unprivileged user namespaces)"
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $reason" >&2
        exit 1
    fi
    echo "SKIP: $reason"
    exit 77
fi

ip link set lo up
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$etc/resolv.conf"
printf '127.0.0.1 localhost\n' >"$etc/hosts"
printf 'hosts: files dns\n' >"$etc/nsswitch.conf"
for file in resolv.conf hosts nsswitch.conf; do
    mount --bind "$etc/$file" "/etc/$file"
done
export VARNELO_TEST_ETC="$etc"
# Settings go to a folder of the test's own, never to the user's.
export XDG_CONFIG_HOME="$etc/config"
"$@"
