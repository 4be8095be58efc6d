#!/usr/bin/env bash
# Builds the application and takes a picture of every main screen of the real window in English,
# French and Japanese (under a virtual display, against the development agent server), for a
# person to look at. Usage: scripts/screenshots.sh [folder] (default: build/screenshots).
# TENVORA_SCREENSHOT_LOCALES=en,hi,... chooses other locales.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

out="$(realpath -m "${1:-$ROOT/build/screenshots}")"
install_apt_packages
install_npm_packages
configure_and_build "$ROOT/build" -DTENVORA_TEST_BUILD=ON
mkdir -p "$out"
say "Screenshots into $out"
TENVORA_E2E_ARTIFACTS="$out" "$ROOT/tests/e2e/run-e2e.sh" "$ROOT/build/src/desktop/tenvora" ./screenshots.tour.mjs
say "Done: $(find "$out" -name '*.png' | wc -l) pictures in $out"
