#!/usr/bin/env bash
# Runs phone_scenarios.mjs against the real application many times, several at once, each run in
# a session of its own (a private session bus, an unlocked keyring, a virtual display and a folder
# of its own), with core dumps on, and counts the runs in which the application ended by itself.
#
#   tests/stress/run-phone-stress.sh <tenvora binary> [--runs 100] [--jobs 6]
#       [--scenarios slow,large] [--hold-ms 8000] [--out <folder>]
#
# Each run's folder under --out (default: a fresh temporary folder) keeps its JSON line
# (result.json), its output, the application's exit status, any core file with gdb's backtrace of
# every thread (backtrace.txt), and any sanitizer report (asan.*); the application's own crash
# report, if it wrote one, is under the run's state folder in logs/. A summary of the runs and of
# the exits ends the output; the status is 1 when an application ended by itself.
set -uo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
here="$(dirname "$script")"

if [ "${1:-}" = "--in-session" ]; then
  # One run inside the session dbus-run-session made for it; the current folder is the run's.
  shift
  binary="$1"
  shift
  export TENVORA_BIN="$binary"
  xvfb_pid=""
  host_pid=""
  cleanup() {
    [ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  }
  trap cleanup EXIT
  export XDG_DATA_HOME="$PWD/data"
  mkdir -p "$XDG_DATA_HOME"
  export TENVORA_E2E_SESSION="$PWD"
  # No accessibility bus: its registry, started on demand, would hold the session open for two
  # minutes after the run.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec {display_fd}< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null)
  xvfb_pid=$!
  read -r -t 60 display <&"$display_fd" || { echo '{"failure":"Xvfb did not start"}'; exit 1; }
  export DISPLAY=":$display"
  # A panel's status-notifier host, as on a desktop: without one the menu-bar library falls back
  # to a status icon whose set-up reads past the end of the icon theme's search path, which a
  # sanitizer build's heap layout turns into a crash.
  /usr/bin/python3 "$here/../e2e/lib/tray_host.py" watch "$PWD/tray-items.json" &
  host_pid=$!
  ulimit -c unlimited
  # A sanitizer build reports into this folder and leaves the exit to the report.
  export ASAN_OPTIONS="log_path=$PWD/asan:detect_leaks=0:abort_on_error=1:handle_abort=1"
  export UBSAN_OPTIONS="log_path=$PWD/ubsan:print_stacktrace=1:halt_on_error=1"
  node "$here/phone_scenarios.mjs" "$@"
  exit
fi

binary="$(realpath "$1")"
shift
runs=100
jobs=6
out=""
pass=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --scenarios | --hold-ms) pass+=("$1" "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || out="$(mktemp -d -t tenvora-phone-stress-XXXXXX)"
mkdir -p "$out"
out="$(realpath "$out")"
pattern="$(cat /proc/sys/kernel/core_pattern)"
case "$pattern" in
  /* | \|*) echo "note: core files go where core_pattern says: $pattern" >&2 ;;
esac

# Whatever the run left: the backtraces of a core file, read with gdb.
collect() {
  local dir="$1" core
  for core in "$dir"/core "$dir"/core.*; do
    [ -f "$core" ] || continue
    gdb -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' "$binary" "$core" \
      >"$dir/backtrace.txt" 2>&1
  done
}

one_run() {
  local n="$1" dir="$out/run-$1"
  mkdir -p "$dir"
  (cd "$dir" && dbus-run-session -- "$script" --in-session "$binary" --run "$n" "${pass[@]}" \
    >"$dir/output.txt" 2>&1)
  grep -h '^{"run"' "$dir/output.txt" >"$dir/result.json" || echo "{\"run\":$n,\"failure\":\"no result\"}" >"$dir/result.json"
  collect "$dir"
}

declare -A running=()
for n in $(seq 1 "$runs"); do
  while [ ${#running[@]} -ge "$jobs" ]; do
    wait -n -p done_pid "${!running[@]}"
    unset "running[$done_pid]"
  done
  one_run "$n" &
  running[$!]=$n
done
wait

exits=0
failures=0
for dir in "$out"/run-*; do
  result="$(cat "$dir/result.json")"
  if grep -q '"exited":true' <<<"$result"; then
    exits=$((exits + 1))
    echo "exit in $(basename "$dir"): $result"
    ls "$dir" | grep -E '^(core|asan|ubsan|backtrace)' | sed 's/^/  /'
  elif ! grep -q '"failure":null' <<<"$result"; then
    failures=$((failures + 1))
    echo "run did not complete in $(basename "$dir"): $result"
  fi
done
echo "phone stress: $runs runs, $exits ended by themselves, $failures did not complete (folders in $out)"
[ "$exits" -eq 0 ]
