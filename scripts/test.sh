#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the native tests (ctest), the real-window tests under Xvfb and the page tests in Chromium.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || { echo "FAILED: installing the dependencies"; exit 1; }
scripts/build.sh || { echo "FAILED: build"; exit 1; }
BUILD_DIR="${BUILD_DIR:-build}"

failed=()
echo "== native tests"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" --timeout 300) || failed+=("native")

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

echo "== real-window tests (Xvfb, loopback only)"
loopback_only xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tests/window_tests" || failed+=("window")

if [ -d tests/page ] && ls tests/page/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests (Chromium)"
  QUORVALINDE_BUILD_DIR="$BUILD_DIR" node --test --test-concurrency=4 tests/page/ || failed+=("page")
fi

# Dates, times and numbers shown follow Norwegian bokmål (and Europe/Oslo where a time is
# shown in it) whatever the machine's locale and time zone. The page tests run once more under
# another locale and zone, all of them: what a feature shows can depend on either anywhere it
# formats or compares, and the whole suite costs a few minutes. The real shell's locale test
# and its dialogs run under them too.
other_locale=(env LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 LANGUAGE= TZ=America/New_York)
echo "== real-window locale tests under en_US.UTF-8 and America/New_York"
loopback_only "${other_locale[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/tests/window_tests" \
  --gtest_filter='PageLocale.*:ScriptDialogs.*' || failed+=("window (en_US, America/New_York)")
if [ -d tests/page ] && ls tests/page/*.test.mjs >/dev/null 2>&1; then
  echo "== page tests (Chromium) under en_US.UTF-8 and America/New_York"
  "${other_locale[@]}" QUORVALINDE_BUILD_DIR="$BUILD_DIR" node --test --test-concurrency=4 tests/page/ \
    || failed+=("page (en_US, America/New_York)")
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "TESTS FAILED: ${failed[*]}"
  exit 1
fi
echo "ALL TESTS PASSED"
