#!/usr/bin/env bash
# Starts Tenvora. On a desktop it runs in the user's session as it is. Without a display it runs
# under a virtual display (Xvfb), in a session bus of its own with an unlocked keyring serving the
# Secret Service, so that remote access can keep its identity as on a desktop.
# Usage: launch.sh <tenvora binary> [arguments…]
set -euo pipefail
app="$1"
shift
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
if [ -z "${TENVORA_HEADLESS_SESSION:-}" ]; then
  export TENVORA_HEADLESS_SESSION=1
  exec dbus-run-session -- "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$app" "$@"
fi
# The keyring lives beside the user's data, so a paired phone's keys survive a restart. Its
# password is empty: it protects nothing the account does not already, like a desktop's auto-login.
keyring_home="${TENVORA_KEYRING_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tenvora/headless-keyring}"
mkdir -p "$keyring_home"
eval "$(printf '\n' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
printf '\033[1m==> No display: Tenvora runs under Xvfb, with a keyring of its own in %s\033[0m\n' "$keyring_home" >&2
exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
