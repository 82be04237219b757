#!/usr/bin/python3
"""The real zorvo binary under a window manager (openbox), each run on a throwaway
Xvfb of its own: where the windows appear on a screen too small for them and at a
scale factor of 2, that a modal box stays above the window it blocks, what a close
request (Alt+F4) does on each window, the keyboard focus of the login, the windows'
icon and the untitled boxes' empty titles.

Needs what drive.py needs, and openbox.
"""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402
from drive import ARTIFACTS, Described, StepFailed  # noqa: E402

# An account whose name xdotool types without a keymap of its own.
USER, PASSWORD = drive.ACCOUNTS[1]
WINDOWS = {w: Described(w) for w in ("MainWindow", "LoginWindow", "LoginFailedBox", "LoginSucceededBox",
                                      "CloseConfirmDialog", "UpdateNoticeDialog")}


class Desktop:
    """Xvfb of the given size with openbox on it, and the program's windows as the X
    server sees them. `scale` is the program's scale factor: the descriptions' pixels
    times the scale are the screen's."""

    def __init__(self, session, screen, scale=1):
        self.s = session
        self.scale = scale
        self.width, self.height = (int(v) for v in screen.split("x")[:2])
        session.start_xvfb(screen + "x24")
        home = os.path.join(session.tmp, "home")
        os.makedirs(home)
        session.spawn(["openbox"], env=session.env(HOME=home), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
        session.wait_for("openbox managing the screen",
                         lambda: "window id" in self.s.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False))

    # -- windows ----------------------------------------------------------------

    def windows(self, pid):
        """Visible windows of the process: {id: (x, y, width, height)} on the screen."""
        found = {}
        for w in self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split():
            info = self.s.x("xwininfo", "-id", w, check=False)
            values = [re.search(rf"{key}:\s+(-?\d+)", info) for key in
                      ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            if all(values):
                found[int(w)] = tuple(int(v.group(1)) for v in values)
        return found

    def size_of(self, window_name):
        w, h = WINDOWS[window_name].size
        return w * self.scale, h * self.scale

    def wait_window(self, pid, window_name):
        size = self.size_of(window_name)
        return self.s.wait_for(f"{window_name} appearing", lambda: next(
            ((w, g) for w, g in self.windows(pid).items() if (g[2], g[3]) == size), None))

    def wait_box(self, pid, seen):
        """A window of the process that is none of `seen`: a message box."""
        return self.s.wait_for("a message box appearing", lambda: next(
            ((w, g) for w, g in self.windows(pid).items() if w not in seen), None))

    def wait_gone(self, pid, window, what):
        self.s.wait_for(f"{what} closing", lambda: window not in self.windows(pid))

    def prop(self, window, name):
        return self.s.x("xprop", "-id", str(window), "-len", "64", name, check=False).strip()

    def transient_for(self, window):
        m = re.search(r"window id # (0x[0-9a-f]+)", self.prop(window, "WM_TRANSIENT_FOR"))
        return int(m.group(1), 16) if m else None

    def stacking(self):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+",
                                                self.s.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING"))]

    def element_rect(self, geometry, window_name, element):
        left, top, width, height = (v * self.scale for v in WINDOWS[window_name].rect(element))
        return geometry[0] + left, geometry[1] + top, width, height

    def click(self, geometry, window_name, element):
        """A click in the middle of the part of the element that lies on the screen."""
        x, y, w, h = self.element_rect(geometry, window_name, element)
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, self.width), min(y + h, self.height)
        expect(left < right and top < bottom, f"{element} of {window_name} lies off the screen")
        self.s.x("xdotool", "mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2), "click", "1")
        time.sleep(0.15)

    def keys(self, *keys):
        self.s.x("xdotool", "key", "--clearmodifiers", *keys)
        time.sleep(0.15)

    def type(self, text):
        self.s.x("xdotool", "type", "--delay", "10", text)

    def close_request(self, window):
        """Alt+F4, as a user closes the active window: openbox asks it to close."""
        self.s.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.wait_focus(window, "the window to close")
        self.keys("alt+F4")

    def wait_focus(self, window, what):
        self.s.wait_for(f"{what} taking the keyboard", lambda: self.s.x(
            "xdotool", "getwindowfocus", check=False).strip() == str(window))

    def on_screen(self, rect):
        x, y, w, h = rect
        return x >= 0 and y >= 0 and x + w <= self.width and y + h <= self.height


def expect(condition, what):
    if not condition:
        raise StepFailed(what)


def centred_over(box, window, slack=2):
    """Whether the centre of `box` is that of `window`, give or take `slack` pixels."""
    return (abs(box[0] + box[2] / 2 - (window[0] + window[2] / 2)) <= slack and
            abs(box[1] + box[3] / 2 - (window[1] + window[3] / 2)) <= slack)


def check_untitled(desk, window, what):
    for prop in ("_NET_WM_NAME", "WM_NAME"):
        value = desk.prop(window, prop)
        expect(re.search(r'=\s*("")?$', value) or value.endswith("not found."),
               f"{what} carries the title {value!r}, expected an empty one")


def check_icon(desk, window, what):
    # The first icon's width and height lead the property's numbers.
    size = desk.s.x("xprop", "-id", str(window), "-f", "_NET_WM_ICON", "32c", " $0x$1", "_NET_WM_ICON", check=False)
    expect(size.strip().endswith(" 122x121"),
           f"{what} carries no 122x121 icon (the logo)")


def start(session, name, remembered=False, **env):
    run_dir = drive.prepare_run_dir(session)
    if remembered:
        os.makedirs(os.path.join(run_dir, "Revozar"))
        open(os.path.join(run_dir, "Revozar", "验证成功"), "wb").close()
    return drive.start_program(session, run_dir, name, **env), run_dir


def wait_exit_zero(session, program, what):
    session.wait_for(what, lambda: program.poll() is not None)
    expect(program.returncode == 0, f"{what}: exit code {program.returncode}, expected 0")


def main_window_reachable(desk, main, what):
    """The title strip's buttons lie on the screen, and so does the window's top."""
    for button in ("关闭", "最小化", "选项"):
        rect = desk.element_rect(main, "MainWindow", button)
        expect(desk.on_screen(rect), f"{what}: {button} at {rect} lies off the {desk.width}x{desk.height} screen")
    expect(main[1] >= 0, f"{what}: the title strip is above the screen (top {main[1]})")


def small_screen(session):
    """800x600: a login and a session with the keyboard and close requests alone."""
    desk = Desktop(session, "800x600")
    program, run_dir = start(session, "small-screen")
    pid = program.pid

    session.step = "800x600: LoginWindow placed, focused on 用户名"
    login_id, login = desk.wait_window(pid, "LoginWindow")
    expect(desk.on_screen(login), f"LoginWindow at {login} does not lie on the 800x600 screen")
    check_icon(desk, login_id, "LoginWindow")
    check_untitled(desk, login_id, "LoginWindow")
    desk.wait_focus(login_id, "LoginWindow")
    # Typing replaces the stored start text of 用户名.
    desk.type(USER)
    desk.keys("Tab")
    desk.type("1111111")
    desk.keys("Tab", "Return")

    session.step = "800x600: LoginFailedBox above LoginWindow"
    failed_id, failed = desk.wait_window(pid, "LoginFailedBox")
    expect(centred_over(failed, login), f"LoginFailedBox at {failed} is not centred over LoginWindow at {login}")
    expect(desk.transient_for(failed_id) == login_id, "LoginFailedBox is not transient for LoginWindow")
    session.x("xdotool", "windowactivate", str(login_id), check=False)
    session.x("xdotool", "windowraise", str(login_id))
    time.sleep(0.5)
    order = desk.stacking()
    expect(order.index(failed_id) > order.index(login_id), "LoginWindow raised above the box that blocks it")

    session.step = "800x600: close request on LoginFailedBox (its 返回)"
    desk.close_request(failed_id)
    desk.wait_gone(pid, failed_id, "LoginFailedBox")
    expect(login_id in desk.windows(pid), "LoginWindow went with LoginFailedBox")
    expect(not os.path.exists(os.path.join(run_dir, "Revozar")), "a rejected login wrote the data folder")

    session.step = "800x600: login by keyboard, close request on LoginSucceededBox (its 返回)"
    desk.wait_focus(login_id, "LoginWindow")
    # The focus is back on 登 录; one step back is the password, selected whole.
    desk.keys("shift+Tab")
    desk.type(PASSWORD)
    desk.keys("Tab", "Return")
    ok_id, ok = desk.wait_window(pid, "LoginSucceededBox")
    expect(desk.transient_for(ok_id) == login_id, "LoginSucceededBox is not transient for LoginWindow")
    desk.close_request(ok_id)
    desk.wait_gone(pid, ok_id, "LoginSucceededBox")
    main_id, main = desk.wait_window(pid, "MainWindow")
    desk.wait_gone(pid, login_id, "LoginWindow")
    expect(os.path.exists(os.path.join(run_dir, "Revozar", "验证成功")), "the login left no marker")

    session.step = "800x600: MainWindow placed"
    main_window_reachable(desk, main, "MainWindow on 800x600")
    check_icon(desk, main_id, "MainWindow")

    session.step = "800x600: close request on MainWindow asks, close request on the dialog is 否"
    desk.close_request(main_id)
    confirm_id, confirm = desk.wait_window(pid, "CloseConfirmDialog")
    expect(centred_over(confirm, main), f"CloseConfirmDialog at {confirm} is not centred over MainWindow at {main}")
    expect(desk.transient_for(confirm_id) == main_id, "CloseConfirmDialog is not transient for MainWindow")
    expect(desk.on_screen(confirm), "CloseConfirmDialog lies off the screen")
    desk.close_request(confirm_id)
    desk.wait_gone(pid, confirm_id, "CloseConfirmDialog")
    expect(program.poll() is None and main_id in desk.windows(pid), "否 by a close request ended the program")

    session.step = "800x600: close request on UpdateNoticeDialog (its 返回)"
    desk.click(main, "MainWindow", "选项")
    desk.click(main, "MainWindow", "检查更新")
    notice_id, _ = desk.wait_window(pid, "UpdateNoticeDialog")
    expect(desk.transient_for(notice_id) == main_id, "UpdateNoticeDialog is not transient for MainWindow")
    desk.close_request(notice_id)
    desk.wait_gone(pid, notice_id, "UpdateNoticeDialog")
    desk.click(main, "MainWindow", "选项返回")

    session.step = "800x600: the 真/假 box carries no title"
    seen = set(desk.windows(pid))
    desk.click(main, "MainWindow", "进程详细")
    desk.click(main, "MainWindow", "确认修改")
    box_id, box = desk.wait_box(pid, seen)
    check_untitled(desk, box_id, "the 真/假 box")
    check_icon(desk, box_id, "the 真/假 box")
    expect(desk.transient_for(box_id) == main_id, "the 真/假 box is not transient for MainWindow")
    session.x("xdotool", "windowraise", str(main_id))
    time.sleep(0.3)
    order = desk.stacking()
    expect(order.index(box_id) > order.index(main_id), "MainWindow raised above its message box")
    desk.keys("Return")
    desk.wait_gone(pid, box_id, "the 真/假 box")

    session.step = "800x600: 关闭, then 是"
    desk.click(main, "MainWindow", "关闭")
    confirm_id, confirm = desk.wait_window(pid, "CloseConfirmDialog")
    desk.click(confirm, "CloseConfirmDialog", "是")
    wait_exit_zero(session, program, "the program ending after 是")


def login_close_request(session):
    """A close request on LoginWindow is its 关闭: the program ends, nothing written."""
    desk = Desktop(session, "800x600")
    program, run_dir = start(session, "login-close")
    session.step = "close request on LoginWindow"
    login_id, _ = desk.wait_window(program.pid, "LoginWindow")
    desk.close_request(login_id)
    wait_exit_zero(session, program, "the program ending on a close request of LoginWindow")
    expect(not os.path.exists(os.path.join(run_dir, "Revozar")), "closing the login wrote the data folder")


def scaled_screen(session):
    """1280x800 at a scale factor of 2: a 640x400 screen for the program."""
    desk = Desktop(session, "1280x800", scale=2)
    program, _ = start(session, "scaled", remembered=True, QT_SCALE_FACTOR="2")
    pid = program.pid
    session.step = "scale 2: MainWindow placed"
    main_id, main = desk.wait_window(pid, "MainWindow")
    main_window_reachable(desk, main, "MainWindow at scale 2")
    session.step = "scale 2: 关闭 reached, then 是"
    desk.click(main, "MainWindow", "关闭")
    _, confirm = desk.wait_window(pid, "CloseConfirmDialog")
    expect(desk.on_screen(confirm), f"CloseConfirmDialog at {confirm} lies off the screen at scale 2")
    desk.click(confirm, "CloseConfirmDialog", "是")
    wait_exit_zero(session, program, "the program ending after 是 at scale 2")


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    for run in (small_screen, login_close_request, scaled_screen):
        if not drive.run_in_session(run, run.__name__):
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
