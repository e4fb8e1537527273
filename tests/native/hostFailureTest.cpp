// Host calls that report failure, and a read of the module path that fails:
// the module answers every message with kRetOK, and defines, queues and
// returns what it would have, never what a failed call left behind.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

NATIVE_RELEASE_SUITE(HostFailure);

// A whole session: initialisation, the first drawing, the loader's call,
// a second drawing and two directory calls.
Calls session(int release, const std::set<std::string>& failing) {
    ModuleSession module(release, kToolsPath);
    standIn::host().failing = failing;
    const int results[] = {module.initApp(),    module.loadDrawing(), module.invoke(kLoaderFunctionCode),
                           module.loadDrawing(), module.invoke(kPathFunctionCode), module.invoke(kPathFunctionCode)};
    for (int result : results)
        EXPECT_EQ(result, kRetOK);
    return takeCalls();
}

struct FailureRow {
    const char* name;
    std::set<std::string> failing;
};

const FailureRow kFailures[] = {
    {"acedDefun", {"acedDefun"}},
    {"acedUndef", {"acedUndef"}},
    {"acedRetStr", {"acedRetStr"}},
    {"acedRetList", {"acedRetList"}},
    {"ads_queueexpr", {"ads_queueexpr"}},
    {"registerAppMDIAware", {"registerAppMDIAware"}},
    {"every one", {"acedDefun", "acedUndef", "acedRetStr", "acedRetList", "ads_queueexpr", "registerAppMDIAware"}},
};

// The results are not the module's to act on: a failed definition or
// queueing is not tried again, and nothing else changes.
TEST_P(HostFailure, EveryCallStaysAsWithoutFailure) {
    const Calls expected = session(GetParam(), {});
    for (const FailureRow& row : kFailures) {
        Calls found = session(GetParam(), row.failing);
        EXPECT_EQ(found, expected) << row.name << " failing: the module made" << showCalls(found);
    }
}

// What a failed read leaves in the buffer is not a path: the module goes on
// as with an empty one. Its names are the bare prefixes, it queues no load,
// and its directory is the empty string, read again at each call.
TEST_P(HostFailure, FailedPathReadLeavesNothingTheModuleUses) {
    const char* kRead = "GetModuleFileNameW(module, 260)";
    const Calls kExpected = {
        kRead, "acedDefun(\"Veskard-\", 1)", "ads_queueexpr(\"(Veskard-)\")", kRead, "acedDefun(\"GetPathOf\", 2)",
        "acedGetFunCode()", "acedUndef(\"Veskard-\", 1)", kRead, "acedRetList(null)",
        "acedGetFunCode()", kRead, "acedRetStr(\"\")",
        "acedGetFunCode()", kRead, "acedRetStr(\"\")",
    };
    ModuleSession module(GetParam(), kToolsPath);
    standIn::host().pathReadFails = true;
    standIn::host().failedReadLeaves = u"D:\\Stale\\Other.ARX.24.x64.arx";
    takeCalls();
    EXPECT_EQ(module.loadDrawing(), kRetOK);
    EXPECT_EQ(module.invoke(kLoaderFunctionCode), kRetOK);
    EXPECT_EQ(module.invoke(kPathFunctionCode), kRetOK);
    EXPECT_EQ(module.invoke(kPathFunctionCode), kRetOK);
    Calls found = takeCalls();
    EXPECT_EQ(found, kExpected) << "the module made" << showCalls(found);
}

} // namespace
