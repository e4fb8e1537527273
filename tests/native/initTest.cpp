// Initialisation: the unlock, and the registration with whatever the registry
// holds under "DynamicLinker", in each release's form of the class test.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "testSupport.h"

namespace {

using standIn::LinkerEntry;

struct InitRow {
    const char* name;
    int release;
    LinkerEntry entry;
    Calls expected;
};

const char* kUnlock = "acrxUnlockApplication(appId)";
const char* kRegistry = "acrxSysRegistry()";
const char* kLookUp = "AcRxDictionary::at(\"DynamicLinker\")";
const char* kDesc = "AcRxDynamicLinker::desc()";
const char* kMemberTest = "AcRxClass::isDerivedFrom(other)";
const char* kStaticTest = "AcRxClass::isDerivedFrom(child, parent)";
const char* kRegister = "registerAppMDIAware(appId)";

const InitRow kInits[] = {
    // Release 21 asks the entry's class, after a null check.
    {"linker", 21, LinkerEntry::kLinker, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest, kRegister}},
    {"derived linker", 21, LinkerEntry::kDerivedLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest, kRegister}},
    {"no entry", 21, LinkerEntry::kMissing, {kUnlock, kRegistry, kLookUp}},
    {"other class", 21, LinkerEntry::kOtherClass, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest}},
    {"null class", 21, LinkerEntry::kNullClass, {kUnlock, kRegistry, kLookUp, "isA()"}},
    // Releases 22 and 24 ask with both classes.
    {"linker", 22, LinkerEntry::kLinker, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest, kRegister}},
    {"derived linker", 22, LinkerEntry::kDerivedLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest, kRegister}},
    {"no entry", 22, LinkerEntry::kMissing, {kUnlock, kRegistry, kLookUp}},
    {"other class", 22, LinkerEntry::kOtherClass, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest}},
    {"null class", 22, LinkerEntry::kNullClass,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, "AcRxClass::isDerivedFrom(null, parent)"}},
    {"linker", 24, LinkerEntry::kLinker, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest, kRegister}},
    {"no entry", 24, LinkerEntry::kMissing, {kUnlock, kRegistry, kLookUp}},
    {"other class", 24, LinkerEntry::kOtherClass, {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest}},
    {"null class", 24, LinkerEntry::kNullClass,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, "AcRxClass::isDerivedFrom(null, parent)"}},
};

TEST(InitApp, Table) {
    for (const InitRow& row : kInits) {
        ModuleSession session(row.release, kToolsPath);
        standIn::host().linkerEntry = row.entry;
        EXPECT_EQ(session.initApp(), kRetOK) << row.name << ", release " << row.release;
        Calls found = takeCalls();
        EXPECT_EQ(found, row.expected) << row.name << ", release " << row.release << ": the module made"
                                       << showCalls(found);
    }
}

TEST(InitApp, SecondInitialisationRepeatsBothSteps) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.initApp();
        Calls first = takeCalls();
        EXPECT_EQ(session.initApp(), kRetOK);
        EXPECT_EQ(takeCalls(), first) << "release " << release;
        EXPECT_EQ(first.back(), kRegister) << "release " << release;
    }
}

TEST(InitApp, NeitherReadsThePathNorDefinesAnything) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        session.initApp();
        EXPECT_EQ(standIn::host().pathReads, 0) << "release " << release;
        for (const std::string& call : takeCalls())
            EXPECT_EQ(call.find("aced"), std::string::npos) << "release " << release << ": " << call;
    }
}

TEST(InitApp, DrawingLoadBeforeInitialisationStillWorks) {
    for (int release : nativeReleases()) {
        ModuleSession session(release, kToolsPath);
        EXPECT_EQ(session.loadDrawing(), kRetOK);
        EXPECT_EQ(takeCalls(), (Calls{"GetModuleFileNameW(module, 260)", "acedDefun(\"Veskard-Tools\", 1)",
                                      "ads_queueexpr(\"(Veskard-Tools)\")", "acedDefun(\"GetPathOfTools\", 2)"}))
            << "release " << release;
        session.initApp();
        EXPECT_EQ(takeCalls().back(), kRegister) << "release " << release;
    }
}

} // namespace
