# Sourced by run-with-peers.sh: starts a private PostgreSQL cluster in a temporary folder,
# listening on a loopback port only, and exports its URL as STAVORA_TEST_DATABASE_URL.
# Without a PostgreSQL server installed it says so, and the PostgreSQL tests skip.

stavora_start_postgres() {
  local bindir dir port attempt
  local run=()
  bindir=$(pg_config --bindir 2>/dev/null || true)
  if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  fi
  if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "note: no PostgreSQL server installed; the PostgreSQL tests skip"
    return 0
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/stavora-pg-XXXXXX")
  # PostgreSQL refuses to run as root: as root (CI), the cluster belongs to the postgres user.
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    run=(runuser -u postgres --)
  fi
  if ! "${run[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 >"$dir/initdb.log" 2>&1; then
    echo "note: initdb failed; the PostgreSQL tests skip"
    cat "$dir/initdb.log" || true
    rm -rf "$dir"
    return 0
  fi
  export STAVORA_TEST_PG_DIR="$dir"
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    if "${run[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off -c max_connections=400" \
        start >/dev/null 2>&1; then
      export STAVORA_TEST_DATABASE_URL="postgresql://postgres@127.0.0.1:$port/postgres"
      echo "PostgreSQL for the tests on 127.0.0.1:$port"
      return 0
    fi
  done
  echo "note: PostgreSQL did not start; the PostgreSQL tests skip"
  tail -n 20 "$dir/server.log" 2>/dev/null || true
}

stavora_start_postgres
