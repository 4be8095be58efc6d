#!/bin/sh
# in-netns.sh <program> [args…]: runs the program in a network namespace of its own, with only
# loopback up, so that its tests may change that namespace's packet filter and never the host's.
# TENVORA_TEST_NETNS then names the namespace as /proc/self/ns/net does. Where none can be made
# (not root, no unshare, ip or nft), the program runs as it is and TENVORA_TEST_NETNS_UNAVAILABLE
# says why, so the tests that need one report themselves skipped.
unset TENVORA_TEST_NETNS TENVORA_TEST_NETNS_UNAVAILABLE
PATH="$PATH:/usr/sbin:/sbin"
export PATH

reason=""
if [ "$(id -u)" != 0 ]; then
  reason="not root"
else
  for tool in unshare ip nft; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      reason="no $tool on PATH"
      break
    fi
  done
fi
# A container may refuse a namespace, or a packet filter in one, even to root.
if [ -z "$reason" ] && ! unshare --net sh -c 'ip link set lo up && nft list ruleset' >/dev/null 2>&1; then
  reason="unshare --net, ip or nft refused"
fi
if [ -n "$reason" ]; then
  TENVORA_TEST_NETNS_UNAVAILABLE="$reason"
  export TENVORA_TEST_NETNS_UNAVAILABLE
  exec "$@"
fi

# shellcheck disable=SC2016 # the inner shell expands them, in the new namespace
exec unshare --net -- sh -c '
  ip link set lo up || exit 125
  TENVORA_TEST_NETNS="$(readlink /proc/self/ns/net)"
  export TENVORA_TEST_NETNS
  exec "$@"' in-netns "$@"
