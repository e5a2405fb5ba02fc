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
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "with-gnome"))
sys.path.insert(0, HERE)
from global_shortcuts_check import XK_A, XK_B, XK_ESCAPE, Keys, Portal  # noqa: E402
from portal_test import Lines, check, failures, portal_sessions, wait_for  # noqa: E402

NAMES = {XK_A: "a", XK_B: "b", XK_ESCAPE: "Escape"}
# How long KDE may take to close a session, or to give Escape back once it is closed.
SESSION_SECONDS = 10
ESCAPE_BACK_SECONDS = 15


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


def press(keys, *keysyms, seconds=10):
    """Each key down and up through the remote-desktop session; then the keys the
    window named, up to the last one pressed, which always reaches it (the desktop
    hands keys on in order, so one that got through came before it), and any that
    followed at once; or all it named in `seconds`."""
    keys.send(*keysyms)
    last = NAMES[keysyms[-1]]
    got = []
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0 and (line := keys.lines.read(left)) is not None:
        got.append(line.removeprefix("key "))
        if got[-1] == last:
            break
    while (line := keys.lines.read(0.2)) is not None:
        got.append(line.removeprefix("key "))
    return got


def sessions_once(bus, count):
    """The portal's sessions once there are `count` of them, or as they are after SESSION_SECONDS."""
    return wait_for(SESSION_SECONDS, lambda: portal_sessions(bus), lambda seen: len(seen) == count)


def check_escape_back(keys, what):
    """Presses a, Escape, b until Escape reaches the window again: KDE takes the
    key back from a closed session in several steps of its own. Gives up after
    ESCAPE_BACK_SECONDS, or at once when the window names anything but a and b."""
    end = time.monotonic() + ESCAPE_BACK_SECONDS
    presses = 0
    while True:
        got = press(keys, XK_A, XK_ESCAPE, XK_B)
        presses += 1
        if got != ["a", "b"] or time.monotonic() >= end:
            break
        time.sleep(0.2)
    if got == ["a", "b"]:
        what += ": Escape never came back to the window (%d presses in %d s): %r" % (
            presses, ESCAPE_BACK_SECONDS, got)
    else:
        what += " (press %d): %r" % (presses, got)
    check(got == ["a", "Escape", "b"], what)


def one_run(probe, lines, keys, bus, which):
    say(probe, "start")
    seen = read_until(lines, "hint Press Esc to stop.", 30)
    check(seen[-1:] == ["hint Press Esc to stop."], "%s run: the words beside STOP name Esc: %r" % (which, seen))
    sessions = sessions_once(bus, 2)
    check(len(sessions) == 2, "%s run: the stop key's session is open beside the keys': %r" % (which, sessions))
    # The shortcut is held: the probe has shown its key. Escape must not reach the window.
    got = press(keys, XK_A, XK_ESCAPE, XK_B)
    seen = read_until(lines, "released", 30)
    check(seen == ["stopped", "released"], "%s run: Escape stopped it: %r" % (which, seen))
    check(got == ["a", "b"], "%s run: Escape did not reach the window: %r" % (which, got))
    # "released" follows the session's Close, which the portal carries out a moment later.
    sessions = sessions_once(bus, 1)
    check(len(sessions) == 1,
          "%s run: the stop key's session is closed with the run" % which if len(sessions) == 1 else
          "%s run: the stop key's session is still open %d s after the run ended: %r"
          % (which, SESSION_SECONDS, sessions))
    check_escape_back(keys, "%s run over: Escape reaches the window again" % which)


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
        # The probe says "bound" from the answer's log record, before the start's session goes.
        sessions = sessions_once(bus, 1)
        check(len(sessions) == 1,
              "the start's session is closed" if len(sessions) == 1 else
              "the start's session is still open %d s after the answer: %r" % (SESSION_SECONDS, sessions))
        check_escape_back(keys, "before any run Escape reaches the window")
        one_run(probe, lines, keys, bus, "first")
        one_run(probe, lines, keys, bus, "second")
        say(probe, "quit")
        check(probe.wait(30) == 0, "the probe ends well")
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        keys.close()
        os.unlink(out)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
