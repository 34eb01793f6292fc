#!/usr/bin/env python3
"""Through the accessibility bus, as a screen reader meets them: every control
of the main window and of the About window has a name, unique within its
window. Runs the real program on the display it is given (under Xvfb with a
session bus: see run_atspi_names)."""
import os
import subprocess
import sys
import time

import pyatspi


def wait_for(what, find, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit(f"atspi_names: {what} did not appear on the bus")


def top_window(title):
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == title and window.getState().contains(
                        pyatspi.STATE_SHOWING):
                    return window
        return None
    return find


def controls(window):
    """(role, name) of every object below the window, depth first."""
    found = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            found.append((child.getRoleName(), child.name or ""))
            walk(child)

    walk(window)
    return found


def check(title, window, expected_count, must_have):
    found = controls(window)
    names = [name.strip().lower() for _, name in found]
    problems = [f"{role} with no name" for role, name in found if not name.strip()]
    problems += [f"'{name}' used {names.count(name.strip().lower())} times"
                 for _, name in found if name.strip() and names.count(name.strip().lower()) > 1]
    if len(found) < expected_count:
        problems.append(f"only {len(found)} controls, expected {expected_count}")
    problems += [f"no control named '{n}'" for n in must_have if n not in [name for _, name in found]]
    print(f"{title}: {len(found)} controls")
    for role, name in found:
        print(f"  {role:14} {name!r}")
    return [f"{title}: {p}" for p in sorted(set(problems))]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def main():
    program = sys.argv[1]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = subprocess.Popen([program], env=env)
    problems = []
    try:
        main_window = wait_for("the main window", top_window("Sliverton"))
        problems += check("main window", main_window, 19,
                          ["Source file", "Target file", "From byte", "To byte", "Browse for the source file",
                           "About", "Copy progress", "OK", "Cancel"])

        # The About button takes no focus and its click runs a modal loop, so
        # it is clicked as a user would, not through the bus.
        wid = wait_for("the main window on the display",
                       lambda: (xdotool("search", "--onlyvisible", "--name", "^Sliverton$").split() or [None])[0])
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", wid).split())
        xdotool("mousemove", str(int(geometry["X"]) + 236), str(int(geometry["Y"]) + 228), "click", "1")
        about = wait_for("the About window", top_window("Program information"))
        problems += check("About window", about, 14,
                          ["Open the maker's web site", "Write an e-mail to the maker", "Open the tool vendor's page",
                           "OK"])
    finally:
        proc.kill()
        proc.wait()
    for p in problems:
        print("atspi_names: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
