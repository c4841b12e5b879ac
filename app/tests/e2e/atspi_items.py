"""Prints, as one JSON list, every accessible object of the application named on the
command line (its AT-SPI application name) on the session bus in the environment: name,
role, description, whether it has the focus, and its extents on screen. Runs with
Debian's own Python, which has pyatspi."""
import json
import sys

import pyatspi


def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = {"x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height}
    except NotImplementedError:
        box = {}
    out.append(dict(name=node.name, role=node.getRoleName(), description=node.description,
                    focused=node.getState().contains(pyatspi.STATE_FOCUSED), **box))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), out, depth + 1)


def main():
    wanted = sys.argv[1]
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == wanted:
            walk(app, out)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
