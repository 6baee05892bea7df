#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the native tests (ctest), the real-window tests under Xvfb and the page tests in Chromium.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || { echo "FAILED: installing the dependencies"; exit 1; }
scripts/build.sh || { echo "FAILED: build"; exit 1; }
BUILD_DIR="${BUILD_DIR:-build}"

failed=()
logs="$BUILD_DIR/test-logs"
rm -rf "$logs" && mkdir -p "$logs"
failed_logs=()

# Runs one suite with its output both shown and kept in a log of its own; a suite that fails is
# noted with its log, so that the end of the run can repeat what failed in it.
run_suite() {
  local label="$1" log="$logs/$2.log"
  shift 2
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    failed+=("$label")
    failed_logs+=("$log")
  fi
  return 0
}

# Repeats, at the end of the run, the names and first lines of what failed in each failed suite,
# since a long run's output is often read only from its end.
summarize_failures() {
  local log
  for log in "${failed_logs[@]}"; do
    echo "== what failed in $(basename "$log" .log)"
    grep -E '^\[  FAILED  \]|^[[:space:]]*not ok |^[0-9]+% tests passed|^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)' "$log" \
      | head -n 60
    grep -E -A4 ': Failure$' "$log" | head -n 80
  done
}

echo "== native tests"
run_suite "native" native sh -c "cd '$BUILD_DIR' && ctest --output-on-failure -j$(nproc) --timeout 300"

# Runs a command in a network namespace of its own that has only the loopback interface, so
# nothing it starts can reach an address outside this machine (X11 and D-Bus use unix sockets,
# which work inside). Needs the right to create namespaces (root); without it the command runs
# as it is, with a notice.
loopback_only() {
  if unshare --net true 2>/dev/null; then
    unshare --net -- sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
  else
    echo "notice: cannot create a network namespace (not root?); running without the loopback-only sandbox"
    "$@"
  fi
}

# Under Xvfb, WebKit's GPU painting runs on Mesa's software rasterizer, whose painting thread has
# now and then crashed a web process in the middle of a test (a segfault in swrast_dri.so in the
# kernel log). The window tests paint with Skia's CPU renderer instead, as the web processes
# read from this variable.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1

echo "== real-window tests (Xvfb, loopback only)"
run_suite "window" window loopback_only xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tests/window_tests"

if [ -d tests/page ] && ls tests/page/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests (Chromium)"
  run_suite "page" page env QUORVALINDE_BUILD_DIR="$BUILD_DIR" node --test --test-concurrency=4 tests/page/
fi

# Dates, times and numbers shown follow Norwegian bokmål (and Europe/Oslo where a time is
# shown in it) whatever the machine's locale and time zone. The page tests run once more under
# another locale and zone, all of them: what a feature shows can depend on either anywhere it
# formats or compares, and the whole suite costs a few minutes. The real shell's locale test
# and its dialogs run under them too.
other_locale=(env LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 LANGUAGE= TZ=America/New_York)
echo "== real-window locale tests under en_US.UTF-8 and America/New_York"
run_suite "window (en_US, America/New_York)" window-other-locale \
  loopback_only "${other_locale[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tests/window_tests" \
  --gtest_filter='PageLocale.*:ScriptDialogs.*'
if [ -d tests/page ] && ls tests/page/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests (Chromium) under en_US.UTF-8 and America/New_York"
  run_suite "page (en_US, America/New_York)" page-other-locale \
    "${other_locale[@]}" QUORVALINDE_BUILD_DIR="$BUILD_DIR" node --test --test-concurrency=4 tests/page/
fi

if [ "${#failed[@]}" -gt 0 ]; then
  summarize_failures
  echo "TESTS FAILED: ${failed[*]}"
  exit 1
fi
echo "ALL TESTS PASSED"
