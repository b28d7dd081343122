#!/usr/bin/env bash
# Installs what is missing, builds, starts the local peers and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Warnings in our own sources fail the build here.
CMAKE_ARGS="-DSTAVORA_WARNINGS_AS_ERRORS=ON ${CMAKE_ARGS:-}" bash scripts/build.sh
exec bash tests/peers/run-with-peers.sh \
  ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
