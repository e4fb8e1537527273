// Drawing loads and the self-removing loader function.
#include <gtest/gtest.h>

#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

const char* kRead = "GetModuleFileNameW(module, 260)";
const char* kDefineLoader = "acedDefun(\"Veskard-Tools\", 1)";
const char* kQueueCall = "ads_queueexpr(\"(Veskard-Tools)\")";
const char* kDefinePath = "acedDefun(\"GetPathOfTools\", 2)";
const char* kQueueLoad = "ads_queueexpr(\"(vl-load-all \"C:/Cad/Apps/Tools\")(princ)\\n\")";

TEST(LoadDwg, FirstDrawingArmsTheLoaderThenLaterDrawingsDefineOnlyTheDirectoryFunction) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.initApp();
        takeCalls();
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), (Calls{kRead, kDefineLoader, kQueueCall, kDefinePath})) << "release " << release;
        for (int drawing = 2; drawing <= 4; drawing++) {
            session.loadDrawing();
            EXPECT_EQ(takeCalls(), Calls{kDefinePath}) << "release " << release << ", drawing " << drawing;
        }
        EXPECT_EQ(standIn::host().pathReads, 1) << "release " << release;
    }
}

TEST(LoaderFunction, RemovesItselfQueuesTheLoadAndGivesNil) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.initApp();
        session.loadDrawing();
        takeCalls();
        session.invoke(kLoaderFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)", kRead, kQueueLoad,
                                      "acedRetList(null)"}))
            << "release " << release;
        // A later drawing is not armed again.
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), Calls{kDefinePath}) << "release " << release;
    }
}

TEST(LoaderFunction, SecondCallRunsAgainAndReadsThePathAgain) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.loadDrawing();
        session.invoke(kLoaderFunctionCode);
        takeCalls();
        int reads = standIn::host().pathReads;
        session.invoke(kLoaderFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)", kRead, kQueueLoad,
                                      "acedRetList(null)"}))
            << "release " << release;
        EXPECT_EQ(standIn::host().pathReads, reads + 1) << "release " << release;
    }
}

TEST(LoaderFunction, CallBeforeAnyDrawingBuildsTheNameItself) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.invoke(kLoaderFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedUndef(\"Veskard-Tools\", 1)", kRead,
                                      kQueueLoad, "acedRetList(null)"}))
            << "release " << release;
        // The first drawing is still armed, and the name is not built twice.
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), (Calls{kDefineLoader, kQueueCall, kDefinePath})) << "release " << release;
    }
}

TEST(LoadedModule, EveryLoadStartsArmed) {
    for (int load = 1; load <= 3; load++) {
        ModuleSession session(24, kToolsPath);
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), (Calls{kRead, kDefineLoader, kQueueCall, kDefinePath})) << "load " << load;
    }
}

} // namespace
