"""Packs a linked PE file's headers: lld-link puts a 64-byte MS-DOS program
between the MS-DOS header and the PE headers, which pushes the headers of a
four-section x86-64 image past 512 bytes. Windows reads only the MS-DOS
header's magic and its pointer to the PE headers, so this drops the program,
moves the PE headers up behind the MS-DOS header, and moves the sections
down by what the headers no longer take, in place. Where that is not
enough (five sections of an x86-64 image take 528 bytes), it also drops the
empty data directories at the end of the optional header, and only as many as
keep the headers one block shorter: NumberOfRvaAndSizes says how many there
are, and Windows reads none past it. A file whose headers gain nothing is
left as it was."""

import struct
import sys

from veskard import peFile

kDosHeader = 64


def main(path):
    data = bytearray(open(path, "rb").read())
    try:
        image = peFile.PeFile(data)
    except peFile.NotPe as error:
        sys.exit(f"{path}: {error}")
    pe = image.signature
    coff = image.coff
    sections = image.sectionCount
    optionalSize = image.optionalSize
    optional = image.optional
    fileAlignment = image.fileAlignment
    oldSize = image.headersSize
    directories = image.directoriesAt
    count = image.directoryCount
    tableStart = image.sectionTableAt

    def sizeWith(kept):
        headers = 4 + 20 + (directories - optional) + 8 * kept + 40 * sections
        return -(-(kDosHeader + headers) // fileAlignment) * fileAlignment

    # The certificate table (4) stays, for a signature added later.
    used = max([5] + [i + 1 for i in range(count) if image.directory(i) != (0, 0)])
    kept = max(k for k in range(used, count + 1) if sizeWith(k) == sizeWith(used))
    if sizeWith(kept) == sizeWith(count):
        kept = count
    newSize = sizeWith(kept)
    delta = oldSize - newSize
    if delta <= 0:
        return
    if image.directory(peFile.kCertificateTable) != (0, 0):
        sys.exit(f"{path}: signed; pack the headers before signing")

    out = bytearray(newSize)
    out[:kDosHeader] = data[:kDosHeader]
    struct.pack_into("<HH", out, 2, kDosHeader, 1)  # bytes in the last page, pages
    struct.pack_into("<I", out, 0x3C, kDosHeader)
    shift = kDosHeader - pe
    keptOptional = directories + 8 * kept
    out[kDosHeader:keptOptional + shift] = data[pe:keptOptional]
    out[keptOptional + shift:keptOptional + shift + 40 * sections] = data[tableStart:tableStart + 40 * sections]
    out += data[oldSize:]
    optionalSize -= 8 * (count - kept)
    struct.pack_into("<H", out, coff + shift + 16, optionalSize)
    struct.pack_into("<I", out, directories + shift - 4, kept)
    struct.pack_into("<I", out, optional + shift + 60, newSize)

    # Every file offset in the headers and the debug directory moves down.
    table = optional + shift + optionalSize
    spans = []
    for index, section in enumerate(image.sections):
        raw = section.raw - delta if section.raw else 0
        if raw:
            struct.pack_into("<I", out, table + 40 * index + 20, raw)
        spans.append((section.rva, max(section.virtualSize, section.rawSize), raw))
    debugRva, debugSize = image.directory(peFile.kDebugTable)
    if debugSize:
        start, _, raw = next(s for s in spans if s[0] <= debugRva < s[0] + s[1])
        for entry in range(raw + debugRva - start, raw + debugRva - start + debugSize, 28):
            pointer = struct.unpack_from("<I", out, entry + 24)[0]
            if pointer:
                struct.pack_into("<I", out, entry + 24, pointer - delta)
    open(path, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1])
