#!/usr/bin/env python3
"""script/try's trust line: where a deployment folder lies, as a seat's
Windows names it, and whether the host trusts it by itself for the module's
release."""
import sys

from veskard import seatTrust
from veskard.checks import Checks

# folder as script/try is given it, the module's release, the Windows folder, the outcome.
kRows = (
    ("/mnt/c/Program Files/Autodesk/ApplicationPlugins/Tools.bundle/Contents", 22,
     r"C:\Program Files\Autodesk\ApplicationPlugins\Tools.bundle\Contents", "trusted"),
    ("/mnt/c/program files (x86)/autodesk/applicationplugins/Tools.bundle", 21,
     r"C:\program files (x86)\autodesk\applicationplugins\Tools.bundle", "trusted"),
    ("/mnt/c/Program Files/Autodesk/ApplicationPlugins", 23, r"C:\Program Files\Autodesk\ApplicationPlugins",
     "trusted"),
    ("/mnt/c/Program Files/Tools Co/Tools", 25, r"C:\Program Files\Tools Co\Tools", "trusted"),
    ("/mnt/c/Program Files/Tools Co/Tools", 24, r"C:\Program Files\Tools Co\Tools", "trustedFrom24.1"),
    ("/mnt/c/Program Files/Tools Co/Tools", 23, r"C:\Program Files\Tools Co\Tools", "asks"),
    # A folder whose name only begins like Program Files is not in it.
    ("/mnt/c/Program Files Extra/Tools", 25, r"C:\Program Files Extra\Tools", "asks"),
    ("/mnt/c/Program Files/Autodesk/ApplicationPlugins/../../../Cad/Tools", 25, r"C:\Cad\Tools", "asks"),
    ("/mnt/d/Program Files/Tools", 25, r"D:\Program Files\Tools", "asks"),
    ("/srv/wine prefix/drive_c/Program Files/Autodesk/ApplicationPlugins/Tools.bundle", 24,
     r"C:\Program Files\Autodesk\ApplicationPlugins\Tools.bundle", "trusted"),
    ("/home/cad/Tools", 25, None, "asks"),
    ("/mnt/c", 24, "C:\\", "asks"),
    # The release as script/try reads it from the module's imports (acdb25.dll).
    ("/mnt/c/Program Files/Tools Co/Tools", "25", r"C:\Program Files\Tools Co\Tools", "trusted"),
    ("/mnt/c/Program Files/Tools Co/Tools", "24", r"C:\Program Files\Tools Co\Tools", "trustedFrom24.1"),
)


def main():
    checks = Checks()
    for folder, release, windows, expected in kRows:
        found = seatTrust.outcome(folder, release, "Tools.lsp")
        checks.expect(f"{folder} for release {release}", (found["folder"], found["outcome"]) == (windows, expected)
                      and found["text"].startswith("trust: ") and "Tools.lsp" in found["text"],
                      found)
    return checks.summary("seat trust", "every row holds")


if __name__ == "__main__":
    sys.exit(main())
