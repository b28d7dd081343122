#!/usr/bin/env bash
# Snooze and resume in the real window: the built program under Xvfb and openbox, driven
# with xdotool like a person, signed in against a local account service.
# Usage: snooze_journey.sh PROGRAM_DIR     (exit 77: skipped, a tool is missing)
set -euo pipefail
bin=$(cd "${1:?program folder}" && pwd)
for tool in Xvfb openbox xdotool curl /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "skipped: no session bus"; exit 77; }

work=$(mktemp -d /tmp/stavora-journey-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for the program to do something it shows: a line in a log. A real window takes real
# time; every wait is bounded.
wait_for() {  # file text [count]
  local n=${3:-1}
  for _ in $(seq 1 300); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null || true)" -ge "$n" ] && return 0
    sleep 0.1
  done
  echo "FAIL: no \"$2\" (x$n) in $1"; echo "--- $1"; cat "$1"; exit 1
}

# A display of our own, and a window manager on it.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# The account service on a free port, with one account.
"$bin/stavora-account-service" --port 0 --data-dir "$work/service" >"$work/service.log" 2>&1 &
pids+=($!)
wait_for "$work/service.log" "Listening on"
url=$(grep -o 'http://[^ ]*' "$work/service.log" | head -n1)
email="journey-$$@example.test"
password="Journey-$RANDOM-pass"
curl -fsS -o /dev/null -X POST -H 'Content-Type: application/json' "$url/api/register" \
  -d "{\"first_name\":\"Ada\",\"last_name\":\"Lovelace\",\"gender\":\"Female\",\"email\":\"$email\",\"password\":\"$password\",\"account_type\":\"Individual\",\"employees_number\":null,\"active\":true,\"available\":true}"

# A camera that shows a well-seated user, and references taken of it.
mkdir -p "$work/data/captured_frames" "$work/config/stavora"
/usr/bin/python3 - "$work" <<'PY'
import sys, cv2, numpy as np
work = sys.argv[1]
w, h = 320, 240
good = np.tile((30 + 190 * np.arange(w) // w).astype(np.uint8), (h, 1))
bad = np.tile((30 + 190 * np.arange(h) // h).astype(np.uint8)[:, None], (1, w))
good, bad = cv2.cvtColor(good, cv2.COLOR_GRAY2BGR), cv2.cvtColor(bad, cv2.COLOR_GRAY2BGR)
cv2.imwrite(work + "/data/captured_frames/good_posture_frame_0.png", good)
cv2.imwrite(work + "/data/captured_frames/bad_posture_frame_0.png", bad)
out = cv2.VideoWriter(work + "/desk.avi", cv2.VideoWriter_fourcc(*"MJPG"), 30, (w, h))
for i in range(30):
    out.write(good)
out.release()
PY
cat >"$work/config/stavora/settings.json" <<JSON
{"api_url": "$url", "camera_sources": "$work/desk.avi"}
JSON

cd "$work/data"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
  "$bin/stavora" >"$work/app.log" 2>&1 &
pids+=($!)
win=$(xdotool search --sync --onlyvisible --name '^Stavora$' | head -n1)
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

# Sign in: start page, login page, the two fields, the login picture; then skip the tutorial.
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
click 113 470
click 200 288
xdotool type --delay 5 "$email"
click 200 370
xdotool type --delay 5 "$password"
click 411 437
wait_for "$work/app.log" "Logged in as: Ada Lovelace"
click 230 615
wait_for "$work/app.log" '"account_type"'

# The monitor page, and a start.
click 120 257
click 870 572
wait_for "$work/app.log" "Starting real-time posture comparison..."

# Pause for 15 minutes from the page's menu, with the keyboard, as people pick menu entries.
click 975 415
xdotool key --delay 100 Down Return
wait_for "$work/app.log" "Monitoring paused until"

# The page tells the time left (read off the screen), and the preview area is gone.
if command -v /usr/bin/import >/dev/null && command -v tesseract >/dev/null; then
  /usr/bin/import -window "$win" "$work/page.png"
  /usr/bin/convert "$work/page.png" -crop 420x24+400+455 -colorspace gray -resize 300% -negate \
    "$work/text.png"
  tesseract "$work/text.png" "$work/text" --psm 7 >/dev/null 2>&1 || true
  grep -q "resumes in 1[45]:" "$work/text.txt" || {
    echo "FAIL: the page does not show the time left:"; cat "$work/text.txt"; exit 1; }
fi

# "Resume now" on the same button: a new run opens the camera again.
click 975 415
wait_for "$work/app.log" "Monitoring resumed"
wait_for "$work/app.log" "Starting real-time posture comparison..." 2

click 870 625
wait_for "$work/app.log" "elapsed :"
echo "journey passed"
