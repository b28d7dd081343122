#!/usr/bin/env bash
# The chaos run: three instances over a PostgreSQL of their own behind haproxy, as
# bench/server/multi.sh deploys them (default limits, the balancer trusted), under sign-ins,
# registrations and light calls from many client addresses, while one instance is killed,
# PostgreSQL restarts and a hashing worker is stopped. chaos_test.py says what is checked.
#   chaos_test.sh SOURCE_DIR SERVICE_BINARY [--pending CHECK,...]
set -euo pipefail
src=$1
bin=$2
shift 2
command -v haproxy >/dev/null || { echo "haproxy is not installed"; exit 77; }
# A cluster of this test's own: it is restarted, which would disturb the other tests.
unset STAVORA_TEST_DATABASE_URL STAVORA_TEST_PG_DIR
source "$src/tests/peers/start-postgres.sh"
[ -n "${STAVORA_TEST_DATABASE_URL:-}" ] || { echo "no PostgreSQL server"; exit 77; }
trap 'bash "$src/tests/peers/stop-postgres.sh"' EXIT
python3 "$src/tests/server/chaos_test.py" "$src" "$bin" "$@"
