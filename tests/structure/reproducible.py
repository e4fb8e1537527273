#!/usr/bin/env python3
"""Builds the deliverables a second time from a copy of the sources in another
folder, whose path holds a space, into a build folder of another name, and
compares the files byte for byte: a build path, a time or anything else of
the build that entered a file would make them differ."""

import argparse
import os
import shutil
import subprocess
import sys


from veskard.checks import Checks

# What the copy leaves out: the build trees, the deliverables, the history.
SKIPPED = {"build", "dist", ".git"}


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed in {cwd}:\n{result.stdout}{result.stderr}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree the deliverable was built from")
    parser.add_argument("--preset", required=True)
    parser.add_argument("--work", required=True, help="an empty folder is made here for the second build")
    parser.add_argument("--target", default="veskard_deliverables")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("deliverables", nargs="+")
    args = parser.parse_args()

    if os.path.exists(args.work):
        shutil.rmtree(args.work)
    copy = os.path.join(args.work, "other sources")
    os.makedirs(copy)
    for entry in os.listdir(args.source):
        if entry in SKIPPED:
            continue
        source = os.path.join(args.source, entry)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(copy, entry), symlinks=True)
        else:
            shutil.copy2(source, copy)
    binary = os.path.join(args.work, "second build")
    run([args.cmake, "--preset", args.preset, "-B", binary], copy)
    run([args.cmake, "--build", binary, "--target", args.target], copy)

    checks = Checks()
    for deliverable in args.deliverables:
        name = os.path.basename(deliverable)
        first = open(deliverable, "rb").read()
        second = open(os.path.join(copy, "dist", name), "rb").read()
        if first == second:
            print(f"{name}: the same {len(first):,} bytes from {copy}")
            checks.held(name)
            continue
        offset = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        checks.fail(f"{name} differs when built from {copy}",
                    f"first at offset {offset:#x} ({first[offset:offset + 8].hex(' ')} against "
                    f"{second[offset:offset + 8].hex(' ')}); {len(first):,} against {len(second):,} bytes. "
                    f"Both builds are kept in {args.work}.")
    if not checks.failures:
        shutil.rmtree(args.work)
    return checks.summary("the deliverables built elsewhere", "the same bytes wherever the tree lies")


if __name__ == "__main__":
    sys.exit(main())
