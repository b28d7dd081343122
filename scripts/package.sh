#!/usr/bin/env bash
# Builds Stavora and its Debian package, stavora_<version>_<arch>.deb, into the source folder
# (or OUT_DIR). Install it with:  sudo apt-get install ./stavora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build="${BUILD_DIR:-build}"
out="${OUT_DIR:-$PWD}"
rm -f "$build"/package/stavora_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
mkdir -p "$out"
for deb in "$build"/package/stavora_*.deb; do
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
