"""Kills the real program (kill -9) at random points and checks what it kept.

Usage: crash_safety.py STAVORA RUN_CHILD

- an export onto an existing complete CSV, 10 kills: the CSV is the old file or the new one;
- a backup onto an existing copy, 10 kills: the copy is the old file or a whole new copy;
- a monitoring run (run_child, offscreen, real time), 10 kills: app.db passes its integrity
  check, no count seen committed before the kill is lost, and the run's row holds its time
  to within a minute;
- SIGTERM during a run: exit status 0 within 2 s, the run's row and .user_data.json hold it,
  and app.db holds every good frame the window was shown (the run writes once a second).
"""

import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

STAVORA, CHILD = sys.argv[1], sys.argv[2]
KILLS = 10
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_days(db, n):
    c = sqlite3.connect(db)
    c.execute("CREATE TABLE IF NOT EXISTS posture_percent(good_count, bad_count, captured_date)")
    c.executemany("INSERT INTO posture_percent VALUES (?, ?, ?)",
                  [(i % 97, i % 13, "%04d-%02d-%02d" % (1900 + i // 365, 1 + (i // 28) % 12,
                                                        1 + i % 28)) for i in range(n)])
    c.commit()
    c.close()


def stavora(*args, cwd):
    return subprocess.run([STAVORA] + list(args), cwd=cwd, capture_output=True, timeout=60)


def kill_during(args, cwd, duration):
    """Starts the program and kills it after a random part of `duration`."""
    p = subprocess.Popen([STAVORA] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0, duration))  # the random point of the kill
    p.kill()
    p.wait()


def timed(args, cwd):
    t = time.monotonic()
    r = stavora(*args, cwd=cwd)
    assert r.returncode == 0, r.stderr
    return time.monotonic() - t


def integrity(path):
    c = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return c.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        c.close()


def day_count(path):
    c = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return c.execute("SELECT count(*) FROM posture_percent").fetchone()[0]
    finally:
        c.close()


def exports_and_backups(work):
    db = os.path.join(work, "app.db")
    make_days(db, 20000)
    assert stavora("--export-csv", "days.csv", cwd=work).returncode == 0
    assert stavora("--backup", "copy.db", cwd=work).returncode == 0
    old_csv, old_copy = read(os.path.join(work, "days.csv")), read(os.path.join(work, "copy.db"))
    make_days(db, 20000)  # the next export and backup differ from the old ones
    export_time = timed(["--export-csv", "new.csv"], work)
    backup_time = timed(["--backup", "new.db"], work)
    new_csv = read(os.path.join(work, "new.csv"))
    new_days = day_count(os.path.join(work, "new.db"))
    outcomes = {"old": 0, "new": 0}
    for i in range(KILLS):
        kill_during(["--export-csv", "days.csv"], work, export_time * 3)
        now = read(os.path.join(work, "days.csv"))
        check(now in (old_csv, new_csv), "export kill %d left a cut CSV (%d bytes)" % (i, len(now)))
        outcomes["old" if now == old_csv else "new"] += 1
        with open(os.path.join(work, "days.csv"), "wb") as f:
            f.write(old_csv)
    for i in range(KILLS):
        kill_during(["--backup", "copy.db"], work, backup_time * 3)
        copy = os.path.join(work, "copy.db")
        if read(copy) != old_copy:
            check(integrity(copy) == "ok", "backup kill %d left a broken copy" % i)
            check(day_count(copy) == new_days, "backup kill %d left a partial copy" % i)
        with open(copy, "wb") as f:
            f.write(old_copy)
    check(integrity(db) == "ok", "app.db broken after the kills")
    print("exports: %.3f s each, backups: %.3f s each; export kills kept %s" %
          (export_time, backup_time, outcomes), flush=True)


def make_camera(work):
    import cv2
    import numpy as np
    frames = os.path.join(work, "camera")
    os.makedirs(frames)
    refs = os.path.join(work, "captured_frames")
    os.makedirs(refs)
    upright = np.full((240, 320, 3), 40, np.uint8)
    cv2.circle(upright, (160, 70), 28, (200, 180, 160), -1)
    slumped = np.full((240, 320, 3), 40, np.uint8)
    cv2.circle(slumped, (220, 140), 28, (200, 180, 160), -1)
    for i in range(30):
        cv2.imwrite(os.path.join(frames, "%03d.png" % i), upright)
    cv2.imwrite(os.path.join(refs, "good_posture_frame_0.png"), upright)
    cv2.imwrite(os.path.join(refs, "bad_posture_frame_0.png"), slumped)
    return os.path.join(frames, "%03d.png")


