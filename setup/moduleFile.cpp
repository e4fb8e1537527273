/*
 * Reads the start of a file into one buffer and decides from its headers whether it is a whole
 * Windows DLL that imports a numbered acdb library, and for which machine and release.
 * readModuleFacts loads the bytes and passes them on with the full file size. The four-argument
 * moduleFactsOf then sorts the outcome into no module, broken or module, with the three-argument
 * one parsing headers and imports and whole checking sizes. Offsets come from the file itself, so
 * range checks go through within and offsetOf.
 */
#include "moduleFile.h"

// A module is a few kilobytes, a signed one a few more; the import
// directory lies near the start, so a larger file is read this far.
const unsigned kReadLimit = 1 << 20;
// Shared by each readModuleFacts call, so two calls must not overlap. At 1 MB it is too large for
// a default thread stack.
static BYTE fileBytes[kReadLimit];

static bool within(unsigned size, unsigned at, unsigned length) {
    // Testing at first keeps size - at from wrapping, and no sum is formed that could overflow:
    // for size 100, at 90, length 20, only 10 bytes remain, so it is false.
    return at <= size && length <= size - at;
}

// Little-endian, with no range check of its own; the caller must know that at and at + 1 are
// inside.
static unsigned read16(const BYTE* bytes, unsigned at) {
    return bytes[at] | bytes[at + 1] << 8;
}

static unsigned read32(const BYTE* bytes, unsigned at) {
    return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

// The file offset of rva, inside a section's raw data; false outside any.
static bool offsetOf(const BYTE* bytes, unsigned size, unsigned sections, unsigned count, unsigned rva,
                     unsigned& offset) {
    for (unsigned i = 0; i < count; i++) {
        unsigned header = sections + 40 * i;
        unsigned virtualAddress = read32(bytes, header + 12);
        unsigned rawSize = read32(bytes, header + 16);
        unsigned raw = read32(bytes, header + 20);
        // With a section at 0x1000 whose raw data starts at 0x400, rva 0x1234 gives 0x400 + 0x234
        // = 0x634.
        if (rva >= virtualAddress && rva - virtualAddress < rawSize) {
            offset = raw + (rva - virtualAddress);
            // The first test catches a sum that wrapped past 32 bits, the second an offset beyond
            // the bytes read.
            return offset >= raw && offset < size;
        }
    }
    return false;
}

// acdb24.dll -> 24, in any letter case; 0 for another name.
static int acdbRelease(const BYTE* bytes, unsigned size, unsigned at) {
    const char kStart[] = "acdb";
    for (int i = 0; i < 4; i++, at++) {
        // Setting bit 0x20 turns an ASCII capital into its small letter.
        if (at >= size || (bytes[at] | 0x20) != kStart[i])
            return 0;
    }
    int release = 0;
    int digits = 0;
    // Stops after three digits, so a fourth one meets the test for the dot and the name is
    // refused.
    for (; at < size && bytes[at] >= '0' && bytes[at] <= '9' && digits < 3; at++, digits++)
        release = release * 10 + (bytes[at] - '0');
    const char kEnd[] = ".dll";
    for (int i = 0; i < 5; i++, at++) {
        char expected = i < 4 ? kEnd[i] : 0;
        // The fifth round wants the terminating zero, compared unchanged because 0 | 0x20 would
        // never be 0. It keeps a longer name such as acdb24.dllx from matching.
        if (at >= size || (i < 4 ? (bytes[at] | 0x20) : bytes[at]) != expected)
            return 0;
    }
    return digits > 0 ? release : 0;
}

// Whether the image is whole: the headers and every section's raw data lie
// inside the file, and the image's sizes hold what the sections say.
static bool whole(const BYTE* bytes, unsigned size, unsigned fileSize, unsigned optional, unsigned sections,
                  unsigned count) {
    unsigned alignment = read32(bytes, optional + 32);
    unsigned imageSize = read32(bytes, optional + 56);
    unsigned headersSize = read32(bytes, optional + 60);
    // A power of two shares no bit with the number below it: 0x1000 & 0xfff is 0, but 0x1800 &
    // 0x17ff is 0x1000.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || headersSize > fileSize ||
        headersSize < sections + 40 * count || headersSize > imageSize)
        return false;
    for (unsigned i = 0; i < count; i++) {
        unsigned header = sections + 40 * i;
        unsigned virtualSize = read32(bytes, header + 8);
        unsigned virtualAddress = read32(bytes, header + 12);
        unsigned rawSize = read32(bytes, header + 16);
        unsigned raw = read32(bytes, header + 20);
        // Either size may be the larger, as zero-filled data takes room in memory but not in the
        // file, so the larger must fit the image.
        unsigned mapped = virtualSize > rawSize ? virtualSize : rawSize;
        // Raw data is measured against fileSize, not size, since it may lie past the part that was
        // read. A section without raw data has no file range to check.
        if ((rawSize != 0 && !within(fileSize, raw, rawSize)) || virtualAddress < headersSize ||
            !within(imageSize, virtualAddress, mapped))
            return false;
    }
    return size > 0;
}

