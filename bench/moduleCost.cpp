// Runs the native module in the stand-in host for script/bench.
//
//   veskard_module_cost operations RELEASE
//     Each operation at first use and repeated, from one fresh module. Under
//     callgrind each operation's cost is dumped on its own, under its name.
//     Prints one line per operation: name, repeats, path reads, string calls,
//     allocations (all summed over the repeats), then the host and Windows
//     calls of the last repeat.
//   veskard_module_cost session RELEASE MODULE_PATH DRAWINGS CALLS
//     A day of work: DRAWINGS drawing loads, the loader call after the first,
//     CALLS directory calls spread over the drawings. Prints the path reads,
//     string calls and allocations of the whole session.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../loader/loader.h"
#include "allocationCounter.h"
#include "loadedModule.h"
#include "recordingHost.h"

namespace {

using standIn::host;

struct Operation {
    const char* name;
    int repeats;
    void (*run)(ModuleSession& session, int repeat);
};

const Operation kOperations[] = {
    {"initialisation", 1, [](ModuleSession& s, int) { s.initApp(); }},
    {"first drawing load", 1, [](ModuleSession& s, int) { s.loadDrawing(); }},
    {"later drawing load", 1000, [](ModuleSession& s, int) { s.loadDrawing(); }},
    {"loader call", 1, [](ModuleSession& s, int) { s.invoke(kLoaderFunctionCode); }},
    {"loader call again", 1000, [](ModuleSession& s, int) { s.invoke(kLoaderFunctionCode); }},
    {"first directory call", 1, [](ModuleSession& s, int) { s.invoke(kPathFunctionCode); }},
    {"later directory call", 100000, [](ModuleSession& s, int) { s.invoke(kPathFunctionCode); }},
    {"first version query", 1, [](ModuleSession& s, int) { s.module.apiVersion(0x2468); }},
    {"later version query", 1000, [](ModuleSession& s, int repeat) { s.module.apiVersion(repeat + 1); }},
};

struct Counts {
    long long pathReads, stringCalls, allocations;
    static Counts now() { return {host().pathReads, host().stringCalls, allocations::byModule()}; }
    Counts since(const Counts& before) const {
        return {pathReads - before.pathReads, stringCalls - before.stringCalls, allocations - before.allocations};
    }
};

int operations(int release) {
    ModuleSession session(release, u"C:\\Cad\\Apps\\Tools.ARX.24.x64.arx");
    for (const Operation& operation : kOperations) {
        Counts before = Counts::now();
        CALLGRIND_ZERO_STATS;
        for (int repeat = 0; repeat < operation.repeats; repeat++) {
            host().calls.clear();
            operation.run(session, repeat);
        }
        CALLGRIND_DUMP_STATS_AT(operation.name);
        Counts spent = Counts::now().since(before);
        std::string calls;
        for (const std::string& call : host().calls)
            calls += (calls.empty() ? "" : ";") + call.substr(0, call.find('('));
        std::printf("%s\t%d\t%lld\t%lld\t%lld\t%s\n", operation.name, operation.repeats, spent.pathReads,
                    spent.stringCalls, spent.allocations, calls.c_str());
    }
    return 0;
}

int session(int release, const char* modulePath, int drawings, int calls) {
    ModuleSession session(release, standIn::widen(modulePath));
    host().recording = false;
    Counts before = Counts::now();
    session.initApp();
    for (int drawing = 0; drawing < drawings; drawing++) {
        session.loadDrawing();
        if (drawing == 0)
            session.invoke(kLoaderFunctionCode);
        int share = calls / drawings + (drawing < calls % drawings ? 1 : 0);
        for (int call = 0; call < share; call++)
            session.invoke(kPathFunctionCode);
    }
    Counts spent = Counts::now().since(before);
    std::printf("path reads\t%lld\nstring calls\t%lld\nallocations\t%lld\n", spent.pathReads, spent.stringCalls,
                spent.allocations);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "operations") == 0)
        return operations(std::atoi(argv[2]));
    if (argc == 6 && std::strcmp(argv[1], "session") == 0)
        return session(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: %s operations RELEASE\n"
                 "       %s session RELEASE MODULE_PATH DRAWINGS CALLS\n",
                 argv[0], argv[0]);
    return 2;
}