def counted(db):
    try:
        c = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
        try:
            row = c.execute("SELECT coalesce(sum(good_count), 0) FROM posture_percent").fetchone()
            return row[0]
        finally:
            c.close()
    except sqlite3.Error:
        return 0


def run_rows(db):
    c = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5)
    try:
        return c.execute("SELECT id, seconds, account FROM monitoring_run ORDER BY id").fetchall()
    except sqlite3.OperationalError:
        return []  # the program has not made its tables yet
    finally:
        c.close()


def start_run(work, camera, rows_before=0):
    p = subprocess.Popen([CHILD, camera], cwd=work, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    assert p.stdout.readline().strip() == "started"
    began = time.monotonic()
    db = os.path.join(work, "app.db")
    end = began + 20
    # Bounded wait until this run has its row and the store has counts (earlier runs' counts
    # alone do not mean this one has begun).
    while time.monotonic() < end:
        if os.path.exists(db) and len(run_rows(db)) > rows_before and counted(db) > 0:
            break
        time.sleep(0.02)
    return p, began


def monitoring_kills(work):
    camera = make_camera(work)
    db = os.path.join(work, "app.db")
    for i in range(KILLS):
        rows_before = len(run_rows(db)) if os.path.exists(db) else 0
        p, began = start_run(work, camera, rows_before)
        time.sleep(random.uniform(0.1, 1.5))  # the random point of the kill
        seen = counted(db)
        p.kill()
        p.wait()
        ran = time.monotonic() - began
        check(integrity(db) == "ok", "monitoring kill %d: app.db broken" % i)
        check(counted(db) >= seen, "monitoring kill %d lost counts (%d < %d)" %
              (i, counted(db), seen))
        rows = run_rows(db)
        check(len(rows) == rows_before + 1, "monitoring kill %d: no row for the run" % i)
        if rows:
            check(rows[-1][2] == "kill@example.org", "the run's row names no account")
            check(0 <= ran - rows[-1][1] <= 60, "monitoring kill %d: row %.1f s, ran %.1f s" %
                  (i, rows[-1][1], ran))


def sigterm_ends_a_run(work):
    camera = os.path.join(work, "camera", "%03d.png")
    db = os.path.join(work, "app.db")
    good_before = counted(db)
    p, began = start_run(work, camera, len(run_rows(db)) if os.path.exists(db) else 0)
    time.sleep(1.5)  # a run of about a second after its first write
    ran = time.monotonic() - began
    sent = time.monotonic()
    p.send_signal(signal.SIGTERM)
    try:
        status = p.wait(2)
    except subprocess.TimeoutExpired:
        status = None
        p.kill()
        p.wait()
    check(status == 0, "SIGTERM: status %r, not 0 within 2 s" % status)
    out = p.stdout.read()
    shown = [int(w.split("=")[1]) for w in out.split() if w.startswith("shown_good=")]
    check(len(shown) == 1 and shown[0] > 0, "SIGTERM: no frames shown (%r)" % out)
    if shown:
        stored = counted(db) - good_before
        # The run's thread may count a frame the window has not shown yet: never fewer.
        check(shown[0] <= stored <= shown[0] + 2,
              "SIGTERM: %d good frames shown, %d stored" % (shown[0], stored))
    took = time.monotonic() - sent
    seconds = run_rows(db)[-1][1]
    check(abs(seconds - ran) <= 1.0 + took, "SIGTERM: row %.2f s, ran %.2f s" % (seconds, ran))
    with open(os.path.join(work, ".user_data.json")) as f:
        elapsed = json.load(f).get("elapsed_time", 0)
    check(abs(elapsed - seconds) < 0.5, "SIGTERM: .user_data.json holds %r" % elapsed)


def main():
    random.seed(os.getpid())
    work = tempfile.mkdtemp(prefix="stavora-crash-")
    try:
        os.makedirs(os.path.join(work, "data"))
        exports_and_backups(os.path.join(work, "data"))
        os.makedirs(os.path.join(work, "run"))
        monitoring_kills(os.path.join(work, "run"))
        sigterm_ends_a_run(os.path.join(work, "run"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("all kills survived")


main()
