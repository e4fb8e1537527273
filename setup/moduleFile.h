// What a module file is, read from the file itself: the machine it is built
// for and the host release it imports (acdb24.dll -> 24).
#pragma once

#include "setupWindows.h"

const unsigned kMachineI386 = 0x14c;
const unsigned kMachineAmd64 = 0x8664;

struct ModuleFacts {
    unsigned machine;
    int release;
    // Where the optional header and the section table begin, and the count.
    unsigned optional;
    unsigned sections;
    unsigned sectionCount;
};

// False for a file whose headers are not a Windows DLL of either machine
// importing exactly one acdbNN.dll.
bool moduleFactsOf(const BYTE* bytes, unsigned size, ModuleFacts& facts);

enum class ModuleKind {
    // A module the Windows loader can map: every section's data inside the
    // file, the image's sizes consistent, one acdbNN.dll imported.
    kModule,
    // A file that begins as a Windows program does but is none of that:
    // cut short, or damaged.
    kBroken,
    // Anything else (a text, an empty file).
    kNoModule,
};

ModuleKind readModuleFacts(const WCHAR* path, ModuleFacts& facts);
// The same on the file's first bytes, of a file of fileSize bytes.
ModuleKind moduleFactsOf(const BYTE* bytes, unsigned size, unsigned fileSize, ModuleFacts& facts);
