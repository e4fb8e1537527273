// A session of the stand-in host: standInHost SESSION-FILE runs one, a UTF-8
// file of lines, each a step of kSteps below or a comment (# ...), and
// writes the transcript to standard output.
#include "hostModule.h"
#include "sessionSteps.h"

#include "rx.h"
#include "startup.h"
#include "lines.h"

const int kSessionLimit = 1 << 20;

static WCHAR* readSession(const WCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        stop(L"cannot open the session file", 2);
    // One byte more than the limit, to tell a file that is too long from one that fits.
    char* bytes = static_cast<char*>(hostAllocate(kSessionLimit + 1));
    DWORD size = 0;
    BOOL read = ReadFile(file, bytes, kSessionLimit + 1, &size, nullptr);
    CloseHandle(file);
    if (!read)
        stop(L"cannot read the session file", 2);
    if (size > kSessionLimit)
        stop(L"the session file is longer than 1 MiB, more than the stand-in reads", 2);
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
    WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), text, length);
    text[length] = 0;
    return text;
}

static void chooseLinker(WCHAR* kind) {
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

static void resetStep(WCHAR*) {
    resetHost();
    chooseLinkerEntry(kLinkerPresent);
}

// A step's name, and what it does with the rest of its line; a step that
// takes no argument is its name alone.
struct SessionStep {
    const WCHAR* name;
    void (*run)(WCHAR* argument);
    bool takesArgument = true;
};

static const SessionStep kSteps[] = {
    // linker present|missing|other|null: what the registry holds under "DynamicLinker"
    {L"linker", chooseLinker},
    // start KEY: start as the product of the registry key KEY
    // (Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409): load the module its
    // demand-load entries register to load at start, as load does, and its
    // bundles (startup.h); from then on every load passes the seat's trust
    // (trust.h), and drawings open with no module loaded too
    {L"start", [](WCHAR* key) { startAsProduct(key, loadModule); }},
    // load PATH: load the module, find its two exports, make the version
    // handshake and send kInitAppMsg
    {L"load", [](WCHAR* path) { loadModule(path); }},
    // open NAME: open a drawing: it becomes current and gets kLoadDwgMsg
    {L"open", [](WCHAR* name) { openDrawing(name); }},
    // eval TEXT: type AutoLISP text into the current drawing
    {L"eval", [](WCHAR* text) { evaluateTyped(text); }},
    // message CODE: send a message with this code
    {L"message", [](WCHAR* code) { sendMessage(parseNumber(code)); }},
    // call CODE: serve a call of a module function under this function code
    {L"call", [](WCHAR* code) { invokeFunction(parseNumber(code)); }},
    // functions: list the current drawing's AutoLISP functions
    {L"functions", [](WCHAR*) { listFunctions(); }, false},
    // fault FUNCTION [COUNT] raise|throw|fault: the COUNT-th (first) call of
    // the host function FUNCTION from now raises an exception, a C++
    // exception, or faults
    {L"fault", armFaultStep},
    // break FUNCTION: from now on every call of the host function FUNCTION
    // breaks its promise: acedUndef removes nothing (and says RTNORM),
    // acedRetStr returns its text without the last character
    {L"break",
     [](WCHAR* function) {
         if (!breakPromise(function))
             stop(L"break takes acedUndef or acedRetStr", 2);
     }},
    // reset: a new session in this process: no module, no drawings
    {L"reset", resetStep, false},
    // case NAME: a heading in the transcript
    {L"case", [](WCHAR* name) { startCase(name); }},
    // events FILE: write the session's events to FILE too, as JSON lines
    // (events.h), for programs to read
    {L"events",
     [](WCHAR* file) {
         if (!openEvents(file))
             stop(L"cannot write the events file", 2);
     }},
    // limit SECONDS: how long a text evaluated on its own may run (20 s
    // unless set), a limit of the stand-in's own
    {L"limit", [](WCHAR* seconds) { setTimeLimit(parseNumber(seconds)); }},
    // support FOLDER: a folder of the host's support path, after those given
    {L"support",
     [](WCHAR* folder) {
         if (!addSupportFolder(folder))
             stop(L"support takes at most 16 folders", 2);
     }},
    // assume PART: the seat has PART: express-tools, activex
    {L"assume",
     [](WCHAR* part) {
         if (!assumeSeatPart(part))
             stop(L"assume takes express-tools or activex", 2);
     }},
};

// The step's name, followed by a space and its argument where it takes one.
static bool isStep(const WCHAR* step, const SessionStep& row) {
    int length = textLength(row.name);
    for (int i = 0; i < length; i++) {
        if (step[i] != row.name[i])
            return false;
    }
    return step[length] == (row.takesArgument ? ' ' : 0);
}

static void runStep(WCHAR* step) {
    for (const SessionStep& row : kSteps) {
        if (isStep(step, row))
            return row.run(row.takesArgument ? step + textLength(row.name) + 1 : nullptr);
    }
    Line line;
    startLine(line, L"error: unknown session step: ");
    add(line, step);
    writeLine(line);
    ExitProcess(2);
}

void runSession(const WCHAR* path) {
    WCHAR* session = readSession(path);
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
}
