#!/usr/bin/env python3
"""Fails when a room of the program includes a room above it.

The rooms, from the bottom up (rooms on one floor may not include each other):
  platform
  core, text, config (one room)
  ui
  callagent, media, updater
  contacts
  conversations, telephony
  plugins
  shell (above the subsystems, yet it includes none of them: the wiring lives in app)
  app (nothing includes it)
Prints every wrong include as "file:line: room includes room (header)" and exits with 1.
"""

import pathlib
import re
import sys

FLOORS = [
    ["platform"],
    ["core", "text", "config"],
    ["ui"],
    ["callagent", "media", "updater"],
    ["contacts"],
    ["conversations", "telephony"],
    ["plugins"],
    ["shell"],
    ["app"],
]
SUBSYSTEMS = {"callagent", "media", "updater", "contacts", "conversations", "telephony", "plugins"}
# Rooms that may not include some rooms below them.
NEVER = {"shell": SUBSYSTEMS}
# Rooms that are one although they lie in several folders.
ONE_ROOM = {"core": "core", "text": "core", "config": "core"}

FLOOR = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def room(folder):
    return ONE_ROOM.get(folder, folder)


def allowed(source, target):
    if room(source) == room(target):
        return True
    return FLOOR[target] < FLOOR[source] and target not in NEVER.get(source, ())


def check(root):
    faults = []
    for folder in FLOOR:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in FLOOR:
                    continue
                target = match.group(1)
                if not allowed(folder, target):
                    header = line.split('"')[1]
                    faults.append(f"{path.relative_to(root)}:{number}: {folder} includes {target} ({header})")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) run against the layers (see tools/check-layers.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
