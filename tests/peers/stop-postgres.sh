#!/usr/bin/env bash
# Run by run-with-peers.sh at the end: stops the cluster of start-postgres.sh and removes it.
set -u
dir="${STAVORA_TEST_PG_DIR:-}"
[ -n "$dir" ] && [ -d "$dir" ] || exit 0
bindir=$(pg_config --bindir 2>/dev/null || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -d "$dir/data" ] && [ -x "$bindir/pg_ctl" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  else
    "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
fi
rm -rf "$dir"
