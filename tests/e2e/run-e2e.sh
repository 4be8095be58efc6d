#!/usr/bin/env bash
# Runs end-to-end test files, each in a session of its own: a private session bus, an unlocked
# keyring serving the Secret Service, a virtual display and a data folder, so that several files
# run at once (E2E_JOBS at a time, default 1) without seeing each other's windows, menu-bar items,
# keyrings or instances. Each file's output is printed whole once it has finished.
# Usage: run-e2e.sh <tenvora binary> [test files…] (all *.test.mjs when none is named).
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")"

if [ "${1:-}" = "--in-session" ]; then
  # One file inside the session dbus-run-session made for it.
  export TENVORA_BIN="$2"
  # The file ends once its tests have, even if a closed server left a handle behind.
  exec ./lib/session.sh node --test --test-concurrency=1 --test-force-exit --test-timeout=300000 "$3"
fi

binary="$1"
shift
[ $# -gt 0 ] || set -- ./*.test.mjs
jobs="${E2E_JOBS:-1}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

declare -A running=()
failed=()
finish() {
  local pid="$1" rc="$2" file="${running[$1]}"
  unset "running[$pid]"
  cat "$logs/$(basename "$file").log"
  [ "$rc" -eq 0 ] || failed+=("$file")
}
for file in "$@"; do
  while [ ${#running[@]} -ge "$jobs" ]; do
    rc=0
    wait -n -p done_pid "${!running[@]}" || rc=$?
    finish "$done_pid" "$rc"
  done
  dbus-run-session -- "$script" --in-session "$binary" "$file" >"$logs/$(basename "$file").log" 2>&1 &
  running[$!]="$file"
done
while [ ${#running[@]} -gt 0 ]; do
  rc=0
  wait -n -p done_pid "${!running[@]}" || rc=$?
  finish "$done_pid" "$rc"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "End-to-end files that failed: ${failed[*]}" >&2
  exit 1
fi
echo "End-to-end files passed: $#"
