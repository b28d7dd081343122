#!/bin/sh
# The monitoring and start-up figures in one run, from a Release build:
#   whole-application CPU while monitoring a generated 640x480 30 fps source, against decoding
#   that source alone into the decoder's planes as the run reads it (the floor; and with the
#   BGR conversion the run made before, which a baseline's decoding includes); peak RSS and where it goes; one tick at 640x480 and
#   1280x720; RSS drift and frames counted once over a shortened hour; the whole program's
#   start-up; the counter step and the report page's reads with 0, 10 and 100 years of days.
#   The application runs with the default posture method (nearest), and once more with the
#   described one for its CPU and RSS beside it.
# Usage: bench/monitor_run/run.sh [build-dir] [baseline-build-dir]
#   A baseline is another checkout's build that has app_bench, tick_bench and monitor_bench
#   (copy bench/ into it): its figures are printed beside these, as ratios.
#   RUN_SECONDS (60): length of the monitoring run; SOAK_FRAMES (18000, ten camera minutes):
#   frames of the shortened hour (108000 is the whole hour, about seven minutes here).
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
base=${2:+$(cd "$2" && pwd)}
secs=${RUN_SECONDS:-60}
soak=${SOAK_FRAMES:-18000}
cmake --build "$build" -j"$(nproc)" --target stavora app_bench tick_bench monitor_bench >/dev/null
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy OPENCV_LOG_LEVEL=ERROR
export STAVORA_POSTURE_METHOD=nearest
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# figures BUILD TAG [app_bench flags]: the application's figures of one build into $out/TAG.
figures() {
    b=$1; tag=$2; shift 2
    "$b/bin/app_bench" decode 20 > "$out/$tag.decode"
    "$b/bin/app_bench" run "$secs" "$@" 2>/dev/null | grep '=' > "$out/$tag.run"
    "$b/bin/app_bench" startup "$b/bin/stavora" 15 > "$out/$tag.startup"
    "$b/bin/monitor_bench" 2>/dev/null > "$out/$tag.store"
}
# value FILE KEY [LINE-MATCH]: the value of KEY= on the first line of FILE that matches.
value() {
    grep -- "${3:-.}" "$1" | head -1 | tr ' ' '\n' | sed -n "s/^$2=//p"
}

echo "== this build: $build"
figures "$build" new --opencv-threads 1   # as the program runs OpenCV
"$build/bin/app_bench" decode 20 --bgr > "$out/new.decode_bgr"
STAVORA_POSTURE_METHOD=described "$build/bin/app_bench" run "$secs" --opencv-threads 1 2>/dev/null |
    grep '=' > "$out/new.described.run"
"$build/bin/tick_bench" ticks 2>/dev/null > "$out/new.ticks"
"$build/bin/tick_bench" soak "$soak" > "$out/new.soak"
if [ -n "$base" ]; then
    echo "== baseline: $base"
    figures "$base" base --opencv-threads 1
    "$base/bin/tick_bench" ticks 2>/dev/null > "$out/base.ticks"
fi

cat "$out/new.ticks" | grep '^|'
echo
grep -v '_ms ' "$out/new.store"
echo

row() {  # name new-value baseline-value target
    if [ -n "$3" ]; then
        printf '| %s | %s | %s | %s | %s |\n' "$1" "$3" "$2" \
            "$(awk -v a="$2" -v b="$3" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" "$4"
    else
        printf '| %s | - | %s | - | %s |\n' "$1" "$2" "$4"
    fi
}
b() { [ -n "$base" ] && value "$out/base.$1" "$2" "$3" || true; }

echo "| figure | baseline | this build | this/baseline | target |"
echo "|---|---|---|---|---|"
cpu=$(value "$out/new.run" cpu_pct); dec=$(value "$out/new.decode" cpu_pct)
row "CPU while monitoring, % of one core" "$cpu" "$(b run cpu_pct)" "<= 10"
row "decoding the source alone, % of one core (baseline: and to BGR)" "$dec" "$(b decode cpu_pct)" "floor"
bgr=$(value "$out/new.decode_bgr" cpu_pct)
row "decoding the source alone and to BGR, % of one core" "$bgr" "$(b decode cpu_pct)" ""
row "CPU while monitoring with posture_method=described, %" "$(value "$out/new.described.run" cpu_pct)" \
    "" ">= the nearest method's"
