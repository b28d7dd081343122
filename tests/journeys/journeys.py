"""The journeys: the built program driven in a real X window as a user drives it.

Run one journey:  python3 journeys.py Journeys.test_register_individual
(with STAVORA_BIN_DIR set to the build's bin folder and STAVORA_JOURNEY_OUT to a folder
for the screenshots and logs; inside tests/peers/run-with-peers.sh for mail and keyring).
"""

import datetime
import glob
import re
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import (BIN_DIR, App, Desktop, JourneyError, LOOK, OUT_ROOT, Service,  # noqa
                    colour_share, coloured_numbers, grey, mean_difference, normal, ocr,
                    page_look, poll, run)

# Page points (the window's own coordinates), from the page layouts.
START_LOGIN = (113, 470)
START_REGISTER = (330, 470)
LOGIN_EMAIL = (266, 288)
LOGIN_PASSWORD = (250, 371)
LOGIN_SIGN_IN = (411, 437)
LOGIN_FORGOT = (140, 456)
LOGIN_BACK = (88, 75)
LOGIN_MESSAGE = (100, 232, 330, 34)  # the refusal, red on the form's dark panel
LOGIN_PASSWORD_FIELD = (110, 356, 280, 30)
RESET_EMAIL = (266, 288)
RESET_EMAIL_FIELD = (110, 275, 313, 27)
RESET_STEPS = (95, 355, 440, 190)  # the code and new-password steps, on the dark panel
RESET_SEND = (160, 335)
RESET_CODE = (266, 373)
RESET_VERIFY = (160, 420)
RESET_NEW = (266, 468)
RESET_DO = (160, 515)
PROFILE = {"name": (586, 334), "email": (586, 396), "current": (880, 340), "new": (880, 383),
           "confirm": (880, 426), "change_password": (928, 472), "confirm_changes": (921, 624),
           "upload": (707, 207)}
PROFILE_ACCOUNT_ID = (470, 420, 150, 30)
PROFILE_PICTURE = (535, 170, 80, 70)  # inside the picture item centred at (575, 205)
LOGIN_EMAIL_FIELD = (110, 275, 313, 27)
MON_CHECK_STREAK = (870, 94)
MON_CHECK_STREAK_FACE = (805, 84, 130, 20)
PREVIEW = (500, 200, 280, 190)
REPORT_COUNT_AXIS = (395, 525, 34, 200)  # the tick labels left of the bar chart
REPORT_SUMMARY = (433, 438, 640, 30)
REPORT_SUMMARY_BAND = (433, 436, 713, 34)  # the summary line's band, to the window's edge
REPORT_PANEL_RIGHT = 1073  # the right edge of the panel behind the report
COR_NAV_REPORT = (122, 373)  # the caption; the icon does nothing
BREAK_TOGGLE = (608, 641)
BREAK_TOGGLE_FACE = (592, 632, 32, 18)
BREAK_BAR = (80, 50, 200, 20)  # the dialog's progress bar, in the dialog
BAR_BLOCK = "#2180C6"
REG = {
    "first": (300, 229), "last": (300, 273), "gender": (367, 317), "email": (300, 362),
    "confirm": (300, 406), "password": (300, 450), "type": (367, 490),
    "employees": (370, 533), "submit": (440, 650),
}
REG_BACK = (135, 75)
REG_FORM = (153, 212, 296, 178)  # the fields from the first name to the address
REG_CONFIRM_FIELD = (153, 390, 296, 34)
REG_PASSWORD_FIELD = (153, 433, 296, 34)
REG_GENDER_ARROW = (436, 308, 14, 18)  # inside the list box's arrow button
TUTORIAL_SKIP = (270, 614)
TUTORIAL_NEXT = (920, 614)
HOURS_CARD = (723, 215, 167, 152)
NAV_HOME = (130, 194)
NAV_MONITOR = (130, 257)
NAV_PROFILE = (130, 323)
NAV_REPORT = (130, 382)
NAV_LOGOUT = (118, 590)
MON_CAPTURE_BAD = (975, 225)
MON_CAPTURE_GOOD = (975, 365)
MON_SWITCH = (1030, 94)
MON_CAMERA_NAME = (640, 106, 480, 30)  # under the two buttons, right-aligned
MON_START = (900, 572)
MON_STOP = (900, 624)
MON_ON = (895, 445, 160, 30)  # "Monitoring is on", for a few seconds after a start
MON_BADGE = (826, 642, 170, 26)  # the run's lasting badge under the two controls
MON_START_FRAME = (824, 555, 156, 44)  # the start control with the frame lit round it
MON_REASON = (400, 456, 440, 26)  # why a run only shows the camera
MON_STORE_LINE = (400, 480, 440, 22)  # "Nothing is recorded" while app.db cannot be written
MON_STORE_BESIDE = (786, 440, 340, 22)  # the same beside the status, under two lines of reason
MON_IDLE = (400, 456, 720, 42)  # why nobody is watched, on up to two lines
MON_PILL = (585, 408, 190, 46)  # the posture status
MON_INSTRUCTION = (826, 266, 300, 42)
MON_PAUSE = (975, 415)
MON_VISUAL_TOGGLE = (608, 563)
MON_AUDIO_TOGGLE = (608, 615)
CAPTION_GOOD = "(r<0.15&&g>0.4&&g<0.6&&b<0.15)"  # #008000
CAPTION_BAD = "(r>0.85&&g>0.4&&g<0.6&&b<0.15)"  # #ff7f0e
MON_STATUS = MON_PILL  # the posture status picture
BADGE_GREEN = "#4ADE80"
NAV_EDUCATIONAL = (130, 443)
NAV_HELP = (130, 502)
COR_NAV_MONITOR = (132, 260)
COR_NAV_EDUCATIONAL = (125, 437)
COR_NAV_HELP = (125, 569)
LOGO = (146, 71)
# The six link pictures of the educational page (videos clicked below their number badges)
# and the three of the help page, each with the setting of the address it opens.
EDU_LINKS = [((479, 161), "STAVORA_EDU_ARTICLE_1"), ((722, 161), "STAVORA_EDU_ARTICLE_2"),
             ((964, 161), "STAVORA_EDU_ARTICLE_3"), ((494, 380), "STAVORA_EDU_VIDEO_1"),
             ((722, 380), "STAVORA_EDU_VIDEO_2"), ((963, 380), "STAVORA_EDU_VIDEO_3")]
HELP_LINKS = [((480, 256), "STAVORA_WEB_ARTICLES"), ((718, 256), "STAVORA_WEB_ABOUT_US"),
              ((958, 256), "STAVORA_WEB_PRIVACY")]
HELP_RERUN = (560, 674)
HELP_RATE = (950, 644)
EDU_TIPS = (380, 530, 740, 110)
HELP_CONTACT = (400, 500, 340, 145)
# Addresses of the journey's own, so each link shows which one it opened.
LINK_ADDRESSES = {name: "https://links.example/" + name.lower().replace("stavora_", "")
                  for name in [n for _, n in EDU_LINKS + HELP_LINKS] + ["STAVORA_WEB_REVIEWS"]}
COR_NAV_EMPLOYEES = (120, 503)
COR_NAV_LOGOUT = (118, 630)
EMP_EMAIL = (740, 492)
EMP_PASSWORD = (740, 563)
EMP_CREATE = (929, 619)
EMP_DELETE_ALL = (951, 360)
EMP_FIELDS = (570, 478, 340, 100)  # the address and password fields
EMP_AVAILABLE = (580, 312, 60, 36)  # the figure beside "Available users :"
EMP_ACTIVE = (965, 291, 60, 36)  # the figure beside "active users :"
EMP_LIST = (970, 136)
LIST_ROW = (600, 340)
LIST_DELETE = (610, 614)
LIST_RETURN = (870, 614)
REPORT_PIE = (750, 115, 300, 300)
REPORT_HISTORY = (435, 84)  # the "Last 30 days" control
REPORT_HISTORY_CHART = (387, 480, 670, 230)
REPORT_KEPT = (380, 712, 700, 30)  # breaks and monitored time, under the charts
GOOD_GREEN = "#008000"
BAD_ORANGE = "#ff7f0e"
STREAK_NUMBER = (740, 240, 200, 200)
STREAK_HEADING = (560, 95, 580, 70)
WELCOME = (340, 96, 800, 50)


def ocr_safe_tag(n=6):
    """A random tag of letters that OCR tells apart (hex digits read as 5/s, 8/B, 6/b, and
    "rn" as "m")."""
    return "".join(secrets.choice("acdehkptwxyz") for _ in range(n))


SAME = object()  # a check's witness read: the check's own
TRAY_MENU, PILL = "the tray menu", "the posture status"  # reads that are no window region


def folded(text):
    """Text compared as OCR reads it: no blanks, and the look-alikes 0/o and 1/l/i as one."""
    return normal(text).replace(" ", "").translate(str.maketrans("oli", "011"))


def this_sunday(today):
    """The first day of the report's week, which begins on Sunday."""
    return today - datetime.timedelta(days=(today.weekday() + 1) % 7)


def summary_totals(rows):
    """The report summary's numbers for rows of (good, bad, date): last week's, this week's
    and this month's good (green) and bad (red) totals."""
    today = datetime.date.today()
    sunday = this_sunday(today)

    def total(keep):
        kept = [r for r in rows if keep(datetime.date.fromisoformat(r[2]))]
        return [("green", sum(int(r[0] or 0) for r in kept)),
                ("red", sum(int(r[1] or 0) for r in kept))]

    return (total(lambda d: sunday - datetime.timedelta(days=7) <= d < sunday) +
            total(lambda d: sunday <= d < sunday + datetime.timedelta(days=7)) +
            total(lambda d: (d.year, d.month) == (today.year, today.month)))


# Per number of digits: today's counts, a day of last week's and the month's totals, all
# without a 0 (a 0 reads poorly on a shrunk font), and so are the sums of the first two.
LARGE_COUNTS = {5: ((48213, 27596), (36428, 19867), (97531, 69854)),
                6: ((482139, 275964), (364287, 198673), (975318, 698547))}


def large_counts(digits):
    """Rows of (good, bad, date) whose six summary totals have `digits` digits: today, a
    day of last week and, when the month has days before last week, its first day, which
    brings the month to its total."""
    today = datetime.date.today()
    sunday = this_sunday(today)
    now, before, month = LARGE_COUNTS[digits]
    rows = [now + (today.isoformat(),),
            before + ((sunday - datetime.timedelta(days=4)).isoformat(),)]
    first = today.replace(day=1)
    if first < sunday - datetime.timedelta(days=7):  # then last week's day is in the month
        rows.append((month[0] - now[0] - before[0], month[1] - now[1] - before[1],
                     first.isoformat()))
    return rows


def new_password():
    return "Pw-" + secrets.token_urlsafe(12)


def make_videos(folder, scale=1, frames=60, noise=False):
    """Two generated camera videos: a person sitting up, and the same person slumped.

    320x240 times `scale`; with `noise`, a camera's sensor noise on every frame."""
    os.makedirs(folder, exist_ok=True)
    script = r"""
import sys, cv2, numpy as np
folder, s, frames, noise = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
rng = np.random.default_rng(7)
def person(slump, i):
    f = np.full((240 * s, 320 * s, 3), 40, np.uint8)
    if noise:
        f[:] += rng.integers(0, 6, (240 * s, 320 * s, 1), dtype=np.uint8)
    cv2.rectangle(f, (0, 200 * s), (320 * s, 240 * s), (90, 60, 30), -1)
    wob = (i % (6 * s)) - 3 * s
    head = ((160 + (60 if slump else 0)) * s + wob, (70 + (70 if slump else 0)) * s)
    cv2.circle(f, head, 28 * s, (200, 180, 160), -1)
    cv2.line(f, (160 * s, 200 * s), (head[0], head[1] + 28 * s), (220, 220, 220), 18 * s)
    return f
for name, slump in (("upright", False), ("slumped", True)):
    w = cv2.VideoWriter(folder + "/" + name + ".avi", cv2.VideoWriter_fourcc(*"MJPG"), 30,
                        (320 * s, 240 * s))
    for i in range(frames):
        w.write(person(slump, i))
    w.release()
"""
    run(["/usr/bin/python3", "-c", script, folder, str(scale), str(frames), "1" if noise else "0"])
    return [os.path.join(folder, "upright.avi"), os.path.join(folder, "slumped.avi")]


