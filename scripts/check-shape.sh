#!/usr/bin/env bash
# Checks plain facts of the code's shape over src/ and server/ and prints each violation:
#   - only src/app and the window itself include gui/window/ (the program's root);
#   - only src/testing and the page renders include testing/ (the doubles stay out of the product);
#   - src/core and src/modules include no header of Qt's Gui, Widgets or the modules drawn on
#     them (the header names are read from Qt's own include folders);
#   - app.db is opened only as a path joined to a folder, never by its bare relative name;
#   - no function is longer than 60 lines (clang-tidy readability-function-size), layout
#     tables apart: they are data.
# Exits 1 when there is any, and when clang-tidy is missing or fails (then no size was read).
# Needs the compile commands of a configured build (BUILD_DIR, default build/); configures one
# when they are missing. CLANG_TIDY names the tool (default clang-tidy).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
CLANG_TIDY=${CLANG_TIDY:-clang-tidy}
MAX_LINES=60
SCANNED='src|server'

if ! command -v "$CLANG_TIDY" >/dev/null; then
  echo "check-shape: $CLANG_TIDY not found (install clang-tidy): function sizes cannot be read"
  exit 1
fi
if [[ ! -f "$BUILD_DIR/compile_commands.json" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || exit 2
fi

tidy_out=$(mktemp)
tidy_err=$(mktemp)
trap 'rm -f "$tidy_out" "$tidy_err"' EXIT
/usr/bin/python3 - "$BUILD_DIR/compile_commands.json" "$PWD" "$SCANNED" <<'EOF' |
import json, re, sys
scanned = re.compile(re.escape(sys.argv[2]) + "/(" + sys.argv[3] + ")/")
files = sorted({e["file"] for e in json.load(open(sys.argv[1])) if scanned.match(e["file"])})
print("\n".join(files))
EOF
  # The compiler's own warnings are the build's business (with -Werror they would stop the read).
  xargs -r -P"$JOBS" -n4 "$CLANG_TIDY" -p "$BUILD_DIR" --quiet -checks='-*,readability-function-size' \
    --extra-arg=-Wno-error -header-filter="^$PWD/($SCANNED)/" \
    -config="{CheckOptions: [{key: readability-function-size.LineThreshold, value: $MAX_LINES}]}" \
    >"$tidy_out" 2>"$tidy_err"
# xargs: 0 when every run exited 0, 123 when one exited 1-125, 124-127 when a run could not
# start or was killed.
tidy_status=$?

/usr/bin/python3 - "$PWD" "$tidy_out" "$MAX_LINES" "$tidy_status" "$tidy_err" "$CLANG_TIDY" \
  "$BUILD_DIR/compile_commands.json" <<'EOF'
import json, pathlib, re, subprocess, sys

top, tidy_out, max_lines = pathlib.Path(sys.argv[1]), sys.argv[2], int(sys.argv[3])
tidy_status, tidy_err, tidy_name, compile_commands = int(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7]
src = top / "src"
sources = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
violations = []

def rel(p):
    return str(pathlib.Path(p).relative_to(top))


def code_of(line):
    """The line without a // comment (string contents kept)."""
    out, in_str = [], False
    i = 0
    while i < len(line):
        c = line[i]
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            in_str = not in_str
        if not in_str and line.startswith("//", i):
            break
        out.append(c)
        i += 1
    return "".join(out)


include = re.compile(r'^\s*#\s*include\s+"(gui/window|testing)/')
for p in sources:
    r = rel(p)
    for n, line in enumerate(p.read_text(errors="replace").splitlines(), 1):
        m = include.match(line)
        if not m:
            continue
        if m.group(1) == "gui/window" and not r.startswith(("src/app/", "src/gui/window/")):
            violations.append(f"{r}:{n}: includes the window outside src/app: {line.strip()}")
        if m.group(1) == "testing" and not (r.startswith("src/testing/") or r == "src/app/render_pages.cpp"):
            violations.append(f"{r}:{n}: the product includes a test double: {line.strip()}")


# The core and the modules draw nothing: no header of Qt's Gui, Widgets or the modules built on
# them. The names come from Qt's include folders, found beside QtCore in the compile commands.
DRAWING_MODULES = ("QtGui", "QtWidgets", "QtCharts", "QtSvg", "QtSvgWidgets", "QtOpenGL",
                   "QtOpenGLWidgets", "QtPrintSupport", "QtQuick", "QtQuickWidgets", "QtMultimediaWidgets")


def qt_include_root():
    flag = re.compile(r"(?:-I|-isystem\s*)(\S+)/QtCore(?:\s|$)")
    for entry in json.load(open(compile_commands)):
        m = flag.search(entry.get("command") or " ".join(entry.get("arguments", [])))
        if m:
            return pathlib.Path(m.group(1))
    try:
        out = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout.strip():
            return pathlib.Path(out.stdout.strip())
    except OSError:
        pass
    return None


qt_root = qt_include_root()
drawing_headers = {}
if qt_root is None or not (qt_root / "QtGui").is_dir():
    violations.append("Qt's include folders (QtGui beside QtCore) not found: the core's includes cannot be checked")
else:
    core_headers = {f.name for f in (qt_root / "QtCore").iterdir()} if (qt_root / "QtCore").is_dir() else set()
    for module in DRAWING_MODULES:
        folder = qt_root / module
        if folder.is_dir():
            for f in folder.iterdir():
                if f.is_file() and f.name not in core_headers:
                    drawing_headers.setdefault(f.name, module)
qt_include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
for p in sources:
    r = rel(p)
    if not r.startswith(("src/core/", "src/modules/")):
        continue
    for n, line in enumerate(p.read_text(errors="replace").splitlines(), 1):
        m = qt_include.match(line)
        if not m:
            continue
        target = m.group(1)
        first = target.split("/")[0]
        module = first if first in DRAWING_MODULES else (drawing_headers.get(target) if "/" not in target else None)
        if module:
            where = "the core" if r.startswith("src/core/") else "a module"
            violations.append(f"{r}:{n}: {where} includes Qt's {module[2:]}: {line.strip()}")

# app.db: the literal, and every constant that holds it, must be joined to a folder.
texts = {p: [code_of(l) for l in p.read_text(errors="replace").splitlines()] for p in sources}
names = set()
for lines in texts.values():
    for line in lines:
        m = re.search(r'\b(\w+)\s*=\s*"app\.db"', line)
        if m:
            names.add(m.group(1))
uses = [re.escape('"app.db"')] + [r"\b(?:\w+::)*" + re.escape(n) + r"\b" for n in names]
use = re.compile("|".join(uses))
for p, lines in texts.items():
    for n, line in enumerate(lines, 1):
        for m in use.finditer(line):
            before = line[: m.start()].rstrip()
            after = line[m.end():].lstrip()
            if before.endswith("/"):
                continue  # joined to a folder
            if after.startswith("=") and not after.startswith("=="):
                continue  # the constant's own definition
            if m.group(0) == '"app.db"' and re.search(r"\b\w+\s*=$", before):
                continue  # ditto, seen from its value (the constant's uses are checked)
            if re.search(r"\b(?:std::)?string\($", before) or before.endswith("<<"):
                continue  # a name in a message, not a path
            violations.append(f"{rel(p)}:{n}: app.db by its relative name: {line.strip()}")


def is_table_row(line):
    s = line.strip()
    return bool(re.match(r'^(\{.*\}|"[^"]*"|[-\d.]+|\w+::\w+)\s*,?\s*(//.*)?$', s)) or s in ("{", "},", "}", "};")


# Function sizes from clang-tidy; a function that is mostly rows of data is a layout table.
found = {}
lines = open(tidy_out, errors="replace").read().splitlines()
for i, line in enumerate(lines):
    m = re.match(r"^(/\S+?):(\d+):\d+: warning: function '([^']+)' exceeds", line)
    if not m:
        continue
    for follow in lines[i + 1 : i + 6]:
        k = re.match(r"^\S+: note: (\d+) lines including", follow)
        if k:
            found[(m.group(1), int(m.group(2)))] = (m.group(3), int(k.group(1)))
            break
unread = {}
for line in lines:
    m = re.match(r"^(/\S+?):(\d+):\d+: error: (.*)", line)
    if m:
        unread.setdefault(m.group(1), []).append(f"{m.group(2)}: {m.group(3)}")
for path, errors in sorted(unread.items()):
    violations.append(f"{rel(path)}:{errors[0]} (clang-tidy cannot read this file, {len(errors)} error(s))")
for (path, line_no), (name, count) in sorted(found.items()):
    body = pathlib.Path(path).read_text(errors="replace").splitlines()[line_no - 1 : line_no - 1 + count]
    rows = [l for l in body if l.strip() and not l.strip().startswith("//")]
    if rows and sum(map(is_table_row, rows)) >= 0.8 * len(rows):
        continue
    violations.append(f"{rel(path)}:{line_no}: function '{name}' has {count} lines (at most {max_lines})")

if tidy_status != 0:
    said = [l for l in open(tidy_err, errors="replace").read().splitlines() if l.strip()][:5]
    violations.append(f"{tidy_name} failed (xargs exit status {tidy_status}): function sizes were not all read"
                      + "".join("\n  " + l for l in said))

for v in violations:
    print(v)
if violations:
    print(f"check-shape: {len(violations)} violation(s)")
    sys.exit(1)
print("check-shape: the shape holds")
EOF
