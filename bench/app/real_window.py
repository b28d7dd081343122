"""Memory and CPU of the real program in a real X window, driven as a webcam user drives it.

Signs in, opens the monitor page, captures the good reference, switches camera, captures the
bad one and monitors for a while, on two generated 640x480 30 fps file sources; reads the
process's resident memory after each step (and its peak at the start page), and its CPU while
monitoring. With several builds the figures stand side by side, from one run.

    bash tests/peers/run-with-peers.sh python3 bench/app/real_window.py BUILD [BASELINE ...]
    (BUILD: a build folder; MONITOR_SECONDS (20): length of the monitoring; REAL_WINDOW_STEPS=1
    also prints what each step added, by library, and the start page's largest shares.)
"""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "journeys"))
import driver  # noqa: E402
import journeys  # noqa: E402
from journeys import (MON_CAPTURE_BAD, MON_CAPTURE_GOOD, MON_CAMERA_NAME, MON_START,  # noqa
                      MON_SWITCH, NAV_MONITOR, JourneyCase)

BUILDS = [os.path.abspath(b) for b in os.environ.get("REAL_WINDOW_BUILDS", "").split(os.pathsep)
          if b]
SECONDS = float(os.environ.get("MONITOR_SECONDS", "20"))
RESULTS = {}
MAPS = {}


STEPS = {}


def status(pid):
    if os.environ.get("REAL_WINDOW_STEPS"):
        STEPS.setdefault(pid, []).append(dict(by_file(pid, top=10000)))
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                out[key] = int(value.split()[0]) / 1024.0
    return out


def by_file(pid, top=int(os.environ.get("REAL_WINDOW_TOP", "12"))):
    """The largest resident shares by mapped file (libraries), MB."""
    sizes, name = {}, None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5:
                name = parts[5] if len(parts) > 5 else "[anon]"
            elif parts[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(parts[1]) / 1024.0
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:top]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class RealWindow(JourneyCase):
    def measure(self, n, build):
        driver.BIN_DIR = journeys.BIN_DIR = os.path.join(build, "bin")
        self.data = os.path.join(self.work, "data-%d" % n)
        email, password = self.account("Mia", "Bench")
        cameras = journeys.make_videos(os.path.join(self.work, "cameras-%d" % n), scale=2,
                                       frames=150, noise=True)
        a = self.current = self.app(cameras=cameras)
        pid = a.proc.pid
        self.see("with Stavora")
        time.sleep(1)  # settle: what start-up still does after the first paint
        figures = {"start page": status(pid)}
        figures["start page peak"] = {"VmRSS": figures["start page"]["VmHWM"]}
        self.sign_in_to_dashboard(email, password, "Mia Bench")
        a.click(*NAV_MONITOR)
        self.see("Live Video Feed")
        figures["monitor page"] = status(pid)
        self.capture(MON_CAPTURE_GOOD, "Good Posture Captured")
        figures["after the first capture"] = status(pid)
        a.click(*MON_SWITCH)
        self.see("Now using camera 2 of 2", region=MON_CAMERA_NAME)
        figures["after Switch Webcam"] = status(pid)
        self.capture(MON_CAPTURE_BAD, "Bad Posture Captured")
        a.click(*MON_START)
        a.wait_output("Starting real-time posture comparison...")
        time.sleep(3)  # the run's first seconds: buffers and caches fill
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        samples = []
        while time.monotonic() - t0 < SECONDS:
            time.sleep(1)
            samples.append(status(pid)["VmRSS"])
        cpu = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0) * 100
        last = status(pid)
        figures["while monitoring (largest sample)"] = {"VmRSS": max(samples),
                                                        "RssAnon": last["RssAnon"],
                                                        "RssFile": last["RssFile"]}
        figures["while monitoring, CPU % of one core"] = {"VmRSS": cpu}
        figures["peak over the whole run"] = {"VmRSS": last["VmHWM"]}
        MAPS[build] = by_file(pid)
        RESULTS[build] = figures

    def test_real_window(self):
        for n, build in enumerate(BUILDS):
            with self.subTest(build=build):
                self.measure(n, build)
                for app in self.apps:
                    app.stop()
                self.apps.clear()


def name(build):
    """A build folder's name, with its checkout's where the folder is just "build"."""
    parts = build.rstrip("/").split("/")
    return "/".join(parts[-2:]) if parts[-1] == "build" and len(parts) > 1 else parts[-1]


def report():
    if not RESULTS:
        return
    builds = list(RESULTS)
    print("\n| figure (MB unless said) | " + " | ".join(name(b) for b in builds) + " |")
    print("|---" * (len(builds) + 1) + "|")
    for step in RESULTS[builds[0]]:
        cells = []
        for b in builds:
            f = RESULTS[b].get(step, {})
            cell = "%.1f" % f["VmRSS"] if "VmRSS" in f else "-"
            if "RssAnon" in f:
                cell += " (anon %.1f, file %.1f)" % (f["RssAnon"], f["RssFile"])
            cells.append(cell)
        print("| %s | %s |" % (step, " | ".join(cells)))
    for b in builds:
        print("  %s = %s" % (name(b), b))
        print("    largest shares while monitoring: " + ", ".join(
            "%s %.1f" % (os.path.basename(n), mb) for n, mb in MAPS.get(b, [])))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        BUILDS[:] = [os.path.abspath(b) for b in sys.argv[1:]]
    if not BUILDS:
        sys.exit(__doc__)
    # The account service of the first build serves every build's window.
    driver.BIN_DIR = journeys.BIN_DIR = os.path.join(BUILDS[0], "bin")
    prog = unittest.main(argv=[sys.argv[0], "RealWindow"], exit=False, verbosity=1)
    report()
    for pid, maps in STEPS.items():
        print("start page: " + ", ".join("%s %.1f" % (os.path.basename(k), mb) for k, mb in
                                        sorted(maps[0].items(), key=lambda kv: -kv[1])[:60]))
        for before, after in zip(maps, maps[1:]):
            grown = sorted(((after[k] - before.get(k, 0), k) for k in after), reverse=True)
            total = sum(after.values()) - sum(before.values())
            print("step +%.1f MB: %s" % (total, ", ".join(
                "%s %.1f" % (os.path.basename(k), mb) for mb, k in grown[:14])))
    sys.exit(0 if prog.result.wasSuccessful() else 1)
