// What the module costs its host over a session: the module path is read
// only where a result is not known yet, later drawings and directory calls
// repeat no work, and nothing is ever allocated on the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

#include "../../loader/loader.h"
#include "allocationCounter.h"
#include "testSupport.h"

namespace {

NATIVE_RELEASE_SUITE(NoHeap);
NATIVE_RELEASE_SUITE(PathReads);

using standIn::host;

// Where each allocation goes, so that the compiler cannot drop it.
void* volatile sink;

TEST(AllocationCounter, CountsWhatRunsInTheModuleButNotTheHostsOwnWork) {
    if (!allocations::counting())
        GTEST_SKIP() << "malloc belongs to AddressSanitizer in this build; the plain build counts";
    const std::pair<const char*, void (*)()> kAllocations[] = {
        {"malloc", [] { std::free(sink = std::malloc(16)); }},
        {"calloc", [] { std::free(sink = std::calloc(4, 4)); }},
        {"realloc", [] { std::free(sink = std::realloc(nullptr, 16)); }},
        {"aligned_alloc", [] { std::free(sink = std::aligned_alloc(64, 64)); }},
        {"operator new", [] { ::operator delete(sink = ::operator new(16)); }},
        {"operator new[]", [] { delete[] static_cast<char*>(sink = new char[16]); }},
    };
    for (const auto& [name, allocate] : kAllocations) {
        long long before = allocations::byModule();
        allocate();
        EXPECT_EQ(allocations::byModule(), before) << name << " outside the module";
        allocations::ModuleRunning running;
        before = allocations::byModule();
        allocate();
        EXPECT_EQ(allocations::byModule(), before + 1) << name << " while the module runs";
        allocations::HostWorking working;
        before = allocations::byModule();
        allocate();
        EXPECT_EQ(allocations::byModule(), before) << name << " while the host works for the module";
    }
}

struct SessionPaths {
    const char* name;
    std::u16string modulePath;
    standIn::LinkerEntry linker;
};

const SessionPaths kSessionPaths[] = {
    {"as deployed", kToolsPath, standIn::LinkerEntry::kLinker},
    {"empty base name", u"D:\\Kit\\.Demo.arx", standIn::LinkerEntry::kDerivedLinker},
    {"no separator", u"Tools.arx", standIn::LinkerEntry::kMissing},
    {"empty path", u"", standIn::LinkerEntry::kOtherClass},
    {"too long to read", u"C:\\" + std::u16string(300, u'f') + u"\\Tools.arx", standIn::LinkerEntry::kNullClass},
};

TEST_P(NoHeap, NothingIsAllocatedWhileTheModuleRuns) {
    if (!allocations::counting())
        GTEST_SKIP() << "malloc belongs to AddressSanitizer in this build; the plain build counts";
    for (const SessionPaths& row : kSessionPaths) {
        long long before = allocations::byModule();
        {
            ModuleSession session(GetParam(), row.modulePath);
            host().linkerEntry = row.linker;
            for (unsigned query : {0x1234u, 0u, 0x150000u, 7u})
                session.module.apiVersion(query);
            session.initApp();
            for (int drawing = 1; drawing <= 3; drawing++) {
                session.loadDrawing();
                for (int code : {kLoaderFunctionCode, kPathFunctionCode, kPathFunctionCode, 0, -1})
                    session.invoke(code);
            }
            for (int msg : {0, 2, 4, 6, 1000})
                session.module.entryPoint(msg, host().appId);
            session.module.dllMain(host().moduleInstance, 0);
        }
        EXPECT_EQ(allocations::byModule(), before) << row.name;
    }
}

// What one phase of a session costs: path reads and string calls.
struct Work {
    int pathReads;
    int stringCalls;
    bool operator==(const Work& other) const {
        return pathReads == other.pathReads && stringCalls == other.stringCalls;
    }
};

std::ostream& operator<<(std::ostream& out, const Work& work) {
    return out << work.pathReads << " path reads, " << work.stringCalls << " string calls";
}

Work measure(const std::function<void()>& phase) {
    Work before = {host().pathReads, host().stringCalls};
    phase();
    return {host().pathReads - before.pathReads, host().stringCalls - before.stringCalls};
}

// A working day: 1,000 drawings, the application loaded after the first,
// and 100 directory calls in each drawing.
const int kDrawings = 1000;
const int kCallsPerDrawing = 100;

struct SessionRow {
    const char* name;
    std::u16string modulePath;
    int firstDrawingReads;       // one per name while the base name is not known
    int directoryReadsPerCall;   // after the first call: none once a separator is found
};

TEST_P(PathReads, OnlyWhereNothingIsKnownYetOverADayOfWork) {
    const SessionRow kRows[] = {
        {"as deployed", kToolsPath, 1, 0},
        {"empty base name", u"D:\\Kit\\.Demo.arx", 2, 0},
        {"no separator", u"Tools.arx", 1, 1},
    };
    for (const SessionRow& row : kRows) {
        std::string where = row.name;
        ModuleSession session(GetParam(), row.modulePath);
        host().recording = false;
        session.initApp();
        EXPECT_EQ(measure([&] { session.loadDrawing(); }).pathReads, row.firstDrawingReads) << where;
        EXPECT_EQ(measure([&] { session.invoke(kLoaderFunctionCode); }).pathReads, 1) << where;
        EXPECT_EQ(measure([&] { session.invoke(kPathFunctionCode); }).pathReads, 1) << where;

        // The names are complete and the directory is known or cannot be:
        // what is left is one length per call where no separator was found.
        const int laterCalls = kDrawings * kCallsPerDrawing - 1;
        Work later = measure([&] {
            for (int call = 2; call <= kCallsPerDrawing; call++)
                session.invoke(kPathFunctionCode);
            for (int drawing = 2; drawing <= kDrawings; drawing++) {
                session.loadDrawing();
                for (int call = 1; call <= kCallsPerDrawing; call++)
                    session.invoke(kPathFunctionCode);
            }
        });
        Work expected = {laterCalls * row.directoryReadsPerCall, laterCalls * row.directoryReadsPerCall};
        EXPECT_EQ(later, expected) << where << ", over " << kDrawings - 1 << " later drawings and "
                                   << laterCalls << " later directory calls";
        EXPECT_EQ(host().pathReads, row.firstDrawingReads + 2 + laterCalls * row.directoryReadsPerCall)
            << where << ", the whole day";
    }
}

} // namespace
