#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ unit and integration tests, the
# stand-ins' and the page's tests, the end-to-end tests of the real window, and the sanitizer runs
# (the unit tests under ASan and UBSan, a short run of every fuzz target, the async tests under TSan).
# Every build compiles through the compiler cache; the sanitizer builds compile only the test
# programs they run. At the end (also after a failure) a table gives each phase's wall time and
# each build's compile time, and after a failure what each failed test entry said.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
trap print_phase_table EXIT

install_packages() {
  install_apt_packages
  install_npm_packages
}

# run_tests <build folder> <what> [ctest arguments]: runs the tests and records how many ran.
TEST_COUNTS=()
run_tests() {
  local dir="$1" what="$2"
  shift 2
  local log="$dir/ctest-summary.log" junit="$dir/ctest-junit.xml"
  rm -f "$junit"
  TEST_RUNS+=("${dir#"$ROOT"/}|$junit") # before the run, so a failed run's entries count too
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 900 --output-junit "$junit" "$@") | tee "$log"
  local ran
  ran="$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)"
  local skipped
  skipped="$(grep -cE '\*\*\*Skipped' "$log" || true)"
  TEST_COUNTS+=("$what: $ran tests ($skipped skipped)")
}

# The application with no switch compiled in, as users get it but for the optimisation: built with
# the test build's flags, so every object that does not read the switch gate
# (<tenvora/test_build.hpp>) comes from the compiler cache the test build has just filled. The
# optimised release build is the run command's.
# It keeps the developer tools, through which the test drives its window; a second build, which
# differs from it only in the few files that include their gate (<tenvora/developer_tools.hpp>),
# shows that without them the window refuses --automation and offers no inspector, as the release
# build does.
switchless_app() {
  local dir="$ROOT/build-switchless"
  configure "$dir" -DTENVORA_TEST_BUILD=OFF -DTENVORA_DEVELOPER_TOOLS=ON -DTENVORA_BENCHMARKS=OFF \
    -DTENVORA_PAGE_DIST="$ROOT/web/dist" # the page the first build has just built
  build "$dir" tenvora
  TENVORA_EXPECT_SWITCHES=ignored "$ROOT/tests/e2e/run-e2e.sh" "$dir/src/desktop/tenvora" \
    ./test_switches.test.mjs
  local closed="$ROOT/build-closed"
  configure "$closed" -DTENVORA_TEST_BUILD=OFF -DTENVORA_DEVELOPER_TOOLS=OFF \
    -DTENVORA_BENCHMARKS=OFF -DTENVORA_PAGE_DIST="$ROOT/web/dist"
  build "$closed" tenvora
  TENVORA_EXPECT_DEVTOOLS=absent "$ROOT/tests/e2e/run-e2e.sh" "$closed/src/desktop/tenvora" \
    ./developer_tools.test.mjs
}

fuzz() {
  local before=0
  [ -f "$ROOT/build-fuzz/.ninja_log" ] && before="$(wc -l <"$ROOT/build-fuzz/.ninja_log")"
  # Each target (a folder of fuzz/corpus/) for 25 s, in waves of the cores the run may use: a new
  # target keeps its full time, and lengthens the step only when it adds a wave.
  "$ROOT/scripts/fuzz.sh" --seconds 25
  BUILD_CPU+=("build-fuzz|$(python3 "$ROOT/scripts/ninja_cpu.py" "$ROOT/build-fuzz/.ninja_log" "$before")")
}

sanitizer_build() {
  local dir="$1" sanitizers="$2" label="$3"
  configure "$dir" -DTENVORA_TEST_BUILD=ON -DTENVORA_BUILD_APP=OFF -DTENVORA_BENCHMARKS=OFF \
    -DTENVORA_SANITIZE="$sanitizers" -DCMAKE_BUILD_TYPE=Debug
  build "$dir" "tests-$label"
}

print_test_counts() {
  local line
  say "Tests run"
  for line in "${TEST_COUNTS[@]}"; do echo "  $line"; done
}

phase "apt and npm installs" install_packages
phase "build build/ (test build)" configure_and_build "$ROOT/build" -DTENVORA_TEST_BUILD=ON \
  -DTENVORA_BENCHMARKS=OFF
phase "tests in build/" run_tests "$ROOT/build" "plain build, every test"
phase "switchless applications: switches ignored, no dev tools" switchless_app
phase "build build-asan/ (unit test programs)" sanitizer_build "$ROOT/build-asan" address,undefined unit
phase "unit tests under ASan and UBSan" run_tests "$ROOT/build-asan" "ASan+UBSan, label unit" -L unit
phase "fuzzing: build build-fuzz/, every target for 25 s" fuzz
phase "build build-tsan/ (async test programs)" sanitizer_build "$ROOT/build-tsan" thread async
export TSAN_OPTIONS="halt_on_error=1 suppressions=$ROOT/tests/tsan.supp"
phase "async tests under TSan" run_tests "$ROOT/build-tsan" "TSan, label async" -L async
print_test_counts
say "All tests passed"
