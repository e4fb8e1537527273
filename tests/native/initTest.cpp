// Initialisation: the unlock, and the registration with whatever the registry
// holds under "DynamicLinker", in each release's form of the class test.
#include <gtest/gtest.h>

#include "../../host/codes.h"
#include "testSupport.h"

namespace {

// Sends the initialisation message to the module and compares the host calls it makes, in order,
// with a list. The table rows pick what the host's registry look-up finds, and the release under
// test picks which rows apply, because releases differ in how they ask about the class. Every test
// starts its own ModuleSession, and takeCalls empties the host's list, so a later take shows only
// the calls made since the earlier one.
NATIVE_RELEASE_SUITE(InitApp);

using standIn::LinkerEntry;

// The two forms of the class test, each release's as host/codes.h gives it.
enum ClassTest { kAsksTheClass, kAsksWithBothClasses };

// The release alone decides the form, so a row's expected calls can be written out in full and no
// test has to patch them.
ClassTest classTestOf(int release) {
    return testsClassAsMember(release) ? kAsksTheClass : kAsksWithBothClasses;
}

// A row belongs to one form of the class test, which is why the same row names appear twice in the
// table.
struct InitRow {
    const char* name;
    ClassTest classTest;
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

// Registration comes last and only after a class test that succeeds. With no entry the module
// stops at the look-up. A null class parts the two forms: the member form has no object to ask and
// stops after isA(), while the other still calls desc() and passes null as the child.
const InitRow kInits[] = {
    {"linker", kAsksTheClass, LinkerEntry::kLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest, kRegister}},
    {"derived linker", kAsksTheClass, LinkerEntry::kDerivedLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest, kRegister}},
    {"no entry", kAsksTheClass, LinkerEntry::kMissing, {kUnlock, kRegistry, kLookUp}},
    {"other class", kAsksTheClass, LinkerEntry::kOtherClass,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kMemberTest}},
    {"null class", kAsksTheClass, LinkerEntry::kNullClass, {kUnlock, kRegistry, kLookUp, "isA()"}},
    {"linker", kAsksWithBothClasses, LinkerEntry::kLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest, kRegister}},
    {"derived linker", kAsksWithBothClasses, LinkerEntry::kDerivedLinker,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest, kRegister}},
    {"no entry", kAsksWithBothClasses, LinkerEntry::kMissing, {kUnlock, kRegistry, kLookUp}},
    {"other class", kAsksWithBothClasses, LinkerEntry::kOtherClass,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, kStaticTest}},
    {"null class", kAsksWithBothClasses, LinkerEntry::kNullClass,
     {kUnlock, kRegistry, kLookUp, "isA()", kDesc, "AcRxClass::isDerivedFrom(null, parent)"}},
};

TEST_P(InitApp, Table) {
    for (const InitRow& row : kInits) {
        // Five of the ten rows run for any one release, and the other five are left to releases of
        // the other form.
        if (row.classTest != classTestOf(GetParam()))
            continue;
        ModuleSession session(GetParam(), kToolsPath);
        // The entry has to be in place before initApp, whose look-up reads it.
        standIn::host().linkerEntry = row.entry;
        EXPECT_EQ(session.initApp(), kRetOK) << row.name;
        Calls found = takeCalls();
        EXPECT_EQ(found, row.expected) << row.name << ": the module made" << showCalls(found);
    }
}

TEST_P(InitApp, SecondInitialisationRepeatsBothSteps) {
    ModuleSession session(GetParam(), kToolsPath);
    session.initApp();
    // Taking the calls here leaves the list empty, so the next take holds the second run alone.
    Calls first = takeCalls();
    EXPECT_EQ(session.initApp(), kRetOK);
    EXPECT_EQ(takeCalls(), first);
    // Equal lists alone would also come from two runs that both failed to register.
    EXPECT_EQ(first.back(), kRegister);
}

TEST_P(InitApp, NeitherReadsThePathNorDefinesAnything) {
    ModuleSession session(GetParam(), kToolsPath);
    session.initApp();
    EXPECT_EQ(standIn::host().pathReads, 0);
    // The names of the AutoLISP interface, such as acedDefun, contain "aced", and none of the
    // calls expected of an initialisation does.
    for (const std::string& call : takeCalls())
        EXPECT_EQ(call.find("aced"), std::string::npos) << call;
}

// The drawing message has to stand on its own: it reads the path, defines both functions and
// queues the loader call although no unlock has happened yet.
TEST_P(InitApp, DrawingLoadBeforeInitialisationStillWorks) {
    ModuleSession session(GetParam(), kToolsPath);
    EXPECT_EQ(session.loadDrawing(), kRetOK);
    EXPECT_EQ(takeCalls(), (Calls{"GetModuleFileNameW(module, 260)", "acedDefun(\"Veskard-Tools\", 1)",
                                  "ads_queueexpr(\"(Veskard-Tools)\")", "acedDefun(\"GetPathOfTools\", 2)"}));
    session.initApp();
    // Only the last call is compared, as the table already covers the whole sequence.
    EXPECT_EQ(takeCalls().back(), kRegister);
}

} // namespace