ratio=$(awk -v a="$cpu" -v b="$dec" 'BEGIN { printf "%.2f", a / b }')
bratio=""
[ -n "$base" ] && bratio=$(awk -v a="$(b run cpu_pct)" -v b="$(b decode cpu_pct)" 'BEGIN { printf "%.2f", a / b }')
row "monitoring / decode alone" "$ratio" "$bratio" "<= 1.4"
row "monitoring / decode alone and to BGR (the baseline's floor)" \
    "$(awk -v a="$cpu" -v b="$bgr" 'BEGIN { printf "%.2f", a / b }')" "$bratio" ""
row "frames read a second (a 30 fps source)" "$(value "$out/new.run" ticks_per_s)" \
    "$(b run ticks_per_s)" "30"
row "camera reads per tick" \
    "$(awk -v a="$(value "$out/new.run" reads)" -v b="$(value "$out/new.run" ticks)" 'BEGIN { printf "%.2f", a / b }')" \
    "$( [ -n "$base" ] && awk -v a="$(b run reads)" -v b="$(b run ticks)" 'BEGIN { printf "%.2f", a / b }')" "1"
row "peak RSS while monitoring, MB" "$(value "$out/new.run" peak_rss_mb)" "$(b run peak_rss_mb)" "<= 120"
row "peak RSS with posture_method=described, MB" "$(value "$out/new.described.run" peak_rss_mb)" "" \
    ">= the nearest method's - 10"
for k in heap_anon qt opencv other_libs fonts shared_libraries; do
    row "  RSS: $k" "$(value "$out/new.run" "$k" rss_breakdown)" "$(b run "$k" rss_breakdown)" ""
done
row "  decoded asset pictures, MB" "$(value "$out/new.run" decoded_asset_pictures_mb decoded_asset)" \
    "$(b run decoded_asset_pictures_mb decoded_asset)" ""
row "RSS drift over the run's last $(value "$out/new.run" drift_window_s) s, MB" \
    "$(value "$out/new.run" rss_drift_mb)" "$(b run rss_drift_mb)" "<= 2"
row "tick without the read, 640x480, ms" "$(value "$out/new.ticks" value 'size=640x480')" \
    "$(b ticks value 'size=640x480')" "<= 1.0"
row "tick without the read, 1280x720, ms" "$(value "$out/new.ticks" value 'size=1280x720')" \
    "$(b ticks value 'size=1280x720')" "<= 1.8"
row "shortened hour ($(value "$out/new.soak" camera_minutes) camera min): RSS drift, MB" \
    "$(value "$out/new.soak" rss_drift_mb)" "" "<= 2"
row "  frames shown / counted / stored" \
    "$(value "$out/new.soak" shown)/$(value "$out/new.soak" counted)/$(value "$out/new.soak" stored)" "" "equal"
row "start-up, whole process, median ms" "$(value "$out/new.startup" median_ms)" "$(b startup median_ms)" "<= 250"
row "  its CPU time, median ms" "$(value "$out/new.startup" median_cpu_ms)" "$(b startup median_cpu_ms)" ""
for y in 0 10 100; do
    row "counter step, $y years of days, ms" "$(value "$out/new.store" counter_step "years=$y ")" \
        "$(b store counter_step "years=$y ")" "<= 0.05"
    row "report page reads, $y years of days, ms" "$(value "$out/new.store" report "years=$y ")" \
        "$(b store report "years=$y ")" "<= 5"
done
# classify TAG SIZE THREADS: the classifier's median ms from TAG's store figures.
classify() { value "$out/$1.store" value "^classify_ms size=$2 threads=$3"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
for size in 640x480 1280x720; do
    row "classifier $size on one OpenCV thread, ms" "$(classify new $size one)" \
        "$( [ -n "$base" ] && classify base $size one)" ""
    row "  nearest method, ms" "$(value "$out/new.store" value "classify_nearest_ms size=$size threads=one")" \
        "" "<= the described one's"
    row "classifier $size, one OpenCV thread / OpenCV's choice" \
        "$(ratio "$(classify new $size one)" "$(classify new $size default)")" \
        "$( [ -n "$base" ] && ratio "$(classify base $size one)" "$(classify base $size default)")" "<= 1"
done
