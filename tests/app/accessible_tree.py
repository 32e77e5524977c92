#!/usr/bin/python3
"""The accessibility tree of one running program, as a screen reader reads it over AT-SPI.

  accessible_tree.py PID                   prints the tree
  accessible_tree.py PID --press ROLE NAME  does the default action of the first object with
                                           that role and name, as a screen reader user would
  accessible_tree.py PID --focus ROLE NAME  moves the keyboard focus to that object, as a screen
                                           reader's "go to" does (what is typed next goes there)
  accessible_tree.py PID --window NAME ...  the same within the program's top-level window (or
                                           dialog) called NAME only
  accessible_tree.py PID --alerts          runs until standard input ends, announcing each
                                           message box of the program as it shows (see below)

Talks to the AT-SPI registry of the session bus in DBUS_SESSION_BUS_ADDRESS and looks for the
application whose process is PID. The tree is printed one JSON object per line, in document
order: {"depth", "role", "name", "states"}, and "text" for an object whose text a reader reads
out (a field, a table cell, a paragraph, a label); of a password field only "characters", how
many it holds (the dots it shows: WebKit reads out an empty one's placeholder). Exit status 2: no
such application or window; 3: no such object.

With --alerts, as a screen reader does, it learns of a message box (role "alert", such as the
web view's own dialogs for the page's alert() and confirm()) when the box's button takes the
focus, since no tree leads to such a box: it prints {"alert": [its labels' texts], "buttons":
[its buttons' names]} for each, and for each line read ("Close", "OK", ...) presses that button
of the last box shown and prints {"pressed": NAME} or {"error": WHY}. Its first line is
{"ready": true}, once the program knows that it listens. Listen only while a box is due: while
any AT-SPI listener is registered, this WebKit's web process now and then crashes when the page
changes much at once (the wallet opening after an unlock, on a busy machine).
"""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# Deep enough for the page's nesting; bounded so that a cycle in a broken tree still ends.
MAX_DEPTH = 64
# How far above the focused button a message box's own object is (GTK nests it in boxes).
MAX_ALERT_NESTING = 8
# A password field's text is never read out, not even its mask: only its length.
SILENT_ROLES = {'password text'}
# What a password field shows for each character it holds (WebKit's dot, GTK's).
MASK_CHARACTERS = {'\u2022', '\u25cf'}


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            return application
    return None


def window_of(application, name):
    for index in range(application.get_child_count()):
        window = application.get_child_at_index(index)
        if window is not None and window.get_name() == name:
            return window
    return None


def text_of(accessible):
    text = accessible.get_text_iface()
    return None if text is None else text.get_text(0, text.get_character_count())


def describe(accessible, depth):
    states = sorted(Atspi.StateType(state).value_nick for state in accessible.get_state_set().get_states())
    description = {
        'depth': depth,
        'role': accessible.get_role_name(),
        'name': accessible.get_name(),
        'states': states,
    }
    if description['role'] in SILENT_ROLES:
        description['characters'] = sum(character in MASK_CHARACTERS for character in text_of(accessible) or '')
    elif text := text_of(accessible):
        description['text'] = text
    return description


def walk(accessible, depth=0):
    """Yields (accessible, description) for `accessible` and everything under it."""
    try:
        description = describe(accessible, depth)
        count = accessible.get_child_count()
    except GLib.Error:  # the object went away while it was read
        return
    yield accessible, description
    if depth >= MAX_DEPTH:
        return
    for index in range(count):
        try:
            child = accessible.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def find(root, role, name):
    for accessible, description in walk(root):
        if description['role'] == role and description['name'] == name:
            return accessible
    sys.stderr.write(f'no {role} named "{name}"\n')
    return None


def press_object(accessible, role, name):
    action = accessible.get_action_iface()
    if action is None or action.get_n_actions() == 0:
        sys.stderr.write(f'{role} "{name}" has no action\n')
        return 3
    action.do_action(0)
    return 0


