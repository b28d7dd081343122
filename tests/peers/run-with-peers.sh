#!/usr/bin/env bash
# Runs a command with the local peers the tests need: a private D-Bus session with an
# unlocked keyring, and the private runtime folder of the offscreen platform.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${STAVORA_PEERS_INSIDE:-}" ]; then
  export STAVORA_PEERS_INSIDE=1
  exec dbus-run-session -- bash "$here/run-with-peers.sh" "$@"
fi

runtime=$(mktemp -d /tmp/stavora-runtime-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
# Services the session starts on demand (the accessibility bus) keep their sockets here too, not
# in a folder every other session on the machine shares and removes.
dbus-update-activation-environment XDG_RUNTIME_DIR >/dev/null 2>&1 || true
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
export OPENCV_LOG_LEVEL=ERROR
# A throwaway keyring, unlocked with a random password, so the credential store works for real.
export HOME_KEYRING_DIR="$runtime/home"
mkdir -p "$HOME_KEYRING_DIR"
export XDG_DATA_HOME="$HOME_KEYRING_DIR/.local/share"
mkdir -p "$XDG_DATA_HOME/keyrings"
head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || \
  echo "note: gnome-keyring-daemon could not start; credential-store tests use their fallback"

cleanup() {
  for f in "$here"/stop-*.sh; do [ -e "$f" ] && bash "$f" || true; done

  rm -rf "$runtime"
}
trap cleanup EXIT

# Further peers (database servers, mail servers) start from start-*.sh beside this file.
for f in "$here"/start-*.sh; do
  [ -e "$f" ] || continue
  source "$f"
done

"$@"
