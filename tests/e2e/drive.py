#!/usr/bin/python3
"""Drives the real zorvo binary as a user would, on a throwaway Xvfb with xdotool,
and then checks from outside what it left behind.

Controls are found from the window descriptions in resources/windows/: an element's
place is its window's origin on the screen plus the offsets of the element and of
every parent above it. A tab page adds nothing: its client area starts at the tab
control's own origin, because the toolkit shows no tab row.

Needs Xvfb, xdotool, xprop, xwininfo, xkbcomp, ImageMagick and Debian's python3-xlrd.
"""

import ctypes
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import xlrd

SOURCE_DIR = os.environ["ZORVO_SOURCE_DIR"]
BINARY_DIR = os.environ["ZORVO_BINARY_DIR"]
ARTIFACTS = os.path.join(BINARY_DIR, "e2e")
DEADLINE = 10.0

# Sizes of the described windows; any other visible window of the program is one of
# its message boxes.
MAIN = (900, 600)
LOGIN = (800, 500)
SMALL_BOX = (380, 250)
NOTICE = (480, 280)
DESCRIBED_SIZES = {MAIN, LOGIN, SMALL_BOX, NOTICE}

# The user name has Chinese characters so that its GBK bytes are checked; the
# passwords have the lengths the installation gives them.
ACCOUNTS = [("张三", "7306152"), ("bob", "482910"), ("Carol", "551093847261")]
USER, PASSWORD = ACCOUNTS[0]
WRONG_PASSWORD = "7306153"
HELPER_NAME = "ZorvoE2eClient"
NEW_TITLE = "新标题 E2E"
BATCH = 50


class StepFailed(Exception):
    pass


def log(message):
    print("e2e:", message, flush=True)


