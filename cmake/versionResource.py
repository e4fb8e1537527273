#!/usr/bin/env python3
"""Writes the version resource script (for llvm-rc) of a Windows file the
project ships: its version and product name from project() (cmake/version.py),
the copyright line of LICENSE, its name in dist/ and what it is for whom.

    versionResource.py --out Veskard.ARX.24.x64.rc --file-name Veskard.ARX.24.x64.arx \\
        --type dll --release 24 --architecture x64
    versionResource.py --out Setup.rc --file-name Veskard.Setup.exe --type exe \\
        --description "Installs Veskard ..."

A module's description names the products of its release and its
architecture: "Loads the LISP application of its name into AutoCAD 2021 to
2024, 64-bit"."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import releases  # noqa: E402
import version  # noqa: E402

# VS_FIXEDFILEINFO's file types and the operating system (VOS_NT_WINDOWS32).
kFileTypes = {"dll": 2, "exe": 1}
kFileOs = 0x40004
# US English, Unicode: the string table's name and the translation.
kLanguage, kCodePage = 0x409, 1200
kBits = {"x64": "64-bit", "x86": "32-bit"}


def prose(years):
    """2019, 2020 -> 2019 and 2020; 2021 to 2024 stays."""
    return " and ".join(years.rsplit(", ", 1))


def moduleDescription(release, architecture):
    years = releases.productYears(release, architecture)
    if years is None:
        raise SystemExit(f"cmake/releases.txt has no {architecture} module for release {release}")
    return f"Loads the LISP application of its name into AutoCAD {prose(years)}, {kBits[architecture]}"


def quoted(text):
    if any(ord(c) < 32 for c in text):
        raise SystemExit(f"a control character in {text!r}")
    return '"' + text.replace('"', '""') + '"'


def script(fileName, fileType, description):
    numbers = ",".join(str(n) for n in version.numbers())
    strings = (
        ("FileDescription", description),
        ("FileVersion", version.version()),
        ("LegalCopyright", version.copyright()),
        ("OriginalFilename", fileName),
        ("ProductName", version.name()),
        ("ProductVersion", version.version()),
    )
    values = "".join(f"      VALUE {quoted(key)}, {quoted(value)}\n" for key, value in strings)
    return (f"1 VERSIONINFO\n"
            f"FILEVERSION {numbers}\nPRODUCTVERSION {numbers}\n"
            f"FILEFLAGSMASK 0x3f\nFILEFLAGS 0\nFILEOS {kFileOs:#x}\nFILETYPE {kFileTypes[fileType]}\nFILESUBTYPE 0\n"
            f"BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"{kLanguage:04x}{kCodePage:04x}\"\n    BEGIN\n"
            f"{values}    END\n  END\n"
            f"  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", {kLanguage:#x}, {kCodePage}\n  END\n"
            f"END\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--file-name", required=True, help="the file's name in dist/")
    parser.add_argument("--type", choices=sorted(kFileTypes), required=True)
    parser.add_argument("--description")
    parser.add_argument("--release")
    parser.add_argument("--architecture", choices=sorted(kBits))
    args = parser.parse_args()
    if args.description is None and None in (args.release, args.architecture):
        parser.error("give --description, or a module's --release and --architecture")
    description = args.description or moduleDescription(args.release, args.architecture)
    text = script(args.file_name, args.type, description)
    # Written only when it changes, so that a configure step rebuilds nothing.
    if not os.path.exists(args.out) or open(args.out, encoding="utf-8").read() != text:
        with open(args.out, "w", encoding="utf-8") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
