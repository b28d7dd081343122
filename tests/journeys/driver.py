"""Drives the built program in a private X server the way a person does.

Everything here waits on what can be observed (a window, a line of output, a row, a
word on the screen) with a time limit; nothing sleeps to synchronise. The only pauses
are the short looks a person takes before answering a box, and the hold of a slow press.
"""

import os
import re
import shutil
import socket
import sqlite3
import subprocess
import time

BIN_DIR = os.environ.get("STAVORA_BIN_DIR", "")
OUT_ROOT = os.environ.get("STAVORA_JOURNEY_OUT", "")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IMPORT = "/usr/bin/import" if os.path.exists("/usr/bin/import") else "import"

LOOK = 0.6  # a person reads a box before answering it
SLOW_PRESS = 0.35  # a slow press holds the button this long


class JourneyError(AssertionError):
    pass


def poll(what, fn, timeout=15.0, step=0.05):
    """Returns fn()'s first truthy value; fails with `what` after timeout seconds."""
    end = time.monotonic() + timeout
    last = None
    while True:
        last = fn()
        if last:
            return last
        if time.monotonic() > end:
            raise JourneyError("timed out waiting for " + what)
        time.sleep(step)


def run(cmd, env=None, check=True, timeout=30):
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise JourneyError("%s failed (%d): %s" % (cmd[0], r.returncode, r.stderr.strip()))
    return r.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """Xvfb on a display number it picks itself, with openbox as window manager."""

    def __init__(self, workdir, size="1280x900"):
        self.workdir = workdir
        self.size = tuple(int(v) for v in size.split("x"))
        # Screen regions painted over in every screenshot: fields that show a secret in the
        # clear (a typed reset code) never reach a picture file.
        self.hidden = []
        # Windows of other programs on the desktop (a tray), where the program draws nothing.
        self.others = []
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                c = f.read(1)
                if not c:
                    raise JourneyError("Xvfb did not start")
                number += c
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env["XDG_CONFIG_HOME"] = os.path.join(workdir, "config")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        wm_env = dict(self.env, XDG_DATA_HOME=os.path.join(workdir, "wm-data"))
        write_wm_theme(self.env["XDG_CONFIG_HOME"], wm_env["XDG_DATA_HOME"])
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=wm_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.title_widths = {}  # a title's ink width in a frame with room to spare
        poll("the window manager", lambda: subprocess.run(
            ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0)

    def x(self, *args, check=True):
        return run(["xdotool"] + [str(a) for a in args], env=self.env, check=check)

    def windows(self, title):
        """Visible windows whose title is exactly `title`."""
        out = run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                  env=self.env, check=False)
        return [int(w) for w in out.split()]

    def titles(self):
        out = run(["xdotool", "search", "--onlyvisible", "--name", "."], env=self.env, check=False)
        names = [run(["xdotool", "getwindowname", w], env=self.env, check=False).strip()
                 for w in out.split()]
        return sorted(set(n for n in names if n))

    def geometry(self, wid):
        # xwininfo gives the absolute place of a window inside its manager's frame.
        out = run(["xwininfo", "-id", str(wid)], env=self.env)
        g = {}
        for line in out.splitlines():
            if ":" in line:
                k, v = line.strip().split(":", 1)
                g[k] = v.strip()
        return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]),
                int(g["Height"]))

    def frame(self, wid):
        """The window manager's frame round a window: (x, y, w, h) on the screen and the
        height of its top part (border and title bar)."""
        x, y, w, h = self.geometry(wid)
        out = poll("the frame of window %d" % wid, lambda: re.findall(r"\d+", run(
            ["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], env=self.env, check=False).split(
                "=")[-1]), 5)
        left, right, top, bottom = (int(v) for v in out[:4])
        return (x - left, y - top, w + left + right, h + top + bottom), top

    def title_bar(self, wid, path):
        """A screenshot of the window's title bar, and where the title's ink begins in it
        and how wide it is."""
        (x, y, w, _), top = self.frame(wid)
        self.screenshot(path, (x, y, w, top))
        return path, title_ink(path)

    def title_width(self, title):
        """The ink width of `title` as the window manager draws it with room to spare: in the
        frame of a wide window of another program that bears the same title."""
        if title not in self.title_widths:
            shown = set(self.windows_of_class("Xmessage"))
            p = subprocess.Popen(["xmessage", "-title", title, "-geometry", "1000x80+20+20", "."],
                                 env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            try:
                wid = poll('a wide window titled "%s"' % title, lambda: [
                    w for w in self.windows_of_class("Xmessage") if w not in shown], 10)[0]
                poll("its frame", lambda: self.frame(wid)[1] > 10, 5)
                path = os.path.join(self.workdir, "title-reference.png")
                self.title_widths[title] = self.title_bar(wid, path)[1][1]
                os.remove(path)
            finally:
                p.kill()
                p.wait(5)
        return self.title_widths[title]

    def windows_of_class(self, name):
        out = run(["xdotool", "search", "--onlyvisible", "--class", "^%s$" % name], env=self.env,
                  check=False)
        return [int(w) for w in out.split()]

    def screenshot(self, path, region=None):
        run([IMPORT, "-window", "root", path], env=self.env)
        if self.hidden:
            paint = []
            for x, y, w, h in self.hidden:
                paint += ["-draw", "rectangle %d,%d %d,%d" % (x, y, x + w - 1, y + h - 1)]
            run([CONVERT, path, "-fill", "#404040"] + paint + [path])
        if region:
            x, y, w, h = region
            run([CONVERT, path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path])
        return path

    def close(self):
        for p in (self.wm, self.xvfb):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


# Openbox in a theme of the journeys' own: the title font of a common desktop (11 point
# bold), and title text in a colour nothing else in a title bar has, so its ink is measured
# apart from the icon and the buttons.
TITLE_FONT = ("DejaVu Sans", 11)
TITLE_TEXT = "#FFD23C"
WM_THEME = """border.width: 1
padding.width: 4
padding.height: 3
window.handle.width: 0
window.client.padding.width: 0
window.client.padding.height: 0
*.font: shadow=n
window.label.text.justify: center
window.active.border.color: #5A6068
window.inactive.border.color: #3A3A3A
window.active.title.bg: flat solid
window.active.title.bg.color: #1E1E1E
window.inactive.title.bg: flat solid
window.inactive.title.bg.color: #262626
window.*.label.bg: parentrelative
window.*.label.text.color: %(text)s
window.*.button.*.bg: parentrelative
window.active.button.*.image.color: #C8C8C8
window.inactive.button.*.image.color: #8C8C8C
window.*.button.*.hover.bg: flat solid
window.*.button.*.hover.bg.color: #3A3A3A
window.*.button.*.pressed.bg: flat solid
window.*.button.*.pressed.bg.color: #4A4A4A
menu.items.bg: flat solid
menu.items.bg.color: #262626
menu.items.text.color: #E0E0E0
menu.items.active.bg: flat solid
menu.items.active.bg.color: #3A3A3A
menu.items.active.text.color: #FFFFFF
menu.title.bg: flat solid
menu.title.bg.color: #1E1E1E
menu.title.text.color: #FFFFFF
osd.bg: flat solid
osd.bg.color: #262626
""" % {"text": TITLE_TEXT}


def write_wm_theme(config_home, data_home):
    """The window manager's settings: the system's own, with the journeys' theme and title
    font."""
    dirs = os.environ.get("XDG_CONFIG_DIRS") or "/etc/xdg"
    found = [os.path.join(d, "openbox", "rc.xml") for d in dirs.split(":")]
    found = [f for f in found if os.path.exists(f)]
    if not found:
        raise JourneyError("no openbox rc.xml in " + dirs)
    with open(found[0]) as f:
        rc = f.read()
    rc = re.sub(r"(<theme>\s*<name>)[^<]*(</name>)", r"\g<1>Journeys\g<2>", rc, count=1)
    font = ("<font place=\"\\1\"><name>%s</name><size>%d</size><weight>bold</weight>"
            "<slant>normal</slant></font>" % TITLE_FONT)
    rc, n = re.subn(r'<font place="(ActiveWindow|InactiveWindow)">.*?</font>', font, rc,
                    flags=re.S)
    if n != 2:
        raise JourneyError("the title fonts of openbox's rc.xml were not found")
    os.makedirs(os.path.join(config_home, "openbox"), exist_ok=True)
    with open(os.path.join(config_home, "openbox", "rc.xml"), "w") as f:
        f.write(rc)
    theme = os.path.join(data_home, "themes", "Journeys", "openbox-3")
    os.makedirs(theme, exist_ok=True)
    with open(os.path.join(theme, "themerc"), "w") as f:
        f.write(WM_THEME)


INK_SCRIPT = r"""
import sys, cv2, numpy as np
img = cv2.imread(sys.argv[1]).astype(int)
want = np.array([int(sys.argv[2][i:i + 2], 16) for i in (5, 3, 1)])  # BGR
# A pixel of the title: its colour on the way from the ground to the text colour, more
# than half-way (the antialiased edges), nowhere else on a title bar.
ground = np.median(img.reshape(-1, 3), axis=0)
t = ((img - ground) @ (want - ground)) / float((want - ground) @ (want - ground))
off = np.linalg.norm(img - ground - t[..., None] * (want - ground), axis=2)
cols = np.where(((t > 0.5) & (off < 40)).any(axis=0))[0]
print(int(cols[0]), int(cols[-1] - cols[0] + 1)) if len(cols) else print(0, 0)
"""


def title_ink(path):
    """Where the title text's ink begins in a screenshot of a title bar, and its width (0
    without)."""
    left, width = run(["/usr/bin/python3", "-c", INK_SCRIPT, path, TITLE_TEXT]).split()
    return int(left), int(width)


def ocr(path, dark_text=True, mode="6"):
    """Words on a picture: light text (white or coloured) on a dark ground by its brightest
    channel, negated; dark text by grey; scaled by 3; then tesseract (a block of text, or
    with mode "7" one line)."""
    prepared = path + ".ocr.png"
    if dark_text:
        cmd = [CONVERT, path, "-colorspace", "gray", "-resize", "300%"]
    else:
        cmd = [CONVERT, path, "-channel", "RGB", "-separate", "-evaluate-sequence", "max",
               "-resize", "300%", "-negate"]
    run(cmd + [prepared])
    # One thread: journeys run side by side, and a many-threaded tesseract thrashes then.
    text = run(["tesseract", prepared, "-", "--psm", mode], check=False, timeout=120,
               env=dict(os.environ, OMP_THREAD_LIMIT="1"))
    os.remove(prepared)
    return text


def coloured_numbers(path):
    """The green and the red numbers of a picture, left to right, as (colour, value): each
    run of columns holding green or red text is read on its own, as digits."""
    mask = path + ".mask.png"
    run([CONVERT, path, "-fx", "(g-r>0.15&&g-b>0.15)?0.5:((r-g>0.3&&r-b>0.3)?0:1)", mask])
    width, height = (int(v) for v in run(["identify", "-format", "%w %h", mask]).split())
    # Mask: red 0, green 0.5, anything else 1. Negated and squeezed to one row, a column
    # holding any coloured pixel is above 0.
    column = run([CONVERT, mask, "-negate", "-scale", "%dx1!" % width, "-depth", "16", "txt:-"])
    lit = []
    for line in column.splitlines()[1:]:
        m = re.match(r"(\d+),0: \((\d+)", line)
        lit.append(int(m.group(2)) if m else 0)
    runs, start = [], None
    for i, v in enumerate(lit + [0]):
        if v and start is None:
            start = i
        elif not v and start is not None:
            if runs and start - runs[-1][1] < 4:  # the digits of one number
                runs[-1] = (runs[-1][0], i)
            else:
                runs.append((start, i))
            start = None
    out = []
    for a, b in runs:
        part = path + ".part.png"
        run([CONVERT, mask, "-crop", "%dx%d+%d+0" % (b - a, height, a), "+repage", part])
        red = float(run([CONVERT, part, "-fx", "u<0.25?1:0", "-format", "%[fx:mean]", "info:"]))
        green = float(run([CONVERT, part, "-fx", "(u>0.25&&u<0.75)?1:0", "-format",
                           "%[fx:mean]", "info:"]))
        # Read from the picture itself, enlarged before its coloured pixels are picked: the
        # strokes of a small font keep their shape.
        run([CONVERT, path, "-crop", "%dx%d+%d+0" % (b - a + 2, height, max(0, a - 1)),
             "+repage", "-resize", "400%", "-fx",
             "((g-r>0.12&&g-b>0.12)||(r-g>0.25&&r-b>0.25))?0:1", "-bordercolor", "white",
             "-border", "20", part])
        for mode in ("7", "8"):  # a line of digits; a lone digit is read as a word
            text = run(["tesseract", part, "-", "--psm", mode, "-c",
                        "tessedit_char_whitelist=0123456789"], check=False, timeout=60,
                       env=dict(os.environ, OMP_THREAD_LIMIT="1")).strip()
            if text.isdigit():
                break
        os.remove(part)
        out.append(("red" if red > green else "green", int(text) if text.isdigit() else text))
    os.remove(mask)
    return out


LOOK_SCRIPT = r"""
import json, sys, cv2, numpy as np
img = cv2.imread(sys.argv[1]).astype(int)
fx, fy, fw, fh, px, py, pw, ph = map(int, sys.argv[2:10])
outside = img.copy()
outside[max(0, fy):fy + fh, max(0, fx):fx + fw] = 0
rest = list(map(int, sys.argv[10:]))
for i in range(0, len(rest), 4):  # other programs' windows that belong on the desktop
    x, y, w, h = rest[i:i + 4]
    outside[max(0, y):y + h, max(0, x):x + w] = 0
page = img[py:py + ph, px:px + pw].max(axis=2)
edges = {"top": page[0], "bottom": page[-1], "left": page[:, 0], "right": page[:, -1]}
print(json.dumps({"outside": int(outside.max()),
                  "jumps": {k: int((np.abs(np.diff(v)) > 60).sum()) for k, v in edges.items()}}))
"""


def page_look(path, frame, page, others=()):
    """What lies outside the window frame and the regions of `others` (the brightest value
    there) and, for each edge of the page, how many sharp steps its outermost pixel line
    has: art has one or two where panels meet, text cut off by the edge has many."""
    import json
    regions = [v for r in others for v in r]
    out = run(["/usr/bin/python3", "-c", LOOK_SCRIPT, path] +
              [str(v) for v in tuple(frame) + tuple(page) + tuple(regions)])
    return json.loads(out)


def mean_difference(a, b):
    """Mean absolute difference of two pictures of one size, 0 to 1."""
    r = subprocess.run([CONVERT, a, b, "-compose", "difference", "-composite", "-colorspace",
                        "gray", "-format", "%[fx:mean]", "info:"], capture_output=True,
                       text=True, timeout=30)
    return float(r.stdout)


def grey(path, figure="mean"):
    """A figure of a picture's grey values (mean or standard_deviation), 0 to 1."""
    return float(run([CONVERT, path, "-colorspace", "gray", "-format", "%%[fx:%s]" % figure,
                      "info:"]))


def colour_share(path, colour, fuzz="12%"):
    """The share of a picture's pixels that have `colour` (within `fuzz`), 0 to 1."""
    return float(run([CONVERT, path, "-alpha", "off", "-fuzz", fuzz, "-fill", "black", "+opaque",
                      colour, "-fill", "white", "-opaque", colour, "-colorspace", "gray",
                      "-format", "%[fx:mean]", "info:"]))


def normal(text):
    return re.sub(r"[^a-z0-9]+", " ", text.lower()).strip()


def mail_settings(prefix):
    """The SMTPS test server's settings under `prefix` (empty without the server)."""
    if not os.environ.get("STAVORA_TEST_SMTP_HOST"):
        return {}
    return {prefix + k: os.environ.get("STAVORA_TEST_SMTP_" + k) or "" for k in
            ("HOST", "PORT", "USER", "PASSWORD", "CA_FILE")}


class Service:
    """Our account service on a free loopback port, with its own data folder."""

    def __init__(self, workdir, name="service", mail=False, options=()):
        self.workdir = workdir
        self.mail = mail  # mails reset codes through the SMTPS test server
        self.options = list(options)
        self.data = os.path.join(workdir, name)
        self.log = os.path.join(workdir, name + ".log")
        self.port = None
        self.proc = None

    def start(self, port=0):
        os.makedirs(self.data, exist_ok=True)
        self.out = open(self.log, "a")
        env = dict(os.environ)
        if self.mail:
            env.update(mail_settings("STAVORA_SERVICE_SMTP_"))
        self.proc = subprocess.Popen(
            [os.path.join(BIN_DIR, "stavora-account-service"), "--port", str(port), "--data-dir",
             self.data, "--hash-cost", "test"] + self.options,
            stdout=subprocess.PIPE, stderr=self.out, text=True, env=env)
        line = self.proc.stdout.readline()
        self.out.write(line)
        m = re.search(r"http://127\.0\.0\.1:(\d+)", line)
        if not m:
            self.proc.wait(10)
            self.out.close()
            raise JourneyError("the account service did not start: " + line)
        self.port = int(m.group(1))
        return self

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
            rest = self.proc.stdout.read()
            self.out.write(rest)
            self.out.close()


class App:
    """The built program in a data folder of its own, on the journey's display."""

    def __init__(self, desktop, datadir, api_url, cameras=(), log_name="stavora"):
        self.desk = desktop
        self.datadir = datadir
        os.makedirs(datadir, exist_ok=True)
        frames = os.path.join(datadir, "captured_frames")
        if not os.path.exists(os.path.join(frames, "default.png")):
            os.makedirs(frames, exist_ok=True)
            shutil.copy(os.path.join(BIN_DIR, "captured_frames", "default.png"), frames)
        self.env = dict(desktop.env)
        self.env.pop("STAVORA_POSTURE_METHOD", None)  # the default, unless a journey sets it
        self.env.update({
            "QT_QPA_PLATFORM": "xcb",
            "STAVORA_API_URL": api_url,
            "STAVORA_CAMERA_SOURCES": ";".join(cameras),
            "SDL_AUDIODRIVER": "dummy",
            "OPENCV_LOG_LEVEL": "ERROR",
        })
        self.env.update(mail_settings("STAVORA_SMTP_"))
        # The system's browser command, as the toolkit finds it on PATH, writes down each
        # address it is asked to open instead of starting a browser.
        tools = os.path.join(datadir, "..", "tools")
        os.makedirs(tools, exist_ok=True)
        self.browser_log = os.path.join(datadir, "..", "browser.log")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "$STAVORA_JOURNEY_BROWSER_LOG"\n')
        os.chmod(opener, 0o755)
        self.env["PATH"] = tools + os.pathsep + self.env.get("PATH", "")
        self.env["STAVORA_JOURNEY_BROWSER_LOG"] = self.browser_log
        self.stdout_path = os.path.join(datadir, "..", log_name + ".out")
        self.stderr_path = os.path.join(datadir, "..", log_name + ".err")
        self.proc = None
        self.wid = None
        # Page coordinates are multiplied by this: a window shrunk to fit a small screen.
        self.scale = 1.0

    def start(self):
        self.out = open(self.stdout_path, "w")
        self.err = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([os.path.join(BIN_DIR, "stavora")], cwd=self.datadir,
                                     env=self.env, stdout=self.out, stderr=self.err)
        self.wid = poll("the main window", lambda: self._main_window(), timeout=30)
        poll("the window on screen", lambda: self.desk.x("getwindowname", self.wid, check=False))
        self.activate()
        return self

    def _main_window(self):
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                   "^Stavora$"], env=self.desk.env, check=False).split()
        # With a tray on the desktop the icon is a small window of the program too.
        sizes = []
        for w in out:
            try:
                sizes.append((self.desk.geometry(int(w))[2], int(w)))
            except (JourneyError, KeyError, ValueError):
                continue
        return max(sizes)[1] if sizes and max(sizes)[0] >= 1000 else None

    def activate(self):
        self.desk.x("windowactivate", "--sync", self.wid, check=False)

    # ---- what the program said and stored

    def output(self):
        self.out.flush()
        with open(self.stdout_path) as f:
            return f.read()

    def opened(self):
        """The addresses the browser was asked to open, in order."""
        try:
            with open(self.browser_log) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def wait_output(self, text, timeout=15):
        return poll('"%s" on standard output' % text, lambda: text in self.output(), timeout)

    def rows(self, sql, args=()):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.datadir, "app.db"), uri=True)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def exit_status(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        for f in (getattr(self, "out", None), getattr(self, "err", None)):
            if f:
                f.close()

    # ---- the pointer and the keyboard; page coordinates are the window's own

    def move(self, x, y):
        self.desk.x("mousemove", "--window", self.wid, int(x * self.scale), int(y * self.scale))

    def click(self, x, y):
        """A quick tap: press and release at once."""
        self.move(x, y)
        self.desk.x("click", 1)

    def slow_click(self, x, y, hold=SLOW_PRESS):
        self.move(x, y)
        self.desk.x("mousedown", 1)
        time.sleep(hold)
        self.desk.x("mouseup", 1)

    def type(self, text):
        self.desk.x("type", "--delay", 15, text)

    def key(self, *keys):
        self.desk.x("key", "--delay", 30, *keys)

    def field(self, x, y, text):
        """Clicks into a field, empties it and types."""
        self.click(x, y)
        self.key("ctrl+a", "BackSpace")
        self.type(text)

    def wait_box(self, title, timeout=15):
        try:
            wid = poll('a "%s" box' % title,
                       lambda: [w for w in self.desk.windows(title) if w != self.wid], timeout)[0]
        except JourneyError as e:
            raise JourneyError("%s; windows on screen: %s" % (e, self.desk.titles()))
        return Box(self, title, wid)

    def boxes(self, *titles):
        return [t for t in titles if [w for w in self.desk.windows(t) if w != self.wid]]

    def close_from_wm(self):
        run(["wmctrl", "-i", "-c", hex(self.wid)], env=self.desk.env)


class Box:
    """A message box on screen, found by its title."""

    def __init__(self, app, title, wid):
        self.app = app
        self.title = title
        self.wid = wid

    def visible(self):
        return self.wid in self.app.desk.windows(self.title)

    def text(self, shots=None):
        path = os.path.join(shots or self.app.datadir + "/..", "box-%d.png" % self.wid)
        run([IMPORT, "-window", str(self.wid), path], env=self.app.desk.env)
        words = normal(ocr(path))
        if not shots:
            os.remove(path)
        return words

    def answer(self, how, look=LOOK):
        """Answers the way a person does: 'enter', 'escape', 'space', 'click' and 'slow' (on
        the last button), or 'click-ok' and 'click-cancel' on an OK/Cancel question."""
        if look:
            time.sleep(look)
        if not self.visible():
            raise JourneyError('the "%s" box closed before it was answered' % self.title)
        desk = self.app.desk
        if how in ("click", "slow", "click-ok", "click-cancel"):
            x, y, w, h = desk.geometry(self.wid)
            # The last button sits at the lower right in this style: the only one of most
            # boxes, Cancel of an OK/Cancel question, with OK left of it.
            bx = x + w - 140 if how == "click-ok" else x + w - 50
            by = y + h - 24
            desk.x("mousemove", bx, by)
            if how == "slow":
                desk.x("mousedown", 1)
                time.sleep(SLOW_PRESS)
                desk.x("mouseup", 1)
            else:
                desk.x("click", 1)
        else:
            # Keys go where the focus is; a person sees the box take it first.
            poll('the "%s" box to take the focus' % self.title,
                 lambda: desk.x("getactivewindow", check=False).strip() == str(self.wid), 5)
            desk.x("key", {"enter": "Return", "escape": "Escape", "space": "space"}[how])
        poll('the "%s" box to close' % self.title, lambda: not self.visible(), 10)
