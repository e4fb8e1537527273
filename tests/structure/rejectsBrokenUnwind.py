#!/usr/bin/env python3
"""The structure check must reject an x86-64 module whose unwind data would
not carry an exception past its frames: copies of the deliverable with the
exception directory taken away (as clang leaves it under -ffreestanding), an
entry missing, an entry that stops short, and unwind codes that restore the
wrong register. Each copy must fail on its own rule."""
import argparse
import struct
import sys

import brokenCopies
from veskard import peFile


def exceptionDirectory(data):
    """The file offset of the exception directory's entry in the optional
    header (PE32+, data directory 3), and its RVA and size."""
    pe = peFile.PeFile(data)
    return (pe.directoryAt(peFile.kExceptionTable),) + pe.directory(peFile.kExceptionTable)


def fileOffset(data, rva):
    return peFile.PeFile(data).offsetOf(rva)


def withoutDirectory(data):
    entry, _, _ = exceptionDirectory(data)
    struct.pack_into("<II", data, entry, 0, 0)


def withoutLastEntry(data):
    entry, rva, size = exceptionDirectory(data)
    struct.pack_into("<II", data, entry, rva, size - 12)


def firstEntryShort(data):
    _, rva, _ = exceptionDirectory(data)
    at = fileOffset(data, rva)
    begin, end = struct.unpack_from("<II", data, at)
    struct.pack_into("<I", data, at + 4, begin + (end - begin) // 2)


def firstPushOtherRegister(data):
    """The first entry's first register push restores rbp instead."""
    _, rva, _ = exceptionDirectory(data)
    info = fileOffset(data, struct.unpack_from("<I", data, fileOffset(data, rva) + 8)[0])
    for slot in range(data[info + 2]):
        code = info + 4 + 2 * slot
        if data[code + 1] & 15 == 0:  # UWOP_PUSH_NONVOL
            data[code + 1] = (data[code + 1] & 15) | (5 << 4)
            return
    raise ValueError("the first entry pushes no register")


kRows = (
    ("no exception directory", withoutDirectory, "exception directory in .rdata"),
    ("an entry missing", withoutLastEntry, "unwind data for exactly the functions that need it"),
    ("an entry that stops short", firstEntryShort, ": its entry ends with its code"),
    ("unwind codes for another register", firstPushOtherRegister, ": unwind codes undo its prologue"),
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("deliverable")
    parser.add_argument("--release", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--objdump", default="llvm-objdump")
    args = parser.parse_args()
    options = ["--release", args.release, "--arch", "x64", "--map", args.map, "--readobj", args.readobj,
               "--objdump", args.objdump]

    def judge(rule, code, found, said):
        if code == 0 or not any(rule in line for line in found):
            return f"the check should fail on {rule!r}; exit {code}, it said {found}"
        return None
    return brokenCopies.rejectEach(args.deliverable, args.work, kRows, options, judge)


if __name__ == "__main__":
    sys.exit(main())
