// standInHost --time DRAWINGS CALLS MODULE times a day of work: the
// module loaded and initialised, then DRAWINGS drawing loads and CALLS
// directory calls with the transcript quiet, and the same messages sent to
// an entry point that does nothing, and to one that makes only the host calls
// each message needs at least (a definition per drawing load, the function
// code and the result per call). The three take turns, round after round, so
// that whatever else the machine does falls on all three alike; it prints,
// one event a line, each one's rounds and, in nanoseconds per message, its
// fastest and median round: {"event": "timing", "entry": "module", "rounds":
// 21, "minNs": 12.3, "medianNs": 14.1}.
#include "hostModule.h"
#include "timingBench.h"

#include "../../host/codes.h"
#include "../../loader/capacities.h"
#include "../../loader/loader.h"
#include "../../loader/pathRules.h"
#include "rx.h"
#include "lines.h"

static int idleEntry(int, void*) {
    return kRetOK;
}

// What a module that had worked everything out beforehand would still do.
static const WCHAR* leastPathName;
static const WCHAR* leastDirectory;

static int leastEntry(int msg, void*) {
    if (msg == kLoadDwgMsg) {
        acedDefun(leastPathName, kPathFunctionCode);
    } else if (msg == kInvkSubrMsg) {
        acedGetFunCode();
        acedRetStr(leastDirectory);
    }
    return kRetOK;
}

static WCHAR* copyOf(const WCHAR* text) {
    int length = textLength(text);
    WCHAR* copy = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    for (int i = 0; i <= length; i++)
        copy[i] = text[i];
    return copy;
}

// The texts the module builds from its path, by the module's own rules:
// C:\Cad\Tools.arx -> GetPathOfTools and C:\Cad\ .
static void leastTexts(const WCHAR* path) {
    WCHAR* directory = copyOf(path);
    directoryFromPath(directory, textLength(directory));
    const WCHAR* baseName = baseNameFromPath(copyOf(path), textLength(path));
    int prefixLength = lengthOf(kPathFunctionPrefix);
    WCHAR* name = static_cast<WCHAR*>(hostAllocate((prefixLength + textLength(baseName) + 1) * 2));
    for (int i = 0; i < prefixLength; i++)
        name[i] = kPathFunctionPrefix[i];
    for (int i = 0; i <= textLength(baseName); i++)
        name[prefixLength + i] = baseName[i];
    leastPathName = name;
    leastDirectory = directory;
}

static long long now() {
    long long count;
    QueryPerformanceCounter(&count);
    return count;
}

// A round's ticks in tenths of a nanosecond per message.
static int tenthsPerMessage(long long ticks, long long frequency, int messages) {
    // Through double: no 64-bit division on i386.
    return static_cast<int>(static_cast<double>(ticks) * 1e10 / static_cast<double>(frequency) / messages + 0.5);
}

static void sortTicks(long long* ticks, int count) {
    for (int i = 1; i < count; i++) {
        long long value = ticks[i];
        int j = i;
        for (; j > 0 && ticks[j - 1] > value; j--)
            ticks[j] = ticks[j - 1];
        ticks[j] = value;
    }
}

static const WCHAR* skipNumber(const WCHAR* at) {
    while (*at == '-' || (*at >= '0' && *at <= '9'))
        at++;
    while (*at == ' ')
        at++;
    return at;
}

void timeSession(const WCHAR* at) {
    int drawings = parseNumber(at);
    at = skipNumber(at);
    int calls = parseNumber(at);
    at = skipNumber(at);
    if (drawings < 1 || calls < 0 || *at == 0)
        stop(L"usage: standInHost --time DRAWINGS CALLS MODULE", 2);
    const WCHAR* path = pathArgument(at);
    loadModule(path);
    leastTexts(path);
    long long frequency;
    QueryPerformanceFrequency(&frequency);
    const EntryPoint kEntries[] = {moduleEntryPoint, idleEntry, leastEntry};
    const WCHAR* const kLabels[] = {L"module", L"idle", L"least"};
    // Odd, so that the median is one round's time.
    const int kRounds = 21;
    long long ticks[3][kRounds];
    for (int round = 0; round < kRounds; round++) {
        for (int entry = 0; entry < 3; entry++) {
            attachModule(kEntries[entry], &application);
            long long start = now();
            runQuietSession(drawings, calls);
            ticks[entry][round] = now() - start;
        }
    }
    for (int entry = 0; entry < 3; entry++) {
        sortTicks(ticks[entry], kRounds);
        reportTiming(kLabels[entry], kRounds, tenthsPerMessage(ticks[entry][0], frequency, drawings + calls),
                     tenthsPerMessage(ticks[entry][kRounds / 2], frequency, drawings + calls));
    }
}
