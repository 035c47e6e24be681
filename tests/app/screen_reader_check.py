#!/usr/bin/python3
"""What a screen reader reads of the window over AT-SPI.

Lists the window's accessible tree, checks every control's name and role,
presses "Start Extracting" as a screen reader's user would and checks the
count of results the results list reports. Argument: how many results the
workbook the program was started with holds. Ends with 0 when all is as
expected, 1 otherwise.
"""
import sys
import time

import pyatspi

TITLE = "Quillet Note Gleaner Kit"
EXPECTED = [
    ("table", "Excel File(s)"),
    ("table", "Results"),
    ("push button", "Save Results As Text File"),
    ("push button", "Save Results As Excel File"),
    ("push button", "Clear Results"),
    ("progress bar", "Progress Bar"),
    ("push button", "Copy Results To Clipboard"),
    ("push button", "Add Excel File(s)"),
    ("push button", "Add All Excel File(s) In Folder"),
    ("push button", "Start Extracting"),
    ("push button", "Clear List"),
    ("push button", "Load Sample/Example Files"),
    ("panel", "Option"),
    ("check box", "Include filename next to results"),
]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def wait_for(find, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == TITLE:
            return app
    return None


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def describe(node, depth=0):
    """The tree as a screen reader walks it, one control a line."""
    role = node.getRoleName()
    extra = ""
    try:
        extra += " value=%g" % node.queryValue().currentValue
    except NotImplementedError:
        pass
    try:
        extra += " rows=%d" % node.queryTable().nRows
    except NotImplementedError:
        pass
    print("%s%s \"%s\"%s" % ("  " * depth, role, node.name, extra))
    if role != "table":  # a list's cells are read row by row, not listed here
        for child in children(node):
            describe(child, depth + 1)


def controls(node):
    """Every control below node, depth first, the lists' cells left out."""
    for child in children(node):
        yield child
        if child.getRoleName() != "table":
            yield from controls(child)


app = wait_for(application)
if app is None:
    print("FAIL: no application named '%s' on the accessibility bus" % TITLE)
    sys.exit(1)
window = wait_for(lambda: next((w for w in children(app) if w.name == TITLE), None))
if window is None:
    print("FAIL: the application shows no window named '%s'" % TITLE)
    sys.exit(1)
describe(app)
check(window.getRoleName() == "frame", "the window's role is '%s', not 'frame'" % window.getRoleName())

found = [(c.getRoleName(), c.name) for c in controls(window)]
check(found == EXPECTED, "the controls read %s, expected %s" % (found, EXPECTED))
by_name = {c.name: c for c in controls(window)}

progress = by_name.get("Progress Bar")
if progress is not None:
    value = progress.queryValue()
    check((value.minimumValue, value.maximumValue, value.currentValue) == (0, 100, 0),
          "the progress bar reads %g of %g..%g before a run" %
          (value.currentValue, value.minimumValue, value.maximumValue))

start = by_name.get("Start Extracting")
results = by_name.get("Results")
if start is not None and results is not None:
    action = start.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names or "press" in names, "'Start Extracting' offers no press action: %s" % names)
    press = next((i for i, n in enumerate(names) if n.lower() == "press"), 0)
    action.doAction(press)

    def done_box():
        for top in children(app):
            if top.getRoleName() in ("dialog", "alert") and any(
                    c.name == "Done." for c in controls(top)):
                return top
        return None

    box = wait_for(done_box)
    check(box is not None, "no 'Done.' box after 'Start Extracting'")
    count = int(sys.argv[1])
    rows = results.queryTable().nRows
    check(rows == count, "the results list reports %d rows, expected %d" % (rows, count))
    describe(results)
    if box is not None:
        ok = next((c for c in controls(box) if c.getRoleName() == "push button"), None)
        if ok is not None:
            ok.queryAction().doAction(0)

sys.exit(1 if failures else 0)
