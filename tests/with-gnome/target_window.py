#!/usr/bin/python3
"""A GTK text window that keeps what is typed into it in a file, says "ready"
on stdout once its text view has the keyboard focus (or, when that has not come
20 s after it started, a line saying so), and then "key <name>" for every key
pressed in it, keys that type nothing included. With --watch-focus it also says
"focus out" and "focus in" each time the keyboard leaves it or comes back.

A key counts once however long it is held: these desktops leave repeating a
held key to the program, whose timer, on a busy machine, may run out before it
gets round to a release that came in time."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

FOCUS_SECONDS = 20

out_path = sys.argv[1]
watch_focus = "--watch-focus" in sys.argv[2:]
window = Gtk.Window(title="Portal target")
window.set_default_size(600, 300)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()
focused = False
held = set()  # the hardware codes of the keys down now


def save(_buffer):
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))


def focus_in(_widget, _event):
    # The window's focus reaches the view only while the view is the window's
    # focus widget and the desktop gives the window the keyboard.
    global focused
    if not view.has_focus():
        return False
    if not focused:
        focused = True
        print("ready", flush=True)
    elif watch_focus:
        print("focus in", flush=True)
    return False


def focus_out(_widget, _event):
    held.clear()
    if watch_focus and focused:
        print("focus out", flush=True)
    return False


def focus_deadline():
    if not focused:
        print("the target window never got the keyboard focus (%d s after it started)" % FOCUS_SECONDS,
              flush=True)
    return False


def key_pressed(_widget, event):
    if event.hardware_keycode in held:
        return True  # a repeat of a key still held: neither named nor typed
    held.add(event.hardware_keycode)
    print("key", Gdk.keyval_name(event.keyval), flush=True)
    return False


def key_released(_widget, event):
    held.discard(event.hardware_keycode)
    return False


buffer.connect("changed", save)
window.connect("key-press-event", key_pressed)
window.connect("key-release-event", key_released)
view.connect("focus-in-event", focus_in)
view.connect("focus-out-event", focus_out)
window.connect("destroy", Gtk.main_quit)
save(buffer)
GLib.timeout_add_seconds(FOCUS_SECONDS, focus_deadline)
window.show_all()
view.grab_focus()
Gtk.main()
