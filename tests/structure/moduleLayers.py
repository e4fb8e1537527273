#!/usr/bin/env python3
"""Reads the module's sources and checks that their includes run one way:
module/ over loader/ over host/, and that none of them includes the Windows
operations only the setup and the stand-in host call
(host/windows/programCalls.h), which may include the module's own."""

import argparse
import os
import re
import sys

from veskard.checks import Checks

kInclude = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
kSources = (".cpp", ".h", ".S")
kProgramCalls = "host/windows/programCalls.h"
# (folder, the folders below it that it may include as well), paths from the tree's root.
kLayers = [
    ("module", ["loader", "host"]),
    ("loader", ["host"]),
    ("host", []),
]


def sourcesOf(root, folder):
    """A folder's sources and those of its subfolders, as paths from the root;
    null for a folder that is not there."""
    if not os.path.isdir(os.path.join(root, folder)):
        return None
    found = []
    for at, _, names in os.walk(os.path.join(root, folder)):
        found += [os.path.relpath(os.path.join(at, name), root) for name in names if name.endswith(kSources)]
    return sorted(path.replace(os.sep, "/") for path in found)


def includesOf(root, path):
    """Each include of the file as a path from the root, as the compiler finds
    it beside the file."""
    with open(os.path.join(root, path), encoding="utf-8") as source:
        text = source.read()
    folder = os.path.dirname(path)
    return [os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/") for name in kInclude.findall(text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    root = parser.parse_args().source
    checks = Checks()
    for folder, below in kLayers:
        own = sourcesOf(root, folder)
        if not checks.expect(f"{folder}/ is there", own is not None, "no such folder"):
            continue
        checks.expect(f"{folder}/ has sources", own, "none found")
        may = [folder + "/"] + [name + "/" for name in below]
        for path in own:
            if path == kProgramCalls:
                continue
            for included in includesOf(root, path):
                checks.expect(f"{path} includes only {folder}/ and what lies below it",
                              any(included.startswith(prefix) for prefix in may), f"it includes {included}")
                checks.expect(f"{path} includes nothing only the setup and the stand-in call",
                              included != kProgramCalls, f"it includes {included}")
    return checks.summary("module, loader, host", "the includes run one way")


if __name__ == "__main__":
    sys.exit(main())
