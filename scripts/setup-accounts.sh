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
  # Asked again only for the window's sake; a file that cannot be used is reported
  # before anything is asked for.
  reason=$("$tool" --settings "$settings" --init-if-missing 2>&1 </dev/null | head -n 1)
  reason=${reason#zorvo_accounts: }
  reason=${reason#"the settings file $settings "}
  message="Zorvo was not started: its login settings file
    $settings
cannot be used, so every login would be rejected.
It $reason

Make the accounts anew at a terminal (a window where you can type) with:
    cd '$build'
    ./zorvo_accounts --settings zorvo.settings"
else
  message="Zorvo was not started: it has no login accounts yet,
so every login would be rejected.

The accounts are made at a terminal (a window where you can type).
Open one and run:
    cd '$root'
    bash scripts/run.sh
It asks for three user names with their passwords (7, 6 and 12 digits)
and for the group-invitation web address, then starts Zorvo."
fi
printf '\n%s\n' "$message" >&2
# Started from a desktop launcher, nobody reads the error stream: say it in a window.
# The text is UTF-8 whatever the locale, as a folder name may be.
if ! [ -t 2 ] && [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null; then
  LC_ALL=C.UTF-8 xmessage -xrm '*international: true' -center -buttons OK "$message" 2>/dev/null || true
fi
exit 1
