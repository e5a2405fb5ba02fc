#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal's RemoteDesktop interface on a private
session bus: answers every request with a Response signal on the request's
handle, as the real one does, and records the calls for the test to read
through org.penwright.FakePortal. Prints "ready" once it owns its name."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
RD = "org.freedesktop.portal.RemoteDesktop"


def plain(value):
    """D-Bus values as JSON-friendly ones."""
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.UInt32, dbus.Int32)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        self.portal.calls.append({"method": "Request.Close"})


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.portal.calls.append({"method": "Session.Close"})
        self.remove_from_connection()
        self.portal.sessions.discard(self.path)


class Portal(dbus.service.Object):
    def __init__(self, bus, version):
        super().__init__(bus, PATH)
        self.bus = bus
        self.version = version
        self.calls = []
        self.sessions = set()
        self.start_answer = 0  # 0 allowed, 1 declined, 99 never answered
        self.count = 0

    def request(self, sender, options, results, code=0):
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["handle_token"])
        req = Request(self.bus, path, self)
        if code != 99:
            GLib.timeout_add(20, lambda: (req.Response(dbus.UInt32(code), results), False)[1])
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == RD and name == "version":
            return dbus.UInt32(self.version)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(RD, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        self.calls.append({"method": "CreateSession", "options": plain(options)})
        path = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        Session(self.bus, path, self)
        self.sessions.add(path)
        return self.request(sender, options, {"session_handle": dbus.String(path, variant_level=1)})

    @dbus.service.method(RD, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender):
        self.calls.append({"method": "SelectDevices", "session": str(session), "options": plain(options)})
        return self.request(sender, options, {})

    @dbus.service.method(RD, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        self.calls.append({"method": "Start", "session": str(session)})
        self.count += 1
        results = {"devices": dbus.UInt32(1, variant_level=1)}
        if self.version >= 2:
            results["restore_token"] = dbus.String("token-%d" % self.count, variant_level=1)
        return self.request(sender, options, results, self.start_answer)

    @dbus.service.method(RD, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        self.calls.append({"method": "NotifyKeyboardKeysym", "keysym": int(keysym), "state": int(state)})

    @dbus.service.method("org.penwright.FakePortal", in_signature="", out_signature="s")
    def TakeCalls(self):
        calls, self.calls = self.calls, []
        return json.dumps({"calls": calls, "open_sessions": sorted(self.sessions)})

    @dbus.service.method("org.penwright.FakePortal", in_signature="uu", out_signature="")
    def Configure(self, version, start_answer):
        self.version = int(version)
        self.start_answer = int(start_answer)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(PORTAL, bus)
portal = Portal(bus, 2)
print("ready", flush=True)
GLib.MainLoop().run()
