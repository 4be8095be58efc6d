#!/usr/bin/env bash
# Runs a command in a desktop session of its own, inside the private bus that dbus-run-session made
# for it: an unlocked keyring serving the Secret Service, a virtual display and a data folder, all
# gone when the command ends. TENVORA_E2E_SESSION names the session for every process started in it.
# Usage: dbus-run-session -- session.sh <command…>
set -euo pipefail
data="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
export XDG_DATA_HOME="$data"
export TENVORA_E2E_SESSION="$data"
# An empty password line on stdin creates and unlocks the login keyring.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# The server picks a free display itself and names it, so sessions started together never race
# for one.
exec {display_fd}< <(exec Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 30 display <&"$display_fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$@"
