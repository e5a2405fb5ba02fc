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


def portal_objects(bus, root, interface):
    """The portal's objects under `root` that offer `interface`, by their object
    paths. One that goes while the tree is walked is left out."""
    found = []

    def walk(path):
        obj = bus.get_object("org.freedesktop.portal.Desktop", path)
        try:
            xml = obj.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
        except dbus.DBusException:
            return
        if interface in xml:
            found.append(path)
        for line in xml.splitlines():
            line = line.strip()
            if line.startswith("<node name="):
                walk(path.rstrip("/") + "/" + line.split('"')[1])

    walk(root)
    return found


def portal_sessions(bus):
    """The sessions the portal holds (remote-desktop and shortcut ones), by their object paths."""
    return portal_objects(bus, "/org/freedesktop/portal/desktop/session", "org.freedesktop.portal.Session")


def pending_requests(bus):
    """The portal's requests still waiting for their answer, by their object paths."""
    return portal_objects(bus, "/org/freedesktop/portal/desktop/request", "org.freedesktop.portal.Request")


def wait_for(seconds, look, done):
    """Calls `look` every tenth of a second until `done` says yes of what it
    returns, for up to `seconds`; the last thing seen."""
    end = time.monotonic() + seconds
    while True:
        seen = look()
        if done(seen) or time.monotonic() >= end:
            return seen
        time.sleep(0.1)


def file_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def start_lines(command):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return process, Lines(process)


class GnomeUser:
    """A user at the headless GNOME desktop, who answers its dialog. Has the
    keyboard a real desktop has and a headless mutter lacks (mutter makes a
    remote-desktop session's virtual keyboard at its first key press and drops it
    with the session; until then the seat has no keyboard, so no layout to read):
    a session of the test's own, kept open all along. And a window of theirs in
    front, whose losing the keyboard tells that the dialog has come up."""

    def __init__(self, bus, processes):
        self.bus = bus
        mutter = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = mutter.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        self.tap("Shift_L")
        self.scratch = tempfile.NamedTemporaryFile(prefix="portal-front-", suffix=".txt", delete=False).name
        self.window, self.window_lines = start_lines(["/usr/bin/python3", TARGET, self.scratch, "--watch-focus"])
        processes.append(self.window)
        line = self.window_lines.read(40)
        check(line == "ready", "a window of the user's has the focus before the desktop asks: %r" % line)

    def key(self, name, down):
        self.session.NotifyKeyboardKeysym(dbus.UInt32(XK[name]), dbus.Boolean(down))
        time.sleep(0.05)

    def tap(self, name):
        self.key(name, True)
        self.key(name, False)

    def answer(self):
        """Shift, Tab, Space, Alt+S into the desktop's dialog, as a user at the keyboard."""
        for name in ("Shift_L", "Tab", "space"):
            self.tap(name)
        self.key("Alt_L", True)
        self.tap("s")
        self.key("Alt_L", False)

    def consent(self, probe):
        """Answers the dialog once it has taken the keyboard from the user's window;
        the probe's next line, or what was seen instead. Once the request is
        answered the probe still reads the layout before it speaks."""
        end = time.monotonic() + 60
        while (left := end - time.monotonic()) > 0:
            line = probe.read(min(0.2, left))
            if line is not None:
                return line
            front = self.window_lines.read(0.01)
            if front == "focus out":
                break
            if front is not None:
                return "(the user's window said %r before any dialog came up)" % front
        else:
            return "(no dialog took the keyboard in 60 s; requests waiting for the user: %r)" % (
                pending_requests(self.bus))
        self.answer()
        line = probe.read(60)
        if line is None:
            return "(the probe said nothing 60 s after the dialog was answered; requests waiting: %r)" % (
                pending_requests(self.bus))
        return line

    def done_asking(self):
        """The user's window goes, leaving the desktop to the test's own."""
        self.window.kill()
        self.window.wait()

    def close(self):
        self.session.Stop()
        os.unlink(self.scratch)


class KdeUser:
    """A user at the headless KDE desktop: KDE asks nothing, the session starts at
    once and a notification tells the user."""

    def __init__(self, _bus, _processes):
        pass

    @staticmethod
    def consent(probe):
        line = probe.read(60)
        return line if line is not None else "(the probe said nothing in 60 s)"

    def done_asking(self):
        pass

    def close(self):
        pass


@dataclass
class Desktop:
    # The user at this desktop, who gives their consent as it wants it.
    user: Callable
    # What the desktop's notification says when a session starts, where it shows one.
    notice: Optional[str]


DESKTOPS = {
    "GNOME": Desktop(GnomeUser, None),
    "KDE": Desktop(KdeUser, "Remote control session started"),
}


def main():
    desktop = DESKTOPS.get(DESKTOP)
    if desktop is None:
        check(False, "a desktop this test knows: %r" % DESKTOP)
        return
    bus = dbus.SessionBus()
    out = tempfile.NamedTemporaryFile(prefix="portal-target-", suffix=".txt", delete=False).name
    processes = []
    user = None
    try:
        user = desktop.user(bus, processes)
        if desktop.notice is not None:
            notifier, notices = start_lines(["/usr/bin/python3", NOTIFICATIONS])
            processes.append(notifier)
            line = notices.read(30)
            check(line == "ready", "a notification server stands in for the desktop's: %r" % line)
        probe_process, probe = start_lines([sys.argv[1], TEXT])
        processes.append(probe_process)
        line = probe.read(30)
        check(line == "way remote-desktop portal", "the portal is the way chosen on this desktop: %r" % line)
        line = user.consent(probe)
        check(line.startswith("missing "), "the desktop allowed the session: %r" % line)
        if not line.startswith("missing "):
            return
        user.done_asking()
        if desktop.notice is not None:
            notice = notices.read(15)
            check(notice == desktop.notice, "the desktop told the user %r: %r" % (desktop.notice, notice))
        check(line == "missing " + MISSING, "reported before typing: what a US layout cannot type: %r" % line)
        sessions = portal_sessions(bus)
        check(len(sessions) == 1, "one portal session while the run is under way: %r" % sessions)

        target_process, target = start_lines(["/usr/bin/python3", TARGET, out])
        processes.append(target_process)
        # The window says "ready" once its text view has the keyboard focus.
        line = target.read(40)
        check(line == "ready", "the target window has the focus: %r" % line)
        probe_process.stdin.write("go\n")
        probe_process.stdin.flush()
        line = probe.read(60)
        check(line == "typed", "the probe typed and closed its session: %r" % line)
        # The window writes its text to the file as each key arrives, some time after it was sent.
        arrived = wait_for(15, lambda: file_text(out), lambda text: text == TYPED)
        check(arrived == TYPED, "what arrived (the file, looked at for up to 15 s): %r" % arrived)
        sessions = portal_sessions(bus)
        check(sessions == [], "no portal session is left: %r" % sessions)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        if user is not None:
            user.close()
        os.unlink(out)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
