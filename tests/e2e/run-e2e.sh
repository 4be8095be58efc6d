#!/usr/bin/env bash
# Runs the end-to-end tests in a private session bus and a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
export TENVORA_BIN="$1"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 ./*.test.mjs
