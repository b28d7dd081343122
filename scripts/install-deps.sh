#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Stavora needs.
# Idempotent: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev qt6-image-formats-plugins
  qtkeychain-qt6-dev
  libopencv-dev libpng-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavdevice-dev
  libsdl2-dev libsdl2-mixer-dev
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev
  nlohmann-json3-dev
  libcpp-httplib-dev
  libsodium-dev libargon2-dev libpq-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libvips-dev
  fonts-inter fonts-liberation2 fonts-font-awesome fonts-dejavu-core
  gnome-keyring dbus-daemon dbus-x11 libsecret-tools
  xvfb xdotool x11-apps x11-utils libxcb1-dev
  openbox trayer wmctrl imagemagick tesseract-ocr tesseract-ocr-eng xclip curl
  python3 python3-opencv python3-numpy python3-pyatspi at-spi2-core
  postgresql openssl
  desktop-file-utils appstream dpkg-dev file systemd
  haproxy
  clang-format clang-tidy git
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "Package install failed; refreshing the package lists and trying once more." >&2
  $SUDO apt-get update || { echo "error: apt-get update failed" >&2; exit 1; }
  if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "error: could not install: ${missing[*]}" >&2
    exit 1
  fi
fi
