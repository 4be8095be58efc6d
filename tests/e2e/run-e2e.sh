#!/usr/bin/env bash
# Runs the end-to-end tests in a private session bus, with an unlocked keyring serving the
# Secret Service, and a virtual display. Usage: run-e2e.sh <tenvora binary> [test files…]
# (all *.test.mjs when none is named).
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")"
export TENVORA_BIN="$1"
if [ -z "${TENVORA_E2E_SESSION:-}" ]; then
  export TENVORA_E2E_SESSION=1
  exec dbus-run-session -- "$script" "$@"
fi
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data"
# An empty password line on stdin creates and unlocks the login keyring.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# Each file ends once its tests have, even if a closed server left a handle behind.
shift
[ $# -gt 0 ] || set -- ./*.test.mjs
xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 --test-force-exit --test-timeout=300000 "$@"
