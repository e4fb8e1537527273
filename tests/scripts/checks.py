"""What the script tests share: running a command as a user does, with no
input, and checks that each say what failed and what was found."""
import os
import subprocess

failures = []


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def expect(name, condition, found):
    if not condition:
        failures.append(name)
        print(f"FAIL {name}: {found}")


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None
