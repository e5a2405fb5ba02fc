#!/usr/bin/python3
"""A stand-in for xdg-desktop-portal's RemoteDesktop and GlobalShortcuts
interfaces on a private session bus: answers every request with a Response
signal on the request's handle, as the real one does, and records the calls for
the test to read through org.penwright.FakePortal, which also presses the
shortcuts. Prints "ready" once it owns its name."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
RD = "org.freedesktop.portal.RemoteDesktop"
GS = "org.freedesktop.portal.GlobalShortcuts"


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
        self.portal.calls.append({"method": "Session.Close", "session": self.path})
        self.remove_from_connection()
        self.portal.sessions.discard(self.path)


class Shortcuts(dbus.service.Object):
    """GlobalShortcuts' CreateSession, in a class of its own: dbus-python finds a
    method by its Python name, which RemoteDesktop's takes in the subclass."""

    @dbus.service.method(GS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        return self.shortcuts_create_session(options, sender)


class Portal(Shortcuts):
    def __init__(self, bus, version):
        super().__init__(bus, PATH)
        self.bus = bus
        self.version = version
        self.calls = []
        self.sessions = set()
        self.start_answer = 0  # 0 allowed, 1 declined, 99 never answered
        self.count = 0
        # "bind": shortcuts are bound by BindShortcuts (the portal as documented);
        # "create": CreateSession binds those in its options and lists them (Plasma 5);
        # "absent": the desktop has no GlobalShortcuts portal.
        self.shortcuts_mode = "bind"
        self.bind_answer = 0
        self.trigger = "Esc"
        self.shortcut_sessions = set()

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

    def shortcuts_listed(self, shortcuts):
        return dbus.Array([dbus.Struct((name, {"description": values["description"],
                                               "trigger_description": dbus.String(self.trigger)}),
                                       signature="sa{sv}") for name, values in shortcuts],
                          signature="(sa{sv})", variant_level=1)

    def shortcuts_create_session(self, options, sender):
        self.calls.append({"method": "Shortcuts.CreateSession", "options": plain(options)})
        if self.shortcuts_mode == "absent":
            raise dbus.exceptions.DBusException("No such interface", name="org.freedesktop.DBus.Error.UnknownMethod")
        path = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), options["session_handle_token"])
        Session(self.bus, path, self)
        self.sessions.add(path)
        self.shortcut_sessions.add(path)
        results = {"session_handle": dbus.String(path, variant_level=1)}
        if self.shortcuts_mode == "create":
            results["shortcuts"] = self.shortcuts_listed(options["shortcuts"])
        return self.request(sender, options, results)

    @dbus.service.method(GS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        self.calls.append({"method": "Shortcuts.BindShortcuts", "session": str(session),
                           "shortcuts": plain(shortcuts)})
        return self.request(sender, options, {"shortcuts": self.shortcuts_listed(shortcuts)}, self.bind_answer)

    @dbus.service.signal(GS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method("org.penwright.FakePortal", in_signature="s", out_signature="")
    def Press(self, shortcut):
        """The user presses a shortcut: every open session that asked for one hears it."""
        for path in sorted(self.shortcut_sessions & self.sessions):
            self.Activated(dbus.ObjectPath(path), shortcut, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method("org.penwright.FakePortal", in_signature="sus", out_signature="")
    def ConfigureShortcuts(self, mode, bind_answer, trigger):
        self.shortcuts_mode = str(mode)
        self.bind_answer = int(bind_answer)
        self.trigger = str(trigger)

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
