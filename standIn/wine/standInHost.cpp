// The stand-in host program. It runs one session, a UTF-8 file of lines:
//   linker present|missing|other|null  what the registry holds under "DynamicLinker"
//   start KEY     start as the product of the registry key KEY
//                 (Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409): load the
//                 module its demand-load entries register to load at start,
//                 as load does (startup.h)
//   load PATH     load the module, find its two exports, make the version
//                 handshake and send kInitAppMsg
//   open NAME     open a drawing: it becomes current and gets kLoadDwgMsg
//   eval TEXT     type AutoLISP text into the current drawing
//   message CODE  send a message with this code
//   call CODE     serve a call of a module function under this function code
//   functions     list the current drawing's AutoLISP functions
//   fault FUNCTION [COUNT] raise|throw|fault
//                 the COUNT-th (first) call of the host function FUNCTION
//                 from now raises an exception, a C++ exception, or faults
//   break FUNCTION
//                 from now on every call of the host function FUNCTION
//                 breaks its promise: acedUndef removes nothing (and says
//                 RTNORM), acedRetStr returns its text without the last
//                 character
//   reset         a new session in this process: no module, no drawings
//   case NAME     a heading in the transcript
//   events FILE   write the session's events to FILE too, as JSON lines
//                 (events.h), for programs to read
//   limit SECONDS how long a text evaluated on its own may run (20 s
//                 unless set), a limit of the stand-in's own
//   # ...         a comment
// and writes the transcript to standard output.
//
// standInHost --time DRAWINGS CALLS MODULE times a day of work instead: the
// module loaded and initialised, then DRAWINGS drawing loads and CALLS
// directory calls with the transcript quiet, and the same messages sent to
// an entry point that does nothing, and to one that makes only the host calls
// each message needs at least (a definition per drawing load, the function
// code and the result per call). The three take turns, round after round, so
// that whatever else the machine does falls on all three alike; it prints,
// one event a line, each one's rounds and, in nanoseconds per message, its
// fastest and median round: {"event": "timing", "entry": "module", "rounds":
// 21, "minNs": 12.3, "medianNs": 14.1}.
#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "hostCore.h"
#include "rx.h"
#include "startup.h"
#include "text.h"

typedef unsigned (*VersionQuery)(unsigned query);

const unsigned kApiVersionCode = apiVersionCode(VESKARD_RELEASE);
const unsigned kHandshakeQuery = 0x5a17c0de;
const int kSessionLimit = 1 << 20;

// The application handle: an address of the host's, opaque to the module.
static char application;
// The loaded module's acrxEntryPoint.
static EntryPoint moduleEntryPoint;

[[noreturn]] static void stop(const WCHAR* message, unsigned code) {
    Line line;
    startLine(line, L"error: ");
    add(line, message);
    writeLine(line);
    ExitProcess(code);
}

// The command line after the program's name.
static const WCHAR* arguments() {
    const WCHAR* at = GetCommandLineW();
    if (*at == '"') {
        for (at++; *at != 0 && *at != '"'; at++) {
        }
        if (*at == '"')
            at++;
    } else {
        while (*at != 0 && *at != ' ')
            at++;
    }
    while (*at == ' ')
        at++;
    if (*at == 0)
        stop(L"usage: standInHost SESSION-FILE | standInHost --time DRAWINGS CALLS MODULE", 2);
    return at;
}

// The rest of the command line as one path, without Wine's quotes.
static const WCHAR* pathArgument(const WCHAR* at) {
    int length = textLength(at);
    WCHAR* path = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    int copied = 0;
    for (; *at; at++) {
        if (*at != '"')
            path[copied++] = *at;
    }
    while (copied > 0 && path[copied - 1] == ' ')
        copied--;
    path[copied] = 0;
    return path;
}

static WCHAR* readSession(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        stop(L"cannot open the session file", 2);
    char* bytes = static_cast<char*>(hostAllocate(kSessionLimit));
    DWORD size = 0;
    ReadFile(file, bytes, kSessionLimit, &size, nullptr);
    CloseHandle(file);
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
    WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), text, length);
    text[length] = 0;
    return text;
}

static int parseNumber(const WCHAR* text) {
    bool negative = *text == '-';
    if (negative)
        text++;
    if (*text < '0' || *text > '9')
        stop(L"a session step wants a number", 2);
    unsigned number = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        number = number * 10 + (*text - '0');
    return static_cast<int>(negative ? 0u - number : number);
}

static void logQuery(unsigned query, unsigned answer) {
    Line line;
    startLine(line, L"acrxGetApiVersion(");
    addHex(line, query);
    add(line, L") -> ");
    addHex(line, answer);
    writeLine(line);
}

static void loadModule(const WCHAR* path) {
    writeHeaded(L"load module ", path, true);
    HMODULE module = LoadLibraryW(path);
    if (module == nullptr) {
        Line line;
        startLine(line, L"error: LoadLibraryW failed with error ");
        addNumber(line, static_cast<int>(GetLastError()));
        writeLine(line);
        ExitProcess(2);
    }
    EntryPoint entry = reinterpret_cast<EntryPoint>(GetProcAddress(module, "acrxEntryPoint"));
    VersionQuery version = reinterpret_cast<VersionQuery>(GetProcAddress(module, "acrxGetApiVersion"));
    if (entry == nullptr || version == nullptr)
        stop(L"the module lacks acrxEntryPoint or acrxGetApiVersion", 2);
    // A module for this release answers the first query with the release's
    // version code and the next with the running exclusive-or.
    unsigned first = version(kHandshakeQuery);
    logQuery(kHandshakeQuery, first);
    unsigned second = version(0);
    logQuery(0, second);
    if (first != kApiVersionCode || second != (kApiVersionCode ^ kHandshakeQuery))
        stop(L"the module does not answer the version handshake of this release", 3);
    moduleEntryPoint = entry;
    attachModule(entry, &application);
    nameModule(path);
    sendMessage(kInitAppMsg);
}

