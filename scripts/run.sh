#!/usr/bin/env bash
# Installs what is missing, builds, makes the login accounts on first use, and starts
# the program. Packages are installed as root (through sudo for an ordinary user); the
# rest runs as the owner of the project folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"

# Root installs the packages; the build, the accounts and the program belong to the
# owner of the project folder, who starts the program later. A settings file made by
# root could be read by root alone, and the owner's every login would be rejected.
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$root")" -ne 0 ]; then
  owner=$(stat -c %U "$root")
  echo "Building and setting up as $owner, the owner of $root."
  # What an earlier run left there as root (its settings file included) becomes the
  # owner's; links are changed themselves, never what they point to.
  case "$build" in
    "$root"/*) if [ -d "$build" ]; then chown -R -h --from=0 "$owner": "$build"; fi ;;
  esac
  exec runuser -u "$owner" -- bash "$root/scripts/run.sh"
fi

bash "$root/scripts/build.sh"

# First start: make the three login accounts. Without them the program is not started.
bash "$root/scripts/setup-accounts.sh" || exit 1

if [ -z "${DISPLAY:-}" ]; then
  echo "Zorvo needs an X11 display and none is set (DISPLAY is empty): run this command from a desktop session." >&2
  exit 1
fi
exec "$build/zorvo"
