#!/usr/bin/python3
"""What a window manager and a user do to a window, for the window tests.

  x_window.py delete WINDOW   ask it to close (WM_PROTOCOLS / WM_DELETE_WINDOW),
                              as a title bar's close button does
  x_window.py focus           print the window that has the input focus
"""

import sys

from Xlib import X, display, protocol


def delete(d, window_id):
    window = d.create_resource_object("window", window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    wm_delete = d.intern_atom("WM_DELETE_WINDOW")
    if wm_delete not in (window.get_wm_protocols() or []):
        sys.exit("the window does not take WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()


def focus(d):
    window = d.get_input_focus().focus
    print(hex(window) if isinstance(window, int) else hex(window.id))


def main():
    d = display.Display()
    if sys.argv[1] == "delete":
        delete(d, int(sys.argv[2], 0))
    elif sys.argv[1] == "focus":
        focus(d)
    else:
        sys.exit("unknown command")
    d.close()


if __name__ == "__main__":
    main()
