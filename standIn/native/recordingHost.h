// An in-process stand-in for the CAD host and the four kernel32 functions:
// it answers the module's calls as the host and Windows would and records
// each call, in order. What it allocates on the way is its own, never the
// module's (allocationCounter.h).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "../../host/hostApi.h"

namespace standIn {

// What the registry holds under "DynamicLinker".
enum class LinkerEntry {
    kLinker,        // the dynamic linker itself
    kDerivedLinker, // an object of a class derived from the linker's class
    kMissing,       // nothing
    kOtherClass,    // an object of an unrelated class
    kNullClass,     // an object whose run-time class is null
};

// A text the module handed to the host, as the host read it up to its zero.
struct HandedText {
    std::string operation; // acedDefun, acedUndef, ads_queueexpr or acedRetStr
    int code;              // the function code given with a name, else 0
    std::u16string text;
};

struct Host {
    std::u16string modulePath;
    HINSTANCE moduleInstance = nullptr;
    void* appId = nullptr;
    LinkerEntry linkerEntry = LinkerEntry::kLinker;
    int funCode = 0;
    // Host calls that report failure: each operation named here (acedDefun,
    // acedUndef, acedRetStr, acedRetList, ads_queueexpr, registerAppMDIAware)
    // answers with its failure value, RTERROR or false, and does nothing.
    std::set<std::string> failing;
    // A read of the module path that fails: GetModuleFileNameW writes this
    // into the buffer, as stale text it leaves there, and returns 0.
    std::u16string failedReadLeaves;
    bool pathReadFails = false;

    // Host and Windows calls, e.g. acedDefun("Veskard-Tools", 1), while
    // recording is on; long sessions turn it off and keep the counts.
    std::vector<std::string> calls;
    bool recording = true;
    std::vector<HandedText> texts;
    // lstrlenW, lstrcpyW and lstrcatW are counted, not recorded.
    int stringCalls = 0;
    int pathReads = 0;
};

Host& host();
void reset();

// u"Tools" -> "Tools"; characters outside ASCII as \uXXXX.
std::string narrow(const std::u16string& text);
std::u16string widen(const std::string& text);

} // namespace standIn
