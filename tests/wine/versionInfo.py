#!/usr/bin/env python3
"""Windows reads the module's version: versionInfo.exe asks Wine's
GetFileVersionInfoW and VerQueryValueW for the module's version resource,
through the translation the resource names, as Explorer's Details tab does,
and the answers must be what the structure check requires. The module lies
in a folder whose path holds a space, under the name a user gives it."""
import json
import os
import shutil
import subprocess
import sys

from veskard import version, versionResource, wineHost, wineTests
from veskard.checks import Checks


def main():
    parser = wineTests.parser("prefix", "deliverable", "release", "work")
    parser.add_argument("--program", required=True, help="versionInfo.exe")
    parser.add_argument("--arch", required=True, choices=("x64", "x86"))
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    folder = os.path.join(args.work, "Cad Tools")
    os.makedirs(folder)
    module = os.path.join(folder, "Tools" + wineTests.nameSuffix(args.deliverable))
    shutil.copyfile(args.deliverable, module)
    with open(os.path.join(args.work, "out"), "w+b") as out, open(os.path.join(args.work, "err"), "w+b") as err:
        done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(args.program), args.program,
                                                       wineHost.windowsPath(module)],
                              env=wineHost.wineEnvironment(args.prefix), stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=120)
        out.seek(0)
        err.seek(0)
        said, errors = out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")
    try:
        found = json.loads(said)
    except ValueError:
        found = None
    checks = Checks(before="Windows read ")
    if done.returncode != 0 or not isinstance(found, dict):
        checks.fail(f"versionInfo.exe on {module}", f"exit {done.returncode}, it wrote {said!r}; Wine said:\n{errors}")
        return checks.summary(os.path.basename(module), "what Windows reads holds")
    rules = [("fixed file version the project's", found.get("fixed") == ".".join(map(str, version.numbers())),
              found.get("fixed")),
             ("fixed file type a DLL", found.get("fileType") == 2, found.get("fileType")),
             ("translation US English in Unicode", found.get("translation") == "040904b0", found.get("translation"))]
    rules += versionResource.versionStringRules(found, args.release, args.arch)
    for rule, holds, value in rules:
        checks.expect(rule, holds, repr(value))
    return checks.summary(os.path.basename(module), f"Windows read {found.get('FileVersion')!r}, "
                          f"{found.get('FileDescription')!r}")


if __name__ == "__main__":
    sys.exit(main())
