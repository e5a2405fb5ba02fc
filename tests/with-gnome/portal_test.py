#!/usr/bin/python3
"""The remote-desktop portal on a real GNOME desktop (headless mutter): the
portal probe asks for a session, this test answers the desktop's question as a
user would (through mutter's own remote-desktop interface), puts a recording
window in front, and checks what arrived, what was reported missing, and that
the session is gone afterwards. Run inside the session that `run` sets up."""
import subprocess
import sys
import tempfile
import time
import os

import dbus

PROBE = sys.argv[1]
TARGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "target_window.py")
# ASCII, and what a US layout lacks: é, €, an emoji, CJK.
TEXT = "Hello, GNOME! 1+1=2\nsecond line caf\u00e9 \u20ac \U0001F600 \u4e2d"
# mutter's US layout has the euro sign (AltGr+5), so it arrives.
TYPED = "Hello, GNOME! 1+1=2\nsecond line caf \u20ac  "
MISSING = "\u00e9\U0001F600\u4e2d"

XK = {"Shift_L": 0xFFE1, "Tab": 0xFF09, "space": 0x20, "Alt_L": 0xFFE9, "s": 0x73}
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def read_line(process, seconds):
    """A line of the process's stdout, or None after `seconds`."""
    import select
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline().rstrip("\n") if ready else None


def portal_sessions(bus):
    """The remote-desktop sessions the portal holds, by their object paths."""
    found = []

    def walk(path):
        obj = bus.get_object("org.freedesktop.portal.Desktop", path)
        xml = obj.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
        if "org.freedesktop.portal.Session" in xml:
            found.append(path)
        for line in xml.splitlines():
            line = line.strip()
            if line.startswith("<node name="):
                walk(path.rstrip("/") + "/" + line.split('"')[1])

    walk("/org/freedesktop/portal/desktop/session")
    return found


def answer_question(bus):
    """Shift, Tab, Space, Alt+S into the desktop's dialog, as a user at the keyboard."""
    mutter = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
    path = mutter.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
    session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                             "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()

    def key(name, down):
        session.NotifyKeyboardKeysym(dbus.UInt32(XK[name]), dbus.Boolean(down))
        time.sleep(0.05)

    for name in ("Shift_L", "Tab", "space"):
        key(name, True)
        key(name, False)
    key("Alt_L", True)
    key("s", True)
    key("s", False)
    key("Alt_L", False)
    session.Stop()


def main():
    bus = dbus.SessionBus()
    out = tempfile.NamedTemporaryFile(prefix="portal-target-", suffix=".txt", delete=False).name
    probe = subprocess.Popen([PROBE, TEXT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    target = None
    try:
        check(read_line(probe, 10) == "way remote-desktop portal", "the portal is the way chosen on this desktop")
        # The dialog takes a moment to come up; keys before it would go nowhere.
        line = None
        for _ in range(8):
            line = read_line(probe, 2)
            if line is not None:
                break
            answer_question(bus)
        check(line is not None and line.startswith("missing "), "the desktop allowed the session: %r" % line)
        if line is None or not line.startswith("missing "):
            return
        check(line == "missing " + MISSING, "reported before typing: what a US layout cannot type")
        check(len(portal_sessions(bus)) == 1, "one portal session while the run is under way")

        target = subprocess.Popen(["/usr/bin/python3", TARGET, out], stdout=subprocess.PIPE, text=True)
        check(read_line(target, 20) == "ready", "the target window has the focus")
        probe.stdin.write("go\n")
        probe.stdin.flush()
        check(read_line(probe, 60) == "typed", "the probe typed and closed its session")
        time.sleep(1)
        with open(out, encoding="utf-8") as f:
            arrived = f.read()
        check(arrived == TYPED, "what arrived: %r" % arrived)
        check(portal_sessions(bus) == [], "no portal session is left")
    finally:
        for process in (probe, target):
            if process is not None and process.poll() is None:
                process.kill()
            if process is not None:
                process.wait()
        os.unlink(out)


main()
sys.exit(1 if failures else 0)
