#!/usr/bin/env python3
"""The shape of script/try's engine: each option it takes is in its help,
each option its help names it takes, and no module of the Python package
starts a program of script/ (bash builds, then hands Python what it built;
Python never calls back)."""
import glob
import os
import re
import sys

from veskard import kRoot, tryOptions
from veskard.checks import Checks

kPackage = os.path.join(kRoot, "python", "veskard")


def optionsTaken():
    """The options tryOptions.parse compares an argument with."""
    source = open(os.path.join(kPackage, "tryOptions.py"), encoding="utf-8").read()
    body = source[source.index("def parse("):source.index("def commandTyped(")]
    # --help is the help itself.
    return set(re.findall(r'"(--[a-z][a-z-]*)=?"', body)) - {"--", "--help"}


def optionsHelped():
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", tryOptions.kUsage + "\n" + tryOptions.kHelp))


def scriptsStarted():
    """[(module, path)] of each program of script/ a module of the package names."""
    found = []
    for module in sorted(glob.glob(os.path.join(glob.escape(kPackage), "*.py"))):
        source = open(module, encoding="utf-8").read()
        for parts in re.findall(r'os\.path\.join\(kRoot,\s*"script"((?:,\s*"[^"]+")+)\)', source):
            path = os.path.join(kRoot, "script", *re.findall(r'"([^"]+)"', parts))
            if os.path.isfile(path) and os.access(path, os.X_OK):
                found.append((os.path.basename(module), os.path.relpath(path, kRoot)))
    return found


def main():
    checks = Checks()
    taken, helped = optionsTaken(), optionsHelped()
    checks.expect("the reader finds script/try's options", len(taken) > 5, sorted(taken))
    checks.expect("every option script/try takes is in its help", not taken - helped, sorted(taken - helped))
    checks.expect("every option script/try's help names it takes", not helped - taken, sorted(helped - taken))
    checks.expect("no module of the package starts a program of script/", not scriptsStarted(), scriptsStarted())
    return checks.summary("try structure", "script/try's options are its help's, and Python calls no script")


if __name__ == "__main__":
    sys.exit(main())
