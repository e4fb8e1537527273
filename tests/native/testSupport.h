#pragma once

#include <string>
#include <vector>

#include "loadedModule.h"
#include "standInHost.h"

typedef std::vector<std::string> Calls;

// The calls the module made since the last take.
inline Calls takeCalls() {
    Calls calls;
    calls.swap(standIn::host().calls);
    return calls;
}

inline std::string showCalls(const Calls& calls) {
    std::string text;
    for (const std::string& call : calls)
        text += "\n    " + call;
    return text.empty() ? "\n    (none)" : text;
}

const std::u16string kToolsPath = u"C:\\Cad\\Apps\\Tools.ARX.24.x64.arx";
