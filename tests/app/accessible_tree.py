#!/usr/bin/python3
"""The accessibility tree of one running program, as a screen reader reads it over AT-SPI.

  accessible_tree.py PID                   prints the tree
  accessible_tree.py PID --press ROLE NAME  does the default action of the first object with
                                           that role and name, as a screen reader user would
  accessible_tree.py PID --window NAME ...  the same within the program's top-level window (or
                                           dialog) called NAME only

Talks to the AT-SPI registry of the session bus in DBUS_SESSION_BUS_ADDRESS and looks for the
application whose process is PID. The tree is printed one JSON object per line, in document
order: {"depth", "role", "name", "states"}, and "text" for a one-line text field of the toolkit
(role "text": what it holds). Exit status 2: no such application or window; 3: no such object.
"""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# Deep enough for the page's nesting; bounded so that a cycle in a broken tree still ends.
MAX_DEPTH = 64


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


def describe(accessible, depth):
    states = sorted(Atspi.StateType(state).value_nick for state in accessible.get_state_set().get_states())
    description = {
        'depth': depth,
        'role': accessible.get_role_name(),
        'name': accessible.get_name(),
        'states': states,
    }
    text = accessible.get_text_iface() if description['role'] == 'text' and 'single-line' in states else None
    if text is not None:
        description['text'] = text.get_text(0, text.get_character_count())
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


def press(application, role, name):
    for accessible, description in walk(application):
        if description['role'] == role and description['name'] == name:
            action = accessible.get_action_iface()
            if action is None or action.get_n_actions() == 0:
                sys.stderr.write(f'{role} "{name}" has no action\n')
                return 3
            action.do_action(0)
            return 0
    sys.stderr.write(f'no {role} named "{name}"\n')
    return 3


def main(arguments):
    if not arguments or not arguments[0].isdigit():
        sys.stderr.write(__doc__)
        return 64
    pid, options = arguments[0], arguments[1:]
    window_name = None
    if len(options) >= 2 and options[0] == '--window':
        window_name, options = options[1], options[2:]
    if not (options == [] or (len(options) == 3 and options[0] == '--press')):
        sys.stderr.write(__doc__)
        return 64
    root = application_of(int(pid))
    if root is None:
        sys.stderr.write(f'no accessible application with process {pid}\n')
        return 2
    if window_name is not None:
        root = window_of(root, window_name)
        if root is None:
            sys.stderr.write(f'no window named "{window_name}" in process {pid}\n')
            return 2
    if options:
        return press(root, options[1], options[2])
    for _, description in walk(root):
        sys.stdout.write(json.dumps(description) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