ModuleKind moduleFactsOf(const BYTE* bytes, unsigned size, unsigned fileSize, ModuleFacts& facts) {
    if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z')
        return ModuleKind::kNoModule;
    // The order matters: whole reads header fields at offsets that the first call has checked and
    // stored in facts. If whole then fails, facts is already filled although the result is
    // kBroken.
    return moduleFactsOf(bytes, size, facts) && whole(bytes, size, fileSize, facts.optional, facts.sections,
                                                      facts.sectionCount)
               ? ModuleKind::kModule
               : ModuleKind::kBroken;
}

bool moduleFactsOf(const BYTE* bytes, unsigned size, ModuleFacts& facts) {
    const unsigned kFileDll = 0x2000;
    const unsigned kImportDescriptor = 20;
    const unsigned kImportLimit = 256;
    if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z')
        return false;
    unsigned pe = read32(bytes, 0x3c);
    if (!within(size, pe, 24) || read32(bytes, pe) != 0x00004550)
        return false;
    unsigned machine = read16(bytes, pe + 4);
    unsigned sectionCount = read16(bytes, pe + 6);
    unsigned optionalSize = read16(bytes, pe + 20);
    unsigned characteristics = read16(bytes, pe + 22);
    unsigned optional = pe + 24;
    if ((characteristics & kFileDll) == 0 || !within(size, optional, optionalSize) || optionalSize < 2)
        return false;
    unsigned magic = read16(bytes, optional);
    unsigned directories;
    // Machine and header format must agree, because the 64-bit optional header has wider fields
    // and its directories start 16 bytes later.
    if (machine == kMachineI386 && magic == 0x10b)
        directories = optional + 96;
    else if (machine == kMachineAmd64 && magic == 0x20b)
        directories = optional + 112;
    else
        return false;
    unsigned directoryCount = read32(bytes, directories - 4);
    // Each directory entry takes 8 bytes and imports are the second, hence at least two entries
    // and 16 bytes.
    if (directoryCount < 2 || directories + 16 > optional + optionalSize)
        return false;
    unsigned sections = optional + optionalSize;
    if (!within(size, sections, 40 * sectionCount) || !within(size, optional, 64))
        return false;
    unsigned imports;
    if (!offsetOf(bytes, size, sections, sectionCount, read32(bytes, directories + 8), imports))
        return false;
    int release = 0;
    for (unsigned i = 0; i < kImportLimit; i++) {
        unsigned descriptor = imports + kImportDescriptor * i;
        if (!within(size, descriptor, kImportDescriptor))
            return false;
        unsigned nameRva = read32(bytes, descriptor + 12);
        // An empty descriptor, not a count, ends the import table.
        if (nameRva == 0 && read32(bytes, descriptor + 16) == 0)
            break;
        unsigned name;
        if (!offsetOf(bytes, size, sections, sectionCount, nameRva, name))
            return false;
        int found = acdbRelease(bytes, size, name);
        // A second numbered acdb import is refused even if it repeats the same release, so the
        // answer is never ambiguous.
        if (found != 0 && release != 0)
            return false;
        if (found != 0)
            release = found;
    }
    if (release == 0)
        return false;
    // Written only once all checks here have passed; a false return leaves the caller's facts
    // untouched.
    facts = ModuleFacts{machine, release, optional, sections, sectionCount};
    return true;
}

ModuleKind readModuleFacts(const WCHAR* path, ModuleFacts& facts) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that can't be opened or read counts as broken, while an empty one reads zero bytes
    // and comes out as kNoModule.
    if (file == INVALID_HANDLE_VALUE)
        return ModuleKind::kBroken;
    DWORD size = 0;
    DWORD high = 0;
    DWORD fileSize = GetFileSize(file, &high);
    BOOL read = ReadFile(file, fileBytes, kReadLimit, &size, nullptr);
    CloseHandle(file);
    if (!read)
        return ModuleKind::kBroken;
    // A module is never 4 GB; a file that is counts as that large.
    if (high != 0)
        fileSize = 0xffffffff;
    // size is what ReadFile delivered, at most kReadLimit, and bounds the parsing; fileSize bounds
    // the sections' raw data.
    return moduleFactsOf(fileBytes, size, fileSize, facts);
}
