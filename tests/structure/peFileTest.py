#!/usr/bin/env python3
"""The PE reader the Python side shares (veskard.peFile) must read a built
file as llvm-readobj reads it: machine, sections, data directories, the DLLs
it imports. And on copies of the file that are cut short or changed, it must
refuse what is no PE file, read no data directory past the ones the header
counts, and find no file offset for an RVA outside every section."""
import argparse
import struct
import subprocess
import sys

from veskard import peFile
from veskard.checks import Checks
from veskard.readobj import number, parse

# The data directories by llvm-readobj's names, in their order.
kDirectories = ("ExportTable", "ImportTable", "ResourceTable", "ExceptionTable", "CertificateTable",
                "BaseRelocationTable", "Debug", "Architecture", "GlobalPtr", "TLSTable", "LoadConfigTable",
                "BoundImport", "IAT", "DelayImportDescriptor", "CLRRuntimeHeader", "Reserved")


def asReadobjReads(checks, path, readobj):
    tree = parse(subprocess.run([readobj, "--file-headers", "--sections", "--coff-imports", path], check=True,
                                capture_output=True, text=True).stdout)
    pe = peFile.PeFile(open(path, "rb").read())
    header, optional = tree.one("ImageFileHeader"), tree.one("ImageOptionalHeader")
    checks.expect("machine", pe.machine == number(header.get("Machine").split("(")[1].rstrip(")")),
                  f"{pe.machine:#x}, llvm-readobj {header.get('Machine')}")
    checks.expect("PE32+ exactly for x86-64", pe.pe32Plus == (optional.get("Magic") == "0x20B"),
                  f"{pe.pe32Plus}, magic {optional.get('Magic')}")
    checks.expect("headers' size", pe.headersSize == number(optional.get("SizeOfHeaders")), pe.headersSize)
    theirs = [(s.get("Name").split()[0], number(s.get("VirtualSize")), number(s.get("VirtualAddress")),
               number(s.get("RawDataSize")), number(s.get("PointerToRawData")))
              for s in tree.one("Sections").all("Section")]
    ours = [tuple(section[:5]) for section in pe.sections]
    checks.expect("sections", ours == theirs, f"{ours}, llvm-readobj {theirs}")
    count = number(optional.get("NumberOfRvaAndSize"))
    checks.expect("data directories counted", pe.directoryCount == count, f"{pe.directoryCount}, llvm-readobj {count}")
    table = optional.one("DataDirectory")
    for index, name in enumerate(kDirectories[:count]):
        size = "DebugSize" if name == "Debug" else name + "Size"
        rva = "DebugRVA" if name == "Debug" else name + "RVA"
        theirs = (number(table.get(rva)), number(table.get(size)))
        checks.expect(f"data directory {name}", pe.directory(index) == theirs,
                      f"{pe.directory(index)}, llvm-readobj {theirs}")
    theirs = [node.get("Name") for node in tree.all("Import")]
    checks.expect("imported DLLs", pe.importedDlls() == theirs, f"{pe.importedDlls()}, llvm-readobj {theirs}")


def changed(original, change):
    data = bytearray(original)
    change(data, peFile.PeFile(original))
    return data


def onChangedCopies(checks, original):
    """Each row: what the copy is, how it is made from the file, and what
    reading it gives: an exception's type and text (None: any text), or a
    value."""
    pe = peFile.PeFile(original)
    signature = pe.signature
    rows = (
        ("a file that is no MS-DOS program", lambda data, pe: data.__setitem__(slice(0, 2), b"ZM"),
         lambda data: peFile.PeFile(data), (peFile.NotPe, "not an MS-DOS header")),
        ("headers pointed elsewhere", lambda data, pe: struct.pack_into("<I", data, 0x3C, 0x40 + signature),
         lambda data: peFile.PeFile(data), (peFile.NotPe, f"no PE signature at {0x40 + signature:#x}")),
        ("cut inside the section table", lambda data, pe: data.__delitem__(slice(pe.sectionTableAt + 60, None)),
         lambda data: peFile.PeFile(data), (struct.error, None)),
        # The entries past NumberOfRvaAndSizes hold the base relocations' and
        # others' (0x...); Windows reads none of them.
        ("five data directories counted", lambda data, pe: struct.pack_into("<I", data, pe.directoriesAt - 4, 5),
         lambda data: [peFile.PeFile(data).directory(index) for index in (4, 5, 10)], [(0, 0)] * 3),
        ("no import table", lambda data, pe: struct.pack_into("<II", data, pe.directoryAt(peFile.kImportTable), 0, 0),
         lambda data: peFile.PeFile(data).importedDlls(), []),
        ("an RVA past every section", lambda data, pe: None,
         lambda data: peFile.PeFile(data).offsetOf(pe.sections[-1].rva + 0x100000),
         (ValueError, f"no section holds {pe.sections[-1].rva + 0x100000:#x}")),
    )
    for name, change, read, expected in rows:
        data = changed(original, change)
        try:
            found = read(data)
        except (ValueError, struct.error) as error:
            found = (type(error), str(error))
        holds = found == expected or (isinstance(expected, tuple) and expected[1] is None
                                      and found[:1] == expected[:1])
        checks.expect(name, holds, f"{found!r}, not {expected!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--readobj", default="llvm-readobj")
    args = parser.parse_args()
    checks = Checks()
    asReadobjReads(checks, args.file, args.readobj)
    onChangedCopies(checks, open(args.file, "rb").read())
    return checks.summary(args.file, "the PE reader reads it as llvm-readobj does, and its changed copies as it should")


if __name__ == "__main__":
    sys.exit(main())
