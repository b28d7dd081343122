"""The chaos run's load, faults and checks (started by chaos_test.sh).

Clients connect from many loopback addresses (127.0.0.10 on); haproxy forwards each one's
address in X-Forwarded-For. Faults, in turn: SIGKILL of instance 0, pg_ctl restart -m fast,
SIGSTOP of one hashing worker of instance 1. Then:
  - every registration answered 201 is in the database (no acknowledged write lost);
  - every failed answer (anything but the call's success, or no answer) belongs to a request in
    flight at the kill or during the restart; they are counted;
  - a user at another address, signing in with the right password, is never refused while an
    attacker fails sign-ins on that account ("victim");
  - 40 parallel registrations of one address, half in upper case, make one account ("race").
Checks named after --pending report their result without failing the run.
"""
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

src, binary = sys.argv[1], sys.argv[2]
pending = set()
if len(sys.argv) > 3 and sys.argv[3] == "--pending":
    pending = set(sys.argv[4].split(","))
db_url = os.environ["STAVORA_TEST_DATABASE_URL"]
pg_dir = os.environ["STAVORA_TEST_PG_DIR"]
work = tempfile.mkdtemp(prefix="stavora-chaos-")
as_postgres = ["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []
start = time.monotonic()


def now():
    return time.monotonic() - start


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_instance(i):
    log = open(os.path.join(work, f"log.{i}"), "w")
    p = subprocess.Popen([binary, "--port", "0", "--database-url", db_url, "--trusted-proxy",
                          "127.0.0.1", "--hash-cost", "test"],
                         stdout=subprocess.PIPE, stderr=log, text=True)
    line = p.stdout.readline().strip()
    if ":" not in line:
        sys.exit(f"instance {i} did not start: {line}")
    return p, int(line.rsplit(":", 1)[1])


instances = [start_instance(i) for i in range(3)]
lb = free_port()
cfg = os.path.join(work, "haproxy.cfg")
subprocess.run(["bash", "-c", 'source "$0"; write_haproxy_config "$@"',
                os.path.join(src, "bench/server/haproxy.sh"), cfg, str(lb)] +
               [str(port) for _, port in instances], check=True)
haproxy = subprocess.Popen(["haproxy", "-f", cfg, "-db"], stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(work, "haproxy.log"), "w"))


def call(source, method, path, body=None, token=None):
    """(status, body); status 0 when no answer came."""
    c = http.client.HTTPConnection("127.0.0.1", lb, timeout=30, source_address=(source, 0))
    headers = {"Connection": "close"}
    if body is not None:
        headers["Content-Type"] = "application/json"
    if token:
        headers["Authorization"] = "Bearer " + token
    try:
        c.request(method, path, json.dumps(body) if body is not None else None, headers)
        r = c.getresponse()
        return r.status, r.read().decode("utf-8", "replace")
    except (OSError, http.client.HTTPException) as e:
        return 0, str(e)
    finally:
        c.close()


def account(email):
    return {"first_name": "C", "last_name": "R", "gender": "x", "email": email,
            "password": "chaos-pass-1", "account_type": "Individual"}


for _ in range(100):
    if call("127.0.0.2", "GET", "/healthz")[0] == 200:
        break
    time.sleep(0.1)
else:
    sys.exit("the balancer did not come up")

lock = threading.Lock()
acknowledged = []
failures = []  # (started, ended, what, status, body)
answers = 0
victim_refusals = []
stop = threading.Event()


def record(t0, what, status, body, ok):
    global answers
    with lock:
        answers += 1
        if not ok:
            failures.append((t0, now(), what, status, body[:120]))


def user_load(tid):
    n = 0
    while not stop.is_set():
        source = f"127.0.0.{10 + tid * 8 + n % 8}"
        email = f"c{tid}-{n}@chaos.test"
        t0 = now()
        status, body = call(source, "POST", "/api/register", account(email))
        record(t0, "register", status, body, status == 201)
        if status == 201:
            with lock:
                acknowledged.append(email)
            t0 = now()
            status, body = call(source, "POST", "/api/login",
                                {"email": email, "password": "chaos-pass-1"})
            record(t0, "login", status, body, status == 200)
            if status == 200:
                token = json.loads(body)["token"]
                t0 = now()
                status, body = call(source, "GET", "/api/user_data/" + email, token=token)
                record(t0, "seats", status, body, status == 200)
        n += 1
        stop.wait(0.02)


