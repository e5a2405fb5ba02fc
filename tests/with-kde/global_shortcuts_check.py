#!/usr/bin/python3
"""What the GlobalShortcuts portal of KDE Plasma 5.27 does with a stop key, on a
headless KWin (run it through tests/with-kde/run): a session asks for "stop" on
Escape in CreateSession's options (5.27's BindShortcuts only opens the system
settings), Escape is pressed through a remote-desktop session, and a GTK window
in front says which keys reach it. Checks, as a run's stop key would need them:
the shortcut is granted with a trigger to show; Escape activates it and does not
reach the window while the session is open; Escape reaches the window again once
the session is closed, or once the connection that made it is gone; a later
session gets Escape again, but only under the same session_handle_token: KDE
keeps each token's shortcuts as a component of its own, and a new component's
Escape clashes with the old one's, silently (its trigger_description may still
say "Esc"; KDE's own kglobalaccel interface tells the truth)."""
import os
import random
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.bus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "with-gnome"))
from portal_test import TARGET, Lines, check, failures  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
KEYBOARD = 1
XK_ESCAPE = 0xFF1B
XK_A = 0x61
XK_B = 0x62
QT_KEY_ESCAPE = 0x01000000
# The session_handle_token names the KDE component that keeps the shortcut.
STOP_TOKEN = "penwright_stop"


