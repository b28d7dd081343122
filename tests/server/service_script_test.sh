#!/usr/bin/env bash
# scripts/service.sh as run.sh calls it: starts the service for a local address once, and
# never for a remote one. Usage: service_script_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
data=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$data"; }
trap cleanup EXIT

# A loopback port on which nothing listens yet.
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 12000))  # below the ephemeral range that clients draw from
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done

export STAVORA_API_URL="http://localhost:$port"
pid=$(bash "$src/scripts/service.sh" start-if-local "$bin" "$data")
[[ "$pid" =~ ^[0-9]+$ ]] || { echo "FAIL: no PID printed: '$pid'"; exit 1; }
kill -0 "$pid" || { echo "FAIL: process $pid is not running"; exit 1; }
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "FAIL: nothing answers on $port"; exit 1; }
[ -f "$data/account-service/accounts.db" ] || { echo "FAIL: no SQLite file in the data folder"; exit 1; }

# Something already listens: nothing is started, nothing printed.
again=$(bash "$src/scripts/service.sh" start-if-local "$bin" "$data")
[ -z "$again" ] || { echo "FAIL: started a second service: $again"; exit 1; }

# A remote address: nothing is started.
remote=$(STAVORA_API_URL="http://accounts.example.com:$port" bash "$src/scripts/service.sh" start-if-local "$bin" "$data")
[ -z "$remote" ] || { echo "FAIL: started a service for a remote address"; exit 1; }

kill "$pid"
pid=""
echo "service.sh: 3 passed, 0 failed"
