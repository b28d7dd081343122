#!/bin/sh
# Runs the monitoring benchmarks from a Release build: the tick's cost, then a whole-app run
# and an idle monitor page of the same length.
# Usage: bench/monitor_run/run.sh [build-dir] [seconds]
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
secs=${2:-60}
cmake --build "$build" -j"$(nproc)" --target tick_bench
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
"$build/bin/tick_bench" ticks
"$build/bin/tick_bench" run "$secs"
"$build/bin/tick_bench" idle "$secs"
