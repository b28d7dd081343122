#!/usr/bin/env bash
# Builds and runs the account service benchmark on SQLite and on a private PostgreSQL
# cluster started for the run. Extra arguments go to the program (e.g. --seconds 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh >/dev/null
here="$(pwd)/tests/peers"
cleanup() { bash "$here/stop-postgres.sh" || true; }
trap cleanup EXIT
source "$here/start-postgres.sh"
"${BUILD_DIR:-build}/bin/stavora-account-bench" "$@"
