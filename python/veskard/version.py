"""The project's name and version, read from project() in CMakeLists.txt,
and its copyright line, read from LICENSE, for the scripts, the tests and
the version resources. From bash:

    python3 -m veskard.version version     1.0.0
    python3 -m veskard.version name        Veskard
    python3 -m veskard.version copyright   Copyright (c) 2026 the Veskard developers
"""
import os
import re
import sys

from veskard import kRoot

kProjectFile = os.path.join(kRoot, "CMakeLists.txt")
kLicense = os.path.join(kRoot, "LICENSE")


def project():
    """(name, version) of project(Veskard VERSION 1.0.0 ...)."""
    with open(kProjectFile, encoding="utf-8") as file:
        found = re.search(r"^\s*project\(\s*(\w+)\s+VERSION\s+([0-9]+(?:\.[0-9]+){0,3})\b", file.read(), re.M)
    if not found:
        raise SystemExit(f"{kProjectFile}: no project(NAME VERSION X.Y.Z ...)")
    return found.group(1), found.group(2)


def name():
    return project()[0]


def version():
    return project()[1]


def numbers():
    """1.0.0 -> (1, 0, 0, 0): the four numbers of a Windows file version."""
    parts = [int(part) for part in version().split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def copyright():
    with open(kLicense, encoding="utf-8") as file:
        for line in file:
            if line.startswith("Copyright"):
                return line.strip()
    raise SystemExit(f"{kLicense}: no copyright line")


def main(argv):
    readers = {"version": version, "name": name, "copyright": copyright}
    if len(argv) != 1 or argv[0] not in readers:
        sys.stderr.write(__doc__)
        return 2
    print(readers[argv[0]]())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
