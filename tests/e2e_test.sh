#!/usr/bin/env bash
# The real program, started from a fresh folder on its own X server and driven with
# xdotool through login, generator, export, inspector and close; see tests/e2e/drive.py.
set -euo pipefail
exec /usr/bin/python3 "$ZORVO_SOURCE_DIR/tests/e2e/drive.py"
