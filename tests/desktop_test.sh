#!/usr/bin/env bash
# The real program under a window manager (openbox) on small and scaled screens:
# placement, modal boxes kept above their windows, close requests, keyboard focus,
# icon and titles; see tests/e2e/desktop.py.
set -euo pipefail
exec /usr/bin/python3 "$ZORVO_SOURCE_DIR/tests/e2e/desktop.py"
