# Shared helpers for the set-up, run and test scripts.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# Debian packages the build, the application and the tests need.
APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format ccache mold
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libbrotli-dev libqrencode-dev libsecret-1-dev libarchive-dev libcurl4-openssl-dev
  libpulse-dev libopenblas-dev pulseaudio pulseaudio-utils espeak-ng sox
  xvfb xauth dbus dbus-x11 webkit2gtk-driver chromium gnome-keyring libsecret-tools
  zbar-tools minisign librsvg2-bin imagemagick python3-xlib python3-gi xdg-utils
  iproute2 nftables
  bubblewrap xdg-dbus-proxy
  fonts-dejavu-core fonts-noto-cjk fonts-lohit-deva fonts-noto-color-emoji
)

install_apt_packages() {
  local missing=()
  local pkg
  for pkg in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
  if [ ${#missing[@]} -eq 0 ]; then
    say "Debian packages: all present"
    return
  fi
  say "Installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Each JavaScript package keeps its own lock; install when the lock changed since the last install.
install_npm_packages() {
  local lock dir
  while IFS= read -r lock; do
    dir="$(dirname "$lock")"
    # A package that depends on nothing has nothing to install.
    grep -Eq '"(dependencies|devDependencies)"' "$dir/package.json" || continue
    if [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$lock" ]; then
      say "npm packages of ${dir#"$ROOT"/}: up to date"
    else
      say "Installing npm packages of ${dir#"$ROOT"/}"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  done < <(find "$ROOT" -name package-lock.json -not -path '*/node_modules/*' -not -path '*/build*/*' | sort)
}

configure() {
  local dir="$1"
  shift
  say "Configuring ${dir#"$ROOT"/} $*"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# build <dir> [target ...]: builds the targets (default: all) and records the compile time it took.
build() {
  local dir="$1"
  shift
  say "Building ${dir#"$ROOT"/}${*:+ ($*)}"
  local before=0
  [ -f "$dir/.ninja_log" ] && before="$(wc -l <"$dir/.ninja_log")"
  cmake --build "$dir" -j "$JOBS" ${*:+--target "$@"}
  BUILD_CPU+=("${dir#"$ROOT"/}|$(python3 "$ROOT/scripts/ninja_cpu.py" "$dir/.ninja_log" "$before")")
}

configure_and_build() {
  local dir="$1"
  shift
  configure "$dir" "$@"
  build "$dir"
}

# phase <name> <command ...>: runs one phase of a script and records its wall time; the table of
# phases is printed when the script ends, also when a phase failed.
PHASES=()
BUILD_CPU=()
TEST_RUNS=() # "<run>|<CTest's JUnit file>", for the longest entries
phase() {
  local name="$1"
  shift
  local start=$SECONDS
  PHASE_RUNNING="$name"
  PHASE_STARTED=$start
  "$@"
  PHASE_RUNNING=""
  PHASES+=("$name|$((SECONDS - start))")
}

print_phase_table() {
  local status=$?
  [ ${#PHASES[@]} -gt 0 ] || [ -n "${PHASE_RUNNING:-}" ] || return $status
  local row name seconds total=0
  printf '\n%-58s %9s\n' "phase" "wall time"
  for row in "${PHASES[@]}"; do
    name="${row%|*}"
    seconds="${row##*|}"
    total=$((total + seconds))
    printf '%-58s %6dm%02ds\n' "$name" $((seconds / 60)) $((seconds % 60))
  done
  if [ -n "${PHASE_RUNNING:-}" ]; then
    # The failed phase counts too: the total is how long the run took.
    seconds=$((SECONDS - PHASE_STARTED))
    total=$((total + seconds))
    printf '%-48s %9s %6dm%02ds\n' "$PHASE_RUNNING" "FAILED" $((seconds / 60)) $((seconds % 60))
  fi
  printf '%-58s %6dm%02ds\n' "total ($(nproc) cores)" $((total / 60)) $((total % 60))
  if [ ${#BUILD_CPU[@]} -gt 0 ]; then
    printf '\n%-40s %7s %16s\n' "build" "steps" "compile CPU time"
    python3 "$ROOT/scripts/ninja_cpu.py" --table "${BUILD_CPU[@]}"
  fi
  if [ ${#TEST_RUNS[@]} -gt 0 ]; then
    printf '\n%-58s %9s\n' "longest test entries" "wall time"
    python3 "$ROOT/scripts/slowest_tests.py" 5 "${TEST_RUNS[@]}"
    # Last, where a reader of the run's tail sees it: what each failed entry said.
    [ "$status" -eq 0 ] ||
      python3 "$ROOT/scripts/failed_tests.py" --heading "failed test entries" "${TEST_RUNS[@]}"
  fi
  return $status
}

# The application as users get it, in build-release: no TENVORA_TEST_* switch is compiled in.
# Only the program and its keep-awake helper are built (no tests, no benchmarks).
# build_release_app [page folder]: embed a page built already instead of building it again.
RELEASE_APP="$ROOT/build-release/src/desktop/tenvora"
build_release_app() {
  say "Configuring build-release (release build: test switches left out)"
  cmake -S "$ROOT" -B "$ROOT/build-release" -G Ninja -DTENVORA_TEST_BUILD=OFF -DTENVORA_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=Release -DTENVORA_PAGE_DIST="${1:-}" >/dev/null
  build "$ROOT/build-release" tenvora
}