def attacker():
    while not stop.is_set():
        call("127.0.0.250", "POST", "/api/login",
             {"email": "victim@chaos.test", "password": "wrong guess"})
        stop.wait(0.01)


def victim():
    while not stop.is_set():
        t0 = now()
        status, body = call("127.0.0.251", "POST", "/api/login",
                            {"email": "victim@chaos.test", "password": "chaos-pass-1"})
        if status == 429:
            with lock:
                victim_refusals.append(body[:120])
        else:
            record(t0, "victim login", status, body, status == 200)
        stop.wait(0.2)


if call("127.0.0.251", "POST", "/api/register", account("victim@chaos.test"))[0] != 201:
    sys.exit("the victim's account could not be made")
threads = [threading.Thread(target=user_load, args=(t,)) for t in range(24)]
threads += [threading.Thread(target=attacker), threading.Thread(target=victim)]
for t in threads:
    t.start()

faults = {}
time.sleep(4)
faults["kill"] = now()
instances[0][0].send_signal(signal.SIGKILL)
time.sleep(4)
t0 = now()
subprocess.run(as_postgres + ["pg_ctl", "-D", os.path.join(pg_dir, "data"), "-m", "fast", "-w",
                              "-t", "60", "restart"],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
faults["restart"] = (t0, now())
time.sleep(4)
workers = subprocess.run(["pgrep", "-P", str(instances[1][0].pid)], capture_output=True,
                         text=True).stdout.split()
os.kill(int(workers[0]), signal.SIGSTOP)
faults["stop"] = now()
time.sleep(6)
stop.set()
for t in threads:
    t.join()
load_end = now()

# The race of one address, through the balancer from 40 clients.
race_results = []


def register_race(i):
    email = "race@chaos.test" if i % 2 else "RACE@CHAOS.TEST"
    race_results.append(call(f"127.0.0.{100 + i}", "POST", "/api/register", account(email))[0])


race = [threading.Thread(target=register_race, args=(i,)) for i in range(40)]
for t in race:
    t.start()
for t in race:
    t.join()


def psql(sql):
    return subprocess.run(["psql", db_url, "-At", "-c", sql], capture_output=True, text=True,
                          check=True).stdout.split("\n")


stored = set(e.lower() for e in psql("SELECT email FROM accounts") if e)
race_accounts = int(psql("SELECT count(*) FROM accounts WHERE lower(email) = 'race@chaos.test'")[0])

haproxy.terminate()
for p, _ in instances[1:]:
    p.terminate()
for p, _ in instances:
    p.wait()

k = faults["kill"]
r0, r1 = faults["restart"]
# The killed process takes a few milliseconds to die after the signal: connections it
# accepted meanwhile were in flight at the kill too.
at_kill = [f for f in failures if f[0] <= k + 0.05 and f[1] >= k]
at_restart = [f for f in failures if f[0] <= r1 and f[1] >= r0 and f not in at_kill]
unexplained = [f for f in failures if f not in at_kill and f not in at_restart]
lost = [e for e in acknowledged if e.lower() not in stored]

print(f"load {load_end:.1f} s: {answers} answers, {len(acknowledged)} registrations acknowledged")
print(f"faults: kill at {k:.1f} s, PostgreSQL restart {r0:.1f}-{r1:.1f} s, "
      f"worker stopped at {faults['stop']:.1f} s")
print(f"failed answers: {len(at_kill)} in flight at the kill, {len(at_restart)} during the "
      f"restart, {len(unexplained)} otherwise")
for f in unexplained[:10]:
    print("  unexplained:", f)
results = {
    "lost": (not lost, f"{len(lost)} acknowledged registrations lost {lost[:5]}"),
    "failures": (not unexplained, f"{len(unexplained)} failed answers outside the faults"),
    "victim": (not victim_refusals,
               f"the owner refused {len(victim_refusals)} times for the attacker's failures "
               f"{victim_refusals[:1]}"),
    "race": (race_accounts == 1,
             f"{race_accounts} accounts for one address (answers {sorted(race_results)})"),
}
status = 0
for name, (ok, text) in results.items():
    if ok:
        print(f"{name}: holds")
    elif name in pending:
        print(f"{name}: PENDING (does not fail this run): {text}")
    else:
        print(f"{name}: FAILED: {text}")
        status = 1
print(f"chaos run {now():.1f} s in all")
sys.exit(status)
