#!/usr/bin/env bash
# Installs what is missing, builds, makes the login accounts on first use, and starts
# the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

# First start on this machine: make the three login accounts. A broken settings file
# is reported and left alone; the program then starts and rejects every login.
"$build/zorvo_accounts" --settings "$build/zorvo.settings" --init-if-missing || true

if [ -z "${DISPLAY:-}" ]; then
  echo "Zorvo needs an X11 display and none is set (DISPLAY is empty): run this command from a desktop session." >&2
  exit 1
fi
exec "$build/zorvo"
