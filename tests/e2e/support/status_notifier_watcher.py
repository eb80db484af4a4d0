#!/usr/bin/python3
# A desktop's status-icon watcher for the end-to-end tests, on the session bus of the
# environment: it owns org.kde.StatusNotifierWatcher and speaks its interface, with a tray host
# registered or not. Lines on standard input change that while it runs: "host on", "host off".
# Lines on standard output: "ready" once the name is owned, "item <service>" for each status
# icon that registers.
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""

state = {"host": "--host" in sys.argv[1:], "items": [], "bus": None}
loop = GLib.MainLoop()


def say(line):
    print(line, flush=True)


def emit(member, args=None):
    state["bus"].emit_signal(None, PATH, NAME, member, args)


def on_call(bus, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        # An item may give only its object path; then it is known by its sender.
        if service.startswith("/"):
            service = sender + service
        if service not in state["items"]:
            state["items"].append(service)
        say("item " + service)
        emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    elif method == "RegisterStatusNotifierHost":
        set_host(True)
    invocation.return_value(None)


def on_get(bus, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", state["items"])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", state["host"])
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def set_host(on):
    if state["host"] == on:
        return
    state["host"] = on
    emit("StatusNotifierHostRegistered" if on else "StatusNotifierHostUnregistered")


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    if command == "host on":
        set_host(True)
    elif command == "host off":
        set_host(False)
    return True


def on_bus(bus, name):
    state["bus"] = bus
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    bus.register_object(PATH, info, on_call, on_get, None)


def on_name(bus, name):
    say("ready")


def on_lost(bus, name):
    say("lost " + name)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
loop.run()