def die_with_parent():
    # A driver killed by the test runner's timeout must not leave an X server behind.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Session:
    """Xvfb, the programs started on it, the temporary folders and the failure
    report. Everything it started is stopped by close(), whatever happened."""

    def __init__(self):
        # Program, home and runtime folder all lie under a name GBK cannot hold, as
        # they do for a user called Søren: every file must still land where it belongs.
        self.tmp = tempfile.mkdtemp(prefix="zorvo-e2e-søren-")
        self.children = []
        self.display = None
        self.step = "start"

    # -- processes --------------------------------------------------------------

    def spawn(self, argv, **kwargs):
        child = subprocess.Popen(argv, preexec_fn=die_with_parent, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def start_xvfb(self, screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                    "-screen", "0", screen],
                   pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise StepFailed("Xvfb did not report a display number")
        self.display = ":" + number.strip().decode()
        log(f"Xvfb on {self.display}")

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update(DISPLAY=self.display, LC_ALL="C.UTF-8", **extra)
        return env

    def x(self, *argv, check=True):
        result = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise StepFailed(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                child.wait()

    # -- failure report ---------------------------------------------------------

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name + ".png")
        if self.display:
            subprocess.run(["import", "-window", "root", path], env=self.env(),
                           capture_output=True, timeout=20)
        return path

    def wait_for(self, what, condition, timeout=DEADLINE):
        """Polls condition() until it gives something true, and returns that."""
        deadline = time.time() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                raise StepFailed(f"{what} did not happen within {timeout:.0f} s")
            time.sleep(0.05)


# -- window descriptions ------------------------------------------------------------

class Described:
    def __init__(self, window):
        with open(os.path.join(SOURCE_DIR, "resources", "windows", window + ".json"), encoding="utf-8") as f:
            data = json.load(f)
        self.window = window
        self.size = (data["width"], data["height"])
        self.elements = {e["name"]: e for e in data["elements"]}

    def rect(self, name):
        """The element's left, top, width and height relative to its window."""
        element = self.elements[name]
        left, top = element["left"], element["top"]
        parent = element["parent"]
        while parent != self.window:
            p = self.elements[parent]
            left, top, parent = left + p["left"], top + p["top"], p["parent"]
        return left, top, element["width"], element["height"]


DESCRIPTIONS = {w: Described(w) for w in ("MainWindow", "LoginWindow", "LoginFailedBox",
                                           "LoginSucceededBox", "CloseConfirmDialog")}


# -- the screen ---------------------------------------------------------------------

class Screen:
    def __init__(self, session):
        self.s = session

    def windows(self, pid):
        """Visible top-level windows of the process: {id: (x, y, width, height)}."""
        ids = self.s.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()
        if not ids:
            return {}
        geometry = {}
        for line in self.s.x("xwininfo", "-root", "-children").splitlines():
            m = re.match(r"\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if m:
                geometry[int(m.group(1), 16)] = tuple(int(m.group(i)) for i in (4, 5, 2, 3))
        return {int(w): geometry[int(w)] for w in ids if int(w) in geometry}

    def of_size(self, pid, size):
        return [(w, g) for w, g in self.windows(pid).items() if (g[2], g[3]) == size]

    def wait_window(self, pid, window_name, size=None):
        size = size or DESCRIPTIONS[window_name].size
        found = self.s.wait_for(f"{window_name} ({size[0]}x{size[1]}) appearing",
                                lambda: self.of_size(pid, size))
        if len(found) != 1:
            raise StepFailed(f"{len(found)} windows of {window_name}'s size are open, expected one")
        return found[0]

    def wait_gone(self, pid, window_id, what):
        self.s.wait_for(f"{what} closing", lambda: window_id not in self.windows(pid))

    def wait_message_box(self, pid, seen):
        def new_box():
            for w, g in self.windows(pid).items():
                if w not in seen and (g[2], g[3]) not in DESCRIBED_SIZES:
                    return w
            return None
        return self.s.wait_for("a message box appearing", new_box)

    def answer_yes(self, box):
        # Yes is the default button of the program's question boxes (and OK of the
        # plain one), so Return answers it.
        self.s.x("xdotool", "windowfocus", "--sync", str(box))
        self.s.x("xdotool", "key", "--clearmodifiers", "Return")

    def centre(self, geometry, window_name, element):
        left, top, width, height = DESCRIPTIONS[window_name].rect(element)
        return geometry[0] + left + width // 2, geometry[1] + top + height // 2

    def click(self, geometry, window_name, element):
        x, y = self.centre(geometry, window_name, element)
        self.s.x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        time.sleep(0.15)

    def fill(self, geometry, window_name, element, text):
        self.click(geometry, window_name, element)
        self.s.x("xdotool", "key", "--clearmodifiers", "ctrl+a")
        self.s.x("xdotool", "type", "--delay", "5", text)
        time.sleep(0.1)

    def grab(self, geometry, window_name, element):
        """The element's pixels as rows of (r, g, b)."""
        left, top, width, height = DESCRIPTIONS[window_name].rect(element)
        crop = f"{width}x{height}+{geometry[0] + left}+{geometry[1] + top}"
        ppm = subprocess.run(["import", "-window", "root", "-crop", crop, "-depth", "8", "ppm:-"],
                             env=self.s.env(), capture_output=True, timeout=20).stdout
        return parse_ppm(ppm)


def parse_ppm(data):
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields:
        raise StepFailed("ImageMagick gave no picture")
    width, height = int(fields.group(1)), int(fields.group(2))
    pixels = data[fields.end():]
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]


def ink_width(rows, background=(255, 255, 255)):
    """Width from the first to the last column that holds anything but background."""
    columns = [x for x in range(len(rows[0]))
               if any(sum(abs(a - b) for a, b in zip(row[x], background)) > 60 for row in rows)]
    return columns[-1] - columns[0] + 1 if columns else 0


def rendered_width(session, text, pixel_size):
    ppm = subprocess.run(["convert", "-background", "white", "-fill", "#64E0FB",
                          "-font", "WenQuanYi-Micro-Hei", "-pointsize", str(pixel_size),
                          "label:" + text, "-depth", "8", "ppm:-"],
                         env=session.env(), capture_output=True, timeout=20).stdout
    return ink_width(parse_ppm(ppm))


def count_pixels(rows, test):
    return sum(1 for row in rows for p in row if test(*p))


# -- input --------------------------------------------------------------------------

def map_keysyms(session, text):
    """Binds every non-ASCII character of `text` to a keycode of its own. Without
    that, xdotool rebinds one spare keycode per character while typing, and a client
    that reads the key after the next rebinding gets the wrong character or none."""
    chars = sorted({c for c in text if ord(c) > 127})
    source = session.x("xkbcomp", "-xkb", session.display, "-")
    # Keycodes of media keys that nothing here uses.
    spare = [f"I{n}" for n in range(232, 256)]
    if len(chars) > len(spare):
        raise StepFailed("too many distinct characters to type")
    start = source.index("xkb_symbols")
    end = source.index("\n};", start)
    extra = "".join(f"    key <{k}> {{ [ U{ord(c):04X} ] }};\n" for k, c in zip(spare, chars))
    path = os.path.join(session.tmp, "keymap.xkb")
    with open(path, "w") as f:
        f.write(source[:end + 1] + extra + source[end + 1:])
    session.x("xkbcomp", "-w", "0", path, session.display)
    loaded = session.x("xkbcomp", "-xkb", session.display, "-")
    for c in chars:
        if f"U{ord(c):04X}" not in loaded:
            raise StepFailed(f"the keymap did not take the character {c}")


# -- the run ------------------------------------------------------------------------

def prepare_run_dir(session):
    """The session's run folder with the program and its three accounts, and its home
    and runtime folders."""
    run_dir = os.path.join(session.tmp, "run")
    for d in ("run", "home"):
        os.makedirs(os.path.join(session.tmp, d), exist_ok=True)
    os.makedirs(os.path.join(session.tmp, "runtime"), mode=0o700)
    shutil.copy(os.path.join(BINARY_DIR, "zorvo"), run_dir)
    accounts = [a for user, password in ACCOUNTS for a in ("--account", f"{user}:{password}")]
    subprocess.run([os.path.join(BINARY_DIR, "zorvo_accounts"), "--settings",
                    os.path.join(run_dir, "zorvo.settings"), *accounts],
                   stdin=subprocess.DEVNULL, capture_output=True, check=True)
    return run_dir


def start_program(session, run_dir, name, **env):
    with open(os.path.join(ARTIFACTS, name + ".log"), "wb") as out:
        return session.spawn([os.path.join(run_dir, "zorvo")], cwd=session.tmp,
                             env=session.env(HOME=os.path.join(session.tmp, "home"),
                                             XDG_RUNTIME_DIR=os.path.join(session.tmp, "runtime"),
                                             QT_QPA_PLATFORM="xcb", **env),
                             stdout=out, stderr=subprocess.STDOUT)


def wait_exit(session, program, what):
    session.wait_for(what, lambda: program.poll() is not None)
    if program.returncode != 0:
        raise StepFailed(f"{what}: exit code {program.returncode}, expected 0")


def check_greeting(session, screen, main):
    """The welcome label shows the greeting followed by the user name: its text is as
    wide as that greeting rendered in the label's font, not as the bare greeting."""
    label = DESCRIPTIONS["MainWindow"].elements["用户名字"]
    size = label["look"]["font"]["size"]
    want = rendered_width(session, "欢迎用户：" + USER, size)
    bare = rendered_width(session, "欢迎用户：", size)
    got = ink_width(screen.grab(main, "MainWindow", "用户名字"))
    if not (abs(got - want) <= 6 and abs(got - want) < abs(got - bare)):
        raise StepFailed(f"the welcome text is {got} px wide; \"欢迎用户：{USER}\" would be {want} px, "
                         f"the greeting without a name {bare} px")


def close_program(session, screen, program, main, what):
    session.step = f"{what}: 关闭, then 是"
    screen.click(main, "MainWindow", "关闭")
    _, confirm = screen.wait_window(program.pid, "CloseConfirmDialog")
    screen.click(confirm, "CloseConfirmDialog", "是")
    wait_exit(session, program, f"{what}: the program ending after 是")


def login(session, screen, program):
    pid = program.pid
    session.step = "login window"
    _, login_window = screen.wait_window(pid, "LoginWindow")
    run_dir = os.path.join(session.tmp, "run")

    session.step = "wrong password"
    screen.fill(login_window, "LoginWindow", "用户名", USER)
    screen.fill(login_window, "LoginWindow", "密码", WRONG_PASSWORD)
    screen.click(login_window, "LoginWindow", "超级按钮1")
    box_id, box = screen.wait_window(pid, "LoginFailedBox")
    message = screen.grab(box, "LoginFailedBox", "透明标签2")
    if count_pixels(message, lambda r, g, b: r > 200 and g < 140 and b < 140) < 20:
        raise StepFailed("the 380x250 box after a wrong password shows no red message: not LoginFailedBox")
    screen.click(box, "LoginFailedBox", "返回")
    screen.wait_gone(pid, box_id, "LoginFailedBox")
    if len(screen.of_size(pid, LOGIN)) != 1:
        raise StepFailed("LoginWindow is not open after 返回 of LoginFailedBox")
    if os.path.exists(os.path.join(run_dir, "Revozar")):
        raise StepFailed("a rejected login wrote the data folder")

    session.step = "LoginFailedBox destroyed from outside"
    # As after its back button: LoginWindow is in use again, with its texts.
    screen.click(login_window, "LoginWindow", "超级按钮1")
    box_id, _ = screen.wait_window(pid, "LoginFailedBox")
    session.x("xdotool", "windowclose", str(box_id))
    screen.wait_gone(pid, box_id, "LoginFailedBox")
    if program.poll() is not None or len(screen.of_size(pid, LOGIN)) != 1:
        raise StepFailed("LoginWindow is not open after LoginFailedBox was destroyed from outside")

    session.step = "right password"
    # The user name stays typed after a rejected login.
    screen.fill(login_window, "LoginWindow", "密码", PASSWORD)
    screen.click(login_window, "LoginWindow", "超级按钮1")
    box_id, box = screen.wait_window(pid, "LoginSucceededBox")
    message = screen.grab(box, "LoginSucceededBox", "透明标签2")
    if count_pixels(message, lambda r, g, b: g > 200 and r < 120 and b < 120) < 20:
        raise StepFailed("the 380x250 box after the right password shows no green message: not LoginSucceededBox")
    screen.click(box, "LoginSucceededBox", "返回")
    screen.wait_gone(pid, box_id, "LoginSucceededBox")
    session.wait_for("LoginWindow closing after the login", lambda: not screen.of_size(pid, LOGIN))
    return screen.wait_window(pid, "MainWindow")


def write_output(session, screen, program, main, seen):
    """写到输出框, answering its notice and its mode box with Yes."""
    pid = program.pid
    screen.click(main, "MainWindow", "写到输出框")
    for box_name in ("the notice", "the mode box"):
        box = screen.wait_message_box(pid, seen)
        seen.add(box)
        screen.answer_yes(box)
        screen.wait_gone(pid, box, box_name)


def generate(session, screen, program, main):
    run_dir = os.path.join(session.tmp, "run")
    seen = set(screen.windows(program.pid))
    session.step = "卡密生成器"
    screen.click(main, "MainWindow", "卡密生成器")

    # A hexadecimal batch (the check box starts ticked), saved as the card text file.
    session.step = "批量生成, hexadecimal"
    screen.click(main, "MainWindow", "批量生成")
    session.step = "写到输出框, text file mode"
    screen.click(main, "MainWindow", "保存到目录")
    write_output(session, screen, program, main, seen)
    session.wait_for("the card text file appearing",
                     lambda: glob.glob(os.path.join(run_dir, "卡号密生成时间*.txt")))

    # A digits-only batch on top, then the whole list as a workbook.
    session.step = "批量生成, digits only"
    screen.click(main, "MainWindow", "是否加入英文")
    screen.click(main, "MainWindow", "批量生成")
    session.step = "写到输出框, workbook mode"
    screen.click(main, "MainWindow", "导出XLS")
    write_output(session, screen, program, main, seen)
    session.wait_for("the workbook appearing", lambda: glob.glob(os.path.join(run_dir, "*.xls")))


def inspect(session, screen, program, main):
    session.step = "helper X client"
    helper_path = os.path.join(session.tmp, "bin", HELPER_NAME)
    os.makedirs(os.path.dirname(helper_path))
    shutil.copy(os.path.join(BINARY_DIR, "tests", "zorvo_x_client"), helper_path)
    helper = session.spawn([helper_path, "--title", "e2e helper", "--class", "ZorvoE2e"],
                           env=session.env(), stdout=subprocess.PIPE)
    ready, _, _ = select.select([helper.stdout], [], [], DEADLINE)
    window_id = helper.stdout.readline().strip().decode() if ready else ""
    if not window_id.isdigit():
        raise StepFailed("the helper X client gave no window id")

    session.step = "进程详细"
    screen.click(main, "MainWindow", "进程详细")
    screen.fill(main, "MainWindow", "进程名字", HELPER_NAME.swapcase())
    screen.fill(main, "MainWindow", "修改标题ing", NEW_TITLE)
    # The page's timers look the typed name up every 10 ms; the button acts on the
    # handle that 进程句柄 shows, so it is pressed once the helper's handle is there
    # and not "-1" (no window) or the placeholder: the width of its text tells them
    # apart (the box has the default face, 12 px).
    session.step = "进程句柄 showing the helper's handle"
    shown = {text: rendered_width(session, text, 12)
             for text in (window_id, "-1", "0", "等待获取ing")}

    def handle_shown():
        got = ink_width(screen.grab(main, "MainWindow", "进程句柄"))
        return min(shown, key=lambda text: abs(shown[text] - got)) == window_id
    session.wait_for("the helper's handle in 进程句柄", handle_shown)
    seen = set(screen.windows(program.pid))
    session.step = "确认修改"
    screen.click(main, "MainWindow", "确认修改")
    box = screen.wait_message_box(program.pid, seen)

    titles = []

    def retitled():
        out = session.x("xprop", "-id", window_id, "_NET_WM_NAME", "WM_NAME")
        titles[:] = re.findall(r'= "(.*)"', out)
        return titles == [NEW_TITLE, NEW_TITLE]
    try:
        session.wait_for("the helper window taking the new title", retitled)
    except StepFailed as failure:
        raise StepFailed(f"{failure}: its _NET_WM_NAME and WM_NAME are {titles}") from None
    screen.answer_yes(box)
    screen.wait_gone(program.pid, box, "the outcome box")


def check_files(session):
    run_dir = os.path.join(session.tmp, "run")
    session.step = "the data folder"
    data = os.path.join(run_dir, "Revozar")
    if sorted(os.listdir(data)) != sorted(["验证成功", "用户名.ini"]):
        raise StepFailed(f"the data folder holds {os.listdir(data)}")
    if os.path.getsize(os.path.join(data, "验证成功")) != 0:
        raise StepFailed("the login marker is not empty")
    with open(os.path.join(data, "用户名.ini"), "rb") as f:
        name_bytes = f.read()
    if name_bytes != USER.encode("gbk"):
        raise StepFailed(f"用户名.ini holds {name_bytes!r}, expected the GBK bytes {USER.encode('gbk')!r}")

    session.step = "the workbook"
    workbooks = glob.glob(os.path.join(run_dir, "*.xls"))
    if len(workbooks) != 1:
        raise StepFailed(f"expected one workbook, found {workbooks}")
    book = xlrd.open_workbook(workbooks[0])
    if book.sheet_names() != ["Sheet1"]:
        raise StepFailed(f"the workbook's sheets are {book.sheet_names()}")
    sheet = book.sheet_by_index(0)
    rows = [sheet.row_values(r) for r in range(sheet.nrows)]
    if not rows or rows[0] != ["卡号", "密码"]:
        raise StepFailed(f"the workbook's header is {rows[:1]}")
    pairs = rows[1:]

    session.step = "the card text file"
    texts = glob.glob(os.path.join(run_dir, "卡号密生成时间*.txt"))
    if len(texts) != 1:
        raise StepFailed(f"expected one card text file, found {texts}")
    with open(texts[0], "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("gbk")
    except UnicodeDecodeError as error:
        raise StepFailed(f"the card text file is not GBK: {error}") from None
    # Saved after the first batch, the file holds that batch's pairs, which are also
    # the first rows of the workbook; the hexadecimal batch may have dropped a few.
    saved = re.findall(r" 卡号：([^\r]*)\r\n 卡密：([^\r]*)\r\n\r\n", text)
    if "".join(f" 卡号：{n}\r\n 卡密：{p}\r\n\r\n" for n, p in saved) != text or not saved:
        raise StepFailed(f"the card text file is not a run of pair texts: starts {text[:80]!r}")
    if [list(p) for p in saved] != pairs[:len(saved)]:
        raise StepFailed("the card text file's pairs are not the workbook's first rows")
    hex_pairs, digit_pairs = pairs[:len(saved)], pairs[len(saved):]
    if len(digit_pairs) != BATCH:
        raise StepFailed(f"the workbook holds {len(digit_pairs)} pairs after the first batch, expected {BATCH}")
    if not all(re.fullmatch(r"[0-9A-F]{9}", n) and re.fullmatch(r"[0-9A-F]{12}", p) for n, p in hex_pairs):
        raise StepFailed(f"the first batch is not of 9 and 12 hexadecimal characters: {hex_pairs[:3]}")
    if not all(re.fullmatch(r"[0-9]{9}", n) and re.fullmatch(r"[0-9]{12}", p) for n, p in digit_pairs):
        raise StepFailed(f"the second batch is not of 9 and 12 digits: {digit_pairs[:3]}")
    if len({n for n, _ in pairs}) != len(pairs):
        raise StepFailed("a card number is listed twice")

    session.step = "the temporary database"
    if not os.path.isfile(os.path.join(session.tmp, "runtime", "zorvo", "db.tmp")):
        raise StepFailed("db.tmp is not in the private runtime folder")


def second_start(session, screen):
    session.step = "second start"
    program = start_program(session, os.path.join(session.tmp, "run"), "second-start")
    login_seen = []

    def main_window():
        found = screen.windows(program.pid)
        if any((g[2], g[3]) == LOGIN for g in found.values()):
            login_seen.append(True)
        return [(w, g) for w, g in found.items() if (g[2], g[3]) == MAIN]
    _, main = session.wait_for("MainWindow appearing on the second start", main_window)[0]
    if login_seen:
        raise StepFailed("the second start showed LoginWindow although the login was remembered")
    check_greeting(session, screen, main)
    close_program(session, screen, program, main, "second start")


def plant_stale_temporaries(session, run_dir):
    """Hidden temporaries as a run killed before its renames leaves them: named after a
    process that is gone, and one after a live process, which must stay."""
    dead = subprocess.Popen(["true"])
    dead.wait()
    live = os.getpid()
    folders = [run_dir, os.path.join(run_dir, "Revozar"), os.path.join(session.tmp, "runtime", "zorvo")]
    for folder in folders:
        os.makedirs(folder, mode=0o700, exist_ok=True)
    stale = [os.path.join(run_dir, f".卡号密生成时间2026.txt.tmp-{dead.pid}-1-0-7"),
             os.path.join(run_dir, f".2026.xls.tmp-{dead.pid}-0-7"),
             os.path.join(folders[1], f".验证成功.tmp-{dead.pid}-1-0-7"),
             os.path.join(folders[2], f".db.tmp.tmp-{dead.pid}-1-0-7"),
             os.path.join(folders[2], "db.tmp-journal")]
    kept = os.path.join(run_dir, f".卡号密生成时间2026.txt.tmp-{live}-0-7")
    for path in stale + [kept]:
        with open(path, "w") as f:
            f.write("123456789 ABCDEF012345\r\n")
    return stale, kept, folders[1]


def lost_login_window(session, screen):
    """Another client destroys LoginWindow: the program ends with code 0 and writes
    nothing, at once when nothing else of it is on screen, or once the box still shown
    above it is gone. The start before it sweeps what killed runs left behind."""
    run_dir = os.path.join(session.tmp, "run")
    for with_box in (False, True):
        session.step = "LoginWindow destroyed from outside" + (" under LoginFailedBox" if with_box else "")
        stale, kept, data_folder = plant_stale_temporaries(session, run_dir)
        program = start_program(session, run_dir, "lost-login" + ("-box" if with_box else ""))
        login_id, login_window = screen.wait_window(program.pid, "LoginWindow")
        left = [p for p in stale if os.path.exists(p)]
        if left or not os.path.exists(kept):
            raise StepFailed(f"the start left {left} behind, or swept a live writer's file")
        os.remove(kept)
        shutil.rmtree(data_folder)
        if with_box:
            screen.fill(login_window, "LoginWindow", "用户名", USER)
            screen.fill(login_window, "LoginWindow", "密码", WRONG_PASSWORD)
            screen.click(login_window, "LoginWindow", "超级按钮1")
            box_id, box = screen.wait_window(program.pid, "LoginFailedBox")
        session.x("xdotool", "windowclose", str(login_id))
        if with_box:
            time.sleep(0.5)
            if program.poll() is not None:
                raise StepFailed("the program ended while LoginFailedBox was still on screen")
            screen.click(box, "LoginFailedBox", "返回")
        wait_exit(session, program, session.step)
        if os.path.exists(data_folder):
            raise StepFailed("the program wrote the data folder after losing LoginWindow")


def run(session):
    os.makedirs(ARTIFACTS, exist_ok=True)
    # A screenshot of an earlier failed run would only mislead.
    for stale in glob.glob(os.path.join(ARTIFACTS, "*.png")):
        os.remove(stale)
    session.start_xvfb()
    screen = Screen(session)
    map_keysyms(session, USER + NEW_TITLE)

    run_dir = prepare_run_dir(session)
    lost_login_window(session, screen)
    program = start_program(session, run_dir, "first-start")
    _, main = login(session, screen, program)
    session.step = "greeting"
    check_greeting(session, screen, main)
    generate(session, screen, program, main)
    inspect(session, screen, program, main)
    close_program(session, screen, program, main, "first start")
    check_files(session)
    second_start(session, screen)


def run_in_session(run, name):
    """Runs run(session) on a fresh Session; on a failure reports the step, a
    screenshot and the folders to look in. Returns whether it passed."""
    session = Session()
    started = time.time()
    try:
        run(session)
    except Exception as failure:
        shot = session.screenshot(name + "-failure")
        what = str(failure) if isinstance(failure, StepFailed) else traceback.format_exc()
        print(f"e2e: {name} FAILED at step \"{session.step}\": {what}", file=sys.stderr)
        print(f"e2e: screenshot: {shot}", file=sys.stderr)
        print(f"e2e: program output and run folder: {ARTIFACTS}, {session.tmp}", file=sys.stderr)
        return False
    finally:
        session.close()
    shutil.rmtree(session.tmp, ignore_errors=True)
    log(f"{name} passed in {time.time() - started:.1f} s")
    return True


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    return 0 if run_in_session(run, "run") else 1


if __name__ == "__main__":
    sys.exit(main())
