// What a module file is, read from the file itself: the machine it is built
// for and the host release it imports (acdb24.dll -> 24).
#pragma once

#include "windowsApi.h"

const unsigned kMachineI386 = 0x14c;
const unsigned kMachineAmd64 = 0x8664;

struct ModuleFacts {
    unsigned machine;
    int release;
};

// False for a file that is not a Windows DLL of either machine importing
// exactly one acdbNN.dll.
bool readModuleFacts(const WCHAR* path, ModuleFacts& facts);
// The same on the file's bytes, for the file read into memory.
bool moduleFactsOf(const BYTE* bytes, unsigned size, ModuleFacts& facts);
