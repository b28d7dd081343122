#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format says; prints the files
# that are not (fix them with: clang-format -i FILE).
set -uo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "check-format: ${#bad[@]} of ${#files[@]} file(s)"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
