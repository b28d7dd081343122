#!/usr/bin/env bash
# package_tests.sh BUILD_DIR SOURCE_DIR VERSION APP_ID
#
# Installs the build to a temporary prefix and checks what a desktop and a service manager
# read from it, starts the installed program and lets it close, then builds the Debian
# package from the same build tree and checks its contents and control data.
set -euo pipefail
build=$1 src=$2 version=$3 id=$4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/stavora-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" >"$tmp/check.out" 2>&1 || { fail "$what"; cat "$tmp/check.out" >&2; }; }

echo "== cmake --install to a temporary prefix"
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
prog="$prefix/lib/stavora"

# The program folder holds the program, its camera module and every file the asset generator writes, nothing else
# of the build (no tests, benchmarks or build tools).
while IFS=$'\t' read -r file _; do
  [ -f "$prog/$file" ] || fail "program folder lacks $file"
done < <("$build/assets/stavora_assetgen" --manifest "$src/assets/manifest.txt" --list)
[ -d "$prog/Tutorial" ] || fail "no Tutorial folder"
[ -f "$prog/libstavora_camera.so" ] || fail "no camera module"
executables=$(cd "$prog" && find . -type f -perm -u+x | sort | tr '\n' ' ')
[ "$executables" = "./stavora " ] || fail "program folder executables: $executables"
for f in bin/stavora bin/stavora-account-service; do
  [ -x "$prefix/$f" ] || fail "$f missing or not executable"
done

echo "== menu entry, icons, metadata"
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
check "desktop-file-validate $desktop" desktop-file-validate "$desktop"
check "appstreamcli validate $metainfo" appstreamcli validate --no-net "$metainfo"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not in bin/"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$id" ] || fail "Icon=$icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "metadata does not launch $id.desktop"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "newest release in the metadata is $release, the build is $version"
for s in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/$icon.png"
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $s x $s, 8-bit/color RGBA" ||
    fail "icon ${s}x${s}: $(file -b "$png" 2>&1)"
done
svg="$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
file -b "$svg" 2>/dev/null | grep -q "SVG" || fail "scalable icon: $(file -b "$svg" 2>&1)"

echo "== --version and --help"
for exe in "$prefix/bin/stavora" "$prefix/bin/stavora-account-service"; do
  name=$(basename "$exe")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --version 2>&1) || fail "$name --version failed: $out"
  [ "$out" = "$name $version" ] || fail "$name --version said: $out"
  out=$("$exe" --help 2>&1) || fail "$name --help failed: $out"
  grep -q -- "--version" <<<"$out" || fail "$name --help does not list --version"
  grep -q "^Usage: $name" <<<"$out" || fail "$name --help has no usage line"
done

echo "== the account service's unit"
unit="$prefix/lib/systemd/system/stavora-account-service.service"
check "systemd-analyze verify" systemd-analyze verify "$unit"
grep -qx "ExecStart=$prefix/bin/stavora-account-service" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx "DynamicUser=yes" "$unit" || fail "the unit has no user of its own"
grep -qx "StateDirectory=stavora-account-service" "$unit" || fail "the unit has no data folder"
grep -qx "Environment=STAVORA_SERVICE_DATA_DIR=%S/stavora-account-service" "$unit" ||
  fail "the service does not keep its store in its data folder"

echo "== the installed program starts offscreen and closes with status 0"
mkdir -p "$tmp/elsewhere" "$tmp/data"
status=0
(cd "$tmp/elsewhere" && umask 022 && XDG_DATA_HOME="$tmp/data" STAVORA_API_URL=http://127.0.0.1:9 \
  "$prefix/bin/stavora" --quit-after-ms 300) >"$tmp/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { fail "installed stavora ended with status $status"; cat "$tmp/run.log" >&2; }
# It works in the user's data folder, never where it was started from.
[ -f "$tmp/data/stavora/app.db" ] || fail "no app.db in the data folder"
cmp -s "$tmp/data/stavora/captured_frames/default.png" "$prog/captured_frames/default.png" ||
  fail "the supplied default.png was not placed in the data folder"
[ -z "$(ls -A "$tmp/elsewhere")" ] || fail "files written into the starting folder: $(ls -A "$tmp/elsewhere")"
# Under the usual umask the data folder and what the program wrote are the user's alone.
for f in stavora stavora/captured_frames; do
  [ "$(stat -c %a "$tmp/data/$f")" = 700 ] || fail "$f is $(stat -c %a "$tmp/data/$f"), not 700"
done
for f in stavora/app.db stavora/captured_frames/default.png; do
  [ "$(stat -c %a "$tmp/data/$f")" = 600 ] || fail "$f is $(stat -c %a "$tmp/data/$f"), not 600"
done

echo "== the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack"; exit 1; }
deb=$(ls "$tmp"/package/stavora_*.deb)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "stavora_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$tmp/contents.txt" | sed -n '1,400p'
paths=$(awk '{print $6}' "$tmp/contents.txt")
for f in ./usr/bin/stavora ./usr/bin/stavora-account-service ./usr/lib/stavora/stavora \
         ./usr/lib/stavora/logo.ico ./usr/lib/stavora/Tutorial/F1.png \
         ./usr/lib/stavora/captured_frames/default.png \
         "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
         "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
         "./usr/share/icons/hicolor/48x48/apps/$id.png" \
         ./usr/lib/systemd/system/stavora-account-service.service; do
  grep -qx -- "$f" <<<"$paths" || fail "package lacks $f"
done
outside=$(grep -v '^\./usr/' <<<"$paths" | grep -vx './' || true)
[ -z "$outside" ] || fail "package files outside /usr: $outside"
# The package holds what the prefix install holds, under /usr.
sed -n 's|^\./usr/\(.\+\)|\1|p' <<<"$paths" | sed 's|/$||' | sort >"$tmp/in-package.txt"
(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort) >"$tmp/in-prefix.txt"
diff "$tmp/in-prefix.txt" "$tmp/in-package.txt" >&2 || fail "package and prefix install differ"

dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed from the executables' libraries, plus what no library names.
for d in libqt6widgets6 libqt6keychain1 libopencv-videoio libsdl2-mixer libsodium23 libpq5 \
         libcurl4 libavdevice59 libsqlite3-0 qt6-qpa-plugins fonts-inter; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d"
done
# Read whole first: grep -q stopping early would end tar with SIGPIPE under pipefail.
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/stavora-account-service.service)
grep -qx "ExecStart=/usr/bin/stavora-account-service" <<<"$unit" || fail "the packaged unit does not start /usr/bin's service"
dpkg-deb -e "$deb" "$tmp/control"
for s in postinst prerm postrm; do
  [ -x "$tmp/control/$s" ] || fail "$s missing or not executable"
  check "sh -n $s" sh -n "$tmp/control/$s"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all package checks passed"
