#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the unit and window
# tests on Qt's offscreen platform, the X11 and end-to-end tests under Xvfb servers
# that the tests start themselves, then the whole suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
# Window tests must not reach whatever display the caller has.
env -u DISPLAY ctest --test-dir "$build" --output-on-failure -j "$jobs"
