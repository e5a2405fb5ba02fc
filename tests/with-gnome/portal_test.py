#!/usr/bin/python3
"""The remote-desktop portal on a real headless desktop, GNOME (mutter, through
tests/with-gnome/run) or KDE (KWin, through tests/with-kde/run), told apart by
XDG_CURRENT_DESKTOP: the portal probe asks for a session, the user's consent is
given as the desktop wants it, a recording window goes in front, and the test
checks what arrived, what was reported missing, and that the session is gone
afterwards. Run inside the session that `run` sets up, with the probe's path."""
import os
import select
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from typing import Callable, Optional

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "target_window.py")
NOTIFICATIONS = os.path.join(HERE, "..", "with-kde", "notification_recorder.py")
DESKTOP = os.environ.get("XDG_CURRENT_DESKTOP", "")
# ASCII, and what a US layout lacks: é, an emoji, CJK. Both desktops' US layout
# has the euro sign (AltGr+5), so it arrives.
TEXT = "Hello, %s! 1+1=2\nsecond line caf\u00e9 \u20ac \U0001F600 \u4e2d" % DESKTOP
TYPED = "Hello, %s! 1+1=2\nsecond line caf \u20ac  " % DESKTOP
MISSING = "\u00e9\U0001F600\u4e2d"

XK = {"Shift_L": 0xFFE1, "Tab": 0xFF09, "space": 0x20, "Alt_L": 0xFFE9, "s": 0x73}
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Lines:
    """A process's stdout, line by line, each within a time limit. Reads the pipe
    itself: a buffered reader would hold lines back from select."""

    def __init__(self, process):
        self.process = process
        self.pending = b""

    def read(self, seconds):
        """The next line, or None after `seconds`."""
        fd = self.process.stdout.fileno()
        end = time.monotonic() + seconds
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            ready = left > 0 and select.select([fd], [], [], left)[0]
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8")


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


def gnome_consent(bus, probe):
    """GNOME asks in a dialog, which the test answers as a user would. The dialog
    takes a moment to come up, and keys before it go nowhere: tried again."""
    for _ in range(8):
        line = probe.read(2)
        if line is not None:
            return line
        answer_question(bus)
    return None


def kde_consent(_bus, probe):
    """KDE asks nothing: the session starts at once and a notification tells the user."""
    return probe.read(20)


@dataclass
class Desktop:
    # Gives the user's consent as this desktop wants it; the probe's next line.
    consent: Callable
    # What the desktop's notification says when a session starts, where it shows one.
    notice: Optional[str]


DESKTOPS = {
    "GNOME": Desktop(gnome_consent, None),
    "KDE": Desktop(kde_consent, "Remote control session started"),
}


def start_lines(command):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return process, Lines(process)


def main():
    desktop = DESKTOPS.get(DESKTOP)
    if desktop is None:
        check(False, "a desktop this test knows: %r" % DESKTOP)
        return
    bus = dbus.SessionBus()
    out = tempfile.NamedTemporaryFile(prefix="portal-target-", suffix=".txt", delete=False).name
    processes = []
    try:
        if desktop.notice is not None:
            notifier, notices = start_lines(["/usr/bin/python3", NOTIFICATIONS])
            processes.append(notifier)
            check(notices.read(10) == "ready", "a notification server stands in for the desktop's")
        probe_process, probe = start_lines([sys.argv[1], TEXT])
        processes.append(probe_process)
        check(probe.read(10) == "way remote-desktop portal", "the portal is the way chosen on this desktop")
        line = desktop.consent(bus, probe)
        check(line is not None and line.startswith("missing "), "the desktop allowed the session: %r" % line)
        if line is None or not line.startswith("missing "):
            return
        if desktop.notice is not None:
            check(notices.read(5) == desktop.notice, "the desktop told the user: %r" % desktop.notice)
        check(line == "missing " + MISSING, "reported before typing: what a US layout cannot type")
        check(len(portal_sessions(bus)) == 1, "one portal session while the run is under way")

        target_process, target = start_lines(["/usr/bin/python3", TARGET, out])
        processes.append(target_process)
        check(target.read(20) == "ready", "the target window has the focus")
        probe_process.stdin.write("go\n")
        probe_process.stdin.flush()
        check(probe.read(60) == "typed", "the probe typed and closed its session")
        time.sleep(1)
        with open(out, encoding="utf-8") as f:
            arrived = f.read()
        check(arrived == TYPED, "what arrived: %r" % arrived)
        check(portal_sessions(bus) == [], "no portal session is left")
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        os.unlink(out)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
