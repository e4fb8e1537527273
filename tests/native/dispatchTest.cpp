// The entry points: the DLL notification, the message codes and the version
// handshake.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

NATIVE_RELEASE_SUITE(DllMain);
NATIVE_RELEASE_SUITE(AcrxEntryPoint);
NATIVE_RELEASE_SUITE(AcrxGetApiVersion);

// The session has already recorded the real handle. Had one of these notices replaced it, the read
// at the end would show other in place of module.
TEST_P(DllMain, OnlyProcessAttachRecordsTheHandle) {
    ModuleSession session(GetParam(), kToolsPath);
    HINSTANCE other = reinterpret_cast<HINSTANCE>(0xbad0000);
    // Process detach, thread attach, thread detach.
    for (DWORD reason : {0u, 2u, 3u})
        EXPECT_EQ(session.module.dllMain(other, reason), 1) << "reason " << reason;
    // A drawing does not fill the directory's cache, so the invoke below still has to read the
    // path and shows which handle is in use.
    session.loadDrawing();
    takeCalls();
    session.invoke(kPathFunctionCode);
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "GetModuleFileNameW(module, 260)",
                                  "acedRetStr(\"C:\\Cad\\Apps\\\")"}));
}

TEST_P(DllMain, AttachReturnsTrueAndCallsNothing) {
    standIn::reset();
    LoadedModule module(GetParam());
    EXPECT_EQ(module.dllMain(reinterpret_cast<HINSTANCE>(0x5ee0000), DLL_PROCESS_ATTACH), 1);
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_P(AcrxEntryPoint, UnknownMessagesDoNothing) {
    const int kUnknown[] = {0, 2, 4, 6, 7, -1, 1000, 0x7fffffff};
    ModuleSession session(GetParam(), kToolsPath);
    // Brings the module into mid-session first, so that there is state an unknown message could
    // disturb.
    session.initApp();
    session.loadDrawing();
    takeCalls();
    for (int msg : kUnknown) {
        EXPECT_EQ(session.module.entryPoint(msg, standIn::host().appId), kRetOK)
            << "message " << msg;
        Calls calls = takeCalls();
        EXPECT_TRUE(calls.empty()) << "message " << msg << " made" << showCalls(calls);
    }
    // What the first drawing defined is still served.
    session.invoke(kLoaderFunctionCode);
    // The order counts: the loader is undefined first, then the path is read and the load queued,
    // with slashes for backslashes.
    EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)",
                                  "GetModuleFileNameW(module, 260)",
                                  "ads_queueexpr(\"(vl-load-all \"C:/Cad/Apps/Tools\")(princ)\\n\")",
                                  "acedRetList(null)"}));
}

TEST_P(AcrxEntryPoint, EveryMessageReturnsRetOK) {
    ModuleSession session(GetParam(), kToolsPath);
    EXPECT_EQ(session.initApp(), kRetOK);
    EXPECT_EQ(session.loadDrawing(), kRetOK);
    EXPECT_EQ(session.invoke(kLoaderFunctionCode), kRetOK);
    EXPECT_EQ(session.invoke(kPathFunctionCode), kRetOK);
    // A drawing after the loader has run differs from the first: only the directory function is
    // defined again.
    EXPECT_EQ(session.loadDrawing(), kRetOK);
}

TEST_P(AcrxGetApiVersion, FirstQueryGivesTheVersionCode) {
    ModuleSession session(GetParam(), kToolsPath);
    EXPECT_EQ(session.module.apiVersion(0x1234), apiVersionCode(GetParam()));
    EXPECT_EQ(takeCalls(), Calls{});
}

// The answers follow a running value that starts at v and takes in each query by XOR. The first
// answer leaves its own query out, later ones include theirs: 7 then 9 gives v, then v ^ 7 ^ 9.
// Once the value is cleared, the next query counts as a first one: after 7 and v ^ 7 the value is
// 0, so 3 is answered with v.
TEST_P(AcrxGetApiVersion, Handshake) {
    const int release = GetParam();
    const unsigned v = apiVersionCode(release);
    // {queries, answers}
    const std::vector<std::pair<std::vector<unsigned>, std::vector<unsigned>>> kRows = {
        {{7}, {v}},
        {{7, 9}, {v, v ^ 7 ^ 9}},
        {{7, 9, 0x100}, {v, v ^ 7 ^ 9, v ^ 7 ^ 9 ^ 0x100}},
        // A zero query is answered like any other, then clears.
        {{7, 0, 9}, {v, v ^ 7, v}},
        {{0, 5}, {v, v}},
        {{0, 0, 0}, {v, v, v}},
        // A running value of zero clears too.
        {{v, 5}, {v, v}},
        {{7, v ^ 7, 3}, {v, 0, v}},
        {{0xffffffffu, 1}, {v, v ^ 0xfffffffeu}},
    };
    for (const auto& row : kRows) {
        // An answer depends on the queries before it, so each row needs a session of its own.
        ModuleSession session(release, kToolsPath);
        std::vector<unsigned> answers;
        for (unsigned query : row.first)
            answers.push_back(session.module.apiVersion(query));
        std::string queries;
        for (unsigned query : row.first)
            queries += " " + std::to_string(query);
        EXPECT_EQ(answers, row.second) << "queries" << queries;
    }
}

} // namespace
