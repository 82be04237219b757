#!/usr/bin/env bash
# The account step of the set-up: makes the three login accounts when there are none
# yet, and succeeds only when the program will find accounts it can check. When they
# cannot be made here (no terminal to ask at or to show passwords on) it says how to
# make them and fails, so that no program is started that rejects every login.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORVO_BUILD_DIR:-$root/build}
tool="$build/zorvo_accounts"
settings="$build/zorvo.settings"

"$tool" --settings "$settings" --init-if-missing
status=$?
[ "$status" -eq 0 ] && exit 0

if [ "$status" -eq 2 ]; then
  message="Zorvo was not started: its login settings file '$settings' cannot be used (the line above says why), so every login would be rejected.

Make the accounts anew at a terminal (a window where you can type) with:
    '$tool' --settings '$settings'"
else
  message="Zorvo was not started: it has no login accounts yet, so every login would be rejected.

The accounts are made at a terminal (a window where you can type). Open one and run:
    bash '$root/scripts/run.sh'
It asks for three user names with their passwords (7, 6 and 12 digits) and for the group-invitation web address, then starts Zorvo."
fi
printf '\n%s\n' "$message" >&2
# Started from a desktop launcher, nobody reads the error stream: say it in a window.
if ! [ -t 2 ] && [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null; then
  xmessage -center -buttons OK "$message" 2>/dev/null || true
fi
exit 1
