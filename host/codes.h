// The host's message codes and result code. python/veskard/moduleFacts.py
// reads apiVersionCode and testsClassAsMember here, for the checks.
#pragma once

const int kInitAppMsg = 1;
const int kLoadDwgMsg = 3;
const int kInvkSubrMsg = 5;

const int kRetOK = 0;

// What a module built for host release NN answers the host's first version
// query with: 24 -> 0x180000.
constexpr unsigned apiVersionCode(unsigned release) {
    return release << 16;
}

// Release 21's AcRxClass tests a class as a member of it, after a null check
// of the entry's class (entryClass->isDerivedFrom(parent)); later releases
// test with both classes (AcRxClass::isDerivedFrom(entryClass, parent)).
constexpr bool testsClassAsMember(unsigned release) {
    return release == 21;
}