static void chooseLinker(const WCHAR* kind) {
    const WCHAR* const kinds[] = {L"present", L"missing", L"other", L"null"};
    const int entries[] = {kLinkerPresent, kLinkerMissing, kLinkerOtherClass, kLinkerNullClass};
    for (int i = 0; i < 4; i++) {
        if (sameText(kind, kinds[i])) {
            chooseLinkerEntry(entries[i]);
            return;
        }
    }
    stop(L"linker takes present, missing, other or null", 2);
}

// fault FUNCTION [COUNT] KIND
static void armFaultStep(WCHAR* argument) {
    WCHAR* words[3];
    int count = 0;
    for (WCHAR* at = argument; *at != 0 && count < 3;) {
        words[count++] = at;
        while (*at != 0 && *at != ' ')
            at++;
        while (*at == ' ')
            *at++ = 0;
    }
    bool armed = (count == 2 && armFault(words[0], 1, words[1])) ||
                 (count == 3 && armFault(words[0], parseNumber(words[1]), words[2]));
    if (!armed)
        stop(L"fault takes a host function, a count and raise, throw or fault", 2);
}

static void resetStep() {
    resetHost();
    chooseLinkerEntry(kLinkerPresent);
}

static void runStep(WCHAR* step) {
    if (sameText(step, L"functions"))
        return listFunctions();
    if (sameText(step, L"reset"))
        return resetStep();
    const WCHAR* const names[] = {L"linker", L"load",  L"open",   L"eval",  L"message", L"call",
                                  L"fault",  L"case",  L"events", L"break", L"start",   L"limit"};
    const int kSteps = sizeof names / sizeof names[0];
    int command = 0;
    int length = 0;
    for (; command < kSteps; command++) {
        length = textLength(names[command]);
        bool match = true;
        for (int i = 0; i < length && match; i++)
            match = step[i] == names[command][i];
        if (match && step[length] == ' ')
            break;
    }
    WCHAR* argument = step + length + 1;
    switch (command) {
    case 0:
        return chooseLinker(argument);
    case 1:
        return loadModule(argument);
    case 2:
        return openDrawing(argument);
    case 3:
        return evaluateTyped(argument);
    case 4:
        return sendMessage(parseNumber(argument));
    case 5:
        return invokeFunction(parseNumber(argument));
    case 6:
        return armFaultStep(argument);
    case 7:
        return startCase(argument);
    case 8:
        if (!openEvents(argument))
            stop(L"cannot write the events file", 2);
        return;
    case 9:
        if (!breakPromise(argument))
            stop(L"break takes acedUndef or acedRetStr", 2);
        return;
    case 10:
        return startAsProduct(argument, loadModule);
    case 11:
        return setTimeLimit(parseNumber(argument));
    }
    Line line;
    startLine(line, L"error: unknown session step: ");
    add(line, step);
    writeLine(line);
    ExitProcess(2);
}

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

// The names the module gives itself, from its path: C:\Cad\Tools.arx ->
// GetPathOfTools and C:\Cad\ .
static void leastTexts(const WCHAR* path) {
    int fileName = static_cast<int>(fileNameOf(path) - path);
    int baseEnd = fileName;
    while (path[baseEnd] != 0 && path[baseEnd] != '.')
        baseEnd++;
    const WCHAR kPrefix[] = L"GetPathOf";
    int prefixLength = textLength(kPrefix);
    WCHAR* name = static_cast<WCHAR*>(hostAllocate((prefixLength + baseEnd - fileName + 1) * 2));
    WCHAR* directory = static_cast<WCHAR*>(hostAllocate((fileName + 1) * 2));
    for (int i = 0; i < prefixLength; i++)
        name[i] = kPrefix[i];
    for (int i = fileName; i < baseEnd; i++)
        name[prefixLength + i - fileName] = path[i];
    name[prefixLength + baseEnd - fileName] = 0;
    for (int i = 0; i < fileName; i++)
        directory[i] = path[i];
    directory[fileName] = 0;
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

static void timeSession(const WCHAR* at) {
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

extern "C" void hostMain() {
    setHostRelease(VESKARD_RELEASE);
    const WCHAR* at = arguments();
    const WCHAR kTime[] = L"--time ";
    bool timing = true;
    for (int i = 0; kTime[i] != 0 && timing; i++)
        timing = at[i] == kTime[i];
    if (timing) {
        timeSession(at + textLength(kTime));
        ExitProcess(0);
    }
    WCHAR* session = readSession(pathArgument(at));
    for (WCHAR* step = session; *step != 0;) {
        WCHAR* end = step;
        while (*end != 0 && *end != '\n')
            end++;
        WCHAR* next = *end ? end + 1 : end;
        if (end > step && end[-1] == '\r')
            end--;
        *end = 0;
        if (*step != 0 && *step != '#')
            runStep(step);
        step = next;
    }
    ExitProcess(0);
}
