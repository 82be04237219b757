#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the unit and window
# tests on Qt's offscreen platform, the X11 and end-to-end tests under Xvfb servers
# that the tests start themselves, then the whole suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with leak detection on. Both builds treat a compiler
# warning as an error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}
asan_build=${ZORVO_ASAN_BUILD_DIR:-$root/build-asan}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZORVO_WERROR=ON
# Window tests must not reach whatever display the caller has. Every Xvfb that a test
# starts picks a free display itself, so the tests run side by side.
env -u DISPLAY ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same suite on a sanitized build. Any report ends the test that made it. The
# suppressions cover one-time allocations inside third-party libraries only.
ZORVO_BUILD_DIR=$asan_build bash "$root/scripts/build.sh" -DZORVO_SANITIZE=ON -DZORVO_BENCHMARKS=OFF -DZORVO_WERROR=ON
env -u DISPLAY \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan_build" --output-on-failure -j "$jobs"
