// What the host program's two uses share: its stops, the command line's
// numbers and path, and the module's load with the version handshake.
#include "hostModule.h"

#include "../../host/codes.h"
#include "lines.h"
#include "trust.h"

typedef unsigned (*VersionQuery)(unsigned query);

const unsigned kApiVersionCode = apiVersionCode(VESKARD_RELEASE);
// One constant serves both the first query and the check of the second answer, so the two uses
// cannot drift apart.
const unsigned kHandshakeQuery = 0x5a17c0de;

char application;
EntryPoint moduleEntryPoint;

void stop(const WCHAR* message, unsigned code) {
    Line line;
    startLine(line, L"error: ");
    add(line, message);
    writeLine(line);
    ExitProcess(code);
}

const WCHAR* pathArgument(const WCHAR* at) {
    int length = textLength(at);
    // Two bytes for each character and for the closing zero; dropping quotes can only shorten the
    // text, so the copy fits.
    WCHAR* path = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    int copied = 0;
    for (; *at; at++) {
        if (*at != '"')
            path[copied++] = *at;
    }
    // Spaces are cut after the quotes are gone, so a space that stood just inside a closing quote
    // goes too; a text of spaces alone becomes an empty path.
    while (copied > 0 && path[copied - 1] == ' ')
        copied--;
    path[copied] = 0;
    return path;
}

int parseNumber(const WCHAR* text) {
    bool negative = *text == '-';
    if (negative)
        text++;
    if (*text < '0' || *text > '9')
        stop(L"a session step wants a number", 2);
    // Unsigned, so a number too large wraps instead of overflowing a signed int. "-5" becomes 0u -
    // 5 = 4294967291, which the cast turns into -5; "12 x" gives 12, as the first other character
    // ends the digits.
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

void loadModule(const WCHAR* path) {
    writeHeaded(L"load module ", path, true);
    // A refused path does not end the program: moduleEntryPoint and the attached module stay as
    // they were.
    if (!mayLoad(path, L"module"))
        return;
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
    // The entry point is published after both answers match, and kInitAppMsg goes last, once the
    // entry point, the application handle and the name are in place.
    moduleEntryPoint = entry;
    attachModule(entry, &application);
    nameModule(path);
    sendMessage(kInitAppMsg);
}
