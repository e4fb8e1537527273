#!/usr/bin/env python3
"""The structure check must reject a module whose version resource does not
say what it is: copies of the deliverable with the resource directory taken
out of the headers, the resource of another type, another version in the
text or in the fixed numbers, a description of the other architecture,
another file name, another copyright. Each copy must fail on its own rule,
and on no other."""
import argparse
import struct
import sys

import brokenCopies
from veskard import peFile, version


def text(value):
    return value.encode("utf-16-le")


def sections(data):
    """{name: (rva, raw offset)} from the section table."""
    return {section.name: (section.rva, section.raw) for section in peFile.PeFile(data).sections}


def withoutDirectory(data):
    struct.pack_into("<II", data, peFile.PeFile(data).directoryAt(peFile.kResourceTable), 0, 0)


def otherType(data):
    """The root directory's one entry names type 6 (a string table) instead of 16."""
    _, raw = sections(data)[".rsrc"]
    assert struct.unpack_from("<I", data, raw + 16)[0] == 16
    struct.pack_into("<I", data, raw + 16, 6)


def valueAfter(data, key, old, new):
    """Replaces the text old after the key with new, of the same length."""
    at = data.index(text(key) + b"\0\0")
    at = data.index(text(old), at + len(text(key)))
    data[at:at + len(text(new))] = text(new)


def otherVersionText(data):
    numbers = version.version()
    valueAfter(data, "FileVersion", numbers, "9" + numbers[1:])


def otherFixedVersion(data):
    at = data.index(struct.pack("<I", 0xFEEF04BD))
    struct.pack_into("<I", data, at + 8, struct.unpack_from("<I", data, at + 8)[0] + (1 << 16))


def otherArchitecture(data):
    description = data.index(text("FileDescription"))
    for old, new in (("64-bit", "32-bit"), ("32-bit", "64-bit")):
        if text(old) in data[description:]:
            return valueAfter(data, "FileDescription", old, new)
    raise ValueError("the description names no architecture")


def otherFileName(data):
    valueAfter(data, "OriginalFilename", "Veskard", "Tekkard")


def otherCopyright(data):
    valueAfter(data, "LegalCopyright", "the Veskard", "the Tekkard")


kRows = (
    ("no resource directory", withoutDirectory, ["ResourceTableRVA in .rsrc"]),
    ("a resource of another type", otherType, ["version resource"]),
    ("another version in the text", otherVersionText, ["version resource FileVersion"]),
    ("another version in the fixed numbers", otherFixedVersion, ["fixed file version the project's"]),
    ("the other architecture described", otherArchitecture,
     ["version resource FileDescription names the release's products and architecture"]),
    ("another original file name", otherFileName, ["version resource OriginalFilename"]),
    ("another copyright", otherCopyright, ["version resource LegalCopyright"]),
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("deliverable")
    parser.add_argument("--release", required=True)
    parser.add_argument("--arch", required=True, choices=("x64", "x86"))
    parser.add_argument("--work", required=True)
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--objdump", default="llvm-objdump")
    args = parser.parse_args()
    options = ["--release", args.release, "--arch", args.arch, "--readobj", args.readobj, "--objdump", args.objdump]

    def judge(rules, code, found, said):
        if code == 0 or found != rules:
            return f"the check should fail on {rules} alone; exit {code}, it failed on {found}" + \
                (f" and said {said}" if said else "")
        return None
    return brokenCopies.rejectEach(args.deliverable, args.work, kRows, options, judge)


if __name__ == "__main__":
    sys.exit(main())
