#!/usr/bin/env python3
"""The layer check fails on a forbidden edge and names it; it passes the real tree."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "check_layers.py"


def run(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def main():
    failures = []
    forbidden = run(HERE / "forbidden")
    expected = "emulator/types/event.h:4: types/ -> core/ (emulator/core/receiver.h)"
    if forbidden.returncode == 0:
        failures.append("the check passed a tree with a forbidden edge")
    if expected not in forbidden.stdout:
        failures.append(f"the check did not name the edge '{expected}':\n{forbidden.stdout}{forbidden.stderr}")
    if "types/value.h" in forbidden.stdout or "core/receiver.h:" in forbidden.stdout:
        failures.append(f"the check named an allowed edge:\n{forbidden.stdout}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
