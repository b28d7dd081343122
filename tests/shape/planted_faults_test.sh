#!/usr/bin/env bash
# The shape and format checks fail on what they exist to find: each fault is planted in a
# scratch tree of a few files (with compile commands of its own) beside the real scripts.
# Usage: planted_faults_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# Qt's include folder as the real build sees it, so that the scratch compile commands name it.
qt_core_flag=$(grep -o -m1 -- '-isystem [^ "]*/QtCore' "$build_dir/compile_commands.json")
if [[ -z $qt_core_flag ]]; then
  echo "no QtCore include in $build_dir/compile_commands.json"
  exit 1
fi

clean_tree() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/scripts" "$scratch/tree/src/core/store" "$scratch/tree/src/modules" \
    "$scratch/tree/server" "$scratch/tree/build"
  cp "$source_dir/scripts/check-shape.sh" "$source_dir/scripts/check-format.sh" "$scratch/tree/scripts/"
  # Qt Core is allowed in the core; a short function is allowed anywhere.
  printf '#pragma once\n#include <QString>\n#include <QtCore/QDateTime>\n' >"$scratch/tree/src/core/store/clean.h"
  printf 'int short_one() { return 1; }\n' >"$scratch/tree/server/serve.cpp"
  compile_commands server/serve.cpp
}

compile_commands() {
  local t=$scratch/tree entries=() f
  for f in "$@"; do
    entries+=("{\"directory\": \"$t/build\", \"file\": \"$t/$f\",
      \"command\": \"c++ -std=c++20 $qt_core_flag -c $t/$f\"}")
  done
  local IFS=,
  echo "[${entries[*]}]" >"$t/build/compile_commands.json"
}

# expect STATUS TEXT COMMAND...: the command exits STATUS and prints a line holding TEXT.
expect() {
  local want_status=$1 want_text=$2 out status
  shift 2
  out=$(cd "$scratch/tree" && "$@" 2>&1)
  status=$?
  if [[ $status != "$want_status" ]] || ! grep -qF -- "$want_text" <<<"$out"; then
    echo "FAIL: wanted status $want_status and \"$want_text\" from: $*"
    echo "got status $status:"
    sed 's/^/  | /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok: $want_text"
  fi
}

shape() { env BUILD_DIR=build JOBS=2 "$@" bash scripts/check-shape.sh; }

clean_tree
expect 0 "the shape holds" shape

# Qt's drawing headers in the core or the modules, in each spelling an include takes.
while read -r file include module; do
  where="the core"
  [[ $file == src/modules/* ]] && where="a module"
  clean_tree
  printf '#pragma once\n#include <QString>\n#include %s\n' "$include" >"$scratch/tree/$file"
  expect 1 "$file:3: $where includes Qt's $module: #include $include" shape
done <<'EOF'
src/core/store/planted.h <QImage> Gui
src/core/store/planted.h <QtGui/QPainter> Gui
src/core/store/planted.h <qpixmap.h> Gui
src/core/store/planted.h <QGuiApplication> Gui
src/modules/planted.h <QWidget> Widgets
src/modules/planted.h <QtWidgets> Widgets
src/core/planted.h <QChartView> Charts
EOF

# A 70-line function in the service.
clean_tree
{
  echo 'int long_one(int x) {'
  for i in $(seq 68); do echo "    x += $i;"; done
  echo '    return x;'
  echo '}'
} >"$scratch/tree/server/planted.cpp"
compile_commands server/serve.cpp server/planted.cpp
expect 1 "server/planted.cpp:1: function 'long_one' has 70 lines (at most 60)" shape

# A clang-tidy that fails without a word, and one that is not there.
clean_tree
mkdir -p "$scratch/shim"
printf '#!/bin/sh\nexit 3\n' >"$scratch/shim/clang-tidy"
chmod +x "$scratch/shim/clang-tidy"
expect 1 "clang-tidy failed (xargs exit status 123)" shape PATH="$scratch/shim:$PATH"
expect 1 "check-shape: no-such-clang-tidy not found" shape CLANG_TIDY=no-such-clang-tidy

# A clang-format of another major version.
printf '#!/bin/sh\necho "Debian clang-format version 15.0.6"\n' >"$scratch/shim/clang-format-15"
chmod +x "$scratch/shim/clang-format-15"
expect 1 "check-format: needs clang-format 14 (Debian 12's), but $scratch/shim/clang-format-15 is:" \
  env CLANG_FORMAT="$scratch/shim/clang-format-15" bash scripts/check-format.sh

if ((failures)); then
  echo "$failures planted fault(s) not found"
  exit 1
fi
echo "every planted fault found"
