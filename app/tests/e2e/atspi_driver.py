"""Reads a desk's accessibility tree and presses its buttons, as a screen reader would.
Run with the system's Python (python3-pyatspi) inside the desk's namespace, with its
DISPLAY and session bus; one JSON command per line on standard input, one answer per line:

    {"cmd": "dump"}               -> {"nodes": [{"path", "role", "name", "showing", "actions"}]}
    {"cmd": "press", "path": [..]} -> {"ok": true} (the node's first action: "Press")
"""
import json
import sys

import pyatspi

MAX_DEPTH = 40


def walk(node, path, out, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role, name = node.getRoleName(), node.name or ""
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        count = node.childCount
    except Exception:  # a node that went away while being read
        return
    out.append({"path": path, "role": role, "name": name, "showing": showing, "actions": actions})
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, path + [i], out, depth + 1)


def node_at(path):
    node = pyatspi.Registry.getDesktop(0)
    for i in path:
        node = node.getChildAtIndex(i)
    return node


def main():
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
            desktop = pyatspi.Registry.getDesktop(0)
            if cmd["cmd"] == "dump":
                nodes = []
                for i in range(desktop.childCount):
                    app = desktop.getChildAtIndex(i)
                    if app is None:
                        continue
                    app.clearCache()
                    walk(app, [i], nodes)
                answer = {"nodes": nodes}
            elif cmd["cmd"] == "press":
                node_at(cmd["path"]).queryAction().doAction(0)
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command"}
        except Exception as e:  # reported, the driver goes on
            answer = {"error": repr(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
