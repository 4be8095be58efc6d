#!/usr/bin/env bash
# Runs end-to-end test files, each in a session of its own: a private session bus, an unlocked
# keyring serving the Secret Service, a virtual display and a data folder, so that several files
# run at once (E2E_JOBS at a time, default 1) without seeing each other's windows, menu-bar items,
# keyrings or instances. Each file's output is printed whole once it has finished.
# Usage: run-e2e.sh <tenvora binary> [test files…] (all *.test.mjs when none is named).
#        dbus-run-session -- run-e2e.sh --in-session <command…> runs one command in such a session.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$script")"

if [ "${1:-}" = "--in-session" ]; then
  # One command inside the session dbus-run-session made for it.
  shift
  data="$(mktemp -d)"
  xvfb_pid=""
  cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$data"
  }
  trap cleanup EXIT
  export XDG_DATA_HOME="$data"
  export TENVORA_E2E_SESSION="$data"
  # The accessibility bus puts its socket in the runtime folder (in ~/.cache when none is set):
  # sessions sharing one take over and remove each other's bus, and a page's calls to it then wait
  # for a registry that never comes. The bus daemon starts it, so it must know the folder too.
  export XDG_RUNTIME_DIR="$data/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  dbus-update-activation-environment XDG_RUNTIME_DIR
  # An empty password line on stdin creates and unlocks the login keyring.
  eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  # The server picks a free display itself and names it, so sessions started together never
  # race for one. Without -noreset it resets whenever its last client leaves, and a launch that
  # connects meanwhile (the next test's, as the last one quits) is refused the display.
  exec {display_fd}< <(exec Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp -noreset 2>/dev/null)
  xvfb_pid=$!
  read -r -t 30 display <&"$display_fd" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
  "$@"
  exit
fi

binary="$1"
shift
[ $# -gt 0 ] || set -- ./*.test.mjs
# The file ends once its tests have, even if a closed server left a handle behind.
run_file() {
  dbus-run-session -- "$script" --in-session env TENVORA_BIN="$binary" \
    node --test --test-concurrency=1 --test-force-exit --test-timeout=300000 "$1"
}
# One file (CTest's entries each name one) prints as it goes, so a file that runs out of time
# still shows how far it came.
if [ $# -eq 1 ]; then
  run_file "$1"
  exit
fi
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
  run_file "$file" >"$logs/$(basename "$file").log" 2>&1 &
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
