#!/usr/bin/env bash
# Runs a command as in a desktop session: a private session bus with an unlocked keyring serving
# the Secret Service, and a virtual display. Without a keyring the shell's start-up would also pay
# for the Secret Service being started on demand and failing, which no desktop session does.
set -euo pipefail
if [ -z "${TENVORA_BENCH_SESSION:-}" ]; then
  export TENVORA_BENCH_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data"
# An empty password line on stdin creates and unlocks the login keyring.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
