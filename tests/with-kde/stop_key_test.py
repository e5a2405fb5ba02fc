#!/usr/bin/python3
"""Penwright's stop key on a real headless KDE Plasma desktop (run through
tests/with-kde/run, with the stop key probe's path): a window in front names
the keys it gets, pressed through a remote-desktop session, while the probe
holds the stop key for its runs. Checks: the start's question leaves Escape
free; during a run the words beside STOP name the desktop's key, Escape stops
the run and never reaches the window; once the run is over Escape reaches the
window again, while the probe still lives (given back, not lost with its
connection); and a second run gets the key again."""
import os
import subprocess
import sys
import tempfile

import dbus
from dbus.mainloop.glib import DBusGMainLoop

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "with-gnome"))
sys.path.insert(0, HERE)
from global_shortcuts_check import XK_A, XK_B, XK_ESCAPE, Keys, Portal  # noqa: E402
from portal_test import Lines, check, failures, portal_sessions  # noqa: E402


def say(process, line):
    process.stdin.write((line + "\n").encode())
    process.stdin.flush()


def read_until(lines, wanted, seconds):
    """The lines the probe prints up to `wanted` (last), or all it printed in `seconds`."""
    seen = []
    while (line := lines.read(seconds)) is not None:
        seen.append(line)
        if line == wanted:
            break
    return seen


def one_run(probe, lines, keys, bus, which):
    say(probe, "start")
    seen = read_until(lines, "hint Press Esc to stop.", 10)
    check(seen[-1:] == ["hint Press Esc to stop."], "%s run: the words beside STOP name Esc: %r" % (which, seen))
    check(len(portal_sessions(bus)) == 2, "%s run: the stop key's session is open beside the keys'" % which)
    got = keys.press(XK_A, XK_ESCAPE, XK_B)
    seen = read_until(lines, "released", 5)
    check(seen == ["stopped", "released"], "%s run: Escape stopped it: %r" % (which, seen))
    check(got == ["a", "b"], "%s run: Escape did not reach the window: %r" % (which, got))
    check(len(portal_sessions(bus)) == 1, "%s run: the stop key's session is closed with the run" % which)
    got = keys.press(XK_A, XK_ESCAPE, XK_B)
    check(got == ["a", "Escape", "b"], "%s run over: Escape reaches the window again: %r" % (which, got))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    out = tempfile.NamedTemporaryFile(prefix="stop-key-target-", suffix=".txt", delete=False).name
    keys = Keys(Portal(bus), out)
    probe = None
    try:
        check(keys.started and keys.ready, "a remote-desktop session presses keys into a window in front")
        probe = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        lines = Lines(probe)
        line = lines.read(40)
        check(line is not None and line.startswith("bound ") and line.endswith(" Esc"),
              "the start's question is answered: Esc is the stop key: %r" % line)
        if line is None or not line.startswith("bound "):
            return
        check(len(portal_sessions(bus)) == 1, "the start's session is closed")
        got = keys.press(XK_A, XK_ESCAPE, XK_B)
        check(got == ["a", "Escape", "b"], "before any run Escape reaches the window: %r" % got)
        one_run(probe, lines, keys, bus, "first")
        one_run(probe, lines, keys, bus, "second")
        say(probe, "quit")
        check(probe.wait(10) == 0, "the probe ends well")
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        keys.close()
        os.unlink(out)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
