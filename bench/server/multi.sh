#!/usr/bin/env bash
# Several instances of the account service on one private PostgreSQL, behind haproxy, all on
# 127.0.0.1, with the default limits: 256 clients (from as many loopback addresses, which the
# balancer forwards) sign in through one instance and then through three (each instance
# pinned to its own third of the cores, so the comparison is instances, not threads), and the
# races of the last seat and of one address are run through the balancer.
#   bash bench/server/multi.sh [--seconds S]     (default 20 s per load run, at most 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=20
if [ "${1:-}" = "--seconds" ]; then seconds=$2; fi
bash scripts/build.sh >/dev/null
bin="$(pwd)/${BUILD_DIR:-build}/bin"
here="$(pwd)/tests/peers"
work=$(mktemp -d "${TMPDIR:-/tmp}/stavora-multi-XXXXXX")
pids=()
haproxy_pid=""
cleanup() {
  [ -n "$haproxy_pid" ] && kill "$haproxy_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash "$here/stop-postgres.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/start-postgres.sh"
source "$(pwd)/bench/server/haproxy.sh"
[ -n "${STAVORA_TEST_DATABASE_URL:-}" ] || { echo "no PostgreSQL: nothing to measure"; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cores=$(nproc)
share=$((cores / 3)); [ "$share" -ge 1 ] || share=1

# Starts instance $1 on its share of the cores; its port lands in $work/port.$1.
start_instance() {
  local i=$1 first=$(( ($1 * share) % cores )) line=""
  taskset -c "$first-$((first + share - 1))" "$bin/stavora-account-service" --port 0 \
    --database-url "$STAVORA_TEST_DATABASE_URL" --trusted-proxy 127.0.0.1 \
    >"$work/out.$i" 2>"$work/log.$i" &
  pids+=($!)
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/out.$i" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || { echo "instance $i did not start"; cat "$work/log.$i"; exit 1; }
  echo "${line##*:}" >"$work/port.$i"
}

# A balancer over instances 0..$1-1 (haproxy.sh: X-Forwarded-For, health by GET /healthz).
start_haproxy() {
  local n=$1 port ports=()
  port=$(free_port)
  for i in $(seq 0 $((n - 1))); do ports+=("$(cat "$work/port.$i")"); done
  write_haproxy_config "$work/haproxy.cfg" "$port" "${ports[@]}"
  haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
  haproxy_pid=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/api/none" && break
    sleep 0.1
  done
  echo "$port" >"$work/lb.port"
}

stop_haproxy() { kill "$haproxy_pid"; wait "$haproxy_pid" 2>/dev/null || true; haproxy_pid=""; }

# argon2id in this machine's state: one instance's bound is its cores over one verification.
bound_one=$("$bin/stavora-account-bench" --hash-only 1 2>/dev/null |
  sed -n 's/.*one verification in libsodium \([0-9.]*\) ms.*/\1/p' | head -n 1 || true)
[ -n "$bound_one" ] || bound_one=150
b1=$(python3 -c "print(round($share * 1000 / $bound_one, 1))")
b3=$(python3 -c "print(round(3 * $share * 1000 / $bound_one, 1))")
echo "each instance on $share of $cores cores; one verification $bound_one ms; bound $b1 /s per instance"

for i in 0 1 2; do start_instance "$i"; done
status=0
start_haproxy 1
echo "== one instance behind haproxy"
"$bin/stavora-account-bench" --target "http://127.0.0.1:$(cat "$work/lb.port")" --tag one.test --clients 256 \
  --seconds "$seconds" --bound "$b1" | tee "$work/one.txt" || status=1
stop_haproxy
start_haproxy 3
echo "== three instances behind haproxy"
"$bin/stavora-account-bench" --target "http://127.0.0.1:$(cat "$work/lb.port")" --tag three.test --clients 256 \
  --seconds "$seconds" --bound "$b3" | tee "$work/three.txt" || status=1
stop_haproxy
for i in 0 1 2; do echo "instance $i answered $(grep -c 'POST /api/login 200' "$work/log.$i" || true) sign-ins in all"; done
one=$(sed -n 's/.*sign-in *\([0-9.]*\) \/s.*/\1/p' "$work/one.txt" | head -n 1)
three=$(sed -n 's/.*sign-in *\([0-9.]*\) \/s.*/\1/p' "$work/three.txt" | head -n 1)
[ -n "$one" ] && [ -n "$three" ] && python3 -c "print('three instances against one: %.2f x' % ($three / $one))"

# SIGTERM: each instance finishes what it has and exits 0.
for p in "${pids[@]}"; do kill -TERM "$p"; done
for p in "${pids[@]}"; do
  if ! wait "$p"; then echo "an instance did not stop cleanly"; status=1; fi
done
pids=()
grep -h "error" "$work"/log.* | head -n 5 || true
exit $status
