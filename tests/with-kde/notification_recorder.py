#!/usr/bin/python3
"""Stands in for the desktop's notification server (plasmashell on KDE), which a
headless KWin lacks: takes org.freedesktop.Notifications on the session bus,
says "ready", then prints the summary of every notification shown."""
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.shown = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, _app, _replaces, _icon, summary, _body, _actions, _hints, _timeout):
        print(summary, flush=True)
        self.shown += 1
        return dbus.UInt32(self.shown)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, _id):
        pass

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("penwright-test", "penwright", "1", "1.2")


DBusGMainLoop(set_as_default=True)
session_bus = dbus.SessionBus()
name = dbus.service.BusName(INTERFACE, session_bus, do_not_queue=True)
server = Notifications(session_bus)
print("ready", flush=True)
GLib.MainLoop().run()
