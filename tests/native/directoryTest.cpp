// The directory function: served for every code but the loader's, cached
// once a separator is found.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

const char* kRead = "GetModuleFileNameW(module, 260)";

TEST(DirectoryFunction, FirstCallReadsLaterCallsUseTheCache) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.loadDrawing();
        takeCalls();
        session.invoke(kPathFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"C:\\Cad\\Apps\\\")"}))
            << "release " << release;
        for (int call = 2; call <= 4; call++) {
            session.invoke(kPathFunctionCode);
            EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedRetStr(\"C:\\Cad\\Apps\\\")"}))
                << "release " << release << ", call " << call;
        }
    }
}

TEST(DirectoryFunction, EveryCodeButTheLoadersIsServedAsTheDirectory) {
    const int kCodes[] = {kPathFunctionCode, 0, 3, 4, 100, -1, -2147483647 - 1};
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.loadDrawing();
        takeCalls();
        for (int code : kCodes) {
            EXPECT_EQ(session.invoke(code), kRetOK) << "release " << release << ", code " << code;
            Calls found = takeCalls();
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.back(), "acedRetStr(\"C:\\Cad\\Apps\\\")")
                << "release " << release << ", code " << code << showCalls(found);
        }
    }
}

TEST(DirectoryFunction, NoSeparatorGivesTheEmptyStringAndIsReadAgain) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, u"Tools.arx");
        for (int call = 1; call <= 3; call++) {
            session.invoke(kPathFunctionCode);
            EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"\")"}))
                << "release " << release << ", call " << call;
        }
    }
}

TEST(DirectoryFunction, CallBeforeAnyDrawingOrInitialisation) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.invoke(kPathFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedRetStr(\"C:\\Cad\\Apps\\\")"}))
            << "release " << release;
    }
}

TEST(DirectoryFunction, ModuleNeverAttachedReadsNothingUsable) {
    standIn::reset();
    standIn::host().modulePath = kToolsPath;
    standIn::host().moduleInstance = reinterpret_cast<HINSTANCE>(0x5ee0000);
    LoadedModule module(24);
    standIn::host().funCode = kPathFunctionCode;
    module.entryPoint(kInvkSubrMsg, nullptr);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "GetModuleFileNameW(other, 260)", "acedRetStr(\"\")"}));
}

TEST(DirectoryFunction, DefinedOnEveryDrawing) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        for (int drawing = 1; drawing <= 5; drawing++) {
            session.loadDrawing();
            Calls found = takeCalls();
            EXPECT_EQ(found.back(), "acedDefun(\"GetPathOfTools\", 2)") << "release " << release << ", drawing "
                                                                          << drawing << showCalls(found);
        }
    }
}

} // namespace
