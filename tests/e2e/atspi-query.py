#!/usr/bin/python3
"""What a screen reader sees of the running program, through AT-SPI (Debian: python3-pyatspi).

  atspi-query.py entries <window>        the input boxes of the window: "role<TAB>name", one a line
  atspi-query.py selected <window>       the rows (from 1) of the window's table reported as selected
  atspi-query.py cell <window> <row> <column>   screen x and y of the centre of a cell (from 1)
  atspi-query.py column <window> <column>       the texts of a column of the window's table, one a line
  atspi-query.py labels <window>         the texts of the window's labels, one a line
  atspi-query.py press <window> <button>  presses the window's push button of that name, as a reader's user does

Exits 1 when the program or the window is not (yet) on the accessibility bus.
"""
import sys

import pyatspi

APPLICATION = "Velkaro"
INPUT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}


def window(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != APPLICATION:
            continue
        for frame in app:
            if frame is not None and frame.name == title:
                return frame
    sys.exit(1)


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def table_of(frame):
    for node in descendants(frame):
        if node.getRole() == pyatspi.ROLE_TABLE:
            return node
    sys.exit(1)


def main():
    what, title = sys.argv[1], sys.argv[2]
    frame = window(title)
    if what == "entries":
        for node in descendants(frame):
            if node.getRole() in INPUT_ROLES:
                print(f"{node.getRoleName()}\t{node.name}")
    elif what == "selected":
        table = table_of(frame).queryTable()
        rows = [r + 1 for r in range(table.nRows) if table.isRowSelected(r)]
        # A cell of a selected row says so itself, as readers ask it when it takes the focus.
        for r in range(table.nRows):
            cell = table.getAccessibleAt(r, 1)
            if cell.getState().contains(pyatspi.STATE_SELECTED) != (r + 1 in rows):
                sys.exit(f"row {r + 1}: the cell and the row disagree")
        print(" ".join(str(r) for r in rows))
    elif what == "cell":
        table = table_of(frame).queryTable()
        cell = table.getAccessibleAt(int(sys.argv[3]) - 1, int(sys.argv[4]) - 1)
        box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
    elif what == "column":
        table = table_of(frame).queryTable()
        for r in range(table.nRows):
            print(table.getAccessibleAt(r, int(sys.argv[3]) - 1).name)
    elif what == "labels":
        for node in descendants(frame):
            if node.getRole() == pyatspi.ROLE_LABEL and node.name:
                print(node.name)
    elif what == "press":
        for node in descendants(frame):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == sys.argv[3]:
                action = node.queryAction()
                for i in range(action.nActions):
                    if action.getName(i) in ("Press", "press", "click"):
                        action.doAction(i)
                        return
                action.doAction(0)
                return
        sys.exit(1)
    else:
        sys.exit(f"unknown query {what}")


if __name__ == "__main__":
    main()
