"""Figures of the account service under hostile conditions, against one instance on SQLite:
  - a sign-in while 40 reset requests wait for a mail server that accepts and never answers;
  - GET /healthz while 1,100 connections (from 20 loopback addresses) each send one header
    line a second, with the service started under the common soft limit of 1,024
    descriptors (it raises that to the hard limit itself).
Each figure is the median and the worst of 5 tries; the service runs on four cores.
  python3 bench/server/faults.py SERVICE_BINARY
"""
import http.client
import json
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

binary = sys.argv[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
work = tempfile.mkdtemp(prefix="stavora-faults-")


def silent_server():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(2048)
    held = []

    def accept():
        while True:
            try:
                held.append(s.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    return s.getsockname()[1]


mail_port = silent_server()
env = dict(os.environ, STAVORA_SERVICE_SMTP_PASSWORD="bench-only")
# On four cores, as a small deployment has them.
p = subprocess.Popen(["taskset", "-c", "0-3", binary, "--port", "0", "--data-dir", work, "--smtp-host", "127.0.0.1",
                      "--smtp-port", str(mail_port), "--smtp-user", "bench@stavora.test"],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env,
                     preexec_fn=lambda: resource.setrlimit(
                         resource.RLIMIT_NOFILE,
                         (1024, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
port = int(p.stdout.readline().strip().rsplit(":", 1)[1])


def call(method, path, body=None, source="127.0.0.1", timeout=60):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
    try:
        c.request(method, path, json.dumps(body) if body is not None else None,
                  {"Content-Type": "application/json", "Connection": "close"})
        r = c.getresponse()
        return r.status, r.read()
    except (OSError, http.client.HTTPException):
        return 0, b""
    finally:
        c.close()


def timed(f):
    t0 = time.monotonic()
    status = f()
    return (time.monotonic() - t0) * 1000, status


def account(email):
    return {"first_name": "B", "last_name": "F", "gender": "x", "email": email,
            "password": "bench-pass-1", "account_type": "Individual"}


def report(name, samples):
    ms = sorted(s[0] for s in samples)
    statuses = sorted(set(s[1] for s in samples))
    print(f"{name}: median {statistics.median(ms):.1f} ms, worst {ms[-1]:.1f} ms, "
          f"statuses {statuses}")


for i in range(40):
    call("POST", "/api/register", account(f"reset{i}@bench.test"), source=f"127.0.6.{i + 1}")
call("POST", "/api/register", account("other@bench.test"), source="127.0.0.6")

samples = []
for round_ in range(5):
    # 40 resets of 40 accounts, each from a client of its own (no limit is reached).
    resets = [threading.Thread(target=call, args=("POST", "/api/request_reset_code",
                                                  {"email": f"reset{i}@bench.test"},
                                                  f"127.0.1.{round_ * 40 + i + 1}"))
              for i in range(40)]
    for t in resets:
        t.start()
    time.sleep(0.2)
    samples.append(timed(lambda: call("POST", "/api/login", {"email": "other@bench.test",
                                                            "password": "bench-pass-1"},
                                      source=f"127.0.2.{round_ + 1}")[0]))
    for t in resets:
        t.join()
report("sign-in beside 40 resets to a silent mail server", samples)

stop = threading.Event()
slow = []


def slow_sender(i):
    s = socket.socket()
    try:
        s.bind((f"127.0.3.{i % 20 + 1}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: a\r\n")
        slow.append(s)
        while not stop.wait(1):
            s.sendall(b"X-Slow: 1\r\n")
    except OSError:
        pass


senders = [threading.Thread(target=slow_sender, args=(i,), daemon=True) for i in range(1100)]
for t in senders:
    t.start()
time.sleep(3)
samples = [timed(lambda: call("GET", "/healthz", source="127.0.4.1")[0]) for _ in range(5)]
report(f"/healthz beside 1,100 slow senders ({len(slow)} connected)", samples)
stop.set()

p.terminate()
p.wait()
