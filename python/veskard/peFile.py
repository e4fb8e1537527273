"""Reads the headers of a Windows PE file (a module, a program): where each
header lies in the file, the machine, the sections, the data directories and
the DLLs the import table names. It only reads; a caller that changes a
field writes it at the offset this gives, in its own copy of the bytes.

    pe = peFile.PeFile(open("Veskard.ARX.24.x64.arx", "rb").read())
    pe.machine == peFile.kMachineX64, pe.directory(peFile.kImportTable)
"""
import struct
from collections import namedtuple

kMachineX64 = 0x8664
kMachineI386 = 0x14C

# Data directory entries, by their index.
kImportTable = 1
kResourceTable = 2
kExceptionTable = 3
kCertificateTable = 4
kDebugTable = 6

# headerAt is the file offset of the section's 40-byte entry in the table.
Section = namedtuple("Section", "name virtualSize rva rawSize raw headerAt")


class NotPe(ValueError):
    """The bytes do not begin with the headers of a PE file."""


class PeFile:
    def __init__(self, data):
        """Reads the headers of data (bytes or a bytearray); raises NotPe where
        they are not there, struct.error where data ends inside them."""
        self.data = data
        if data[:2] != b"MZ":
            raise NotPe("not an MS-DOS header")
        self.signature = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.signature:self.signature + 4] != b"PE\0\0":
            raise NotPe(f"no PE signature at {self.signature:#x}")
        self.coff = self.signature + 4
        self.machine, self.sectionCount = struct.unpack_from("<HH", data, self.coff)
        self.optionalSize = struct.unpack_from("<H", data, self.coff + 16)[0]
        self.optional = self.coff + 20
        self.magic = struct.unpack_from("<H", data, self.optional)[0]
        self.pe32Plus = self.magic == 0x20B
        self.fileAlignment = struct.unpack_from("<I", data, self.optional + 36)[0]
        self.headersSize = struct.unpack_from("<I", data, self.optional + 60)[0]
        self.checksumAt = self.optional + 64
        self.directoriesAt = self.optional + (112 if self.pe32Plus else 96)
        self.directoryCount = struct.unpack_from("<I", data, self.directoriesAt - 4)[0]
        self.sectionTableAt = self.optional + self.optionalSize
        self.sections = []
        for number in range(self.sectionCount):
            at = self.sectionTableAt + 40 * number
            virtualSize, rva, rawSize, raw = struct.unpack_from("<IIII", data, at + 8)
            name = bytes(data[at:at + 8]).rstrip(b"\0").decode("ascii", "replace")
            self.sections.append(Section(name, virtualSize, rva, rawSize, raw, at))

    def section(self, name):
        """The first section of that name, or None."""
        return next((section for section in self.sections if section.name == name), None)

    def directoryAt(self, index):
        """The file offset of the data directory entry (RVA, size) of that index."""
        return self.directoriesAt + 8 * index

    def directory(self, index):
        """(RVA, size) of that data directory; (0, 0) past the ones the
        optional header holds, as Windows reads none past them."""
        if index >= self.directoryCount:
            return (0, 0)
        return struct.unpack_from("<II", self.data, self.directoryAt(index))

    def offsetOf(self, rva):
        """The file offset of an RVA, in the section whose virtual size holds it."""
        for section in self.sections:
            if section.rva <= rva < section.rva + section.virtualSize:
                return rva - section.rva + section.raw
        raise ValueError(f"no section holds {rva:#x}")

    def importedDlls(self, most=256):
        """The names of the DLLs the import table names, as they are written,
        at most that many."""
        names = []
        rva = self.directory(kImportTable)[0]
        at = self.offsetOf(rva) if rva else None
        while at is not None and len(names) < most:
            name = struct.unpack_from("<I", self.data, at + 12)[0]
            if name == 0:
                break
            start = self.offsetOf(name)
            names.append(bytes(self.data[start:self.data.index(b"\0", start)]).decode("ascii", "replace"))
            at += 20
        return names
