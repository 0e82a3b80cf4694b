#!/usr/bin/env python3
"""Checks the PC receiver's include graph against its layers.

Reads the table "Which folder may include which" in emulator/README.md and every
#include "emulator/..." of the sources under emulator/; an include the table does not allow
fails the check with its file, line and edge (from -> to). A folder the table does not
name fails too: where a new folder sits among the layers is a decision.

Usage: check_layers.py ROOT   (ROOT holds emulator/ and emulator/README.md)
"""
import pathlib
import re
import sys

HEADING = "Which folder may include which"
INCLUDE = re.compile(r'^\s*#\s*include\s+"emulator/([^"]+)"')
SOURCES = (".h", ".cpp")


def read_table(readme):
    """{folder: [allowed folder/ or file]} from the table after HEADING."""
    lines = readme.read_text(encoding="utf-8").splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.lstrip("#").strip() == HEADING)
    except StopIteration:
        sys.exit(f"{readme}: no table under a heading '{HEADING}'")
    table = {}
    rows = [line for line in lines[start + 1:] if line.startswith("|")]
    for line in lines[start + 1:]:
        if line.startswith("|"):
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            names = [re.findall(r"`([^`]+)`", cell) for cell in cells]
            if len(names) >= 2 and len(names[0]) == 1:
                table[names[0][0]] = names[1]
        elif table:
            break
    if not rows or not table:
        sys.exit(f"{readme}: the table under '{HEADING}' has no rows")
    return table


def allowed(target, entries):
    return any(target == entry or (entry.endswith("/") and target.startswith(entry)) for entry in entries)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    emulator = pathlib.Path(sys.argv[1]) / "emulator"
    table = read_table(emulator / "README.md")
    faults = []
    for source in sorted(p for p in emulator.rglob("*") if p.suffix in SOURCES):
        folder = source.parent.relative_to(emulator).as_posix() + "/"
        shown = source.relative_to(emulator.parent).as_posix()
        if folder not in table:
            faults.append(f"{shown}: folder {folder} is not in the layer table")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and not allowed(match.group(1), table[folder]):
                target = match.group(1)
                faults.append(f"{shown}:{number}: {folder} -> {target.rsplit('/', 1)[0]}/ "
                              f"(emulator/{target}) is not an edge of the layer table")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers of {emulator / 'README.md'}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
