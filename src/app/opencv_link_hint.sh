#!/bin/sh
# The linker runs this for each symbol the program's link leaves undefined
# (--error-handling-script): OpenCV is bound at its first call, only through listed names.
[ "$1" = undefined-symbol ] || exit 0
case "$2" in
  *N2cv*|*NK2cv*)
    echo "OpenCV is bound at its first call: add $2 to src/app/opencv_symbols.txt" >&2 ;;
esac
exit 0
