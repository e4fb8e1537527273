// How accore.dll calls the module's entry point: inside the host's own
// handler, with the registers a callee must keep checked afterwards.
#pragma once

#include "hostCore.h"
#include "lines.h"

struct EntryOutcome {
    int result;
    // An exception reached the host's handler, with this code.
    bool caught;
    unsigned code;
    // A bit for each kept register that came back changed.
    unsigned changed;
};

EntryOutcome callEntryChecked(EntryPoint entry, int msg, void* appId);
// rbx, rdi: the names of the registers whose bits are set.
void addChangedRegisters(Line& line, unsigned changed);
// Whether breakPromise broke the host function's promise.
bool promiseBroken(const WCHAR* function);
