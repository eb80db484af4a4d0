#!/usr/bin/python3
"""A desktop's global-shortcuts backend for the real portal frontend, as the tests need one.

It binds what it is asked (each shortcut's preferred trigger becomes its trigger), and the test
steers it over its control interface: refuse an id, describe an id's trigger as another, stop
answering, emit Activated, and read what the program asked for. Run on the session bus named by
DBUS_SESSION_BUS_ADDRESS; it prints "ready" once its names are owned.
"""
import json
import sys

from gi.repository import Gio, GLib

BUS_NAME = 'org.orvane.test.ShortcutsBackend'
PORTAL_PATH = '/org/freedesktop/portal/desktop'
CONTROL_PATH = '/org/orvane/test/Control'


def request_method(name, *inputs):
    """A backend method as the frontend calls it: the request's handle and the session's first,
    then the method's own (type, name) inputs; it answers a response code and its results."""
    args = [('o', 'handle'), ('o', 'session_handle'), *inputs]
    lines = [f'      <arg type="{t}" name="{n}" direction="in"/>' for t, n in args]
    lines += ['      <arg type="u" name="response" direction="out"/>',
              '      <arg type="a{sv}" name="results" direction="out"/>']
    return '\n'.join([f'    <method name="{name}">', *lines, '    </method>'])


def signal(name, *args):
    lines = [f'      <arg type="{t}" name="{n}"/>' for t, n in args]
    return '\n'.join([f'    <signal name="{name}">', *lines, '    </signal>'])


# What Activated and Deactivated carry.
SHORTCUT_EVENT = (('o', 'session_handle'), ('s', 'shortcut_id'), ('t', 'timestamp'), ('a{sv}', 'options'))

BACKEND_XML = f'''
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
{request_method('CreateSession', ('s', 'app_id'), ('a{sv}', 'options'))}
{request_method('BindShortcuts', ('a(sa{sv})', 'shortcuts'), ('s', 'parent_window'),
                ('a{sv}', 'options'))}
{request_method('ListShortcuts')}
{signal('Activated', *SHORTCUT_EVENT)}
{signal('Deactivated', *SHORTCUT_EVENT)}
{signal('ShortcutsChanged', ('o', 'session_handle'), ('a(sa{sv})', 'shortcuts'))}
    <property name="version" type="u" access="read"/>
  </interface>
</node>
'''

SESSION_XML = '''
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
'''

CONTROL_XML = '''
<node>
  <interface name="org.orvane.test.Control">
    <method name="Activate"><arg type="s" name="id" direction="in"/></method>
    <method name="Refuse"><arg type="s" name="id" direction="in"/></method>
    <method name="Describe">
      <arg type="s" name="id" direction="in"/>
      <arg type="s" name="description" direction="in"/>
    </method>
    <method name="SetSilent"><arg type="b" name="silent" direction="in"/></method>
    <method name="SetBindOnce"><arg type="b" name="once" direction="in"/></method>
    <method name="State"><arg type="s" name="json" direction="out"/></method>
  </interface>
</node>
'''


def answer_version(method, invocation):
    if method == 'GetAll':
        invocation.return_value(GLib.Variant('(a{sv})', ({'version': GLib.Variant('u', 1)},)))
    else:
        invocation.return_value(GLib.Variant('(v)', (GLib.Variant('u', 1),)))


