// The directory function: served for every code but the loader's, cached
// once a separator is found.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

NATIVE_RELEASE_SUITE(DirectoryFunction);

const char* kRead = "GetModuleFileNameW(module, 260)";

TEST_P(DirectoryFunction, FirstCallReadsLaterCallsUseTheCache) {
    ModuleSession session(GetParam(), kToolsPath);
    session.loadDrawing();
    // Empties the record of what the drawing caused, so the lists below hold the directory calls
    // alone.
    takeCalls();
    session.invoke(kPathFunctionCode);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"C:\\Cad\\Apps\\\")"}));
    for (int call = 2; call <= 4; call++) {
        session.invoke(kPathFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedRetStr(\"C:\\Cad\\Apps\\\")"}))
            << "call " << call;
    }
}

TEST_P(DirectoryFunction, EveryCodeButTheLoadersIsServedAsTheDirectory) {
    // The last code is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int.
    const int kCodes[] = {kPathFunctionCode, 0, 3, 4, 100, -1, -2147483647 - 1};
    ModuleSession session(GetParam(), kToolsPath);
    session.loadDrawing();
    takeCalls();
    for (int code : kCodes) {
        EXPECT_EQ(session.invoke(code), kRetOK) << "code " << code;
        Calls found = takeCalls();
        ASSERT_FALSE(found.empty());
        // Only the last call is compared, since the first code also reads the path and the later
        // ones use the cache.
        EXPECT_EQ(found.back(), "acedRetStr(\"C:\\Cad\\Apps\\\")")
            << "code " << code << showCalls(found);
    }
}

TEST_P(DirectoryFunction, NoSeparatorGivesTheEmptyStringAndIsReadAgain) {
    ModuleSession session(GetParam(), u"Tools.arx");
    for (int call = 1; call <= 3; call++) {
        session.invoke(kPathFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"\")"}))
            << "call " << call;
    }
}

TEST_P(DirectoryFunction, CallBeforeAnyDrawingOrInitialisation) {
    ModuleSession session(GetParam(), kToolsPath);
    // The handle recorded at attach is all this call needs; no message has to come before it.
    session.invoke(kPathFunctionCode);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"C:\\Cad\\Apps\\\")"}));
}

TEST_P(DirectoryFunction, ModuleNeverAttachedReadsNothingUsable) {
    // No ModuleSession here, as the test needs a module without its process attach. The host has a
    // path and a handle ready, so the empty result comes from the module asking with a handle that
    // is not its own.
    standIn::reset();
    standIn::host().modulePath = kToolsPath;
    standIn::host().moduleInstance = reinterpret_cast<HINSTANCE>(0x5ee0000);
    LoadedModule module(GetParam());
    standIn::host().funCode = kPathFunctionCode;
    module.entryPoint(kInvkSubrMsg, nullptr);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "GetModuleFileNameW(other, 260)", "acedRetStr(\"\")"}));
}

TEST_P(DirectoryFunction, DefinedOnEveryDrawing) {
    ModuleSession session(GetParam(), kToolsPath);
    for (int drawing = 1; drawing <= 5; drawing++) {
        session.loadDrawing();
        Calls found = takeCalls();
        // Only the last call is checked: the first drawing also defines the loader, and the
        // directory function comes after it.
        EXPECT_EQ(found.back(), "acedDefun(\"GetPathOfTools\", 2)") << "drawing "
                                                                      << drawing << showCalls(found);
    }
}

} // namespace
