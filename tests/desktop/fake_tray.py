#!/usr/bin/env python3
"""A stand-in for a desktop's tray on the session bus, for the tray tests.

  fake_tray.py watcher [--host]   owns org.kde.StatusNotifierWatcher; --host starts with a
                                  tray host registered. SIGUSR1 registers a host, SIGUSR2
                                  unregisters it. Prints "watcher: ready" and each item.
  fake_tray.py activate           a host's primary click on the registered item
  fake_tray.py menu               prints the item's menu labels, one a line
  fake_tray.py click LABEL        a host's click on the menu item with that label
"""
import signal
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""


def say(text):
    print(text, flush=True)


def watcher(host):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    state = {"host": host, "items": []}

    def emit(name, args=None):
        bus.emit_signal(None, WATCHER_PATH, WATCHER, name, args)

    def set_host(present):
        state["host"] = present
        emit("StatusNotifierHostRegistered" if present else "StatusNotifierHostUnregistered")
        say(f"watcher: host {'registered' if present else 'unregistered'}")
        return GLib.SOURCE_CONTINUE

    def method_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # A path names an object of the caller itself.
            item = sender + service if service.startswith("/") else service
            state["items"].append(item)
            emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
            say(f"watcher: item {item}")
        invocation.return_value(None)

    def get_property(conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", state["items"])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", state["host"])
        return GLib.Variant("i", 0)

    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object(WATCHER_PATH, node.interfaces[0], method_call, get_property, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("watcher: ready"), lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, set_host, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, set_host, False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or GLib.SOURCE_REMOVE)
    loop.run()


def call(bus, name, path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def item_of(bus):
    items = call(bus, WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), "(v)")[0]
    if not items:
        sys.exit("no item registered")
    name, _, path = items[-1].partition("/")
    return name, "/" + path if path else "/StatusNotifierItem"


def menu_items(bus, name, path):
    menu = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")[0]
    _, layout = call(bus, name, menu, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    children = [(child[0], child[1].get("label", "")) for child in layout[2]]
    return menu, children


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "watcher":
        watcher("--host" in sys.argv[2:])
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    name, path = item_of(bus)
    if command == "activate":
        call(bus, name, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)), None)
    elif command == "menu":
        for _, label in menu_items(bus, name, path)[1]:
            print(label)
    elif command == "click":
        menu, children = menu_items(bus, name, path)
        ids = [i for i, label in children if label == sys.argv[2]]
        if not ids:
            sys.exit(f"no menu item {sys.argv[2]!r}")
        call(bus, name, menu, "com.canonical.dbusmenu", "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)), None)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
