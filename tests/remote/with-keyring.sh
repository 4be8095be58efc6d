#!/usr/bin/env bash
# Runs a command in a private session bus with an unlocked keyring serving the Secret Service,
# kept in a throwaway data directory.
set -euo pipefail
if [ -z "${TENVORA_KEYRING_SESSION:-}" ]; then
  export TENVORA_KEYRING_SESSION=1
  exec dbus-run-session -- "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$@"
fi
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data"
# An empty password line on stdin creates and unlocks the login keyring.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# The daemon takes its bus name a moment later; a client that came first would have another
# daemon started for it, whose login keyring is neither made nor unlocked.
for _ in $(seq 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true; then
    break
  fi
  sleep 0.1
done
"$@"
