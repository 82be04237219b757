#!/usr/bin/python3
"""Drags the real zorvo binary's login window by its title strip under openbox, with
xdotool, the way a person does: press, move in steps, release. Shares the session
and the window descriptions with drive.py."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402
from drive import DESCRIPTIONS, StepFailed, log  # noqa: E402

DELTA = (180, 120)


def geometry(session, window_id):
    """(x, y, width, height) of a client window on the screen; under a reparenting
    window manager only xdotool's translated position says where it is."""
    out = session.x("xdotool", "getwindowgeometry", "--shell", str(window_id), check=False)
    values = dict(re.findall(r"(\w+)=(-?\d+)", out))
    if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
        return None
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def login_window(session, pid):
    def find():
        ids = session.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()
        for i in ids:
            g = geometry(session, i)
            if g and (g[2], g[3]) == DESCRIPTIONS["LoginWindow"].size:
                return int(i), g
        return None
    return session.wait_for("LoginWindow appearing", find)


def drag(session, start, delta):
    x, y = start
    session.x("xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1")
    steps = 6
    for i in range(1, steps + 1):
        session.x("xdotool", "mousemove", "--sync", str(x + delta[0] * i // steps), str(y + delta[1] * i // steps))
        time.sleep(0.03)
    session.x("xdotool", "mouseup", "1")


def point_on(g, element, dx=None):
    """A point on the element, `dx` in from its left (default: its centre)."""
    left, top, width, height = DESCRIPTIONS["LoginWindow"].rect(element)
    return g[0] + left + (width // 2 if dx is None else dx), g[1] + top + height // 2


def run(session):
    session.start_xvfb()
    session.spawn(["openbox", "--sm-disable"], env=session.env(), stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)
    session.wait_for("openbox running",
                     lambda: "window id" in session.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False))

    run_dir = os.path.join(session.tmp, "run")
    for d in ("run", "home"):
        os.makedirs(os.path.join(session.tmp, d))
    os.makedirs(os.path.join(session.tmp, "runtime"), mode=0o700)
    os.makedirs(drive.ARTIFACTS, exist_ok=True)
    shutil.copy(os.path.join(drive.BINARY_DIR, "zorvo"), run_dir)
    accounts = [a for user, password in drive.ACCOUNTS for a in ("--account", f"{user}:{password}")]
    subprocess.run([os.path.join(drive.BINARY_DIR, "zorvo_accounts"), "--settings",
                    os.path.join(run_dir, "zorvo.settings"), *accounts],
                   stdin=subprocess.DEVNULL, capture_output=True, check=True)
    program = drive.start_program(session, run_dir, "drag")

    session.step = "login window at its stored place"
    window_id, g = login_window(session, program.pid)
    if g[:2] != (50, 50):
        raise StepFailed(f"LoginWindow appeared at {g[:2]}, not at its stored place (50, 50)")

    # The bare strip right of the title, then the title on it: each drag moves the
    # window by as much as the pointer moved.
    for what, start in (("the strip", lambda g: point_on(g, "图片框2", dx=500)),
                        ("the strip's title", lambda g: point_on(g, "透明标签1", dx=40))):
        session.step = f"dragging {what}"
        before = g
        drag(session, start(before), DELTA)
        want = (before[0] + DELTA[0], before[1] + DELTA[1])
        g = session.wait_for(f"LoginWindow moving to {want} when dragged by {what}",
                             lambda: (lambda now: now if now and now[:2] == want else None)(
                                 geometry(session, window_id)))

    session.step = "dragging the close button"
    before = g
    drag(session, point_on(before, "关闭"), (-DELTA[0], DELTA[1]))
    time.sleep(0.5)
    after = geometry(session, window_id)
    if after != before:
        raise StepFailed(f"a drag from the close button moved LoginWindow from {before[:2]} to {after and after[:2]}")
    if program.poll() is not None:
        raise StepFailed("a drag off the close button closed the program")


def main():
    session = drive.Session()
    try:
        run(session)
    except Exception as failure:
        shot = session.screenshot("drag-failure")
        print(f"drag: FAILED at step \"{session.step}\": {failure}", file=sys.stderr)
        print(f"drag: screenshot: {shot}", file=sys.stderr)
        return 1
    finally:
        session.close()
    shutil.rmtree(session.tmp, ignore_errors=True)
    log("drag test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
