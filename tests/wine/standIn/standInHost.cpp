// The stand-in host program. It runs one session, a UTF-8 file of lines:
//   linker present|missing|other|null  what the registry holds under "DynamicLinker"
//   load PATH     load the module, find its two exports, make the version
//                 handshake and send kInitAppMsg
//   open NAME     open a drawing: it becomes current and gets kLoadDwgMsg
//   eval TEXT     type AutoLISP text into the current drawing
//   message CODE  send a message with this code
//   call CODE     serve a call of a module function under this function code
//   # ...         a comment
// and writes the transcript to standard output.
#include "../../../host/codes.h"
#include "hostCore.h"
#include "rx.h"
#include "text.h"

typedef unsigned (*VersionQuery)(unsigned query);

const unsigned kApiVersionCode = VESKARD_RELEASE << 16;
const unsigned kHandshakeQuery = 0x5a17c0de;
const int kSessionLimit = 1 << 20;

// The application handle: an address of the host's, opaque to the module.
static char application;

[[noreturn]] static void stop(const WCHAR* message, unsigned code) {
    Line line;
    startLine(line, L"error: ");
    add(line, message);
    writeLine(line);
    ExitProcess(code);
}

static const WCHAR* sessionPath() {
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
        stop(L"usage: standInHost SESSION-FILE", 2);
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
    attachModule(entry, &application);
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

static void runStep(const WCHAR* step) {
    const WCHAR* const names[] = {L"linker", L"load", L"open", L"eval", L"message", L"call"};
    int command = 0;
    int length = 0;
    for (; command < 6; command++) {
        length = textLength(names[command]);
        bool match = true;
        for (int i = 0; i < length && match; i++)
            match = step[i] == names[command][i];
        if (match && step[length] == ' ')
            break;
    }
    const WCHAR* argument = step + length + 1;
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
    }
    Line line;
    startLine(line, L"error: unknown session step: ");
    add(line, step);
    writeLine(line);
    ExitProcess(2);
}

extern "C" void hostMain() {
    WCHAR* session = readSession(sessionPath());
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