class JourneyCase(unittest.TestCase):
    """One journey: its own display, data folder, service and screenshots."""

    def setUp(self):
        name = self.id().split(".")[-1]
        self.work = os.path.join(OUT_ROOT or "/tmp/stavora-journeys", name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        # What each read (a region, or a reader such as the tray menu) has read so far.
        self.reads = {}
        self.shots = os.path.join(self.work, "screenshots")
        os.makedirs(self.shots)
        print("screenshots of %s: %s" % (name, self.shots), flush=True)
        self.shot_count = 0
        self.secrets = []  # passwords and codes typed in this journey
        self.apps = []
        self.desk = Desktop(self.work)
        self.addCleanup(self.desk.close)
        # The service mails reset codes through the SMTPS test server, as a deployed one does.
        self.service = Service(self.work, mail=True).start()
        self.addCleanup(self.service.stop)
        self.data = os.path.join(self.work, "data")

    def tearDown(self):
        try:
            self.shot("end")
        except Exception:
            pass
        for a in self.apps:
            a.stop()
        self.check_no_secret_leaked()

    # ---- the keyboard and the screen reader's view (AT-SPI)

    PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")

    def start_reader_bus(self):
        """The accessibility bus runs before the program, as on a desktop with a screen reader."""
        run(["/usr/bin/python3", self.PROBE, "tree", "0"], check=False, timeout=60)

    def node(self, role, name):
        for n in self.tree():
            if (n["role"], n["name"]) == (role, name):
                return n
        return None


    def tree(self, extents=False):
        r = subprocess.run(["/usr/bin/python3", self.PROBE, "tree", str(self.current.proc.pid)] +
                           (["extents"] if extents else []), env=self.current.env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:  # kept for a look when a read finds nothing
            with open(os.path.join(self.work, "atspi-probe.log"), "a") as f:
                f.write("exit %d: %s\n" % (r.returncode, r.stderr.strip()[-2000:]))
        return [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]

    def names(self):
        return {n["name"] for n in self.tree()}

    def focused(self):
        for n in self.tree():
            if "focused" in n["states"] and n["depth"] > 1:
                return n["role"], n["name"]
        return None

    def focused_name(self):
        f = self.focused()
        return f[1] if f else None

    def tab_to(self, name, limit=40):
        """Tab until the screen reader says `name` holds the focus."""
        for _ in range(limit):
            if self.focused_name() == name:
                return
            self.current.key("Tab")
        self.fail('Tab never reached "%s" (focus on %s)' % (name, self.focused()))

    def press_on(self, name, key):
        self.tab_to(name)
        self.current.key(key)

    def app(self, cameras=(), log_name="stavora", env=None):
        a = App(self.desk, self.data, self.service.url, cameras, log_name)
        a.env.update(LINK_ADDRESSES)
        a.env.update(env or {})
        self.apps.append(a)
        return a.start()

    def shot(self, label):
        self.shot_count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.shot_count, label))
        return self.desk.screenshot(path)

    def look(self, label, *phrases, dark_text=False):
        """A screenshot of the page as a user sees it, with no box open: the phrases read by
        OCR, nothing drawn on the screen outside the window, no text cut off at its edges."""
        if phrases:
            self.see(phrases, dark_text=dark_text)
        path = self.shot(label)
        # The frame: openbox's title bar above the page and a thin border round it.
        frame, _ = self.desk.frame(self.current.wid)
        seen = page_look(path, frame, self.desk.geometry(self.current.wid),
                         [self.desk.geometry(w) for w in self.desk.others])
        self.assertEqual(seen["outside"], 0, "something is drawn outside the window (%s)" % path)
        cut = {edge: n for edge, n in seen["jumps"].items() if n > 2}
        self.assertEqual(cut, {}, "text cut off at the edges of the page (%s)" % path)
        return path

    @staticmethod
    def around(point, w=150, h=44):
        return point[0] - w // 2, point[1] - h // 2, w, h

    def button_shot(self, label, point):
        """A screenshot of the button at `point`, with the pointer away from it."""
        self.current.move(5, 5)
        path = os.path.join(self.shots, "%s.png" % label)
        return self.desk.screenshot(path, self.window_region(self.around(point)))

    def secret(self, value):
        self.secrets.append(value)
        return value

    def check_no_secret_leaked(self):
        """No password or code used here is in any output or file of the journey."""
        if not self.secrets:
            return
        leaks = []
        for root, _, files in os.walk(self.work):
            for f in files:
                path = os.path.join(root, f)
                try:
                    with open(path, "rb") as fh:
                        blob = fh.read()
                except OSError:
                    continue
                for s in self.secrets:
                    if s.encode() in blob:
                        leaks.append(os.path.relpath(path, self.work))
        self.assertEqual(leaks, [], "a password or code of the journey appears in these files")

    # ---- what the user sees

    def words(self, region=None, dark_text=False):
        path = self.desk.screenshot(os.path.join(self.work, "look.png"))
        x0, y0 = self.origin()
        x, y, w, h = region or (0, 0, 1146, 744)
        run(["/usr/bin/convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x0 + x, y0 + y),
             "+repage", path])
        text = normal(ocr(path, dark_text))
        os.remove(path)
        return text

    def window_region(self, region):
        """A region of the window in screen coordinates."""
        x0, y0 = self.origin()
        x, y, w, h = region
        return x0 + x, y0 + y, w, h

    def origin(self):
        x, y, _, _ = self.desk.geometry(self.current.wid)
        return x, y

    def see(self, phrase, region=None, dark_text=False, timeout=20):
        """Waits until the words of `phrase` (or of each of a list of phrases, in one read)
        are on the window (or a region of it)."""
        phrases = [phrase] if isinstance(phrase, str) else list(phrase)
        seen = {"text": ""}

        def look():
            seen["text"] = self.words(region, dark_text)
            return all(folded(p) in folded(seen["text"]) for p in phrases)

        what = '", "'.join(phrases)
        try:
            poll('"%s" on screen' % what, look, timeout, step=0.2)
        except JourneyError:
            raise JourneyError('"%s" not on screen; it shows: %s' % (what, seen["text"][:400]))
        self.record(region, dark_text, seen["text"])

    # A text read as gone is only gone when the same read has read it before: else an OCR
    # that misreads it would pass the check.
    def record(self, where, dark_text, text):
        self.reads.setdefault((where, dark_text), []).append(folded(text))

    def witnessed(self, phrase, where, dark_text=False):
        if not any(folded(phrase) in read for read in self.reads.get((where, dark_text), ())):
            raise JourneyError('"%s" was never read in %s: not reading it there shows nothing'
                               % (phrase, where or "the window"))

    def lacks(self, text, phrase, where, dark_text=False):
        """`phrase` is not in `text`, a read of `where` (a region, or a reader's name) that has
        read the phrase earlier in the journey."""
        self.witnessed(phrase, where, dark_text)
        self.assertNotIn(folded(phrase), folded(text), '"%s" still reads in %s: %s'
                         % (phrase, where or "the window", text[:300]))

    def unseen(self, phrase, region=None, dark_text=False, witness=SAME, timeout=0):
        """`phrase` is not (or, given a timeout, no longer) on the window or a region of it;
        the same read, or the one of the `witness` region, has read it before."""
        self.witnessed(phrase, region if witness is SAME else witness, dark_text)
        seen = {"text": ""}

        def gone():
            seen["text"] = self.words(region, dark_text)
            return folded(phrase) not in folded(seen["text"])

        try:
            poll('"%s" to go' % phrase, gone, timeout, 0.3)
        except JourneyError:
            raise JourneyError('"%s" still reads: %s' % (phrase, seen["text"][:300]))

    def answer(self, title, how="enter", expect=None, look=LOOK):
        """Finds the box, checks it stays while it is read, checks its text, answers it."""
        box = self.current.wait_box(title)
        self.check_box_look(box)
        if expect:
            text = box.text(self.shots)
            for phrase in ([expect] if isinstance(expect, str) else expect):
                self.assertIn(folded(phrase), folded(text),
                              'text of the "%s" box' % title)
        else:
            self.shot("box-" + normal(title).replace(" ", "-"))
        box.answer(how, look)
        return box

    def check_box_look(self, box):
        """A box takes the product's dark style."""
        path = os.path.join(self.work, "box.png")
        x, y, w, h = self.desk.geometry(box.wid)
        self.desk.screenshot(path, (x, y, w, h))
        dark = grey(path)
        os.remove(path)
        self.assertLess(dark, 0.35, 'the "%s" box is not in the dark style' % box.title)
        self.check_title(box.wid, box.title)

    def check_title(self, wid, title):
        """The window manager shows the window's whole title: its ink in the title bar is as
        wide as in a frame with room to spare (a cut title is shortened in the middle), and
        it reads."""
        whole = self.desk.title_width(title)
        self.desk.x("windowactivate", "--sync", wid, check=False)  # back from the wide window
        path = os.path.join(self.shots, "title-%s.png" % normal(title).replace(" ", "-"))
        seen = {}

        def drawn():
            seen["left"], seen["ink"] = self.desk.title_bar(wid, path)[1]
            return abs(seen["ink"] - whole) <= 1

        try:
            poll('the whole title "%s"' % title, drawn, 5, 0.1)
        except JourneyError:
            raise JourneyError('the title "%s" is cut: %d px of its %d px show (%s)' %
                               (title, seen["ink"], whole, path))
        # Read as one line, without the icon and the buttons beside it.
        label = path[:-4] + "-label.png"
        run(["/usr/bin/convert", path, "-crop", "%dx+%d+0" % (seen["ink"] + 16, max(
            0, seen["left"] - 8)), "+repage", label])
        read = ocr(label, dark_text=False, mode="7")
        self.assertIn(folded(title), folded(read), 'the title bar reads "%s" (%s)' %
                      (read.strip(), label))

    def no_box(self, *titles):
        self.assertEqual(self.current.boxes(*titles), [], "a box is open")

    # ---- steps many journeys share

    def register(self, first, last, email, password, account_type="Individual", employees=None,
                 gender_downs=1):
        a = self.current
        a.click(*START_REGISTER)
        self.see("Create your account", dark_text=True)
        a.field(*REG["first"], first)
        a.field(*REG["last"], last)
        self.see((first, last), region=REG_FORM, dark_text=True)
        a.click(*REG["gender"])  # opens the list; Down moves in it, Return chooses
        for _ in range(gender_downs):
            a.key("Down")
        a.key("Return")
        a.field(*REG["email"], email)
        # The two password fields tell apart by their placeholders until typed in, then
        # show only the mask.
        self.see("Confirm password", region=REG_CONFIRM_FIELD, dark_text=True)
        self.see("Password", region=REG_PASSWORD_FIELD, dark_text=True)
        # Read where the twin field reads it.
        self.unseen("confirm", REG_PASSWORD_FIELD, dark_text=True, witness=REG_CONFIRM_FIELD)
        a.click(*REG["confirm"])
        a.type(password)
        a.click(*REG["password"])
        a.type(password)
        a.move(5, 5)
        for region in (REG_CONFIRM_FIELD, REG_PASSWORD_FIELD):
            seen = self.words(region, dark_text=True)
            self.lacks(seen, "password", region, dark_text=True)
            self.assertNotIn(folded(password), folded(seen))
        # The list box has its arrow: a mark on its button, not a plain face.
        arrow = self.desk.screenshot(os.path.join(self.shots, "list-arrow.png"),
                                     self.window_region(REG_GENDER_ARROW))
        spread = grey(arrow, "standard_deviation")
        self.assertGreater(spread, 0.08, "the list box shows no arrow")
        self.choose_account_type(account_type)
        if employees is not None:
            a.field(*REG["employees"], str(employees))
        self.look("registration-filled")
        a.click(*REG["submit"])

    def choose_account_type(self, account_type):
        a = self.current
        a.click(*REG["type"])
        a.key("Down")
        if account_type == "Corporal":
            a.key("Down")
        a.key("Return")

    def sign_in(self, email, password):
        a = self.current
        a.field(*LOGIN_EMAIL, email)
        a.field(*LOGIN_PASSWORD, password)
        a.click(*LOGIN_SIGN_IN)

    def mails_to(self, address):
        spool = os.environ.get("STAVORA_TEST_SMTP_SPOOL")
        if not spool:
            self.skipTest("no SMTPS test server")
        out = []
        for f in sorted(glob.glob(os.path.join(spool, "*.json"))):
            with open(f) as fh:
                info = json.load(fh)
            if address in " ".join(info.get("rcpt_to", [])):
                info["raw"] = open(f[:-5] + ".eml", "rb").read().decode("utf-8", "replace")
                out.append(info)
        return out

    def account(self, first, last, account_type="Individual", employees=None):
        """An account made earlier, straight at the service; returns (address, password)."""
        import urllib.request
        email = "%s.%s@example.test" % (first.lower(), secrets.token_hex(4))
        password = self.secret(new_password())
        body = {"first_name": first, "last_name": last, "gender": "Female", "email": email,
                "password": password, "account_type": account_type,
                "employees_number": employees, "active": 0, "available": employees}
        req = urllib.request.Request(self.service.url + "/api/register",
                                     json.dumps(body).encode(), {"Content-Type":
                                                                 "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            self.assertIn(r.status, (200, 201))
        return email, password

    def api(self, path, body, token=None):
        """One call straight at the service; its JSON answer."""
        import urllib.request
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if body is not None else b""
        req = urllib.request.Request(self.service.url + path, data, headers, method="POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read() or b"null")

    def tokens_of(self, email):
        """The live sessions that the service keeps for an account."""
        import sqlite3
        db = sqlite3.connect(os.path.join(self.service.data, "accounts.db"), timeout=10)
        try:
            return db.execute("SELECT COUNT(*) FROM tokens t JOIN accounts a ON a.id = "
                              "t.account_id WHERE a.email = ?", (email,)).fetchone()[0]
        finally:
            db.close()

    def sign_in_to_dashboard(self, email, password, name, first_time=True, slides=0):
        """Signs in from the start page; a first sign-in steps through `slides` slides of the
        tutorial and skips the rest."""
        a = self.current
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.look("login")
        self.sign_in(email, password)
        a.wait_output("Logged in as: " + name)
        if first_time:
            self.look("tutorial")
            for n in range(slides):
                a.click(*TUTORIAL_NEXT)
                self.see("Step %d of" % (n + 2))
            a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        self.look("dashboard")

    def open_monitor(self, email, password, name, log_name="stavora", sources=None, env=None,
                     slides=0):
        """A program with the generated cameras (or the sources made of them), signed in and
        on its monitor page."""
        self.cameras = make_videos(os.path.join(self.work, "cameras"))
        a = self.app(cameras=sources(self.cameras) if sources else self.cameras,
                     log_name=log_name, env=env)
        self.current = a
        self.sign_in_to_dashboard(email, password, name, slides=slides)
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        return a

    def capture_references(self):
        self.capture(MON_CAPTURE_GOOD, "Good Posture Captured")
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured")

    def capture(self, button, title_text, how="enter", look=LOOK):
        a = self.current
        a.click(*button)
        self.answer("Success", how, title_text, look=look)

    def only_the_window(self):
        """Nothing but the program's window (and other programs' on the desktop, a tray) is
        on screen: no box."""
        others = {run(["xdotool", "getwindowname", str(w)], env=self.desk.env,
                      check=False).strip() for w in self.desk.others}
        self.assertEqual([t for t in self.desk.titles() if t != "Stavora" and t not in others],
                         [], "a box is open")

    def run_state(self, label):
        """The share of the badge's green under the two controls and round the start control,
        each from a screenshot of its own."""
        self.current.move(5, 5)
        shots = []
        for part, region in (("badge", MON_BADGE), ("start", MON_START_FRAME)):
            path = os.path.join(self.shots, "%s-%s.png" % (label, part))
            shots.append(colour_share(self.desk.screenshot(path, self.window_region(region)),
                                      BADGE_GREEN))
        return shots

    def see_running(self, label):
        """A run in progress is plain to see: "Monitoring" in green under the controls (not
        paused, not a plain preview) and a green frame round Start."""
        self.see("Monitoring", region=MON_BADGE)
        # Read whole, not for a word that is absent: nothing follows "Monitoring" (a paused
        # run's badge goes on with "paused"; a preview's does not say "Monitoring").
        badge_words = normal(self.words(MON_BADGE))
        self.assertEqual(badge_words.split("monitoring", 1)[-1].strip(), "",
                         'the run badge reads "%s" (%s)' % (badge_words, label))
        badge, start = self.run_state(label)
        self.assertGreater(badge, 0.03, "the run badge is not green (%s)" % label)
        self.assertGreater(start, 0.05, "no green frame round Start (%s)" % label)

    def see_idle(self, label):
        """No run: the page says nobody is watched, with no badge and no frame round Start."""
        self.see("Not monitoring: nobody is being watched.")
        badge, start = self.run_state(label)
        self.assertLess(badge, 0.005, "a run badge without a run (%s)" % label)
        self.assertLess(start, 0.01, "Start framed without a run (%s)" % label)

    def pill(self):
        """What the posture status reads: white text on a coloured ground, read by its
        darkest channel (where the ground is dark and the text stays white)."""
        self.current.move(5, 5)
        path = self.desk.screenshot(os.path.join(self.work, "pill.png"),
                                    self.window_region(MON_PILL))
        run(["/usr/bin/convert", path, "-channel", "RGB", "-separate", "-evaluate-sequence",
             "min", "-resize", "300%", "-negate", path])
        text = run(["tesseract", path, "-", "--psm", "7"], check=False, timeout=60,
                   env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        os.remove(path)
        return normal(text)

    def see_pill(self, text, label):
        seen = {}

        def reads():
            seen["pill"] = self.pill()
            return folded(text) in folded(seen["pill"])

        try:
            poll('the status "%s"' % text, reads, 15, 0.2)
        except JourneyError:
            raise JourneyError('the status reads "%s", not "%s"' % (seen["pill"], text))
        self.record(PILL, False, seen["pill"])
        self.shot("status-" + label)

    def minimized(self):
        out = run(["xprop", "-id", str(self.current.wid), "_NET_WM_STATE"], env=self.desk.env,
                  check=False)
        return "_NET_WM_STATE_HIDDEN" in out

    def minimize(self):
        self.desk.x("windowminimize", "--sync", self.current.wid, check=False)
        poll("the window minimized", self.minimized, 5)

    def stays(self, what, fn, seconds):
        """`fn` holds at every look for `seconds`: a state that must last, watched."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.assertTrue(fn(), what)

    def send_screen_lock(self, locked):
        """The desktop's screen saver tells the program (and only it) that the screen is
        locked or unlocked: the signal goes to its own connections on the session bus."""
        names = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"])
        mine = []
        for name in re.findall(r'string "(:[0-9.]+)"', names):
            out = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                       "string:" + name], check=False)
            m = re.search(r"uint32 (\d+)", out)
            if m and int(m.group(1)) == self.current.proc.pid:
                mine.append(name)
        self.assertTrue(mine, "the program has no connection on the session bus")
        for name in mine:
            run(["dbus-send", "--session", "--type=signal", "--dest=" + name,
                 "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver.ActiveChanged",
                 "boolean:" + ("true" if locked else "false")])

    def open_links(self, links, page):
        """Clicks each link picture once; each opens its own address in the browser, and the
        page stays as it was."""
        a = self.current
        before = len(a.opened())
        for point, setting in links:
            a.click(*point)
            want = LINK_ADDRESSES[setting]
            poll("the browser asked for %s" % want, lambda: want in a.opened()[before:], 10)
        self.assertEqual(a.opened()[before:], [LINK_ADDRESSES[s] for _, s in links])
        self.only_the_window()
        self.see(page)

    def learning_pages(self, family, nav_educational, nav_help):
        """The educational and help pages reached from the bar: read, every link used, and
        the tutorial shown again from the help page."""
        a = self.current
        a.click(*nav_educational)
        self.see("Exercice Video")
        self.look("educational-" + family, "Articles", "Tips")
        self.see(("Stay Hydrated", "Sit Upright", "Stretch Often"), region=EDU_TIPS)
        said = a.output().count("redirecting to article .. ")
        self.open_links(EDU_LINKS, "Exercice Video")
        self.assertEqual(a.output().count("redirecting to article .. ") - said, len(EDU_LINKS))
        a.click(*nav_help)
        self.see("Contact Support")
        self.look("help-" + family, "Help & Support", "Links", "Like the app so far")
        self.see(("+1 555 0100", "support@stavora.example", "stavora.example"),
                 region=HELP_CONTACT)
        self.see("Rerun Tutorial", region=self.around(HELP_RERUN, 160))
        self.see("Rate Us", region=self.around(HELP_RATE, 160))
        self.open_links(HELP_LINKS + [(HELP_RATE, "STAVORA_WEB_REVIEWS")], "Contact Support")
        # The tutorial again, at the slide where it was left (skipped on the first).
        a.click(*HELP_RERUN)
        self.see("Step 1 of")
        self.see("Skip", region=(205, 603, 130, 22), dark_text=True)  # inside the button
        self.look("tutorial-again-" + family)
        a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")

    def start_tray(self):
        """A tray host on the desktop (trayer, at the bottom right), before the program
        starts, so the program's icon goes into it."""
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--width",
                                 "10", "--height", "32"], env=self.desk.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (tray.kill(), tray.wait(5)))
        wid = poll("the tray on the desktop", lambda: run(
            ["xdotool", "search", "--class", "^trayer$"], env=self.desk.env, check=False).split())
        self.desk.others += [int(w) for w in wid]
        return tray

    def small_windows(self):
        """The program's visible windows other than its main one, each (x, y, w, h)."""
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.current.proc.pid)],
                  env=self.desk.env, check=False).split()
        found = []
        for w in out:
            try:
                g = self.desk.geometry(int(w))
            except (JourneyError, KeyError, ValueError):
                continue
            if int(w) != self.current.wid and 0 < g[2] < 600:
                found.append(g)
        return found

    def tray_icon(self):
        """The program's icon in the tray: its small window, (x, y, w, h) on the screen."""
        def icon():
            # In the tray at the bottom of the screen.
            return next((g for g in self.small_windows() if g[2] <= 64 and g[1] > 700), None)
        return poll("the program's icon in the tray", icon, 15)

    def tray_menu(self, label):
        """What the tray icon's menu offers, read from the screen; the menu is closed again."""
        icon = self.tray_icon()
        x, y, w, h = icon
        self.desk.x("mousemove", x + w // 2, y + h // 2)
        self.desk.x("click", 3)
        seen = {}

        def read():
            menus = [g for g in self.small_windows() if g != icon and g[3] > 40]
            if not menus:
                return False
            path = self.desk.screenshot(os.path.join(self.shots, "tray-menu-%s.png" % label),
                                        menus[0])
            seen["text"] = normal(ocr(path))
            return "monitoring" in seen["text"] and "quit" in seen["text"]

        try:
            poll("the tray menu", read, 10, 0.2)
        finally:
            self.desk.x("key", "Escape")
        self.record(TRAY_MENU, False, seen["text"])
        return seen["text"]

    def keyring_password(self, address):
        r = subprocess.run(["secret-tool", "lookup", "server", "Stavora", "user", address],
                           capture_output=True, text=True, timeout=20)
        return r.stdout if r.returncode == 0 else None


class Journeys(JourneyCase):
    def test_register_individual(self):
        email = "ada.%s@example.test" % secrets.token_hex(4)
        password = self.secret(new_password())
        self.current = self.app()
        self.see("with Stavora")
        self.look("start")
        self.register("Ada", "Lovelace", email, password)
        self.answer("Account Created Successfully", "enter", "You may now proceed to log in.")
        self.current.wait_output("Signed in")
        self.see("Welcome Back", dark_text=True)
        self.look("login")
        mail = poll("the welcome mail", lambda: self.mails_to(email), 20)[0]
        self.assertIn("Hello Ada,", mail["raw"])
        self.sign_in(email, password)
        self.current.wait_output("Logged in as: Ada Lovelace")
        self.look("tutorial")
        self.current.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        self.look("dashboard")
        with open(os.path.join(self.data, "session.json")) as f:
            self.assertEqual(json.load(f), {"email": email})
        self.assertEqual(self.keyring_password(email), password)
        # A new account's report: the empty state, not a share of good posture.
        self.current.click(*NAV_REPORT)
        self.see("No data yet today")
        self.look("report-empty")
        # Nothing counted behind the empty state, and no share drawn over it.
        self.assertEqual(self.verdicts(self.current, 1), None)
        self.assertNotIn("100 00", self.words())
        self.learning_pages("individual", NAV_EDUCATIONAL, NAV_HELP)
        # The help page's logo leads to the monitor page, as the bar's item does.
        self.current.click(*NAV_HELP)
        self.see("Contact Support")
        self.current.click(*LOGO)
        self.see("Live Video Feed")
        # Logged out, the registration page holds nothing of Ada's: its fields show their
        # placeholders again.
        a = self.current
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        a.click(*START_REGISTER)
        self.see(("First name", "Last name", "Email"), region=REG_FORM, dark_text=True)
        self.see("Confirm password", region=REG_CONFIRM_FIELD, dark_text=True)
        seen = self.words(REG_FORM, dark_text=True)
        # The address begins with the first name: "ada" read nowhere is neither there.
        self.assertTrue(email.startswith("ada."))
        for typed in ("Ada", "Lovelace"):
            self.lacks(seen, typed, REG_FORM, dark_text=True)
        self.look("registration-after-logout")

    def test_monitoring_run(self):
        email, password = self.account("Grace", "Hopper")
        # A grace period before the alert: time to put the window away before it comes.
        a = self.open_monitor(email, password, "Grace Hopper",
                              env={"STAVORA_ALERT_AFTER_SECONDS": "3"})
        self.look("monitor")
        self.see_idle("monitor")
        self.check_hover_brightens(MON_CHECK_STREAK, MON_CHECK_STREAK_FACE)
        # Start without references: the camera runs plain and the page itself says why.
        a.click(*MON_START)
        a.wait_output("Please capture good and bad posture frames before starting monitoring.")
        self.see("Not classified: capture good and bad posture frames, then start again.",
                 region=MON_REASON)
        self.see("Preview only", region=MON_BADGE)
        self.look("started-without-references")
        self.only_the_window()
        a.click(*MON_STOP)
        a.wait_output("Monitoring stopped")
        self.see_idle("stopped-without-references")
        # Boxes answered with Enter, with a click, at once and after a look: each one stays
        # until it is answered.
        for how, look in (("enter", LOOK), ("enter", LOOK), ("enter", 0.2), ("click", LOOK)):
            self.capture(MON_CAPTURE_GOOD, "Good Posture Captured", how, look)
        a.click(*MON_SWITCH)
        # The page names the camera a switch chose, for a few seconds: read where it shows.
        self.see("Now using camera 2 of 2", region=MON_CAMERA_NAME)
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured", "enter")
        self.assertEqual(a.output().count("Good posture frame captured and saved."), 4)
        self.assertGreater(len(a.rows("SELECT * FROM posture_capture")), 0)
        self.look("references-captured")
        # The run watches the second camera, the slumped one.
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        self.see("Monitoring is on", region=MON_ON)
        # The instruction stays at least five seconds: still there three seconds after it is
        # first read.
        self.see("Bad posture detected", region=MON_INSTRUCTION)
        self.stays("the bad-posture instruction on screen", lambda: folded(
            "Bad posture detected") in folded(self.words(MON_INSTRUCTION)), 3)
        counts = poll("ten verdicts counted in app.db", lambda: self.verdicts(a, 10), 30)
        self.look("monitoring-bad-posture")
        self.check_verdict_caption(a)
        # "Monitoring is on" goes after a few seconds; the badge and the frame stay.
        self.unseen("Monitoring", MON_ON, timeout=20)
        self.see_running("monitoring")
        good, bad = counts
        self.assertGreater(bad, good, "the slumped camera is mostly bad posture")
        self.check_paused_status()
        a.click(*MON_STOP)
        a.wait_output("Monitoring stopped")
        self.see_idle("monitor-stopped")
        self.look("monitor-stopped")
        elapsed = float(a.output().split("elapsed :")[-1].split()[0])
        self.assertGreater(elapsed, 0)
        with open(os.path.join(self.data, ".user_data.json")) as f:
            self.assertAlmostEqual(json.load(f)["elapsed_time"], elapsed, places=3)
        a.click(*NAV_HOME)
        self.see("Quick actions")
        self.look("dashboard-after-run")
        # The "Hours Monitored" card shows the run's whole seconds.
        self.see("Hours Monitored %ds" % int(elapsed), region=HOURS_CARD, dark_text=True)
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        self.check_alert_toggles()

    def check_paused_status(self):
        """Paused from the page's menu or by a locked screen, the status says so instead of
        the last verdict; resumed, it shows the verdicts again."""
        a = self.current
        self.see_pill("Bad posture", "bad")
        a.click(*MON_PAUSE)
        self.desk.x("key", "--delay", 150, "Down", "Return")  # "Pause 15 min"
        a.wait_output("Monitoring paused until")
        self.see_pill("Paused", "paused")
        self.lacks(self.pill(), "bad", PILL)
        self.look("monitoring-paused")
        a.click(*MON_PAUSE)  # "Resume now"
        a.wait_output("Monitoring resumed")
        self.see_pill("Bad posture", "resumed")
        self.send_screen_lock(True)
        a.wait_output("Screen locked: monitoring paused")
        self.see_pill("Screen locked", "locked")
        self.lacks(self.pill(), "bad", PILL)
        self.send_screen_lock(False)
        a.wait_output("Screen unlocked")
        self.see_pill("Bad posture", "unlocked")

    def check_alert_toggles(self):
        """The audio alerts toggle governs the sound, the visual alerts toggle the raise: with
        audio off a bad stretch still brings the minimized window back; with visual off the
        window stays where the user put it."""
        a = self.current
        for audio, visual in ((False, True), (True, False)):
            if not audio:
                a.click(*MON_AUDIO_TOGGLE)
            if not visual:
                a.click(*MON_VISUAL_TOGGLE)
            starts = a.output().count("Starting real-time posture comparison...")
            a.click(*MON_START)
            poll("the run to start", lambda: a.output().count(
                "Starting real-time posture comparison...") > starts, 15)
            self.minimize()
            if visual:
                poll("the bad posture to bring the window back", lambda: not self.minimized(),
                     15, 0.2)
            else:
                # Past the three seconds of grace, and more.
                self.stays("the window stays minimized", self.minimized, 6)
            self.shot("alert-audio-%s-visual-%s" % (audio, visual))
            a.activate()
            a.click(*MON_STOP)
            a.click(*(MON_AUDIO_TOGGLE if not audio else MON_VISUAL_TOGGLE))  # on again

    def check_hover_brightens(self, point, face):
        """The pointer over a button brightens its face: it does not turn grey."""
        def brightness(label):
            path = self.desk.screenshot(os.path.join(self.shots, label + ".png"),
                                        self.window_region(face))
            return grey(path)
        self.current.move(5, 5)
        idle = brightness("button-idle")
        self.current.move(*point)
        hovered = poll("the hover look", lambda: (lambda b: b if b != idle else None)(
            brightness("button-hovered")), 5, 0.1)
        self.current.move(5, 5)
        self.assertGreater(hovered, idle, "the hovered button is darker than the idle one")

    def verdicts(self, app, at_least):
        rows = app.rows("SELECT good_count, bad_count FROM posture_percent")
        good = sum(int(r[0] or 0) for r in rows)
        bad = sum(int(r[1] or 0) for r in rows)
        return (good, bad) if good + bad >= at_least else None

    def check_verdict_caption(self, app):
        """Hook for the caption check of the preview area (the verdict on every frame shown);
        it asserts more once the monitoring run paints its own captioned frames."""

    def test_corporate_employees(self):
        boss = "ceo.%s@example.test" % secrets.token_hex(4)
        boss_pw = self.secret(new_password())
        self.current = a = self.app()
        self.see("with Stavora")
        # Corporal chosen with the keyboard: what the box shows is what is sent. A company of
        # no employees is refused; five it is.
        self.register("Carla", "Boss", boss, boss_pw, "Corporal", employees=0)
        self.answer("Registration Error", "enter", "The number of employees must be at least 1.")
        a.field(*REG["employees"], "5")
        a.click(*REG["submit"])
        self.answer("Account Created Successfully", "enter", "You may now proceed to log in.")
        self.see("Welcome Back", dark_text=True)
        self.sign_in(boss, boss_pw)
        a.wait_output("Logged in as: Carla Boss")
        a.click(*TUTORIAL_SKIP)
        self.see("Employees")
        a.click(*COR_NAV_EMPLOYEES)
        self.see("Available users")
        self.look("employees")
        staff = []
        for i, how in enumerate(("enter", "click")):
            email = "staff%d.%s@example.test" % (i, ocr_safe_tag())
            pw = self.secret(new_password())
            a.field(*EMP_EMAIL, email)
            if not i:  # read where it is typed, to be read gone after the logout
                self.see("staff", region=EMP_FIELDS, dark_text=True)
            a.field(*EMP_PASSWORD, pw)
            a.click(*EMP_CREATE)
            self.answer("Success", how, "Employee login created successfully")
            staff.append((email, pw))
        self.see_seats(3, 2)
        a.click(*EMP_LIST)
        # Each address by its part before the dot ("staff0"): OCR misreads the dot and the
        # random tag's letters at times.
        def tag_of(email):
            return email.split("@")[0].split(".")[0]

        self.see(tag_of(staff[0][0]))
        self.see(tag_of(staff[1][0]))
        self.look("employee-list")
        # "Delete User" waits for a chosen row, and looks it: its face changes when a row is
        # chosen, and the live one reads.
        idle = self.button_shot("delete-user-disabled", LIST_DELETE)
        a.click(*LIST_ROW)
        self.see("Delete User", region=self.around(LIST_DELETE))
        live = self.button_shot("delete-user-enabled", LIST_DELETE)
        self.assertGreater(mean_difference(idle, live), 0.03,
                           'the disabled "Delete User" looks like the enabled one')
        a.click(*LIST_DELETE)
        # The question stays until it is answered, after boxes answered with Enter.
        self.answer("Delete User", "enter", "Are you sure you want to delete user")
        gone = tag_of(staff[0][0])
        self.unseen(gone, timeout=10)
        self.look("employee-list-after-delete")
        # Back on the employees page the figures count the deletion.
        a.click(*LIST_RETURN)
        self.see("Available users")
        self.see_seats(4, 1)
        # The employee login that is left signs in, to the individual pages.
        a.click(*COR_NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.sign_in(*staff[1])
        poll("the employee's sign-in", lambda: a.output().count("Logged in as:") == 2, 15)
        a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        self.see("Report Page")  # the individual bar has captions the corporate one lacks
        # An employee login has no name: the welcome greets the address.
        self.see("Welcome, " + staff[1][0], region=WELCOME)
        self.look("employee-dashboard")
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "click", "Logging out of Stavora")
        # Back as the company: the fields no longer hold the login typed before the logouts.
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.sign_in(boss, boss_pw)
        poll("the company's sign-in", lambda: a.output().count("Logged in as: Carla Boss") == 2)
        a.click(*TUTORIAL_SKIP)
        self.see("Employees")
        a.click(*COR_NAV_EMPLOYEES)
        self.see("Available users")
        self.unseen("staff", EMP_FIELDS, dark_text=True)
        self.look("employees-after-logout")
        email = "staff2.%s@example.test" % ocr_safe_tag()
        a.field(*EMP_EMAIL, email)
        a.field(*EMP_PASSWORD, self.secret(new_password()))
        a.click(*EMP_CREATE)
        self.answer("Success", "enter", "Employee login created successfully")
        self.see_seats(3, 2)
        # Delete all asks first, Cancel the default: Enter keeps every login.
        a.click(*EMP_DELETE_ALL)
        self.answer("Delete All Logins", "enter", "Delete all 2 employee logins?")
        self.no_box("Success")
        self.see_seats(3, 2)
        a.click(*EMP_DELETE_ALL)
        self.answer("Delete All Logins", "click-ok", "Delete all 2 employee logins?")
        self.answer("Success", "enter")
        self.see_seats(5, 0)
        a.click(*EMP_LIST)
        self.see("Corporate email")
        self.unseen("staff")
        self.look("employee-list-empty")

    def see_seats(self, available, active):
        """The employees page's two figures read `available` and `active`."""
        for number, region in ((available, EMP_AVAILABLE), (active, EMP_ACTIVE)):
            seen = {}

            def look():
                path = self.desk.screenshot(os.path.join(self.work, "figure.png"),
                                            self.window_region(region))
                run(["/usr/bin/convert", path, "-resize", "300%", "-negate", path])
                for mode in ("7", "8", "10"):  # a line, a word, a lone digit
                    seen["text"] = run(["tesseract", path, "-", "--psm", mode, "-c",
                                        "tessedit_char_whitelist=-0123456789"], check=False,
                                       timeout=60,
                                       env=dict(os.environ, OMP_THREAD_LIMIT="1")).strip()
                    if seen["text"]:
                        break
                return seen["text"] == str(number)

            try:
                poll("the figure %d" % number, look, 10, 0.3)
            except JourneyError:
                raise JourneyError("a seat figure reads %r, not %d" % (seen.get("text"), number))

    def test_large_company_list_and_logout(self):
        # A company of more employees than one page of the list: the pages come as the table
        # is scrolled, by the wheel and by the keyboard; Log out ends the token on the service.
        boss, boss_pw = self.account("Lena", "Large", "Corporal", employees=250)
        tag = ocr_safe_tag()
        token = self.api("/api/login", {"email": boss, "password": boss_pw})["token"]
        groups = [("alpha", 100), ("bravo", 100), ("omega", 50)]
        for word, n in groups:
            for i in range(n):
                self.api("/api/create_employee",
                         {"email": "%s%d.%s@example.test" % (word, i, tag),
                          "password": "staff-%s" % tag, "corporate_email": boss}, token)
        self.api("/api/logout", None, token)
        self.assertEqual(self.tokens_of(boss), 0)

        self.current = a = self.app()
        self.see("with Stavora")
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.sign_in(boss, boss_pw)
        a.wait_output("Logged in as: Lena Large")
        a.click(*TUTORIAL_SKIP)
        self.see("Employees")
        a.click(*COR_NAV_EMPLOYEES)
        self.see("Available users")
        a.click(*EMP_LIST)
        self.see("alpha0 " + tag)
        self.look("employee-list-first-page")
        # The wheel past the end of the first page brings the second.
        a.move(*LIST_ROW)
        self.desk.x("click", "--repeat", 45, "--delay", 40, 5)
        self.see("bravo")
        self.look("employee-list-second-page")
        # End goes to the last row fetched, which brings the third page; End again shows
        # the last employee.
        a.click(*LIST_ROW)
        a.key("End")
        self.see("bravo98 " + tag)  # the chosen last row is white on blue
        a.key("End")
        self.see("omega48 " + tag)
        self.look("employee-list-last-page")

        # Log out: the box, the start page, and no live token left for the company.
        self.assertEqual(self.tokens_of(boss), 1)
        a.click(*LIST_RETURN)
        self.see("Available users")
        a.click(*COR_NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        poll("the token to end on the service", lambda: self.tokens_of(boss) == 0, 10, 0.2)

    def test_corporate_monitoring_and_help(self):
        # References captured on the individual monitor page, then a company signs in on the
        # same program: its monitor page classifies with them.
        person, person_pw = self.account("Ivy", "Desk")
        email, password = self.account("Carla", "Corp", "Corporal", employees=3)
        self.start_tray()
        a = self.open_monitor(person, person_pw, "Ivy Desk", slides=2)
        self.capture(MON_CAPTURE_GOOD, "Good Posture Captured")
        a.click(*MON_SWITCH)  # the slumped camera
        self.see("Now using camera 2 of 2", region=MON_CAMERA_NAME)
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured")
        # A run paused for a while when Ivy logs out: it ends with her sign-out, pause and
        # all, and the tray offers no run any more.
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        self.see_running("ivy-monitoring")
        a.click(*MON_PAUSE)
        self.desk.x("key", "--delay", 150, "Down", "Return")  # "Pause 15 min"
        a.wait_output("Monitoring paused until")
        self.see_pill("Paused", "ivy-paused")
        self.assertIn("stop monitoring", self.tray_menu("ivy-paused"))
        stops = a.output().count("Monitoring stopped")
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        poll("the run to stop", lambda: a.output().count("Monitoring stopped") > stops, 10)
        menu = self.tray_menu("logged-out")
        self.assertIn("start monitoring", menu)
        self.lacks(menu, "stop monitoring", TRAY_MENU)
        # Carla's first tutorial begins at its first slide, not where Ivy left hers.
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.sign_in(email, password)
        a.wait_output("Logged in as: Carla Corp")
        self.see("Step 1 of")
        self.look("tutorial-next-user")
        a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        self.lacks(self.tray_menu("next-user"), "stop monitoring", TRAY_MENU)
        a.click(*COR_NAV_MONITOR)
        self.see("Live Video Feed")
        self.see_idle("monitor")
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        self.see("Monitoring is on", region=MON_ON)
        self.see_running("monitoring-started")
        # Its own first camera, the upright one, with the default posture method.
        self.see("Good posture", region=MON_STATUS)
        self.look("monitoring")
        # While the run goes on, the learning pages; back on the monitor page the run still
        # shows, long after "Monitoring is on" went.
        self.learning_pages("corporate", COR_NAV_EDUCATIONAL, COR_NAV_HELP)
        a.click(*COR_NAV_MONITOR)
        self.see("Live Video Feed")
        self.unseen("Monitoring", MON_ON, timeout=20)
        self.see_running("monitoring-later")
        self.look("monitoring-later")
        # A camera switch ends a run: at once the page shows only that, and why.
        a.click(*MON_STOP)
        a.wait_output("Monitoring stopped")
        self.start_run("the second run")
        self.see("Monitoring is on", region=MON_ON)
        a.click(*MON_SWITCH)
        self.see(("Not monitoring: the run ended because the camera changed.",
                  "Start again to watch camera 2."), region=MON_IDLE)
        self.unseen("Monitoring", MON_ON)
        badge, start = self.run_state("switched")
        self.assertLess(badge, 0.005, "a run badge after the switch ended the run")
        self.look("switched-during-run")
        a.click(*MON_STOP)
        self.see_idle("stopped")
        self.look("stopped")
        # A run going on when Carla logs out ends there: the camera is let go and nothing
        # more is counted.
        self.start_run("the third run")
        counted = sum(poll("verdicts counted", lambda: self.verdicts(a, 1), 15))
        self.assertTrue(self.camera_files_open(a), "the run holds no camera")
        a.click(*COR_NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        poll("the camera let go", lambda: not self.camera_files_open(a), 10, 0.2)
        counted = sum(self.verdicts(a, 0))
        self.stays("nothing counted after the logout",
                   lambda: sum(self.verdicts(a, 0)) == counted, 2)
        self.lacks(self.tray_menu("carla-logged-out"), "stop monitoring", TRAY_MENU)

    def start_run(self, what):
        """Start Monitoring, and the run it starts."""
        a = self.current
        starts = a.output().count("Starting real-time posture comparison...")
        a.click(*MON_START)
        poll(what, lambda: a.output().count(
            "Starting real-time posture comparison...") > starts, 15)

    def camera_files_open(self, app):
        """The generated camera videos that the program holds open."""
        held = []
        fds = "/proc/%d/fd" % app.proc.pid
        for fd in os.listdir(fds):
            try:
                target = os.readlink(os.path.join(fds, fd))
            except OSError:
                continue
            if target in [os.path.realpath(c) for c in self.cameras]:
                held.append(target)
        return held

    def test_close_from_window_manager(self):
        # With a box open: the close ends the program with status 0.
        self.current = a = self.app()
        self.see("with Stavora")
        a.click(*START_REGISTER)
        self.see("Create your account", dark_text=True)
        a.click(*REG["submit"])
        self.check_box_look(self.current.wait_box("Registration Error"))
        self.shot("box-open")
        a.close_from_wm()
        self.assertEqual(a.exit_status(10), 0, "the close with a box open did not end the program")
        # During a monitoring run.
        email, password = self.account("Mary", "Shelley")
        b = self.open_monitor(email, password, "Mary Shelley", log_name="stavora-2")
        self.capture_references()
        b.click(*MON_START)
        b.wait_output("Starting real-time posture comparison...")
        began = time.monotonic()
        self.look("monitoring")
        poll("verdicts counted", lambda: self.verdicts(b, 30), 30)
        b.close_from_wm()
        self.assertEqual(b.exit_status(10), 0, "the close during a run did not end the program")
        # The run's record holds its time up to the close, not that of its last update.
        ran = time.monotonic() - began
        seconds = b.rows("SELECT seconds FROM monitoring_run ORDER BY id DESC LIMIT 1")[0][0]
        self.assertGreater(seconds, 1.0, "the close lost the run's time")
        self.assertLessEqual(seconds, ran + 1.0)
        # With a tray on the desktop and keep_running_in_tray on: the close hides the window
        # into the tray and the run goes on.
        self.start_tray()
        c = App(self.desk, self.data, self.service.url, self.cameras, "stavora-tray")
        c.env.update(LINK_ADDRESSES)
        c.env["STAVORA_KEEP_RUNNING_IN_TRAY"] = "on"
        self.apps.append(c)
        self.current = c.start()
        c.wait_output("Logged in as: Mary Shelley")
        self.see("Quick actions")
        c.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        c.click(*MON_START)
        c.wait_output("Starting real-time posture comparison...")
        counted = sum(self.verdicts(c, 0))
        c.close_from_wm()
        poll("the window to go into the tray", lambda: c.wid not in self.desk.windows("Stavora"),
             10)
        self.assertIsNone(c.exit_status(2), "the close into the tray ended the program")
        # Monitoring goes on with the window hidden.
        poll("verdicts counted in the tray", lambda: self.verdicts(c, counted + 10), 30)
        self.shot("hidden-in-tray")
        self.assertIsNone(c.proc.poll())

    def test_restart_signs_in_and_reports(self):
        email, password = self.account("Alan", "Turing")
        a = self.open_monitor(email, password, "Alan Turing")
        self.capture(MON_CAPTURE_GOOD, "Good Posture Captured", "click")
        a.click(*MON_SWITCH)
        # The page names the camera a switch chose, for a few seconds: read where it shows.
        self.see("Now using camera 2 of 2", region=MON_CAMERA_NAME)
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured", "slow")
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        # Long enough for whole seconds of monitored time.
        good, bad = poll("sixty verdicts counted", lambda: self.verdicts(a, 60), 30)
        a.click(*MON_STOP)
        a.wait_output("Monitoring stopped")
        good, bad = self.verdicts(a, 0)
        elapsed = float(a.output().split("elapsed :")[-1].split()[0])
        a.close_from_wm()
        self.assertEqual(a.exit_status(10), 0)

        # The next start signs in by itself and shows the dashboard, no tutorial.
        self.current = b = self.app(cameras=self.cameras, log_name="stavora-restart")
        b.wait_output("Logged in as: Alan Turing")
        self.see("Quick actions")
        self.look("dashboard-after-restart")
        # The monitored time of the run before is still there.
        self.see("Hours Monitored %ds" % int(elapsed), region=HOURS_CARD, dark_text=True)
        b.click(*NAV_REPORT)
        self.see("Report")
        self.look("report", "Summary Of Good And Bad Posture Captured",
                  "Bad Posture Alerts Per Day This Week", "Breaks this week")
        self.check_report_counts(good, bad)
        # The run's time in the dashboard's form, not 0 whole minutes.
        self.see("Monitored today: %ds, this week: %ds" % (int(elapsed), int(elapsed)),
                 region=REPORT_KEPT)
        # A day of mostly bad posture: the pie is mostly orange.
        self.check_pie_colours("report-pie", good, bad)
        # Counts are whole numbers, and so are the ticks of the bar chart's count axis.
        ticks = re.findall(r"[0-9][0-9.,]*", self.words(REPORT_COUNT_AXIS))
        self.assertTrue(ticks, "no tick label read on the count axis")
        self.assertEqual([t for t in ticks if not t.isdigit()], [], "ticks with decimals: %s" % ticks)
        # A second run in this start: the report shown again counts it too.
        b.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        b.click(*MON_START)
        b.wait_output("Starting real-time posture comparison...")
        poll("three more verdicts", lambda: self.verdicts(b, good + bad + 3), 30)
        b.click(*MON_STOP)
        b.wait_output("Monitoring stopped")
        more_good, more_bad = self.verdicts(b, 0)
        b.click(*NAV_REPORT)
        self.see("Summary Of Good And Bad Posture Captured")
        self.check_report_counts(more_good, more_bad)
        b.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        b.click(*MON_CHECK_STREAK)
        b.wait_output("Opening reward page...")
        self.see("streak")
        self.look("streak")
        # Today's frames were mostly bad: no streak, and no praise for it.
        self.assertGreater(more_bad, more_good)
        self.see("Start a streak today", region=STREAK_HEADING)
        self.see_streak(0)
        # Two good days before today: the streak ends yesterday while today does not count.
        self.add_days([(30, 10, 1), (20, 20, 2), (1, 50, 3), (40, 0, 4)])
        b.click(*(850, 575))  # Back to Monitoring, then the streak again: read anew
        self.see("Live Video Feed")
        b.click(*MON_CHECK_STREAK)
        self.see("Good Job!", region=STREAK_HEADING)
        self.see_streak(2)
        self.look("streak-two-days")

    def add_days(self, days):
        """Rows of (good, bad, days before today) put into the program's store."""
        import sqlite3
        today = datetime.date.today()
        db = sqlite3.connect(os.path.join(self.data, "app.db"), timeout=10)
        try:
            with db:
                db.executemany("INSERT INTO posture_percent(good_count, bad_count, captured_date)"
                               " VALUES (?, ?, ?)",
                               [(g, b, (today - datetime.timedelta(days=n)).isoformat())
                                for g, b, n in days])
        finally:
            db.close()

    def see_streak(self, number):
        """The streak's big number reads `number`."""
        seen = {}

        def look():
            path = self.desk.screenshot(os.path.join(self.work, "streak.png"),
                                        self.window_region(STREAK_NUMBER))
            seen["text"] = run(["tesseract", path, "-", "--psm", "7", "-c",
                                "tessedit_char_whitelist=0123456789"], check=False, timeout=60,
                               env=dict(os.environ, OMP_THREAD_LIMIT="1")).strip()
            return seen["text"] == str(number)

        try:
            poll("the streak %d" % number, look, 10, 0.3)
        except JourneyError:
            raise JourneyError("the streak reads %r, not %d" % (seen.get("text"), number))

    def check_pie_colours(self, label, good, bad):
        """Good is green and bad orange on the report's pie, the larger share the larger
        colour."""
        path = self.desk.screenshot(os.path.join(self.shots, label + ".png"),
                                    self.window_region(REPORT_PIE))
        green, orange = colour_share(path, GOOD_GREEN, "6%"), colour_share(path, BAD_ORANGE, "6%")
        self.assertGreater(green + orange, 0.1, "no pie drawn (%s)" % path)
        if good > bad:
            self.assertGreater(green, orange, "good is not the green of the pie (%s)" % path)
        else:
            self.assertGreater(orange, green, "bad is not the orange of the pie (%s)" % path)

    def check_report_counts(self, good, bad):
        """The summary line shows the stored counts of last week, this week and this month,
        each good number green on its chip and each bad one red on its own."""
        rows = self.current.rows("SELECT good_count, bad_count, captured_date FROM posture_percent")
        self.assertEqual((sum(int(r[0] or 0) for r in rows), sum(int(r[1] or 0) for r in rows)),
                         (good, bad), "the counts stored by the run")
        want = summary_totals(rows)
        self.assertEqual(want[2:4], [("green", good), ("red", bad)])
        self.see(("Last week", "This week", "This Month"), region=REPORT_SUMMARY)
        self.check_summary_numbers(want, REPORT_SUMMARY)

    def check_summary_numbers(self, want, region):
        """The summary line's green and red numbers read, in their order, as `want`."""
        seen = {}

        def look():
            path = self.desk.screenshot(os.path.join(self.work, "summary.png"),
                                        self.window_region(region))
            seen["numbers"] = coloured_numbers(path)
            return seen["numbers"] == want

        try:
            poll("the stored counts in the report summary", look, 15, 0.3)
        except JourneyError:
            raise JourneyError("the summary shows %s, stored are %s" % (seen["numbers"], want))

    def test_profile_and_password(self):
        email, password = self.account("Grace", "Hopper")
        new = self.secret(new_password())
        self.current = a = self.app()
        self.sign_in_to_dashboard(email, password, "Grace Hopper")
        a.click(*NAV_PROFILE)
        self.see("Modify Password")
        self.look("profile", "Full Name", "Subscription", "Change Password")
        self.see("Account ID", region=PROFILE_ACCOUNT_ID)
        a.field(*PROFILE["name"], "Grace Brewster Hopper")
        a.field(*PROFILE["email"], email)
        a.click(*PROFILE["confirm_changes"])
        self.answer("Success", "click", "Profile updated successfully")
        empty = [self.field_ink(PROFILE[f]) for f in ("current", "new", "confirm")]
        a.field(*PROFILE["current"], password)
        a.field(*PROFILE["new"], new)
        a.field(*PROFILE["confirm"], new)
        a.slow_click(*PROFILE["change_password"])
        self.answer("Success", "enter", "Password changed successfully")
        a.wait_output("Password changed successfully")
        # The masked passwords stay in their fields, and a picture goes on the profile.
        for f, ink in zip(("current", "new", "confirm"), empty):
            self.assertGreater(self.field_ink(PROFILE[f]), ink + 0.05, "no mask in " + f)
        placeholder = self.profile_picture("placeholder")
        self.upload_picture("#E0349A")
        self.assertGreater(colour_share(self.profile_picture("uploaded"), "#E0349A"), 0.5)
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        self.look("logged-out")
        self.assertFalse(os.path.exists(os.path.join(self.data, "session.json")))
        self.assertIsNone(self.keyring_password(email))
        # The login page forgot what was typed before: its fields show their placeholders.
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.see("Pass", region=LOGIN_PASSWORD_FIELD, dark_text=True)
        self.see("Email", region=LOGIN_EMAIL_FIELD, dark_text=True)
        blank = self.words(LOGIN_EMAIL_FIELD, dark_text=True)
        # The old password is refused; the new one signs in, with the new name. The refused
        # address stays in its field, where it reads (its first name: the rest is hex).
        self.sign_in(email, password)
        self.see("Invalid email or password", region=LOGIN_MESSAGE)
        self.see("grace", region=LOGIN_EMAIL_FIELD, dark_text=True)
        self.lacks(blank, "grace", LOGIN_EMAIL_FIELD, dark_text=True)
        self.look("old-password-refused")
        self.sign_in(email, new)
        a.wait_output("Logged in as: Grace Brewster Hopper")
        a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        self.assertEqual(self.keyring_password(email), new)
        # Signed in again, the profile page has the placeholder picture and empty password
        # fields: the logout took what was there.
        a.click(*NAV_PROFILE)
        self.see("Modify Password")
        for f, ink in zip(("current", "new", "confirm"), empty):
            self.assertLess(self.field_ink(PROFILE[f]), ink + 0.02, "a mask left in " + f)
        self.assertLess(mean_difference(self.profile_picture("after-logout"), placeholder), 0.02,
                        "the uploaded picture outlasted the logout")
        self.look("profile-after-logout")
        # Three sign-ins stay inside the service's attempt limit: none was throttled.
        with open(self.service.log) as f:
            self.assertNotIn(" 429 ", f.read())

    def field_ink(self, point):
        """How much is drawn in the field at `point`: the spread of its grey values (a
        masked password's stars on the plain field)."""
        self.current.move(5, 5)
        path = self.desk.screenshot(os.path.join(self.work, "field.png"),
                                    self.window_region(self.around(point, 170, 12)))
        return grey(path, "standard_deviation")

    def profile_picture(self, label):
        self.current.move(5, 5)
        return self.desk.screenshot(os.path.join(self.shots, "profile-picture-%s.png" % label),
                                    self.window_region(PROFILE_PICTURE))

    def upload_picture(self, colour):
        """A picture of one colour chosen in the upload's file dialog, by its path."""
        path = os.path.join(self.work, "portrait.png")
        run(["/usr/bin/convert", "-size", "300x200", "xc:" + colour, path])
        self.current.click(*PROFILE["upload"])
        dialog = self.current.wait_box("Open")
        self.shot("file-dialog")
        self.desk.x("windowactivate", "--sync", dialog.wid, check=False)
        self.desk.x("type", "--delay", 15, path)
        self.desk.x("key", "Return")
        poll("the file dialog to close", lambda: not dialog.visible(), 10)

    def test_changed_password_keeps_signing_in(self):
        # Sign-in tokens that end after 3 idle seconds: a renewed session shows which password
        # the program kept. This journey signs in more often than the attempt limit allows.
        self.service.stop()
        self.service = Service(self.work, "service-short-tokens", mail=True,
                               options=["--token-ttl", "3", "--attempts-per-address",
                                        "50"]).start()
        self.addCleanup(self.service.stop)
        email, password = self.account("Grace", "Keeper")
        self.current = a = self.app()
        self.sign_in_to_dashboard(email, password, "Grace Keeper")
        first = self.secret(new_password())
        self.change_password(password, first)
        changed = time.time()
        self.assertEqual(self.keyring_password(email), first)
        # Past the token's idle limit on the service's clock (the same as ours): the profile
        # action renews the session with the stored password, and succeeds.
        poll("5 s after the change", lambda: time.time() >= changed + 5, 10, 0.1)
        a.field(*PROFILE["name"], "Gracie Keeper")
        a.click(*PROFILE["confirm_changes"])
        self.answer("Success", "enter", "Profile updated successfully")
        self.no_box("Error")
        # The dashboard greets the new name at once.
        a.click(*NAV_HOME)
        self.see("Welcome, Gracie", region=WELCOME)
        self.look("dashboard-new-name")
        # Two restarts: signed in by itself both times.
        for n in (1, 2):
            self.restart("stavora-restart-%d" % n, "Gracie Keeper")
        # Changed elsewhere: the start is refused; signed in by hand with the new one, the
        # program keeps it.
        second = self.secret(new_password())
        self.change_password_at_service(email, first, second)
        b = self.restart("stavora-changed-elsewhere", None)
        self.answer("Login Failed", "enter", "Unable to create a new session.")
        b.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.sign_in(email, second)
        b.wait_output("Logged in as: Gracie Keeper")
        self.see("Quick actions")  # a returning sign-in: no tutorial
        self.assertEqual(self.keyring_password(email), second)
        # Changed elsewhere again, then reset by mail: the next start uses the reset one.
        third = self.secret(new_password())
        self.change_password_at_service(email, second, third)
        c = self.restart("stavora-before-reset", None)
        self.answer("Login Failed", "enter", "Unable to create a new session.")
        reset = self.secret(new_password())
        self.reset_password(email, reset)
        self.assertEqual(self.keyring_password(email), reset)
        self.restart("stavora-after-reset", "Gracie Keeper")
        self.no_box("Login Failed")

    def change_password(self, current, new):
        a = self.current
        a.click(*NAV_PROFILE)
        self.see("Modify Password")
        a.field(*PROFILE["current"], current)
        a.field(*PROFILE["new"], new)
        a.field(*PROFILE["confirm"], new)
        a.click(*PROFILE["change_password"])
        self.answer("Success", "enter", "Password changed successfully")

    def restart(self, log_name, name):
        """Closes the program and starts it again; with `name`, it signs in by itself."""
        self.current.close_from_wm()
        self.assertEqual(self.current.exit_status(10), 0)
        self.current = b = self.app(log_name=log_name)
        if name:
            b.wait_output("Logged in as: " + name)
            self.see("Quick actions")
            self.no_box("Login Failed", "Error")
        return b

    def change_password_at_service(self, email, current, new):
        """The password changed from another computer, straight at the service."""
        import urllib.request

        def call(method, path, body, token=None):
            headers = {"Content-Type": "application/json"}
            if token:
                headers["Authorization"] = "Bearer " + token
            req = urllib.request.Request(self.service.url + path, json.dumps(body).encode(),
                                         headers, method=method)
            with urllib.request.urlopen(req, timeout=10) as r:
                return json.loads(r.read() or b"{}")

        token = call("POST", "/api/login", {"email": email, "password": current})["token"]
        call("PUT", "/api/change_password",
             {"email": email, "current_password": current, "new_password": new}, token)

    def reset_password(self, email, new):
        """A reset by mailed code from the login page, ending on the login page."""
        a = self.current
        before = len(self.mails_to(email))
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        a.click(*LOGIN_FORGOT)
        self.see("Forgot Password", dark_text=True)
        a.field(*RESET_EMAIL, email)
        a.click(*RESET_SEND)
        self.answer("Code Sent", "enter", "A reset code has been sent to your email.")
        mail = poll("the reset mail", lambda: self.mails_to(email)[before:], 20)[0]
        code = self.secret(re.search(r"Your reset code is: ([A-Z0-9]{6})", mail["raw"]).group(1))
        self.desk.hidden.append(self.window_region((110, 360, 313, 27)))
        a.field(*RESET_CODE, code)
        a.click(*RESET_VERIFY)
        self.see("Enter your new password:")
        a.field(*RESET_NEW, new)
        a.click(*RESET_DO)
        self.answer("Password Reset", "enter", "Your password has been successfully reset.")
        self.see("Welcome Back", dark_text=True)

    def test_forgotten_password(self):
        email, _ = self.account("Edsger", "Dijkstra")
        new = self.secret(new_password())
        self.current = a = self.app()
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        a.click(*LOGIN_FORGOT)
        self.see("Forgot Password", dark_text=True)
        self.look("forgotten-password")
        a.field(*RESET_EMAIL, email)
        self.see("edsger", region=RESET_EMAIL_FIELD, dark_text=True)  # its first name reads
        a.click(*RESET_SEND)
        self.answer("Code Sent", "enter", "A reset code has been sent to your email.")
        # Each step says what to type, readable beside its field and button.
        self.look("reset-code-step", "Enter the code sent to your email:")
        self.see("Enter the code sent", region=RESET_STEPS)
        mail = poll("the reset mail", lambda: self.mails_to(email), 20)[0]
        self.assertIn("Password Reset Code", mail["raw"])
        code = re.search(r"Your reset code is: ([A-Z0-9]{6})", mail["raw"]).group(1)
        self.secret(code)
        wrong = "".join("A" if c != "A" else "B" for c in code)
        a.field(*RESET_CODE, wrong)
        a.click(*RESET_VERIFY)
        self.answer("Invalid Code", "escape", "The code you entered is incorrect.")
        # The code shows in the clear in its field: no screenshot keeps it. Typed as a person
        # may copy it, in lower case and with blanks around it, it is the same code.
        self.desk.hidden.append(self.window_region((110, 360, 313, 27)))
        a.field(*RESET_CODE, " %s " % self.secret(code.lower()))
        a.click(*RESET_VERIFY)
        self.no_box("Invalid Code")
        self.look("reset-password-step", "Enter your new password:")
        a.field(*RESET_NEW, new)
        self.look("reset-filled")
        a.click(*RESET_DO)
        self.answer("Password Reset", "enter", "Your password has been successfully reset.")
        self.see("Welcome Back", dark_text=True)
        self.look("login-after-reset")
        self.sign_in(email, new)
        a.wait_output("Logged in as: Edsger Dijkstra")
        a.click(*TUTORIAL_SKIP)
        self.see("Quick actions")
        # After the logout the reset page begins anew: no address, no code step.
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        a.click(*LOGIN_FORGOT)
        self.see("Email", region=RESET_EMAIL_FIELD, dark_text=True)
        self.unseen("edsger", RESET_EMAIL_FIELD, dark_text=True)
        self.unseen("Enter the code sent", RESET_STEPS)
        self.look("reset-after-logout", "Forgot Password", dark_text=True)

    def test_service_down(self):
        email, password = self.account("Barbara", "Liskov")
        self.current = a = self.app()
        self.sign_in_to_dashboard(email, password, "Barbara Liskov")
        a.close_from_wm()
        self.assertEqual(a.exit_status(10), 0)
        port = self.service.port
        self.service.stop()
        # Down at start: one box, and the start page stays.
        self.current = b = self.app(log_name="stavora-down")
        self.answer("Connection Error", "enter",
                    "Please check your internet connection and try again.")
        self.see("with Stavora")
        self.look("start-after-connection-error")
        self.no_box("Connection Error", "Login Failed")
        # Down during a page action: the sign-in says so and the page stays.
        b.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        b.click(*LOGIN_SIGN_IN)
        self.answer("Connection Error", "click")
        self.see("Welcome Back", dark_text=True)
        # Back up on the same port: the same page signs in.
        poll("the service back on port %d" % port, lambda: self.restart_service(port), 15, 0.5)
        b.click(*LOGIN_SIGN_IN)
        b.wait_output("Logged in as: Barbara Liskov")
        self.see("Quick actions")
        # Down during the profile page's actions: each one says so, and the page stays.
        b.click(*NAV_PROFILE)
        self.see("Modify Password")
        self.service.stop()
        b.field(*PROFILE["name"], "Barbara Jane Liskov")
        b.click(*PROFILE["confirm_changes"])
        self.answer("Connection Error", "enter",
                    "Please check your internet connection and try again.")
        pw = self.secret(new_password())
        b.field(*PROFILE["current"], password)
        b.field(*PROFILE["new"], pw)
        b.field(*PROFILE["confirm"], pw)
        b.click(*PROFILE["change_password"])
        self.answer("Connection Error", "click",
                    "Please check your internet connection and try again.")
        self.no_box("Success", "Error")
        self.see("Modify Password")
        self.look("profile-service-down")

    def restart_service(self, port):
        try:
            self.service.start(port)
            return True
        except JourneyError:
            return False  # the port may linger a moment after the stop

    # ---- the run's frames and a reference that cannot be saved

    def test_caption_on_every_frame(self):
        # The one journey on the described method (the others use the default).
        email, password = self.account("Ada", "Caption")
        a = self.open_monitor(email, password, "Ada Caption",
                              env={"STAVORA_POSTURE_METHOD": "described"})
        # Good posture on the first camera, bad on the second.
        self.capture(MON_CAPTURE_GOOD, "Good Posture Captured")
        a.click(*MON_SWITCH)
        self.see("Now using camera 2 of 2", region=MON_CAMERA_NAME)
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured")
        # Every frame shown carries its verdict, in the colour that says it: good green, bad
        # orange (and never the other's colour).
        for camera, colour, other, label in ((1, CAPTION_GOOD, CAPTION_BAD, "good"),
                                             (2, CAPTION_BAD, CAPTION_GOOD, "bad")):
            a.click(*MON_SWITCH)  # from the camera before: 2, then 1
            self.see("Now using camera %d of 2" % camera, region=MON_CAMERA_NAME)
            starts = a.output().count("Starting real-time posture comparison...")
            a.click(*MON_START)
            poll("the run on camera %d" % camera, lambda: a.output().count(
                "Starting real-time posture comparison...") > starts, 15)
            poll("a captioned frame", lambda: self.has_caption(self.preview_band(label), colour),
                 15, 0.1)
            missing = wrong = 0
            for i in range(10):
                path = self.preview_band("%s-%02d" % (label, i))
                missing += not self.has_caption(path, colour)
                wrong += self.has_caption(path, other)
            self.assertEqual(missing, 0, "%s frames without their caption colour" % label)
            self.assertEqual(wrong, 0, "%s frames captioned in the other colour" % label)
            a.click(*MON_STOP)

    def preview_band(self, label):
        """A screenshot of the top band of the preview, where the caption is."""
        path = os.path.join(self.shots, "preview-%s.png" % label)
        x0, y0 = self.origin()
        x, y, w, h = PREVIEW
        return self.desk.screenshot(path, (x0 + x, y0 + y, w, 40))

    def has_caption(self, path, colour):
        """The caption's strokes in `colour` (an -fx test) in the top band of the preview."""
        out = run(["/usr/bin/convert", path, "-fx", colour + "?1:0", "-format",
                   "%[fx:mean]", "info:"])
        return float(out) > 0.005

    def test_failed_save_is_reported(self):
        email, password = self.account("Ada", "Readonly")
        # Camera 1 is a source that is not there (an unplugged camera), before the two videos.
        gone = os.path.join(self.work, "cameras", "unplugged.avi")
        a = self.open_monitor(email, password, "Ada Readonly", sources=lambda v: [gone] + v)
        # A capture without a picture says so, and no "Success".
        a.click(*MON_CAPTURE_GOOD)
        self.answer("Error", "enter", ["No picture came from camera 1", "Switch Webcam"])
        self.no_box("Success")
        self.assertEqual(a.rows("SELECT * FROM posture_capture"), [])
        # A start on it: the page names the camera and says what to try.
        a.click(*MON_START)
        a.wait_output("Error: Could not open webcam with index 0")
        self.see(("Not monitoring: camera 1 did not open", "choose another with Switch Webcam"),
                 region=MON_IDLE)
        self.look("camera-did-not-open")
        # The switch goes through all three and names the one that does not open.
        for name in ("Now using camera 2 of 3", "Now using camera 3 of 3",
                     "Camera 1 did not open: now using camera 2 of 3"):
            a.click(*MON_SWITCH)
            self.see(name, region=MON_CAMERA_NAME)
        self.make_frames_unwritable()
        a.click(*MON_CAPTURE_GOOD)
        time.sleep(LOOK)
        self.assertEqual(a.boxes("Success"), [], "a failed save shows no Success box")
        self.answer("Error", "enter", "could not be saved")
        self.assertNotIn("Good posture frame captured and saved.", a.output())
        a.wait_output("Good posture frame captured but not saved")
        self.look("failed-save")

    def make_frames_unwritable(self):
        """captured_frames becomes something no file can be written into (also for root)."""
        frames = os.path.join(self.data, "captured_frames")
        shutil.rmtree(frames)
        with open(frames, "w") as f:
            f.write("not a folder\n")

    # ---- one window per data folder, ended by a signal

    def test_one_window_per_data_folder(self):
        email, password = self.account("Grace", "Hopper")
        a = self.open_monitor(email, password, "Grace Hopper")
        self.capture_references()
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        began = time.monotonic()
        # The run's row is written when it starts, not when it stops.
        poll("the run's row", lambda: a.rows("SELECT account FROM monitoring_run") == [(email,)])
        # Out of sight; a second start brings the first window forward and ends.
        self.desk.x("windowminimize", "--sync", a.wid)
        second = subprocess.run([os.path.join(BIN_DIR, "stavora")], cwd=self.data, env=a.env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("already runs", second.stdout)
        poll("the first window in front",
             lambda: self.desk.x("getactivewindow", check=False).strip() == str(a.wid))
        self.assertEqual(self.desk.windows("Stavora"), [a.wid], "not one window")
        self.look("brought-forward", "Live Video Feed")
        # The data commands still run beside it.
        export = subprocess.run([os.path.join(BIN_DIR, "stavora"), "--export-csv", "days.csv"],
                                cwd=self.data, env=a.env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(export.returncode, 0, export.stderr)
        self.assertEqual(os.stat(os.path.join(self.data, "days.csv")).st_mode & 0o777, 0o600)
        # SIGTERM ends the run as Stop does and the program with status 0 within 2 s.
        a.proc.send_signal(15)
        self.assertEqual(a.exit_status(2), 0, "SIGTERM did not end the program cleanly")
        ran = time.monotonic() - began
        (seconds,), = a.rows("SELECT seconds FROM monitoring_run")
        self.assertGreater(seconds, 0.5)
        self.assertLessEqual(seconds, ran + 1)
        with open(os.path.join(self.data, ".user_data.json")) as f:
            self.assertAlmostEqual(json.load(f)["elapsed_time"], seconds, delta=1)
        for name in ("app.db", ".user_data.json", "captured_frames/good_posture_frame_0.png"):
            mode = os.stat(os.path.join(self.data, name)).st_mode & 0o777
            self.assertEqual(mode, 0o600, name)

    # ---- a store that cannot be written

    def test_unwritable_store_is_told(self):
        email, password = self.account("Edsger", "Readonly")
        # app.db is something no database can be opened in (also for root).
        os.makedirs(os.path.join(self.data, "app.db"))
        self.cameras = make_videos(os.path.join(self.work, "cameras"))
        gone = os.path.join(self.work, "cameras", "unplugged.avi")
        a = self.current = self.app(cameras=[gone] + self.cameras)
        self.answer("Error", "enter", "cannot write its data")
        self.no_box("Error")
        self.sign_in_to_dashboard(email, password, "Edsger Readonly")
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        self.see("Nothing is recorded", region=MON_STORE_LINE)
        self.look("nothing-recorded", "Nothing is recorded")
        self.assertEqual(a.boxes("Error"), [], "the store's box came again")
        # A camera that does not open needs two lines there: the store's line moves beside the
        # status, both readable.
        a.click(*MON_START)
        a.wait_output("Error: Could not open webcam with index 0")
        self.see(("Not monitoring: camera 1 did not open", "choose another with Switch Webcam"),
                 region=MON_IDLE)
        self.see("Nothing is recorded", region=MON_STORE_BESIDE)
        self.look("nothing-recorded-beside-camera-reason")

    # ---- large totals on the report pages

    def test_report_large_totals(self):
        person, person_pw = self.account("Ivy", "Totals")
        company, company_pw = self.account("Carla", "Totals", "Corporal", employees=3)
        self.current = a = self.app()
        self.sign_in_to_dashboard(person, person_pw, "Ivy Totals")
        # Totals of five digits, then of six: each time the report, shown again, reads them.
        for digits in (5, 6):
            want = self.store_counts(large_counts(digits))
            a.click(*NAV_HOME)
            self.see("Quick actions")
            a.click(*NAV_REPORT)
            self.check_summary_line(want, "report-%d-digits" % digits)
        self.check_pie_colours("report-pie", *LARGE_COUNTS[6][0])
        self.check_history_green("report-history")
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        # The company's report page shows the same store.
        self.sign_in_to_dashboard(company, company_pw, "Carla Totals")
        a.click(*COR_NAV_REPORT)
        self.check_summary_line(want, "corporate-report")
        self.check_pie_colours("corporate-report-pie", *LARGE_COUNTS[6][0])
        self.check_history_green("corporate-report-history")

    def check_history_green(self, label):
        """The last 30 days' good share is drawn in the good green."""
        self.current.click(*REPORT_HISTORY)
        path = os.path.join(self.shots, label + ".png")
        poll("the green good share of the last 30 days", lambda: colour_share(
            self.desk.screenshot(path, self.window_region(REPORT_HISTORY_CHART)), GOOD_GREEN,
            "6%") > 0.0005, 10, 0.3)

    def store_counts(self, rows):
        """Puts the daily counts into the program's store; returns the summary they make."""
        import sqlite3
        db = sqlite3.connect(os.path.join(self.data, "app.db"), timeout=10)
        try:
            with db:
                db.execute("DELETE FROM posture_percent")
                db.executemany("INSERT INTO posture_percent(good_count, bad_count, captured_date)"
                               " VALUES (?, ?, ?)", rows)
        finally:
            db.close()
        return summary_totals(rows)

    def check_summary_line(self, want, label):
        """The whole summary line inside the report's panel, its words and every number read
        in order; nothing of it past the panel's right edge."""
        self.see("Summary Of Good And Bad Posture Captured")
        self.see(("Last week", "This week", "This Month"), region=REPORT_SUMMARY_BAND)
        self.check_summary_numbers(want, REPORT_SUMMARY_BAND)
        self.look(label)
        x, y, w, h = REPORT_SUMMARY_BAND
        band = self.desk.screenshot(os.path.join(self.shots, label + "-summary.png"),
                                    self.window_region(REPORT_SUMMARY_BAND))
        right = text_extent(band)
        self.assertIsNotNone(right, "no summary line (%s)" % band)
        self.assertLess(x + right, REPORT_PANEL_RIGHT,
                        "the summary line runs past its panel (%s)" % band)

    # ---- the break reminder's dialog

    def test_break_dialog(self):
        # The reminder is one for the program, each monitor page has its own toggle: switched
        # on while the reminder runs, a toggle brings the dialog at once.
        person, person_pw = self.account("Ivy", "Pause")
        company, company_pw = self.account("Carla", "Pause", "Corporal", employees=3)
        self.current = a = self.app()
        self.sign_in_to_dashboard(person, person_pw, "Ivy Pause")
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        on = self.toggle_face("break-on")
        a.click(*BREAK_TOGGLE)  # the reminder stops
        self.see_toggle(on, False, "break-off")
        a.click(*NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        self.sign_in_to_dashboard(company, company_pw, "Carla Pause")
        a.click(*COR_NAV_MONITOR)
        self.see("Live Video Feed")
        self.see_toggle(on, True, "corporate-break-on")
        a.click(*BREAK_TOGGLE)  # stops it again
        self.see_toggle(on, False, "corporate-break-off")
        sounds = a.output().count("Attempting to play sound from: ")
        a.click(*BREAK_TOGGLE)  # starts it: the first dialog comes an hour later
        poll("the toggle's sound", lambda: a.output().count("Attempting to play sound from: ") >
             sounds)
        self.see_toggle(on, True, "corporate-break-on-again")
        self.assertNotIn("Timer triggered!", a.output())
        self.only_the_window()
        a.click(*COR_NAV_LOGOUT)
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        self.sign_in_to_dashboard(person, person_pw, "Ivy Pause")
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        self.see_toggle(on, False, "break-still-off")
        a.click(*BREAK_TOGGLE)
        a.wait_output("Timer triggered!")
        box = a.wait_box("Take a Break")
        self.check_break_dialog(box)
        # The dialog holds the program's input: the bar's Home does nothing meanwhile.
        homes = a.output().count("Redirecting to home...")
        a.click(*NAV_HOME)
        time.sleep(LOOK)
        self.assertTrue(box.visible(), "the dialog went at a click on the window")
        self.see("Live Video Feed")
        self.assertEqual(a.output().count("Redirecting to home..."), homes)
        # The window manager's close closes it; the program goes on, the break skipped.
        run(["wmctrl", "-i", "-c", hex(box.wid)], env=self.desk.env)
        poll("the dialog to close", lambda: not box.visible(), 10)
        self.assertIsNone(a.proc.poll(), "the program ended with the dialog")
        a.click(*NAV_HOME)
        self.see("Quick actions")
        self.only_the_window()
        self.assertEqual(a.rows("SELECT taken FROM break_reminder"), [(0,)])

    def toggle_face(self, label):
        self.current.move(5, 5)
        return self.desk.screenshot(os.path.join(self.shots, "toggle-%s.png" % label),
                                    self.window_region(BREAK_TOGGLE_FACE))

    def see_toggle(self, on_face, on, label):
        """The break toggle shows its "on" picture (the face `on_face`) or another."""
        seen = {}

        def shows():
            seen["diff"] = mean_difference(self.toggle_face(label), on_face)
            return (seen["diff"] < 0.01) == on

        try:
            poll("the break toggle %s" % ("on" if on else "off"), shows, 5, 0.1)
        except JourneyError:
            raise JourneyError("the break toggle does not show %s (difference %.3f)" %
                               ("on" if on else "off", seen["diff"]))

    def check_break_dialog(self, box):
        """The dialog in the dark style, its whole title, its bar visible and moving."""
        self.check_box_look(box)
        x, y, w, h = self.desk.geometry(box.wid)
        self.assertEqual((w, h), (300, 100))
        self.desk.screenshot(os.path.join(self.shots, "break-dialog.png"),
                             (x - 20, y - 40, w + 40, h + 60))
        bx, by, bw, bh = BREAK_BAR
        bar = (x + bx, y + by, bw, bh)
        first = self.desk.screenshot(os.path.join(self.shots, "break-bar-1.png"), bar)
        self.assertGreater(colour_share(first, BAR_BLOCK), 0.05, "no moving block on the bar")
        self.assertGreater(colour_share(first, "#2B2B2B", "4%"), 0.2, "no track under the bar")
        path = os.path.join(self.shots, "break-bar-2.png")
        poll("the bar's block to move", lambda: mean_difference(
            first, self.desk.screenshot(path, bar)) > 0.01, 5, 0.1)


    # ---- a window on screens smaller than itself

    def test_window_fits_small_screens(self):
        # (screen, QT_SCALE_FACTOR, whether the window stays as built)
        for size, factor, as_built in (("1366x768", "1", False), ("1366x768", "1.5", False),
                                       ("1366x768", "2", False), ("1600x1000", "1", True)):
            with self.subTest(screen=size, scale=factor):
                self.fitted_sign_in(size, factor, as_built)

    def fitted_sign_in(self, size, factor, as_built):
        label = "%s-at-%s" % (size, factor)
        desk = Desktop(os.path.join(self.work, label), size)
        self.addCleanup(desk.close)
        email, password = self.account("Grace", "Hopper")
        a = App(desk, os.path.join(self.work, label, "data"), self.service.url,
                log_name="stavora-" + label)
        a.env["QT_SCALE_FACTOR"] = factor
        reader = factor == "2"  # read shrunk the most, as a screen reader reads it
        if reader:
            a.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            self.start_reader_bus()
        self.apps.append(a)
        a.start()
        saved = self.desk, getattr(self, "current", None)
        self.desk, self.current = desk, a
        try:
            # The window manager frames it, then the window fits itself inside the screen.
            screen_w, screen_h = desk.size

            def inside():
                (x, y, w, h), _ = desk.frame(a.wid)
                return x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h

            poll("the window and its frame inside the %s screen" % size, inside, 10, 0.1)
            _, _, w, h = desk.geometry(a.wid)
            if as_built:
                self.assertEqual((w, h), (1146, 744))
            else:
                self.assertLess(h, 744)
                self.assertAlmostEqual(w / h, 1146 / 744, delta=0.01)
            a.scale = w / 1146
            self.see("with Stavora")
            self.look("start-" + label)
            if reader:
                self.check_shrunk_list(label)
            a.click(*START_LOGIN)
            self.see("Welcome Back", dark_text=True)
            self.look("login-" + label)
            if reader:
                self.check_shrunk_reading(label)
            self.sign_in(email, password)
            a.wait_output("Logged in as: Grace Hopper")
            self.look("tutorial-" + label)
            a.click(*TUTORIAL_SKIP)
            self.see("Quick actions")
            self.look("dashboard-" + label)
            a.stop()
        finally:
            self.desk, self.current = saved

    def scaled_around(self, point, w=150, h=44):
        """A region of the window around a point of the page, as the window shows it now."""
        k = self.current.scale
        x, y = self.origin()
        return (int(x + (point[0] - w / 2) * k), int(y + (point[1] - h / 2) * k), int(w * k),
                int(h * k))

    def check_shrunk_list(self, label):
        """Shrunk, a list box opens its list in the window, to scale, and chooses by the keys."""
        a = self.current
        a.click(*START_REGISTER)
        self.see("Create your account", dark_text=True)
        a.move(5, 5)
        below = self.scaled_around((REG["gender"][0], REG["gender"][1] + 60), 200, 80)
        closed = self.desk.screenshot(os.path.join(self.shots, "list-closed-%s.png" % label), below)
        box = self.scaled_around(REG["gender"], 150, 24)
        empty = self.desk.screenshot(os.path.join(self.shots, "gender-%s.png" % label), box)
        a.click(*REG["gender"])
        a.key("Down")  # opens the list
        opened = os.path.join(self.shots, "list-open-%s.png" % label)
        try:
            poll("the gender list open under its box", lambda: mean_difference(
                closed, self.desk.screenshot(opened, below)) > 0.02, 5, 0.1)
        finally:
            self.shot("registration-list-" + label)
        a.key("Down", "Return")
        shut = os.path.join(self.shots, "list-shut-%s.png" % label)
        poll("the gender list closed", lambda: mean_difference(
            closed, self.desk.screenshot(shut, below)) < 0.005, 5, 0.1)
        a.move(5, 5)
        chosen = os.path.join(self.shots, "gender-chosen-%s.png" % label)
        poll("the choice shown in its box", lambda: mean_difference(
            empty, self.desk.screenshot(chosen, box)) > 0.02, 5, 0.1)
        self.shot("registration-chosen-" + label)
        a.click(*REG_BACK)
        self.see("with Stavora")

    def check_shrunk_reading(self, label):
        """Shrunk, the login page is read and moved through by the keys as at full size: its
        names and roles, Log In where it is drawn, and a focus ring around it."""
        a = self.current
        for role, name in (("push button", "Log In"), ("text", "Email"),
                           ("password text", "Password"), ("heading", "Welcome Back !")):
            poll("the shrunk page's %s %s read" % (role, name),
                 lambda: self.node(role, name) is not None, 20)
        a.move(5, 5)
        region = self.scaled_around(LOGIN_SIGN_IN)
        idle = self.desk.screenshot(os.path.join(self.shots, "log-in-%s.png" % label), region)
        self.tab_to("Log In")
        ringed = os.path.join(self.shots, "log-in-ring-%s.png" % label)
        poll("the focus ring around Log In", lambda: mean_difference(
            idle, self.desk.screenshot(ringed, region)) > 0.01, 5, 0.1)
        self.shot("login-ring-" + label)
        # Where a reader (a magnifier, a braille display's pointer) finds it: on the button,
        # within the window as the tree gives it (this Qt gives extents unscaled by
        # QT_SCALE_FACTOR, so they are compared with the window's, not with X's).
        nodes = self.tree(extents=True)
        with open(os.path.join(self.work, "atspi-%s.json" % label), "w") as f:
            json.dump(nodes, f, indent=1)
        wx, wy, ww, wh = [n for n in nodes if n["depth"] == 1 and n["extents"]][0]["extents"]
        x, y, w, h = [n for n in nodes if (n["role"], n["name"]) == ("push button", "Log In")][0][
            "extents"]
        page = ((x + w / 2 - wx) * 1146 / ww, (y + h / 2 - wy) * 744 / wh)
        self.assertLess(abs(page[0] - LOGIN_SIGN_IN[0]) + abs(page[1] - LOGIN_SIGN_IN[1]), 12,
                        (x, y, w, h, wx, wy, ww, wh))
        self.assertLess(w * 1146 / ww, 150, "Log In's extents are its drawn size")

    # ---- a service that takes the connection and never answers

    def test_window_answers_while_service_waits(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(16)  # the connection is taken; no answer ever comes
        self.addCleanup(silent.close)
        url = "http://127.0.0.1:%d" % silent.getsockname()[1]
        # Which calls the program still waits on: a connection is open until its client gives
        # up on it (after ten seconds) or the program ends.
        calls = {"opened": 0, "given_up": 0}

        def hold():
            while True:
                try:
                    conn, _ = silent.accept()
                except OSError:
                    return
                calls["opened"] += 1
                threading.Thread(target=wait_for_close, args=(conn,), daemon=True).start()

        def wait_for_close(conn):
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            calls["given_up"] += 1
            conn.close()

        threading.Thread(target=hold, daemon=True).start()
        self.start_reader_bus()
        self.current = a = App(self.desk, self.data, url, log_name="stavora-silent")
        a.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.apps.append(a)
        a.start()
        self.see("with Stavora")
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.check_log_in_look(False, "idle", read=True)
        self.sign_in("ada@example.test", self.secret(new_password()))
        poll("the sign-in's call to reach the service", lambda: calls["opened"] >= 1, 10, 0.05)
        self.check_log_in_look(True, "waiting")
        # While the sign-in waits: the pages still change and redraw.
        a.click(*LOGIN_BACK)
        self.see("with Stavora")
        self.assertEqual(calls["given_up"], 0, "the start page came back only once the call ended")
        self.look("start-while-sign-in-waits")
        a.click(*START_LOGIN)
        self.see("Welcome Back", dark_text=True)
        self.no_box("Connection Error")
        self.check_log_in_look(False, "back")
        # Left and come back: the late answer is dropped, and Log In starts a call anew, whose
        # answer lands as a box as before.
        a.click(*LOGIN_SIGN_IN)
        self.look("login-while-sign-in-waits")
        self.answer("Connection Error", "enter",
                    "Please check your internet connection and try again.")
        self.see("Welcome Back", dark_text=True)
        # And the window manager's close ends the program at once while a call waits.
        a.click(*LOGIN_SIGN_IN)
        poll("the new sign-in's call to reach the service", lambda: calls["opened"] >= 3, 10, 0.05)
        self.check_log_in_look(True, "waiting-again", read=True)
        a.close_from_wm()
        # Ended before that call gives up (ten seconds): the close did not wait for it.
        self.assertEqual(a.exit_status(9), 0)
    def check_log_in_look(self, waiting, label, read=False):
        """While its call waits Log In is greyed, its caption readable, and (`read`) a screen
        reader finds it disabled; otherwise it is blue and enabled."""
        seen = {}

        def shows():
            seen.update(button_colours(self.button_shot("log-in-" + label, LOGIN_SIGN_IN)))
            return (seen["saturation"] < 0.05) == waiting

        try:
            poll("Log In %s" % ("waiting" if waiting else "idle"), shows, 10, 0.1)
        except JourneyError:
            raise JourneyError("Log In does not look %s: %s" % (label, seen))
        self.assertGreaterEqual(seen["contrast"], 4.5, "Log In's caption on its face: %s" % seen)
        if read:
            node = poll("Log In read", lambda: self.node("push button", "Log In"), 10)
            self.assertEqual("enabled" in node["states"], not waiting, node)


class KeyboardJourneys(JourneyCase):
    """Driven with the keys alone, and read as a screen reader reads the window (AT-SPI)."""

    def test_keyboard_only(self):
        email = "kay.%s@example.test" % secrets.token_hex(4)
        password = self.secret(new_password())
        new = self.secret(new_password())
        self.cameras = make_videos(os.path.join(self.work, "cameras"))
        self.start_reader_bus()
        a = self.current = self.app(cameras=self.cameras,
                                    env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.see("with Stavora")
        self.read_page("start", {("push button", "Log In"), ("push button", "Register"),
                                 ("heading", "Healthy"), ("label", "The ultimate app designed "
                                  "to improve your posture and enhance your well-being.")})
        self.press_on("Register", "Return")
        self.see("Create your account", dark_text=True)
        self.read_page("registration", {("heading", "Create your account"),
                                        ("text", "First name"), ("text", "Email"),
                                        ("combo box", "Gender"), ("push button", "Submit")})
        self.tab_to("First name")
        a.type("Kay")
        a.key("Tab")
        a.type("Keys")
        a.key("Tab", "Down", "Down", "Return")  # the gender list: opened, moved, chosen
        self.tab_to("Email")
        a.type(email)
        self.tab_to("Confirm password")
        a.type(password)
        self.tab_to("Password")
        a.type(password)
        self.tab_to("Account type")
        a.key("Down", "Return")  # Individual
        self.tab_to("Submit")
        self.look_at_focus("registration-filled")
        a.key("space")
        self.answer("Account Created Successfully", "enter", "You may now proceed to log in.")
        self.see("Welcome Back", dark_text=True)
        # The page opens in its e-mail field: typing at once signs in, no placeholder in it.
        self.read_page("login", {("text", "Email"), ("password text", "Password"),
                                 ("push button", "Log In"), ("push button", "Show password")})
        self.assertEqual(self.focused(), ("text", "Email"))
        a.type(email)
        self.tab_to("Password")
        a.type(password)
        self.look_at_focus("login-typed")
        a.key("Return")
        a.wait_output("Logged in as: Kay Keys")
        # The tutorial, slide by slide, to its last button.
        self.read_page("tutorial", {("push button", "Next"), ("push button", "Skip")})
        for _ in range(12):
            if self.focused_name() == "Get Started" or "Get Started" in self.names():
                break
            self.press_on("Next", "space")
        self.press_on("Get Started", "Return")
        self.see("Quick actions")
        self.read_page("dashboard", {("push button", "Home - Overview"),
                                     ("push button", "Log out")})
        self.press_on("Posture Monitoring", "Return")
        self.see("Live Video Feed")
        self.read_page("monitor", {("push button", "Start Monitoring"),
                                   ("check box", "Visual alerts"), ("check box", "Track Hydration"),
                                   ("check box", "Audio alerts"), ("check box", "Break alerts"),
                                   ("label", "Posture Status: Not recognised"),
                                   ("heading", "Live Video Feed :")})
        self.press_on("Capture Good Posture", "space")
        self.answer("Success", "enter", "Good Posture Captured")
        self.press_on("Switch Webcam", "Return")
        self.press_on("Capture Bad Posture", "Return")
        self.answer("Success", "enter", "Bad Posture Captured")
        # The verdict is told as it changes.
        heard = os.path.join(self.work, "atspi-names.jsonl")
        listener = subprocess.Popen(["/usr/bin/python3", self.PROBE, "listen",
                                     str(a.proc.pid), heard], env=a.env)
        self.addCleanup(lambda: (listener.kill(), listener.wait(5)))
        poll("the AT-SPI listener", lambda: os.path.exists(heard), 10)
        self.check_alert_boxes(heard)
        self.press_on("Start Monitoring", "Return")
        a.wait_output("Starting real-time posture comparison...")
        told = poll("the verdict told by name", lambda: self.heard(
            heard, "Posture Status: Bad Posture"), 30)
        self.assertTrue(told)
        self.look_at_focus("monitoring")
        self.press_on("Stop Monitoring", "Return")
        a.wait_output("Monitoring stopped")
        self.press_on("Report Page", "Return")
        self.see("Summary Of Good And Bad Posture")
        self.read_page("report", {("push button", "Export CSV…")})
        self.press_on("Profile Page", "Return")
        self.see("Modify Password")
        self.read_page("profile", {("password text", "Current Password"),
                                   ("push button", "Change Password"),
                                   ("push button", "Save Changes")})
        self.tab_to("Current Password")
        a.type(password)
        self.tab_to("New Password")
        a.type(new)
        self.tab_to("Confirm New Password")
        a.type(new)
        self.look_at_focus("profile-passwords")
        a.key("Return")  # the last field changes the password
        # The box is read out: its text and its button.
        poll("the box read by the screen reader", lambda: (lambda t: any(
            n["role"] == "label" and "Password changed successfully" in n["name"] for n in t)
            and ("push button", "OK") in {(n["role"], n["name"]) for n in t})(self.tree()), 15)
        self.answer("Success", "enter", "Password changed successfully")
        self.press_on("Log out", "Return")
        self.answer("Logout", "enter", "Logging out of Stavora")
        self.see("with Stavora")
        self.look_at_focus("logged-out")

    def read_page(self, label, expected):
        """Every control of the page has a name and a role; `expected` are among them."""
        seen = {"nodes": []}

        def complete():
            seen["nodes"] = self.tree()
            return {(n["role"], n["name"]) for n in seen["nodes"]} >= expected

        try:
            poll("the page's nodes", complete, 20)
        except JourneyError:
            got = {(n["role"], n["name"]) for n in seen["nodes"]}
            raise JourneyError("the %s page lacks %s; it has %s" % (
                label, sorted(expected - got), sorted(got)[:80]))
        nodes = seen["nodes"]
        unnamed = [n["role"] for n in nodes if not n["name"] and n["role"] in (
            "push button", "text", "password text", "combo box", "check box")]
        self.assertEqual(unnamed, [], "controls without a name on the %s page" % label)
        with open(os.path.join(self.work, "atspi-%s.json" % label), "w") as f:
            json.dump(nodes, f, indent=1)
        self.look_at_focus(label)

    def look_at_focus(self, label):
        self.current.move(5, 5)
        return self.shot("keys-" + label)

    def check_alert_boxes(self, heard):
        """Space turns an alert's check box off and on; a screen reader hears each change."""
        for on, detail in ((False, 0), (True, 1)):
            self.press_on("Visual alerts", "space")
            poll("the check box told %s" % ("checked" if on else "unchecked"), lambda: self.heard(
                heard, "Visual alerts", "object:state-changed:checked", detail), 10)
            box = self.node("check box", "Visual alerts")
            self.assertEqual("checked" in box["states"], on)
        self.look_at_focus("alert-boxes")

    @staticmethod
    def heard(path, name, event=None, detail=None):
        with open(path) as f:
            rows = [json.loads(line) for line in f if line.strip()]
        return any(r.get("name") == name and event in (None, r.get("event")) and
                   detail in (None, r.get("detail")) for r in rows)


def text_extent(path):
    """The rightmost column of a picture holding text of the summary line (white, green,
    red or a number's chip), or None."""
    out = run(["/usr/bin/python3", "-c", TEXT_EXTENT_SCRIPT, path])
    return None if out.strip() == "-" else int(out)


TEXT_EXTENT_SCRIPT = r"""
import sys, cv2, numpy as np
img = cv2.imread(sys.argv[1]).astype(int)
b, g, r = img[..., 0], img[..., 1], img[..., 2]
text = (img.min(axis=2) > 150) | ((g - r > 40) & (g - b > 40)) | ((r - g > 80) & (r - b > 80))
cols = np.where(text.any(axis=0))[0]
print(cols[-1] if len(cols) else "-")
"""


def button_colours(path):
    """A drawn button's look in a shot of it (its face in the middle): how colourful it is
    (mean HSV saturation of its face, 0 to 1) and the contrast of its caption on its face."""
    return json.loads(run(["/usr/bin/python3", "-c", BUTTON_COLOURS_SCRIPT, path]))


BUTTON_COLOURS_SCRIPT = r"""
import json, sys, cv2, numpy as np
img = cv2.imread(sys.argv[1])
h, w = img.shape[:2]
face = img[h // 4: 3 * h // 4, w // 6: 5 * w // 6]
sat = cv2.cvtColor(face, cv2.COLOR_BGR2HSV)[..., 1] / 255.0
c = face[..., ::-1].astype(float) / 255.0
lin = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
lum = (lin * [0.2126, 0.7152, 0.0722]).sum(axis=2).ravel()
ground, ink = np.median(lum), np.percentile(lum, 99)
print(json.dumps({"saturation": float(np.median(sat)),
                  "contrast": float((max(ground, ink) + 0.05) / (min(ground, ink) + 0.05))}))
"""


def main():
    # A journey that waits for work elsewhere is skipped; CTest shows it as skipped (77).
    prog = unittest.main(verbosity=2, exit=False)
    r = prog.result
    if not r.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if r.testsRun and len(r.skipped) == r.testsRun else 0)


if __name__ == "__main__":
    main()
