#!/bin/sh
# Builds the monitoring and comfort tests with ThreadSanitizer and runs them; any report fails
# the run. Usage: tests/monitor/run_tsan.sh [build-dir]   (default: build-tsan beside the sources)
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build-tsan}
cmake -S "$src" -B "$build" -DSTAVORA_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The asset generator runs at build time; reports from inside Qt's painting are not ours.
TSAN_OPTIONS="report_bugs=0 exitcode=0" cmake --build "$build" -j"${JOBS:-$(nproc)}" \
  --target monitor_tests monitoring_run_test comfort_tests
# Qt and the other prebuilt libraries are not instrumented: their own accesses are not
# reported (their locks are invisible to the sanitizer), ours are, whoever calls them.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$src/tests/monitor/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1"
cd "$build" && ctest -L tsan --output-on-failure
