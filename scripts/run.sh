#!/usr/bin/env bash
# Installs what is missing, builds the release build (it honours no test switch), and runs the
# application with the development agent server.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_apt_packages
install_npm_packages
build_release_app

export FENNIMOR_SERVER_BIN="${FENNIMOR_SERVER_BIN:-$ROOT/tools/dev-agent-server/quillomast-server}"
say "Agent server: $FENNIMOR_SERVER_BIN"
say "State directory: ${FENNIMOR_STATE_DIR:-$HOME/.config/tenvora}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  say "No display found: starting Tenvora under Xvfb (virtual display)"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$RELEASE_APP"
fi
say "Starting Tenvora"
exec "$RELEASE_APP"
