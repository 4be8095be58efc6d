#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit and integration tests, the
# stand-ins' and the page's tests, the end-to-end tests of the real window, and the sanitizer runs
# (the unit tests under ASan and UBSan, a short run of every fuzz target, the async tests under TSan).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_apt_packages
install_npm_packages

configure_and_build "$ROOT/build"
say "Running all tests"
(cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS" --timeout 900)

say "Release build: starts with every test switch set and follows none"
build_release_app "$ROOT/web/dist"  # the page the first build has just built
TENVORA_EXPECT_SWITCHES=ignored "$ROOT/tests/e2e/run-e2e.sh" "$RELEASE_APP" ./test_switches.test.mjs

say "Sanitizer run: AddressSanitizer and UndefinedBehaviorSanitizer (unit tests)"
configure_and_build "$ROOT/build-asan" -DTENVORA_BUILD_APP=OFF -DTENVORA_BENCHMARKS=OFF \
  -DTENVORA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS" -L unit)

say "Sanitizer run: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (readers of outside input)"
"$ROOT/scripts/fuzz.sh" --seconds 25

say "Sanitizer run: ThreadSanitizer (asynchronous code)"
configure_and_build "$ROOT/build-tsan" -DTENVORA_BUILD_APP=OFF -DTENVORA_BENCHMARKS=OFF \
  -DTENVORA_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
(cd "$ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/tests/tsan.supp" ctest --output-on-failure -j "$JOBS" -L async)
say "All tests passed"