class Backend:
    def __init__(self, bus):
        self.bus = bus
        self.refused = set()
        self.described = {}
        self.silent = False
        self.bind_once = False    # refuse a second binding in a session, as some desktops do
        self.bound_sessions = set()
        self.held = []            # invocations never answered while silent
        self.sessions = {}        # session handle -> {id: trigger}
        self.session_objects = {}
        self.calls = []           # what the frontend asked, in order
        self.closed = []

    # --- the backend interface ---

    def shortcut_list(self, session):
        out = []
        for sid, trigger in self.sessions.get(session, {}).items():
            description = self.described.get(sid, trigger)
            out.append((sid, {'description': GLib.Variant('s', sid),
                              'trigger_description': GLib.Variant('s', description)}))
        return GLib.Variant('a(sa{sv})', out)

    def backend_call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if iface == 'org.freedesktop.DBus.Properties':
            answer_version(method, invocation)
            return
        if method == 'CreateSession':
            self.request(invocation, {'method': method, 'session': args[1], 'app_id': args[2]},
                         lambda: self.create_session(conn, args[1]))
        elif method == 'BindShortcuts':
            session, shortcuts = args[1], args[2]
            asked = {sid: props.get('preferred_trigger', '') for sid, props in shortcuts}
            self.request(invocation, {'method': method, 'session': session, 'shortcuts': asked,
                                      'descriptions': {sid: props.get('description', '')
                                                       for sid, props in shortcuts}},
                         lambda: self.bind(session, asked))
        elif method == 'ListShortcuts':
            session = args[1]
            self.request(invocation, {'method': method, 'session': session},
                         lambda: (0, {'shortcuts': self.shortcut_list(session)}))
        else:
            invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method)

    def request(self, invocation, call, answer):
        """Notes what the frontend asked, then answers the (response, results) that answer() gives,
        or, while silent, holds the request unanswered."""
        self.calls.append(call)
        if self.silent:
            self.held.append(invocation)
            return
        invocation.return_value(GLib.Variant('(ua{sv})', answer()))

    def create_session(self, conn, session):
        self.sessions[session] = {}
        node = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
        self.session_objects[session] = conn.register_object(
            session, node.interfaces[0], self.session_call, None, None)
        return 0, {'session_handle': GLib.Variant('s', session)}

    def bind(self, session, asked):
        if session not in self.sessions or (self.bind_once and session in self.bound_sessions):
            return 2, {}
        self.bound_sessions.add(session)
        self.sessions[session] = {sid: trigger for sid, trigger in asked.items()
                                  if sid not in self.refused}
        return 0, {'shortcuts': self.shortcut_list(session)}

    def session_call(self, conn, sender, path, iface, method, params, invocation):
        if iface == 'org.freedesktop.DBus.Properties':
            answer_version(method, invocation)
            return
        if method == 'Close':
            self.closed.append(path)
            self.sessions.pop(path, None)
            reg = self.session_objects.pop(path, None)
            invocation.return_value(None)
            if reg is not None:
                conn.unregister_object(reg)
            return
        invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method)

    # --- the tests' control ---

    def control_call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if method == 'Activate':
            for session, held in self.sessions.items():
                if args[0] in held:
                    conn.emit_signal(None, PORTAL_PATH, 'org.freedesktop.impl.portal.GlobalShortcuts',
                                     'Activated', GLib.Variant('(osta{sv})', (
                                         session, args[0], GLib.get_monotonic_time() // 1000, {})))
            invocation.return_value(None)
        elif method == 'Refuse':
            self.refused.add(args[0])
            invocation.return_value(None)
        elif method == 'Describe':
            self.described[args[0]] = args[1]
            invocation.return_value(None)
        elif method == 'SetSilent':
            self.silent = args[0]
            invocation.return_value(None)
        elif method == 'SetBindOnce':
            self.bind_once = args[0]
            invocation.return_value(None)
        elif method == 'State':
            state = {'sessions': self.sessions, 'calls': self.calls, 'closed': self.closed}
            invocation.return_value(GLib.Variant('(s)', (json.dumps(state, ensure_ascii=False),)))
        else:
            invocation.return_dbus_error('org.freedesktop.DBus.Error.UnknownMethod', method)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus)
    bus.register_object(PORTAL_PATH, Gio.DBusNodeInfo.new_for_xml(BACKEND_XML).interfaces[0],
                        backend.backend_call, None, None)
    bus.register_object(CONTROL_PATH, Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0],
                        backend.control_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print('ready', flush=True)

    def lost(*_):
        print('name lost', file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == '__main__':
    main()