def press(root, role, name):
    accessible = find(root, role, name)
    return 3 if accessible is None else press_object(accessible, role, name)


def focus(root, role, name):
    accessible = find(root, role, name)
    if accessible is None:
        return 3
    component = accessible.get_component_iface()
    if component is None or not component.grab_focus():
        sys.stderr.write(f'{role} "{name}" cannot take the focus\n')
        return 3
    return 0


def alert_above(accessible):
    """The message box that `accessible` is in, or None."""
    for _ in range(MAX_ALERT_NESTING):
        accessible = accessible.get_parent()
        if accessible is None:
            return None
        if accessible.get_role_name() == 'alert':
            return accessible
    return None


def announce(alert):
    """The box's labels and buttons, in order: [(role, name, accessible)]."""
    parts = []
    for accessible, description in walk(alert):
        if description['role'] == 'label':
            parts.append(('label', description.get('text', description['name']), accessible))
        elif description['role'] == 'push button':
            parts.append(('button', description['name'], accessible))
    return parts


def write(message):
    sys.stdout.write(json.dumps(message) + '\n')
    sys.stdout.flush()


def watch_alerts(pid):
    shown = {'parts': None, 'alert': None}

    def on_focus(event):
        source = event.source
        try:
            # Only the program's own window: the page's objects are in its web process, which
            # answers nothing while one of its script dialogs waits.
            if event.detail1 != 1 or source.get_process_id() != pid or source.get_role_name() != 'push button':
                return
            alert = alert_above(source)
            if alert is None or alert == shown['alert']:
                return
            parts = announce(alert)
        except GLib.Error:
            return
        shown.update(parts=parts, alert=alert)
        write({'alert': [name for kind, name, _ in parts if kind == 'label'],
               'buttons': [name for kind, name, _ in parts if kind == 'button']})

    def on_line(channel, condition):
        line = channel.readline()
        if not line:
            Atspi.event_quit()
            return False
        name = line.strip()
        buttons = [accessible for kind, label, accessible in shown['parts'] or [] if kind == 'button' and label == name]
        if not buttons:
            write({'error': f'no button "{name}" in the last message box shown'})
            return True
        try:
            status = press_object(buttons[0], 'push button', name)
        except GLib.Error as error:
            write({'error': f'"{name}" could not be pressed: {error.message}'})
            return True
        shown.update(parts=None, alert=None)
        write({'pressed': name} if status == 0 else {'error': f'"{name}" has no action'})
        return True

    listener = Atspi.EventListener.new(on_focus)
    listener.register('object:state-changed:focused')
    # The registry tells the program of a new listener before it answers the registration: one
    # question to the program after that is answered only once the program has heard it.
    application = application_of(pid)
    if application is None:
        sys.stderr.write(f'no accessible application with process {pid}\n')
        return 2
    application.get_child_at_index(0).get_role_name()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
    write({'ready': True})
    Atspi.event_main()
    listener.deregister('object:state-changed:focused')
    return 0


COMMANDS = {'--press': press, '--focus': focus}


def main(arguments):
    if not arguments or not arguments[0].isdigit():
        sys.stderr.write(__doc__)
        return 64
    pid, options = int(arguments[0]), arguments[1:]
    if options == ['--alerts']:
        return watch_alerts(pid)
    window_name = None
    if len(options) >= 2 and options[0] == '--window':
        window_name, options = options[1], options[2:]
    if not (options == [] or (len(options) == 3 and options[0] in COMMANDS)):
        sys.stderr.write(__doc__)
        return 64
    root = application_of(pid)
    if root is None:
        sys.stderr.write(f'no accessible application with process {pid}\n')
        return 2
    if window_name is not None:
        root = window_of(root, window_name)
        if root is None:
            sys.stderr.write(f'no window named "{window_name}" in process {pid}\n')
            return 2
    if options:
        return COMMANDS[options[0]](root, options[1], options[2])
    for _, description in walk(root):
        sys.stdout.write(json.dumps(description) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
