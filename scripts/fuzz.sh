#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs each for a bounded
# time on its committed seeds, several at once. Any finding (crash, sanitizer report, leak,
# time-out, broken promise) fails the run; its input is kept in build-fuzz/findings/.
#
#   scripts/fuzz.sh [--seconds N | --minutes N | --budget N] [--jobs N] [--merge] [target ...]
#
#   --seconds/--minutes  time per target (default 25 seconds)
#   --budget             wall seconds for the whole run, shared equally: the targets run in
#                        waves of --jobs, each target for N / (number of waves) seconds (at least 5)
#   --jobs               targets run at once (default: the number of cores)
#   --merge              afterwards, copy into fuzz/corpus/ every input that reaches coverage
#                        the committed seeds do not (often many: review before committing)
#   target               names as in fuzz/corpus/ (default: all)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

seconds=25
budget=""
jobs="$JOBS"
merge=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --minutes) seconds=$(( $2 * 60 )); shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    --budget) budget="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | cut -c3-; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

BUILD="$ROOT/build-fuzz"
CORPUS="$ROOT/fuzz/corpus"
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd "$CORPUS" && ls -d */ | tr -d /)
fi

if [ -n "$budget" ]; then
  waves=$(( (${#targets[@]} + jobs - 1) / jobs ))
  seconds=$(( budget / waves ))
  [ "$seconds" -ge 5 ] || seconds=5
fi

install_apt_packages
say "Configuring build-fuzz (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)"
# The readers as the test build compiles them (switch gate on), as an existing build-fuzz/ has them.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DTENVORA_FUZZ=ON -DTENVORA_TEST_BUILD=ON \
  -DTENVORA_BUILD_APP=OFF -DTENVORA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
say "Building build-fuzz"
cmake --build "$BUILD" -j "$JOBS"

run_target() {
  local target="$1" work="$BUILD/corpus/$1" findings="$BUILD/findings/$1"
  local rc=0
  mkdir -p "$work" "$findings"
  # New inputs go to the working corpus; the committed seeds are only read.
  "$BUILD/fuzz/fuzz_$target" "$work" "$CORPUS/$target" \
    -dict="$ROOT/fuzz/dict/$target.dict" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$BUILD/logs/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$BUILD/logs/$target.rc"
}

mkdir -p "$BUILD/logs"
rm -f "$BUILD"/logs/*.rc
say "Fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"
running=0
for target in "${targets[@]}"; do
  [ -x "$BUILD/fuzz/fuzz_$target" ] || { echo "no fuzz target $target" >&2; exit 1; }
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=()
printf '%-16s %12s %10s %8s %8s %8s  %s\n' target executions exec/s cov features corpus result
for target in "${targets[@]}"; do
  log="$BUILD/logs/$target.log"
  rc="$(cat "$BUILD/logs/$target.rc" 2>/dev/null || echo 1)"
  # The last status line: "#N DONE cov: C ft: F corp: K/S ..." (or the last one before a finding).
  status="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  execs="$(grep -oE 'number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)"
  rate="$(grep -oE 'average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)"
  cov="$(grep -oE 'cov: [0-9]+' <<<"$status" | grep -oE '[0-9]+' || true)"
  ft="$(grep -oE 'ft: [0-9]+' <<<"$status" | grep -oE '[0-9]+' || true)"
  corp="$(grep -oE 'corp: [0-9]+' <<<"$status" | grep -oE '[0-9]+' || true)"
  result=ok
  if [ "$rc" != 0 ]; then
    result="FINDING (exit $rc)"
    failed+=("$target")
  fi
  printf '%-16s %12s %10s %8s %8s %8s  %s\n' "$target" "${execs:--}" "${rate:--}" "${cov:--}" \
    "${ft:--}" "${corp:--}" "$result"
done

for target in "${failed[@]}"; do
  say "Finding in $target (log: build-fuzz/logs/$target.log)"
  grep -E '==fuzz==|ERROR: |SUMMARY: |Test unit written|artifact_prefix|Running:' \
    "$BUILD/logs/$target.log" | head -20
  echo "Reproduce: build-fuzz/fuzz/fuzz_$target <input written above>"
done
[ ${#failed[@]} -eq 0 ] || exit 1

if [ "$merge" = 1 ]; then
  for target in "${targets[@]}"; do
    before=$(ls "$CORPUS/$target" | wc -l)
    "$BUILD/fuzz/fuzz_$target" -merge=1 "$CORPUS/$target" "$BUILD/corpus/$target" \
      >"$BUILD/logs/$target.merge.log" 2>&1
    echo "$target: $before -> $(ls "$CORPUS/$target" | wc -l) seeds"
  done
fi
say "Fuzzing found nothing"
