#!/usr/bin/env python3
"""Drops a file onto a window by the X drag-and-drop protocol (XDND), as a
file manager does: the tests' own drag source, for xdotool drags no data.

Usage: xdnd_drop.py WINDOW X Y PATH
WINDOW is the X window id of the target's top-level window, (X, Y) a point
in it, PATH the file's name as bytes (it need not be UTF-8); the drop offers
it as text/uri-list, percent-encoded. Exits 0 when the target took the drop,
1 when it refused it, 2 when it did not answer in time.
"""
import os
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

PATIENCE = 30  # seconds: long enough for a loaded machine


def atom(connection, name):
    return connection.intern_atom(name)


def send(connection, target, kind, data):
    message = event.ClientMessage(window=target, client_type=kind, data=(32, data))
    target.send_event(message, event_mask=0)
    connection.flush()


def next_event(connection, wanted, deadline):
    """The next event of the source for which wanted(event) holds; answers
    requests for the dragged data meanwhile."""
    while time.monotonic() < deadline:
        while connection.pending_events():
            received = connection.next_event()
            if received.type == X.SelectionRequest:
                answer_request(connection, received)
            elif wanted(received):
                return received
        time.sleep(0.01)
    sys.exit(2)


def answer_request(connection, request):
    """Hands the uri-list to the target that asks for it."""
    uri_list = answer_request.uri_list
    prop = request.property or request.target
    if request.target == atom(connection, "text/uri-list"):
        request.requestor.change_property(prop, request.target, 8, uri_list)
    else:
        prop = X.NONE
    notify = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                   selection=request.selection, target=request.target,
                                   property=prop)
    request.requestor.send_event(notify)
    connection.flush()


def main():
    window_id, x, y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    path = os.fsencode(sys.argv[4])
    answer_request.uri_list = b"file://" + urllib.parse.quote_from_bytes(path).encode() + b"\r\n"

    connection = display.Display()
    root = connection.screen().root
    target = connection.create_resource_object("window", window_id)
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly)
    aware = target.get_full_property(atom(connection, "XdndAware"), Xatom.ATOM)
    if aware is None:
        print("the window takes no drops", file=sys.stderr)
        sys.exit(1)
    version = min(5, aware.value[0])
    source.set_selection_owner(atom(connection, "XdndSelection"), X.CurrentTime)

    deadline = time.monotonic() + PATIENCE
    point = root.translate_coords(target, x, y)
    root_x, root_y = point.x, point.y
    copy = atom(connection, "XdndActionCopy")
    send(connection, target, atom(connection, "XdndEnter"),
         [source.id, version << 24, atom(connection, "text/uri-list"), 0, 0])
    send(connection, target, atom(connection, "XdndPosition"),
         [source.id, 0, (root_x << 16) | root_y, X.CurrentTime, copy])
    status = next_event(connection, lambda e: e.type == X.ClientMessage and
                        e.client_type == atom(connection, "XdndStatus"), deadline)
    if not status.data[1][1] & 1:
        send(connection, target, atom(connection, "XdndLeave"), [source.id, 0, 0, 0, 0])
        sys.exit(1)
    send(connection, target, atom(connection, "XdndDrop"), [source.id, 0, X.CurrentTime, 0, 0])
    finished = next_event(connection, lambda e: e.type == X.ClientMessage and
                          e.client_type == atom(connection, "XdndFinished"), deadline)
    # Version 5 says whether the drop was taken; before, finishing says so.
    sys.exit(0 if version < 5 or finished.data[1][1] & 1 else 1)


if __name__ == "__main__":
    main()
