#!/usr/bin/env bash
# The account service's systemd unit as installed: systemd's own offline assessment rates its
# exposure 3.0 or lower, and it allows the descriptors that many connections need.
#   unit_security_test.sh SOURCE_DIR
set -euo pipefail
src=$1
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit="$work/stavora-account-service.service"
sed 's|@STAVORA_SERVICE_EXECUTABLE@|/usr/bin/stavora-account-service|' \
  "$src/packaging/stavora-account-service.service.in" >"$unit"
out=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1 || true)
level=$(printf '%s\n' "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$level" ]; then
  printf '%s\n' "$out" | tail -n 20
  echo "FAIL: no exposure level in the assessment"
  exit 1
fi
echo "exposure level $level"
if ! awk -v l="$level" 'BEGIN { exit !(l <= 3.0) }'; then
  printf '%s\n' "$out" | grep -v '^✓' | head -n 40
  echo "FAIL: exposure $level is over 3.0"
  exit 1
fi
grep -qx 'LimitNOFILE=65536' "$unit" || { echo "FAIL: no LimitNOFILE=65536"; exit 1; }
echo "PASS"
