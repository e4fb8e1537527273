#!/usr/bin/env python3
"""Reads the Windows stand-in's sources and checks that their includes run one
way: the AutoLISP interpreter in standIn/wine/lisp/ includes its own headers
and the utilities below it alone, and reaches its host through lispHost.h
only, never through the host's own API (hostCore.h); the utilities below both
include only one another."""

import argparse
import os
import re
import sys

from veskard.checks import Checks

kInclude = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
kSources = (".cpp", ".h")
# The utilities below the interpreter and its host, in standIn/wine/.
kBelowBoth = ["win32.h", "cRuntime.h", "lines.h", "lines.cpp", "events.h", "events.cpp", "hostCore.h",
              "transcript.h", "transcript.cpp"]
# (who, the files, what they may include besides one another), paths from standIn/wine/.
kLayers = [
    ("the interpreter", "lisp", ["win32.h", "cRuntime.h", "lines.h", "events.h"]),
    ("the utilities below both", kBelowBoth, ["../../host/windows/programCalls.h"]),
]


def filesOf(wine, files):
    """A layer's files: a list as it is, a folder's sources; null for a folder
    that is not there."""
    if isinstance(files, list):
        return files
    folder = os.path.join(wine, files)
    if not os.path.isdir(folder):
        return None
    return sorted(os.path.join(files, name) for name in os.listdir(folder) if name.endswith(kSources))


def includesOf(wine, path):
    """Each include of the file as a path from standIn/wine/, as the compiler
    finds it beside the file."""
    with open(os.path.join(wine, path), encoding="utf-8") as source:
        text = source.read()
    folder = os.path.dirname(path)
    return [os.path.normpath(os.path.join(folder, name)) for name in kInclude.findall(text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    wine = os.path.join(parser.parse_args().source, "standIn", "wine")
    checks = Checks()
    for who, files, allowed in kLayers:
        own = filesOf(wine, files)
        if not checks.expect(f"{who} in standIn/wine/{files}", own is not None, "no such folder"):
            continue
        may = set(own) | {os.path.normpath(name) for name in allowed}
        for path in own:
            if not checks.expect(f"{who}: {path} is there", os.path.isfile(os.path.join(wine, path)), "no such file"):
                continue
            for included in includesOf(wine, path):
                checks.expect(f"{who}: {path} includes only its layer's files and those below",
                              included in may, f"it includes {included}")
    return checks.summary("standIn/wine", "the includes run one way")


if __name__ == "__main__":
    sys.exit(main())
