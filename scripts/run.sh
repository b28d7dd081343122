#!/usr/bin/env bash
# Installs what is missing, builds, and starts Stavora in the user's data folder,
# with the local account service when the service address is on this machine.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
bash "$src/scripts/install-deps.sh"
bash "$src/scripts/build.sh"
bin="$src/${BUILD_DIR:-build}/bin"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "error: no display: run this from a desktop session (DISPLAY or WAYLAND_DISPLAY unset)" >&2
  exit 1
fi

data="${STAVORA_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/stavora}"
# Made for the user alone; a folder that is already there keeps its mode.
[ -d "$data" ] || (umask 077 && mkdir -p "$data")
[ -d "$data/captured_frames" ] || mkdir -m 700 "$data/captured_frames"
[ -e "$data/captured_frames/default.png" ] ||
  install -m 600 "$bin/captured_frames/default.png" "$data/captured_frames/"

export STAVORA_API_URL="${STAVORA_API_URL:-http://127.0.0.1:5000}"
service_pid=""
if [ -x "$src/scripts/service.sh" ]; then
  service_pid=$(bash "$src/scripts/service.sh" start-if-local "$bin" "$data") || service_pid=""
fi

cd "$data"
status=0
"$bin/stavora" || status=$?
if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; fi
exit $status