def pump(seconds, until=lambda: False):
    """Lets D-Bus signals in for `seconds`, or until `until` says enough."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not until():
        context.iteration(False)
        time.sleep(0.01)


class Portal:
    """The portal as one connection sees it: requests answered by their Response."""

    def __init__(self, bus):
        self.bus = bus
        self.object = bus.get_object(PORTAL, PORTAL_PATH)
        self.sender = bus.get_unique_name()[1:].replace(".", "_")

    def request(self, interface, method, *args, options=None):
        """The (code, results) of a request, or None when no answer came."""
        token = "penwright%d" % random.randrange(1 << 30)
        path = "%s/request/%s/%s" % (PORTAL_PATH, self.sender, token)
        answers = []
        match = self.bus.add_signal_receiver(lambda code, results: answers.append((int(code), results)), "Response",
                                             "org.freedesktop.portal.Request", PORTAL, path)
        options = dict(options or {}, handle_token=token)
        getattr(dbus.Interface(self.object, interface), method)(*args, dbus.Dictionary(options, signature="sv"))
        pump(20, lambda: answers)
        match.remove()
        return answers[0] if answers else None

    def close(self, session):
        dbus.Interface(self.bus.get_object(PORTAL, session), "org.freedesktop.portal.Session").Close()


class StopKey:
    """A GlobalShortcuts session asking for "stop" on Escape, and the signals it gets."""

    def __init__(self, portal, token=STOP_TOKEN):
        self.portal = portal
        self.signals = []
        self.handle = ""

        def note(session, shortcut, _time, _options, name):
            if str(session) == self.handle:
                self.signals.append((name, str(shortcut)))

        for name in ("Activated", "Deactivated"):
            portal.bus.add_signal_receiver(lambda *args, name=name: note(*args, name), name, SHORTCUTS)
        stop = dbus.Struct(("stop", dbus.Dictionary({"description": "Stop typing", "preferred_trigger": "Escape"},
                                                    signature="sv")))
        answer = portal.request(SHORTCUTS, "CreateSession", options={
            "session_handle_token": token,
            "shortcuts": dbus.Array([stop], signature="(sa{sv})"),
        })
        self.code = answer[0] if answer else None
        results = answer[1] if answer else {}
        self.handle = str(results.get("session_handle", ""))
        self.triggers = {str(s[0]): str(s[1].get("trigger_description", "")) for s in results.get("shortcuts", [])}

    def close(self):
        self.portal.close(self.handle)


def bound_keys(bus, token, shortcut):
    """The Qt key codes KDE's shortcut service has bound to a portal session's shortcut (0 is none)."""
    service = dbus.Interface(bus.get_object("org.kde.kglobalaccel", "/kglobalaccel"), "org.kde.KGlobalAccel")
    return [int(key) for key in service.shortcut([token, shortcut, "", ""]) if key != 0]


class Keys:
    """A remote-desktop session to press keys with, and the target window that names the keys it gets."""

    def __init__(self, portal, out):
        self.portal = portal
        answer = portal.request(REMOTE_DESKTOP, "CreateSession", options={"session_handle_token": "penwright_keys"})
        self.handle = answer[1]["session_handle"]
        portal.request(REMOTE_DESKTOP, "SelectDevices", self.handle, options={"types": dbus.UInt32(KEYBOARD)})
        answer = portal.request(REMOTE_DESKTOP, "Start", self.handle, "")
        self.started = answer is not None and answer[0] == 0
        self.window = subprocess.Popen(["/usr/bin/python3", TARGET, out], stdout=subprocess.PIPE)
        self.lines = Lines(self.window)
        self.ready = self.lines.read(20) == "ready"

    def send(self, *keysyms):
        """Each key down and up through the remote-desktop session."""
        remote = dbus.Interface(self.portal.object, REMOTE_DESKTOP)
        for keysym in keysyms:
            for down in (1, 0):
                remote.NotifyKeyboardKeysym(self.handle, dbus.Dictionary({}, signature="sv"), dbus.Int32(keysym),
                                            dbus.UInt32(down))
                time.sleep(0.05)

    def press(self, *keysyms):
        """Each key down and up; then the keys the window got and, after them, the signals."""
        self.send(*keysyms)
        got = []
        while (line := self.lines.read(1)) is not None:
            got.append(line.removeprefix("key "))
        pump(0.5)
        return got

    def close(self):
        self.portal.close(self.handle)
        self.window.kill()
        self.window.wait()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    try:
        version = dbus.Interface(portal.object, "org.freedesktop.DBus.Properties").Get(SHORTCUTS, "version")
    except dbus.DBusException as e:
        check(False, "the GlobalShortcuts portal is offered: %s" % e)
        return
    check(True, "the GlobalShortcuts portal is offered, version %d" % version)
    out = tempfile.NamedTemporaryFile(prefix="shortcut-target-", suffix=".txt", delete=False).name
    keys = Keys(portal, out)
    try:
        check(keys.started and keys.ready, "a remote-desktop session presses keys into a window in front")

        stop = StopKey(portal)
        check(stop.code == 0 and stop.triggers.get("stop", "") != "",
              "CreateSession grants \"stop\" with a trigger to show: %r" % stop.triggers)
        check(bound_keys(bus, STOP_TOKEN, "stop") == [QT_KEY_ESCAPE], "KDE's shortcut service has bound Escape")
        got = keys.press(XK_A, XK_ESCAPE, XK_B)
        check(("Activated", "stop") in stop.signals, "Escape activates \"stop\": %r" % stop.signals)
        check(got == ["a", "b"], "Escape does not reach the window while the session is open: %r" % got)
        stop.close()
        pump(0.5)
        stop.signals.clear()
        got = keys.press(XK_A, XK_ESCAPE, XK_B)
        check(got == ["a", "Escape", "b"] and stop.signals == [],
              "after Session.Close Escape reaches the window again: %r %r" % (got, stop.signals))

        # A program that ends without closing its session: its connection goes.
        address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        gone = dbus.bus.BusConnection(address, mainloop=DBusGMainLoop())
        dropped = StopKey(Portal(gone))
        got = keys.press(XK_ESCAPE)
        check(dropped.triggers.get("stop", "") != "" and ("Activated", "stop") in dropped.signals and got == [],
              "a later session, on another connection, gets Escape again: %r %r %r"
              % (dropped.triggers, dropped.signals, got))
        gone.close()
        pump(1)
        got = keys.press(XK_A, XK_ESCAPE, XK_B)
        check(got == ["a", "Escape", "b"], "once its connection is gone, Escape reaches the window: %r" % got)

        again = StopKey(portal)
        got = keys.press(XK_ESCAPE)
        check(again.triggers.get("stop", "") != "" and ("Activated", "stop") in again.signals and got == [],
              "and again: %r %r %r" % (again.triggers, again.signals, got))
        again.close()
        pump(0.5)

        other = StopKey(portal, STOP_TOKEN + "_other")
        got = keys.press(XK_ESCAPE)
        bound = bound_keys(bus, STOP_TOKEN + "_other", "stop")
        check(other.triggers.get("stop", "") == "Esc" and bound == [] and other.signals == [] and got == ["Escape"],
              "under another token, told \"Esc\" but not bound: %r %r %r %r"
              % (other.triggers, bound, other.signals, got))
        other.close()
    finally:
        keys.close()
        os.unlink(out)


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
