#!/usr/bin/env python3
"""Reads the build's CMake files and checks that each thing is made in one
place and that every part gets what it needs as arguments: no folder added
from inside a function or a loop (where it would read the caller's
variables), no once-guard, one function that makes import libraries, the
flag sets of our Windows programs in cmake/flagSets.cmake alone, and the
Wine prefix of the tests named once.

    cmakeRules.py --source TREE
"""
import argparse
import os
import re
import sys

from veskard.checks import Checks

kSkipped = {"build", "dist", ".git"}
kComment = re.compile(r"#.*$", re.M)
kCommand = re.compile(r"^\s*([A-Za-z_]+)\s*\(", re.M)
kOpens = {"function": "endfunction", "macro": "endmacro", "foreach": "endforeach", "while": "endwhile"}
# (what, the text, the one file that may hold it or None, whether that file holds it once)
kSingle = [
    ("a once-guard", re.compile(r"\bif\s*\(\s*NOT\s+TARGET\b|\binclude_guard\b|GLOBAL\s+PROPERTY"), None, False),
    ("a call of llvm-dlltool", re.compile(r"\$\{VESKARD_DLLTOOL\}"), "cmake/importLibrary.cmake", True),
    ("the freestanding flag set", re.compile(r"-ffreestanding|-fno-threadsafe-statics|/NODEFAULTLIB"),
     "cmake/flagSets.cmake", False),
    ("the Wine prefix's path", re.compile(r"build/wineprefix"), "cmake/deliverableTests.cmake", True),
]


def cmakeFiles(source):
    """Every CMake file of the tree, as paths from its top."""
    found = []
    for folder, folders, files in os.walk(source):
        folders[:] = sorted(f for f in folders if f not in kSkipped)
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                found.append(os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/"))
    return found


def nestedSubdirectories(text):
    """The lines of add_subdirectory calls made inside a function, macro or loop."""
    open_, found = [], []
    for match in kCommand.finditer(text):
        command = match.group(1).lower()
        if command in kOpens:
            open_.append(kOpens[command])
        elif open_ and command == open_[-1]:
            open_.pop()
        elif command == "add_subdirectory" and open_:
            found.append(text.count("\n", 0, match.start()) + 1)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    args = parser.parse_args()
    checks = Checks()
    files = cmakeFiles(args.source)
    checks.expect("the tree has CMake files", "CMakeLists.txt" in files, files)
    texts = {}
    for path in files:
        with open(os.path.join(args.source, path), encoding="utf-8") as file:
            texts[path] = kComment.sub("", file.read())
    for path, text in texts.items():
        lines = nestedSubdirectories(text)
        checks.expect(f"{path} adds every folder once, outside functions and loops", not lines,
                      ", ".join(f"add_subdirectory at line {line}" for line in lines))
    for what, pattern, allowed, once in kSingle:
        where = [f"{path}:{text.count(chr(10), 0, m.start()) + 1}" for path, text in texts.items()
                 for m in pattern.finditer(text) if path != allowed]
        checks.expect(f"{what} only in {allowed or 'no file'}", not where, ", ".join(where))
        if once:
            count = len(pattern.findall(texts.get(allowed, "")))
            checks.expect(f"{what} once in {allowed}", count == 1, f"{count} times")
    return checks.summary(args.source, "every CMake rule holds")


if __name__ == "__main__":
    sys.exit(main())
