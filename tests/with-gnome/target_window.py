#!/usr/bin/python3
"""A GTK text window that keeps what is typed into it in a file, says "ready"
on stdout a moment after it is shown (a new window gets the focus), and then
"key <name>" for every key pressed in it, keys that type nothing included."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

out_path = sys.argv[1]
window = Gtk.Window(title="Portal target")
window.set_default_size(600, 300)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()


def save(_buffer):
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))


def ready():
    print("ready", flush=True)
    return False


def shown(_widget, _event):
    GLib.timeout_add(500, ready)
    return False


def key_pressed(_widget, event):
    print("key", Gdk.keyval_name(event.keyval), flush=True)
    return False


buffer.connect("changed", save)
window.connect("key-press-event", key_pressed)
window.connect("map-event", shown)
window.connect("destroy", Gtk.main_quit)
save(buffer)
window.show_all()
view.grab_focus()
Gtk.main()
