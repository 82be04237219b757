#!/usr/bin/env bash
# The real program under a window manager (openbox) on its own Xvfb: its frameless
# windows appear at their stored place and move when dragged by their title strips,
# not by the strip's buttons; see tests/e2e/drag.py.
set -euo pipefail
exec /usr/bin/python3 "$ZORVO_SOURCE_DIR/tests/e2e/drag.py"
