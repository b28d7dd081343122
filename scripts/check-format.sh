#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format says; prints the files
# that are not (fix them with: clang-format -i FILE).
# Layouts differ between clang-format's major versions: the check uses 14, Debian 12's, the one
# scripts/install-deps.sh installs (clang-format-14 when on the PATH, else clang-format), and
# fails on any other. CLANG_FORMAT names another binary of it.
set -uo pipefail
cd "$(dirname "$0")/.."
WANTED=14
if [[ -z ${CLANG_FORMAT:-} ]]; then
  CLANG_FORMAT=clang-format
  command -v clang-format-$WANTED >/dev/null && CLANG_FORMAT=clang-format-$WANTED
fi
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT not found; install clang-format $WANTED (Debian 12's clang-format)"
  exit 1
fi
version=$("$CLANG_FORMAT" --version 2>/dev/null)
major=$(sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p' <<<"$version" | head -n1)
if [[ $major != "$WANTED" ]]; then
  echo "check-format: needs clang-format $WANTED (Debian 12's), but $CLANG_FORMAT is:" \
    "${version:-a program that gives no version}"
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
  "$CLANG_FORMAT" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "check-format: ${#bad[@]} of ${#files[@]} file(s)"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted by clang-format $major"
