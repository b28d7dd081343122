#!/bin/sh
# How often each way of judging posture is right, on 640x480 scenes composed from photographs
# found in Debian packages: python3-skimage (the astronaut; brick, gravel and grass), opencv-doc
# (two portraits, a room, a passer-by) and opencv-data (the frontal-face cascade). Missing ones
# are fetched with apt-get download (no root needed; the package lists must be there) and only
# the files used are unpacked with dpkg-deb into BUILD/bench-photos; the .deb files are then
# removed. Nothing of them is kept in the repository. The GrabCut masks are cached there too.
# Usage: bench/accuracy/run.sh [build-dir] [accuracy_bench flags: --per N, --seed S, --dump DIR]
set -e
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
[ $# -gt 0 ] && shift
cache=$build/bench-photos
mkdir -p "$cache/debs"

html=usr/share/doc/opencv-doc/opencv4/html
data=usr/share/doc/opencv-doc/examples/data
sk=usr/lib/python3/dist-packages/skimage/data
# fetch PACKAGE FILE...: FILEs from PACKAGE into the cache, unless all are there.
fetch() {
    pkg=$1; shift
    missing=
    for f in "$@"; do [ -e "$cache/$f" ] || missing=yes; done
    [ -z "$missing" ] && return 0
    echo "fetching $pkg" >&2
    (cd "$cache/debs" && apt-get download "$pkg" >/dev/null 2>&1) || {
        echo "apt-get download $pkg failed (run apt-get update first?)" >&2; exit 1; }
    deb=$(ls "$cache/debs/${pkg}"_*.deb | head -1)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$cache" $(for f in "$@"; do echo "./$f"; done)
    rm -f "$deb"
}
fetch python3-skimage $sk/astronaut.png $sk/brick.png $sk/gravel.png $sk/grass.png
fetch opencv-doc $html/227943776_1.jpg $html/230501201_1.jpg $data/rubberwhale1.png $data/messi5.jpg
fetch opencv-data usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml

cmake --build "$build" -j"$(nproc)" --target accuracy_bench >/dev/null
OPENCV_LOG_LEVEL=ERROR "$build/bin/accuracy_bench" --photos "$cache" "$@"
