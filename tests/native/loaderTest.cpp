// Drawing loads and the self-removing loader function.
#include <gtest/gtest.h>

#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

// Follows the loader function from its definition at the first drawing to its removal by its own
// call. Loading a drawing makes the module define and queue the loader; invoking it by its code
// undefines it, queues the real load and returns nil. The tests check the order of calls after
// each step and count the path reads, since the function names are kept after the first read while
// the load path is read anew.
NATIVE_RELEASE_SUITE(LoadDwg);
NATIVE_RELEASE_SUITE(LoaderFunction);
NATIVE_RELEASE_SUITE(FreshLoad);

const char* kRead = "GetModuleFileNameW(module, 260)";
const char* kDefineLoader = "acedDefun(\"Veskard-Tools\", 1)";
const char* kQueueCall = "ads_queueexpr(\"(Veskard-Tools)\")";
const char* kDefinePath = "acedDefun(\"GetPathOfTools\", 2)";
// The load path is the module path with forward slashes, cut at the file name's first full stop:
// C:\Cad\Apps\Tools.ARX.24.x64.arx gives C:/Cad/Apps/Tools. The line feed is recorded as a
// backslash and an n.
const char* kQueueLoad = "ads_queueexpr(\"(vl-load-all \"C:/Cad/Apps/Tools\")(princ)\\n\")";

TEST_P(LoadDwg, FirstDrawingArmsTheLoaderThenLaterDrawingsDefineOnlyTheDirectoryFunction) {
    ModuleSession session(GetParam(), kToolsPath);
    session.initApp();
    takeCalls();
    session.loadDrawing();
    EXPECT_EQ(takeCalls(), (Calls{kRead, kDefineLoader, kQueueCall, kDefinePath}));
    for (int drawing = 2; drawing <= 4; drawing++) {
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), Calls{kDefinePath}) << "drawing " << drawing;
    }
    // Four drawings cost one read, because both names come from the base name kept at the first.
    EXPECT_EQ(standIn::host().pathReads, 1);
}

TEST_P(LoaderFunction, RemovesItselfQueuesTheLoadAndGivesNil) {
    ModuleSession session(GetParam(), kToolsPath);
    session.initApp();
    session.loadDrawing();
    takeCalls();
    session.invoke(kLoaderFunctionCode);
    // The removal needs no read, as the name is already known. The read after it is for the load
    // path.
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)", kRead, kQueueLoad,
                                  "acedRetList(null)"}));
    // A later drawing is not armed again.
    session.loadDrawing();
    EXPECT_EQ(takeCalls(), Calls{kDefinePath});
}

TEST_P(LoaderFunction, SecondCallRunsAgainAndReadsThePathAgain) {
    ModuleSession session(GetParam(), kToolsPath);
    session.loadDrawing();
    session.invoke(kLoaderFunctionCode);
    takeCalls();
    // The count is taken as a base, since the drawing and the first call have already read the
    // path.
    int reads = standIn::host().pathReads;
    session.invoke(kLoaderFunctionCode);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)", kRead, kQueueLoad,
                                  "acedRetList(null)"}));
    EXPECT_EQ(standIn::host().pathReads, reads + 1);
}

TEST_P(LoaderFunction, CallBeforeAnyDrawingBuildsTheNameItself) {
    ModuleSession session(GetParam(), kToolsPath);
    session.invoke(kLoaderFunctionCode);
    // Two reads: the first builds the function name for acedUndef, the second gives the load path.
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", kRead, "acedUndef(\"Veskard-Tools\", 1)", kRead,
                                  kQueueLoad, "acedRetList(null)"}));
    // The first drawing is still armed, and the name is not built twice.
    session.loadDrawing();
    EXPECT_EQ(takeCalls(), (Calls{kDefineLoader, kQueueCall, kDefinePath}));
}

TEST_P(FreshLoad, EveryLoadStartsArmed) {
    for (int load = 1; load <= 3; load++) {
        // The session ends with each pass, so the next one must begin with nothing kept from it.
        ModuleSession session(GetParam(), kToolsPath);
        session.loadDrawing();
        EXPECT_EQ(takeCalls(), (Calls{kRead, kDefineLoader, kQueueCall, kDefinePath})) << "load " << load;
    }
}

} // namespace
