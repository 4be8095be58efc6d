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
say "Starting Tenvora"
exec "$ROOT/scripts/launch.sh" "$RELEASE_APP" "$@"
