"""What a screen reader finds in a program, through AT-SPI (pyatspi), run apart from the
journey so that every read is fresh:

  atspi_probe.py tree PID [extents]  the showing nodes of the program, one JSON object a line
                                     (with where each is on the screen)
  atspi_probe.py listen PID FILE     appends each accessible-name change and each change of a
                                     checked or enabled state to FILE, one JSON a line
"""

import json
import sys

import pyatspi


def application(pid):
    # Child by child: a program that has ended (another journey's) may still be listed, and
    # reading it fails.
    desktop = pyatspi.Registry.getDesktop(0)
    try:
        count = desktop.childCount
    except Exception:
        return None
    for i in range(count):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def states(node):
    s = node.getState()
    return [name for name, state in (("focused", pyatspi.STATE_FOCUSED),
                                     ("showing", pyatspi.STATE_SHOWING),
                                     ("checked", pyatspi.STATE_CHECKED),
                                     ("enabled", pyatspi.STATE_ENABLED))
            if s.contains(state)]


def extents(node):
    """Where the node is on the screen: [x, y, width, height], or None."""
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [e.x, e.y, e.width, e.height]
    except Exception:
        return None


def walk(node, depth, out, with_extents):
    try:
        st = states(node)
        role = node.getRoleName()
        name = node.name or ""
    except Exception:
        return
    if depth > 1 and "showing" not in st:
        return  # a hidden page and all below it
    row = {"role": role, "name": name, "states": st, "depth": depth}
    if with_extents:
        row["extents"] = extents(node)
    out.append(row)
    try:
        children = list(node)
    except Exception:
        children = []
    for child in children:
        if child is not None:
            walk(child, depth + 1, out, with_extents)


def tree(pid, with_extents):
    app = application(pid)
    if app is None:
        return 3
    out = []
    walk(app, 0, out, with_extents)
    for row in out:
        print(json.dumps(row))
    return 0


def listen(pid, path):
    def changed(event):
        try:
            if event.source.get_process_id() != pid:
                return
            row = {"role": event.source.getRoleName(), "name": event.source.name or "",
                   "event": event.type, "detail": event.detail1}
        except Exception:
            return
        with open(path, "a") as f:
            f.write(json.dumps(row) + "\n")

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name",
                                           "object:state-changed:checked",
                                           "object:state-changed:enabled")
    with open(path, "a") as f:
        f.write(json.dumps({"listening": True}) + "\n")
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        sys.exit(tree(int(sys.argv[2]), sys.argv[3:] == ["extents"]))
    sys.exit(listen(int(sys.argv[2]), sys.argv[3]))
