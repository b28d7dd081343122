#!/usr/bin/env bash
# service.sh start-if-local BIN_DIR DATA_DIR
#
# When STAVORA_API_URL (default http://127.0.0.1:5000) names this machine and nothing listens
# on its port yet, starts stavora-account-service there on its embedded SQLite store in
# DATA_DIR/account-service, waits until it answers and prints its PID. Otherwise prints nothing.
set -euo pipefail

usage() { echo "usage: $0 start-if-local BIN_DIR DATA_DIR" >&2; exit 2; }
[ "${1:-}" = "start-if-local" ] && [ $# -eq 3 ] || usage
bin_dir=$2
data_dir=$3

url="${STAVORA_API_URL:-http://127.0.0.1:5000}"
rest="${url#*://}"
[ "$rest" = "$url" ] && rest="$url"   # no scheme given: http
authority="${rest%%/*}"
authority="${authority##*@}"
if [[ "$authority" == \[*\]* ]]; then      # [v6]:port
  host="${authority%%]*}"; host="${host#[}"
  after="${authority#*]}"; port="${after#:}"
elif [[ "$authority" == *:* ]]; then
  host="${authority%%:*}"; port="${authority##*:}"
else
  host="$authority"; port=""
fi
port="${port:-5000}"
[[ "$port" =~ ^[0-9]+$ ]] || exit 0

is_local() {
  case "$1" in
    localhost|localhost.localdomain|127.*|::1|0.0.0.0) return 0 ;;
  esac
  [ "$1" = "$(hostname 2>/dev/null || true)" ] && return 0
  local a
  for a in $(hostname -I 2>/dev/null || true); do [ "$a" = "$1" ] && return 0; done
  return 1
}
is_local "$host" || exit 0

# The address to connect to and to listen on.
case "$host" in
  localhost|localhost.localdomain|0.0.0.0) addr=127.0.0.1 ;;
  *) addr="$host" ;;
esac
if [ "$host" = "$(hostname 2>/dev/null || true)" ]; then addr=127.0.0.1; fi

answers() { (exec 3<>"/dev/tcp/$addr/$port") 2>/dev/null; }
answers && exit 0   # something already serves there

exe="$bin_dir/stavora-account-service"
[ -x "$exe" ] || { echo "service.sh: $exe not found" >&2; exit 1; }
svc_dir="$data_dir/account-service"
mkdir -p "$svc_dir"
# The embedded store whatever the environment says; its output goes to a log beside it.
env -u STAVORA_SERVICE_DATABASE_URL "$exe" --host "$addr" --port "$port" --data-dir "$svc_dir" \
  </dev/null >>"$svc_dir/service.log" 2>&1 &
pid=$!

for _ in $(seq 1 100); do
  if answers; then echo "$pid"; exit 0; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "service.sh: the account service did not start; see $svc_dir/service.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "service.sh: the account service did not answer within 10 s; see $svc_dir/service.log" >&2
kill "$pid" 2>/dev/null || true
exit 1
