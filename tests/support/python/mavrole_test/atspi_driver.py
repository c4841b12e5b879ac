"""Reads a desk's accessibility tree and presses its buttons, as a screen reader would.
Run with Debian's own Python (python3-pyatspi) inside the desk's namespace, with its
DISPLAY and session bus (mavrole_test.desk.Desk starts it). It says {"ready": true}, then
answers one JSON command per line with one line:

    {"cmd": "dump"}                      -> {"nodes": [node, ...]} of every application
    {"cmd": "dump", "application": name} -> the same, of the applications with that name
    {"cmd": "press", "path": [..]}       -> {"ok": true} (the node's first action: "Press")
    {"cmd": "act", "path": [..], "action": name} -> {"ok": true} (the node's action of that name)
    {"cmd": "set_text", "path": [..], "text": s} -> {"ok": true} (an editable text's content)

A node: path (child indexes from the desktop), role (its name as at-spi2-core 2.46 spells
it, on every release: see ROLE_NAMES), name, description, showing, focused,
active (a window with the keyboard), checked, actions, and its extents on screen x, y,
width, height where it has any.
"""
import json
import sys

import pyatspi

MAX_DEPTH = 40
# Roles whose name at-spi2-core changed: 2.56 (Debian 13) calls a push button "button".
# The role is the same; the tests name it one way.
ROLE_NAMES = {pyatspi.ROLE_PUSH_BUTTON: "push button"}


def walk(node, path, out, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        role = ROLE_NAMES.get(node.getRole()) or node.getRoleName()
        name, description = node.name or "", node.description or ""
        state = node.getState()
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        try:
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            box = {"x": extents.x, "y": extents.y, "width": extents.width, "height": extents.height}
        except NotImplementedError:
            box = {}
        count = node.childCount
    except Exception:  # a node that went away while being read
        return
    out.append(dict(path=path, role=role, name=name, description=description,
                    showing=state.contains(pyatspi.STATE_SHOWING), focused=state.contains(pyatspi.STATE_FOCUSED),
                    active=state.contains(pyatspi.STATE_ACTIVE), checked=state.contains(pyatspi.STATE_CHECKED),
                    actions=actions, **box))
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


def dump(application):
    desktop = pyatspi.Registry.getDesktop(0)
    nodes = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or (application is not None and app.name != application):
            continue
        app.clearCache()
        walk(app, [i], nodes)
    return nodes


def main():
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
            if cmd["cmd"] == "dump":
                answer = {"nodes": dump(cmd.get("application"))}
            elif cmd["cmd"] == "press":
                node_at(cmd["path"]).queryAction().doAction(0)
                answer = {"ok": True}
            elif cmd["cmd"] == "act":
                action = node_at(cmd["path"]).queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                if cmd["action"] not in names:
                    raise LookupError(f"no action {cmd['action']} among {names}")
                action.doAction(names.index(cmd["action"]))
                answer = {"ok": True}
            elif cmd["cmd"] == "set_text":
                node_at(cmd["path"]).queryEditableText().setTextContents(cmd["text"])
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command"}
        except Exception as e:  # reported, the driver goes on
            answer = {"error": repr(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
