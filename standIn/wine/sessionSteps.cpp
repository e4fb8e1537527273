// A session of the stand-in host: standInHost SESSION-FILE runs one, a UTF-8
// file of lines:
//   linker present|missing|other|null  what the registry holds under "DynamicLinker"
//   start KEY     start as the product of the registry key KEY
//                 (Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409): load the
//                 module its demand-load entries register to load at start,
//                 as load does, and its bundles (startup.h); from then on
//                 every load passes the seat's trust (trust.h), and drawings
//                 open with no module loaded too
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
//   support FOLDER a folder of the host's support path, after those given
//   assume PART   the seat has PART: express-tools, activex
//   # ...         a comment
// and writes the transcript to standard output.
#include "hostModule.h"
#include "sessionSteps.h"

#include "rx.h"
#include "startup.h"
#include "text.h"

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
                                  L"fault",  L"case",  L"events", L"break", L"start",   L"limit",
                                  L"support", L"assume"};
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
    case 12:
        if (!addSupportFolder(argument))
            stop(L"support takes at most 16 folders", 2);
        return;
    case 13:
        if (!assumeSeatPart(argument))
            stop(L"assume takes express-tools or activex", 2);
        return;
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
