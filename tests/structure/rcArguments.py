#!/usr/bin/env python3
"""Reads the build tree's build.ninja and checks that llvm-rc is given no
argument before "--" that begins with a slash: it reads such an argument as
an option wherever the tree lies, so a tree at /check/... gave it /c (the code page)
"heck/..." in place of its input file.

    rcArguments.py --build BUILD-TREE --rc /usr/bin/llvm-rc
"""
import argparse
import os
import shlex
import sys

from veskard.checks import Checks


def rcCalls(buildNinja, rc):
    """The arguments of each llvm-rc call in the build's commands."""
    calls = []
    with open(buildNinja, encoding="utf-8") as file:
        for line in file:
            if not line.lstrip().startswith("COMMAND = "):
                continue
            for command in line.split(" = ", 1)[1].split(" && "):
                words = shlex.split(command)
                if words and words[0] == rc:
                    calls.append(words[1:])
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--rc", required=True, help="the llvm-rc the build calls")
    args = parser.parse_args()
    checks = Checks()
    calls = rcCalls(os.path.join(args.build, "build.ninja"), args.rc)
    checks.expect("the build calls llvm-rc", calls, f"no call of {args.rc} in build.ninja")
    for arguments in calls:
        # After "--" every argument is an input file, whatever it begins with.
        options = arguments[:arguments.index("--")] if "--" in arguments else arguments
        slashed = [argument for argument in options if argument.startswith("/")]
        checks.expect(f"llvm-rc {' '.join(arguments)}: no argument it reads as an option by its slash",
                      not slashed, " ".join(slashed))
    return checks.summary(args.build, "llvm-rc is given its files by name")


if __name__ == "__main__":
    sys.exit(main())
