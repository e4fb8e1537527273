// The entry points: the DLL notification, the message codes and the version
// handshake.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

TEST(DllMain, OnlyProcessAttachRecordsTheHandle) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        HINSTANCE other = reinterpret_cast<HINSTANCE>(0xbad0000);
        // Process detach, thread attach, thread detach.
        for (DWORD reason : {0u, 2u, 3u})
            EXPECT_EQ(session.module.dllMain(other, reason), 1) << "release " << release << ", reason " << reason;
        session.loadDrawing();
        takeCalls();
        session.invoke(kPathFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "GetModuleFileNameW(module, 260)",
                                      "acedRetStr(\"C:\\Cad\\Apps\\\")"}))
            << "release " << release;
    }
}

TEST(DllMain, AttachReturnsTrueAndCallsNothing) {
    standIn::reset();
    LoadedModule module(24);
    EXPECT_EQ(module.dllMain(reinterpret_cast<HINSTANCE>(0x5ee0000), DLL_PROCESS_ATTACH), 1);
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST(AcrxEntryPoint, UnknownMessagesDoNothing) {
    const int kUnknown[] = {0, 2, 4, 6, 7, -1, 1000, 0x7fffffff};
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.initApp();
        session.loadDrawing();
        takeCalls();
        for (int msg : kUnknown) {
            EXPECT_EQ(session.module.entryPoint(msg, standIn::host().appId), kRetOK)
                << "release " << release << ", message " << msg;
            Calls calls = takeCalls();
            EXPECT_TRUE(calls.empty()) << "release " << release << ", message " << msg << " made" << showCalls(calls);
        }
        // What the first drawing defined is still served.
        session.invoke(kLoaderFunctionCode);
        EXPECT_EQ(takeCalls(), (Calls{"acedGetFunCode()", "acedUndef(\"Veskard-Tools\", 1)",
                                      "GetModuleFileNameW(module, 260)",
                                      "ads_queueexpr(\"(vl-load-all \"C:/Cad/Apps/Tools\")(princ)\\n\")",
                                      "acedRetList(null)"}));
    }
}

TEST(AcrxEntryPoint, EveryMessageReturnsRetOK) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        EXPECT_EQ(session.initApp(), kRetOK);
        EXPECT_EQ(session.loadDrawing(), kRetOK);
        EXPECT_EQ(session.invoke(kLoaderFunctionCode), kRetOK);
        EXPECT_EQ(session.invoke(kPathFunctionCode), kRetOK);
        EXPECT_EQ(session.loadDrawing(), kRetOK);
    }
}

unsigned versionCode(int release) {
    return static_cast<unsigned>(release) << 16;
}

TEST(AcrxGetApiVersion, FirstQueryGivesTheVersionCode) {
    const unsigned kExpected[][2] = {{21, 0x150000}, {22, 0x160000}, {24, 0x180000}};
    for (const auto& row : kExpected) {
        ModuleSession session(static_cast<int>(row[0]), kToolsPath);
        EXPECT_EQ(session.module.apiVersion(0x1234), row[1]) << "release " << row[0];
        EXPECT_EQ(takeCalls(), Calls{});
    }
}

TEST(AcrxGetApiVersion, Handshake) {
    for (int release : nativeReleases()) {
        const unsigned v = versionCode(release);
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
            ModuleSession session(release, kToolsPath);
            std::vector<unsigned> answers;
            for (unsigned query : row.first)
                answers.push_back(session.module.apiVersion(query));
            std::string queries;
            for (unsigned query : row.first)
                queries += " " + std::to_string(query);
            EXPECT_EQ(answers, row.second) << "release " << release << ", queries" << queries;
        }
    }
}

} // namespace
