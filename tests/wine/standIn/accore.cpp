// accore.dll: the transcript, the drawings, the module's binding and the
// AutoLISP interface the module calls.
#define HOST_CORE __declspec(dllexport)
#include "rx.h"
#include "../../../host/codes.h"
#include "../../../loader/loader.h"
#include "faults.h"
#include "lisp.h"

// Plays the host for one module and writes what happens to standard output as an indented
// transcript. A message goes through deliver to the attached entry point, which calls back into
// the aced functions here; these change the current drawing's definitions, the result of the call
// being served, or the queue. Queued expressions wait until the message or call has returned, and
// then runQueue evaluates them. The state is static and its records come from one arena, with no
// freeing of single blocks. A module must be attached before a message is sent, and resetHost
// clears the binding between sessions.
const int RTNORM = 5100;
const int RTERROR = -5001;
const int kDrawingCapacity = 16;
const int kApplicationCapacity = 16;
// Room for the largest applications read whole, with what they make.
const int kArenaSize = 256 << 20;

// The alignment here and the rounding of sizes in hostAllocate belong together: they keep every
// block on a 16-byte boundary.
alignas(16) static char arena[kArenaSize];
static int arenaUsed;
// Nesting level of the transcript, two spaces for each. Code that raises it must lower it again on
// the same path.
static int depth;

// Null until attachModule; deliver ends the process with code 2 if it is still null.
static EntryPoint moduleEntry;
static void* moduleAppId;
static int release;
// Only (arx) reads it; null makes that answer nil.
static const WCHAR* modulePath;

static Drawing drawings[kDrawingCapacity];
// Slots below this count are in use. currentDrawing points into the array, and a drawing keeps its
// slot until resetHost.
static int drawingCount;
Drawing* currentDrawing;

// The call of a module function being served.
static bool serving;
// Has a meaning only while serving is true.
static int servingCode;
// Null stands for nil, which is also the result of a function that returns nothing.
static Value* returned;

// First in, first out: ads_queueexpr adds at the tail and runQueue takes from the head.
struct Queued {
    const WCHAR* text;
    Queued* next;
};
static Queued* queueHead;
static Queued* queueTail;

// What vl-load-all took, for the drawings opened later.
static const WCHAR* applications[kApplicationCapacity];
static int applicationCount;

// The transcript

static char lineBytes[kLineCapacity * 3 + 64];
// Set during a timed session, so that writing the transcript is not part of what is measured.
static bool quiet;

// Writes one line, indented by depth, as UTF-8. The buffer allows three bytes for each UTF-16
// unit, the most one can need, and 64 more for the indent and the line feed.
extern "C" HOST_CORE void transcriptLine(const WCHAR* text) {
    if (quiet)
        return;
    char* bytes = lineBytes;
    int length = 0;
    for (int i = 0; i < depth * 2; i++)
        bytes[length++] = ' ';
    // One byte is held back for the line feed added next. The text goes in without its zero, since
    // its length is given.
    length += WideCharToMultiByte(CP_UTF8, 0, text, textLength(text), bytes + length,
                                  static_cast<int>(sizeof lineBytes) - length - 1, nullptr, nullptr);
    bytes[length++] = '\n';
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(length), &written, nullptr);
}

// Anything but RTNORM is written as RTERROR, so callers pass one of these two.
static void writeResult(Line& line, int result) {
    add(line, result == RTNORM ? L" -> RTNORM" : L" -> RTERROR");
    writeLine(line);
}

extern "C" HOST_CORE void* hostAllocate(int size) {
    // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
    size = (size + 15) & ~15;
    if (size > kArenaSize - arenaUsed) {
        // The message itself needs no arena memory, as transcriptLine works in its own static
        // buffer. In a quiet session only the exit code 4 tells of it.
        transcriptLine(L"error: the stand-in host ran out of memory");
        ExitProcess(4);
    }
    void* place = arena + arenaUsed;
    arenaUsed += size;
    return place;
}

// Room for length characters and a zero. Only the first character is set, so a caller that fills
// the text must also end it.
WCHAR* newText(int length) {
    WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * static_cast<int>(sizeof(WCHAR))));
    text[0] = 0;
    return text;
}

// Copies exactly length characters and adds the zero, so a part of a longer text can be copied
// too.
WCHAR* copyText(const WCHAR* text, int length) {
    WCHAR* copy = newText(length);
    for (int i = 0; i < length; i++)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

// Every field is set because arena memory may have been used before: runQuietSession winds the
// arena back.
Value* makeValue(Kind kind) {
    Value* value = static_cast<Value*>(hostAllocate(sizeof(Value)));
    *value = Value{kind, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    return value;
}

Value* makeString(const WCHAR* text) {
    Value* value = makeValue(kString);
    value->text = copyText(text, textLength(text));
    return value;
}

Value* makeInteger(int number) {
    Value* value = makeValue(kInteger);
    value->integer = number;
    return value;
}

Value* makeReal(double number) {
    Value* value = makeValue(kReal);
    value->real = number;
    return value;
}

// Keeps the pointer, where makeString copies. The name must outlive the value, as a literal or
// arena text does.
Value* makeSymbol(const WCHAR* name) {
    Value* value = makeValue(kSymbol);
    value->text = name;
    return value;
}

Value* makePair(Value* first, Value* rest) {
    Value* value = makeValue(kPair);
    value->first = first;
    value->rest = rest;
    return value;
}

// A new symbol at each call, so two of them are equal by name and not by address.
Value* trueValue() {
    return makeSymbol(L"T");
}

// Definitions, per drawing

Function* findFunction(const WCHAR* name) {
    // Definitions belong to a drawing, so with none open no name is found.
    if (currentDrawing == nullptr)
        return nullptr;
    for (Function* function = currentDrawing->functions; function != nullptr; function = function->next) {
        if (sameName(function->name, name))
            return function;
    }
    return nullptr;
}

// Gives the existing record for a known name, so a redefinition keeps its place in the list and
// the fields the caller does not set. A new record goes to the front, which listFunctions relies
// on for its order. A drawing must be open.
Function* defineFunction(const WCHAR* name) {
    Function* function = findFunction(name);
    if (function == nullptr) {
        function = static_cast<Function*>(hostAllocate(sizeof(Function)));
        *function = Function{copyText(name, textLength(name)), false, 0, nullptr, nullptr, nullptr,
                             currentDrawing->functions, false};
        currentDrawing->functions = function;
    }
    return function;
}

// Name, code and origin must all match, so a function of the same name that is not the module's
// stays. Walking the links instead of the records lets the first one be removed like any other.
// The caller checks that a drawing is open.
static bool undefineFunction(const WCHAR* name, int code) {
    for (Function** link = &currentDrawing->functions; *link != nullptr; link = &(*link)->next) {
        Function* function = *link;
        if (function->fromModule && function->code == code && sameName(function->name, name)) {
            *link = function->next;
            return true;
        }
    }
    return false;
}

// The module's binding

extern "C" HOST_CORE const void* applicationHandle() {
    return moduleAppId;
}

// The appId is passed back to the module with every message, and applicationHandle gives out the
// same pointer.
extern "C" HOST_CORE void attachModule(EntryPoint entry, void* appId) {
    moduleEntry = entry;
    moduleAppId = appId;
}

// A number above zero lets (getvar "ACADVER") answer. resetHost leaves it as it is.
extern "C" HOST_CORE void setHostRelease(int number) {
    release = number;
}

// Takes a copy, so the caller's text may go away afterwards.
extern "C" HOST_CORE void nameModule(const WCHAR* path) {
    modulePath = path != nullptr ? copyText(path, textLength(path)) : nullptr;
}

static void deliver(int msg) {
    if (moduleEntry == nullptr) {
        transcriptLine(L"error: no module is loaded");
        ExitProcess(2);
    }
    Line line;
    startLine(line, L"message ");
    if (msg == kInitAppMsg)
        add(line, L"kInitAppMsg");
    else if (msg == kLoadDwgMsg)
        add(line, L"kLoadDwgMsg");
    else if (msg == kInvkSubrMsg)
        add(line, L"kInvkSubrMsg");
    else
        addNumber(line, msg);
    writeLine(line);
    // Raised only around the entry call, so that the host calls the module makes appear indented
    // under their message.
    depth++;
    // Timing measures the module, not the host's check around it.
    EntryOutcome outcome = quiet ? EntryOutcome{moduleEntry(msg, moduleAppId), false, 0, 0}
                                 : callEntryChecked(moduleEntry, msg, moduleAppId);
    depth--;
    // Three endings: a caught fault gives its code and the state of the registers, a plain return
    // with changed registers is an error line without the result, and otherwise the result is
    // written.
    if (outcome.caught) {
        startLine(line, L"caught ");
        addHex(line, outcome.code);
        add(line, outcome.changed ? L": registers changed: " : L": registers intact");
    } else {
        startLine(line, outcome.changed ? L"error: registers changed: " : L"result ");
        if (!outcome.changed)
            addNumber(line, outcome.result);
    }
    addChangedRegisters(line, outcome.changed);
    writeLine(line);
}

// Runs until the queue is empty, including what the evaluated expressions add to it meanwhile. An
// entry is taken off before it is evaluated, so the list is in order when that happens.
static void runQueue() {
    while (queueHead != nullptr) {
        Queued* next = queueHead;
        queueHead = next->next;
        // A tail left on the removed entry would make ads_queueexpr append there, and the new
        // expression would not be reached from the head.
        if (queueHead == nullptr)
            queueTail = nullptr;
        writeHeaded(L"evaluate queued ", next->text, true);
        depth++;
        evaluateText(next->text, true, true, nullptr, nullptr);
        depth--;
    }
}

// Serves one call by its code. The outer call's state is put back at the end, so a module function
// reached while another is being served does not lose the first one's code. The result is cleared
// first, so an earlier call's value cannot pass for this one's.
Value* callModuleFunction(int code) {
    bool wasServing = serving;
    int wasCode = servingCode;
    serving = true;
    servingCode = code;
    returned = nullptr;
    deliver(kInvkSubrMsg);
    Value* result = returned;
    serving = wasServing;
    servingCode = wasCode;
    return result;
}

// The queue runs only after the entry point has returned. A call queued before its function is
// defined therefore still works if the same message defines it.
extern "C" HOST_CORE void sendMessage(int msg) {
    deliver(msg);
    runQueue();
}

// Goes straight to the code, with no look-up of a name and no drawing needed. The value is either
// nil or a string, since acedRetStr is the only place that sets one, and so its text can be
// quoted.
extern "C" HOST_CORE void invokeFunction(int code) {
    Line line;
    startLine(line, L"call of function code ");
    addNumber(line, code);
    writeLine(line);
    Value* value = callModuleFunction(code);
    startLine(line, L"value ");
    if (value == nullptr)
        add(line, L"nil");
    else
        addQuoted(line, value->text);
    writeLine(line);
    runQueue();
}

extern "C" HOST_CORE void evaluateTyped(const WCHAR* text) {
    writeHeaded(L"evaluate typed ", text, true);
    if (currentDrawing == nullptr) {
        transcriptLine(L"error: no drawing is open");
        return;
    }
    depth++;
    evaluateText(text, true, true, nullptr, nullptr);
    depth--;
    runQueue();
}

// LISP files

// A file's bytes, in a buffer kept for the next file that fits.
static char* fileBytes;
// Size of the buffer in bytes; it only grows. A replaced buffer stays behind in the arena.
static DWORD fileRoom;

// Gives the file's text in an arena block of its own, or null when the file is missing, larger
// than a quarter of the arena (64 MB) or fails to read. Because the text is separate from
// fileBytes, a file that loads another while it is evaluated keeps its own text.
static const WCHAR* readLispFile(const WCHAR* fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileName, kGetFileExInfoStandard, &data) || data.sizeHigh != 0 ||
        data.sizeLow > static_cast<DWORD>(kArenaSize / 4))
        return nullptr;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // One byte more than the file's size leaves room for the last read, which finds the end of the
    // file and gets 0 bytes.
    if (data.sizeLow + 1 > fileRoom) {
        fileRoom = data.sizeLow + 1;
        fileBytes = static_cast<char*>(hostAllocate(static_cast<int>(fileRoom)));
    }
    // Whole, however many reads it takes.
    DWORD size = 0;
    BOOL read = 1;
    while (read && size < fileRoom) {
        DWORD got = 0;
        read = ReadFile(file, fileBytes + size, fileRoom - size, &got, nullptr);
        if (got == 0)
            break;
        size += got;
    }
    CloseHandle(file);
    if (!read)
        return nullptr;
    const char* bytes = fileBytes;
    // A UTF-8 byte order mark is skipped, or it would become part of the first thing read.
    int skip = size >= 3 && bytes[0] == '\xef' && bytes[1] == '\xbb' && bytes[2] == '\xbf' ? 3 : 0;
    // The first conversion only counts the characters and the second writes them. An empty file
    // gives 0 both times and so an empty text.
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes + skip, static_cast<int>(size) - skip, nullptr, 0);
    WCHAR* text = newText(length);
    MultiByteToWideChar(CP_UTF8, 0, bytes + skip, static_cast<int>(size) - skip, text, length);
    text[length] = 0;
    return text;
}

static bool fileTime(const WCHAR* path, FILETIME* time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A folder counts as no file, so one named Tools.lsp is passed over by chooseLispFile.
    if (!GetFileAttributesExW(path, kGetFileExInfoStandard, &data) || (data.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *time = data.lastWriteTime;
    return true;
}

bool fileExists(const WCHAR* path) {
    FILETIME time;
    return fileTime(path, &time);
}

static WCHAR* withExtension(const WCHAR* path, const WCHAR* extension) {
    int length = textLength(path);
    int extensionLength = textLength(extension);
    WCHAR* fileName = newText(length + extensionLength);
    for (int i = 0; i < length; i++)
        fileName[i] = path[i];
    // Runs one step past the extension's length to copy its zero as well.
    for (int i = 0; i <= extensionLength; i++)
        fileName[length + i] = extension[i];
    return fileName;
}

// A full stop that begins the file name begins no extension: .Tools is a name.
static bool hasExtension(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* c = path; *c; c++) {
        if (*c == '\\' || *c == '/' || *c == ':')
            name = c + 1;
    }
    // Steps over the name's first character, unless the name is empty and the step would pass the
    // terminating zero. So .Tools has no extension, Tools.lsp has one, and C:\My.Apps\Tools has
    // none because the search starts after the last separator.
    for (name += *name != 0 ? 1 : 0; *name; name++) {
        if (*name == '.')
            return true;
    }
    return false;
}

const WCHAR* chooseLispFile(const WCHAR* path) {
    if (hasExtension(path))
        return fileExists(path) ? path : nullptr;
    const WCHAR* const kExtensions[] = {L".vlx", L".fas", L".lsp"};
    const WCHAR* chosen = nullptr;
    FILETIME newest = {0, 0};
    for (const WCHAR* extension : kExtensions) {
        WCHAR* fileName = withExtension(path, extension);
        FILETIME time;
        if (!fileTime(fileName, &time))
            continue;
        // The time comes in two halves, so the low one decides only when the high ones are equal.
        bool newer = time.high > newest.high || (time.high == newest.high && time.low > newest.low);
        if (chosen == nullptr || newer) {
            chosen = fileName;
            newest = time;
        }
    }
    return chosen;
}

static bool isCompiled(const WCHAR* fileName) {
    int length = textLength(fileName);
    // The length test comes first, so that the comparison does not start before the text.
    return length >= 4 && (sameName(fileName + length - 4, L".fas") || sameName(fileName + length - 4, L".vlx"));
}

// Reads and evaluates a file the host chose in the current drawing; a
// compiled one only counts as loaded.
static void evaluateFile(const WCHAR* fileName, bool onItsOwn, Value** value) {
    depth++;
    if (isCompiled(fileName)) {
        transcriptLine(L"compiled: loaded, not evaluated");
        // The mark goes on the current drawing, so a caller must have made the target drawing
        // current before this.
        currentDrawing->compiledLoaded = true;
        *value = unknownValue(L"a compiled file");
    } else if (const WCHAR* text = readLispFile(fileName)) {
        evaluateText(text, false, onItsOwn, fileName, value);
    } else {
        Line line;
        startLine(line, L"error: cannot read ");
        addQuoted(line, fileName);
        writeLine(line);
    }
    depth--;
}

// Loads into the current drawing as part of a running evaluation. With no file to load it returns
// false and leaves value untouched, so the caller can tell that from a load that gave nil.
bool loadInto(const WCHAR* path, Value** value) {
    const WCHAR* fileName = chooseLispFile(path);
    if (fileName == nullptr)
        return false;
    writeHeaded(L"load ", fileName, true);
    evaluateFile(fileName, false, value);
    return true;
}

// Loads one application into a given drawing. A missing file is written to the transcript and ends
// only this load, so loadEverywhere goes on to the next drawing.
static void loadApplication(const WCHAR* path, Drawing* drawing) {
    const WCHAR* fileName = chooseLispFile(path);
    Line line;
    startLine(line, L"load ");
    addQuoted(line, fileName ? fileName : path);
    add(line, L" into ");
    add(line, drawing->name);
    writeLine(line);
    if (fileName == nullptr) {
        depth++;
        startLine(line, L"error: LOAD failed: ");
        addQuoted(line, path);
        writeLine(line);
        depth--;
        return;
    }
    Drawing* wasCurrent = currentDrawing;
    // Definitions go to whichever drawing is current, so the target is made current for the
    // evaluation and the earlier one put back after it.
    currentDrawing = drawing;
    Value* value = nullptr;
    evaluateFile(fileName, true, &value);
    currentDrawing = wasCurrent;
}

// Keeps the path for drawings opened later and loads it at once into those already open, the one
// being opened included.
void loadEverywhere(const WCHAR* path) {
    if (applicationCount < kApplicationCapacity)
        applications[applicationCount++] = copyText(path, textLength(path));
    for (int i = 0; i < drawingCount; i++)
        loadApplication(path, &drawings[i]);
}

// Two folders, each up to its last separator: / and \ alike, letter
// case not counting.
static bool sameFolder(const WCHAR* a, int aLength, const WCHAR* b, int bLength) {
    if (aLength != bLength)
        return false;
    for (int i = 0; i < aLength; i++) {
        WCHAR x = a[i] == '/' ? '\\' : a[i];
        WCHAR y = b[i] == '/' ? '\\' : b[i];
        if (upperCase(x) != upperCase(y))
            return false;
    }
    return true;
}

// Counts up to and including the last slash of either kind: 7 for C:\Cad\Tools. It is 0 without
// one, and a colon does not count here, so C:Tools gives 0 too.
static int folderLength(const WCHAR* path) {
    int length = textLength(path);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
        length--;
    return length;
}

// True for a file directly in the folder of an application that vl-load-all took. With
// C:/Cad/Apps/Tools taken, C:\Cad\Apps\Other.lsp matches, while C:\Cad\Apps\Sub\Other.lsp does
// not, as the folder lengths differ.
bool inApplicationFolder(const WCHAR* path) {
    int folder = folderLength(path);
    // A plain file name: no stream (NAME:STREAM), and not the folder itself.
    for (const WCHAR* c = path + folder; *c; c++) {
        if (*c == ':')
            return false;
    }
    if (folder == 0 || path[folder] == 0)
        return false;
    for (int i = 0; i < applicationCount; i++) {
        if (sameFolder(path, folder, applications[i], folderLength(applications[i])))
            return true;
    }
    return false;
}

extern "C" HOST_CORE void openDrawing(const WCHAR* name) {
    writeHeaded(L"open ", name, false);
    if (drawingCount == kDrawingCapacity) {
        transcriptLine(L"error: too many drawings");
        return;
    }
    // The drawing is counted before the message goes out, so a vl-load-all run by that message's
    // queue already reaches it through loadEverywhere.
    currentDrawing = &drawings[drawingCount++];
    *currentDrawing = Drawing{copyText(name, textLength(name)), nullptr, nullptr, false};
    // What vl-load-all takes while this drawing opens reaches it as an open drawing.
    int earlierApplications = applicationCount;
    // Sends the message and runs the queue. The loop after it stops at the count taken before, or
    // an application added meanwhile would be loaded into this drawing twice.
    sendMessage(kLoadDwgMsg);
    for (int i = 0; i < earlierApplications; i++)
        loadApplication(applications[i], currentDrawing);
    runQueue();
}

// The host's facts that AutoLISP reads

static const WCHAR* fileNameOf(const WCHAR* path) {
    // The result points into the path given, so it lasts only as long as that does.
    const WCHAR* name = path;
    for (const WCHAR* c = path; *c; c++) {
        if (*c == '\\' || *c == '/' || *c == ':')
            name = c + 1;
    }
    return name;
}

// (getvar NAME): DWGNAME, the current drawing's file name as it was opened;
// ACADVER, "24.‹getvar›", the release this host is built for and the rest
// unknown, for the minor version and the text after it are not the host's
// to know; any other name not modelled.
Value* getSystemVariable(Value* arguments) {
    Value* name = arguments->first;
    if (name == nullptr || name->kind != kString) {
        failWith(L"bad argument type: stringp ", name);
        return nullptr;
    }
    if (sameName(name->text, L"DWGNAME") && currentDrawing != nullptr)
        return makeString(currentDrawing->name);
    if (sameName(name->text, L"ACADVER") && release > 0) {
        Line shown;
        startLine(shown, L"");
        addNumber(shown, release);
        add(shown, L".");
        Value* hole = unknownValue(L"getvar");
        add(shown, hole->text);
        return unknownText(shown.text, hole, true);
    }
    notModelled(L"GETVAR");
    return unknownValue(L"getvar");
}

// (arx): the ObjectARX applications loaded, by file name without the folder:
// here the module alone, the only one this host loads.
Value* loadedApplications(Value*) {
    return modulePath != nullptr ? makePair(makeString(fileNameOf(modulePath)), nullptr) : nullptr;
}

// The AutoLISP interface

static void addCall(Line& line, const WCHAR* function, const WCHAR* name, int code) {
    startLine(line, function);
    add(line, L"(");
    addQuoted(line, name);
    add(line, L", ");
    addNumber(line, code);
    add(line, L")");
}

extern "C" HOST_CORE int acedDefun(const ACHAR* name, int code) {
    // Comes before any change, here and in the functions below, so a fault raised at this point
    // leaves the host's state as it was.
    hostFault(L"acedDefun");
    Line line;
    addCall(line, L"acedDefun", name, code);
    if (currentDrawing == nullptr) {
        writeResult(line, RTERROR);
        return RTERROR;
    }
    // A function of the same name already in the drawing becomes the module's, whatever defined
    // it.
    Function* function = defineFunction(name);
    function->fromModule = true;
    function->code = code;
    writeResult(line, RTNORM);
    return RTNORM;
}

extern "C" HOST_CORE int acedUndef(const ACHAR* name, int code) {
    hostFault(L"acedUndef");
    Line line;
    addCall(line, L"acedUndef", name, code);
    // An error when no drawing is open or when no module function has both this name and this
    // code, as after an earlier removal.
    int result = currentDrawing != nullptr && undefineFunction(name, code) ? RTNORM : RTERROR;
    writeResult(line, result);
    return result;
}

extern "C" HOST_CORE int acedGetFunCode() {
    hostFault(L"acedGetFunCode");
    // Outside a served call there is no code to give, so the answer is RTERROR.
    int result = serving ? servingCode : RTERROR;
    Line line;
    startLine(line, L"acedGetFunCode() -> ");
    addNumber(line, result);
    writeLine(line);
    return result;
}

extern "C" HOST_CORE int acedRetStr(const ACHAR* text) {
    hostFault(L"acedRetStr");
    Line line;
    startCall(line, L"acedRetStr", text);
    if (!serving) {
        writeResult(line, RTERROR);
        return RTERROR;
    }
    // The value gets its own copy, so the module may reuse or free its text after the call.
    returned = makeString(text);
    writeResult(line, RTNORM);
    return RTNORM;
}

extern "C" HOST_CORE int acedRetList(const struct resbuf* list) {
    hostFault(L"acedRetList");
    Line line;
    startLine(line, list == nullptr ? L"acedRetList(null)" : L"acedRetList(a list)");
    // This host returns no lists: only nil.
    int result = serving && list == nullptr ? RTNORM : RTERROR;
    if (result == RTNORM)
        returned = nullptr;
    // A list that is not null is refused and leaves a result set earlier in the same call in
    // place.
    writeResult(line, result);
    return result;
}

// Only stores a copy of the expression and reports success; evaluation waits for runQueue, after
// the module has returned.
extern "C" HOST_CORE int ads_queueexpr(const ACHAR* expression) {
    hostFault(L"ads_queueexpr");
    Line line;
    startCall(line, L"ads_queueexpr", expression);
    Queued* queued = static_cast<Queued*>(hostAllocate(sizeof(Queued)));
    *queued = Queued{copyText(expression, textLength(expression)), nullptr};
    if (queueTail != nullptr)
        queueTail->next = queued;
    else
        queueHead = queued;
    queueTail = queued;
    writeResult(line, RTNORM);
    return RTNORM;
}

extern "C" HOST_CORE void resetHost() {
    moduleEntry = nullptr;
    moduleAppId = nullptr;
    modulePath = nullptr;
    // The slots themselves are not cleared, as openDrawing overwrites the whole record. The arena
    // is not wound back either, so fileBytes still points to usable memory.
    drawingCount = 0;
    currentDrawing = nullptr;
    applicationCount = 0;
    queueHead = queueTail = nullptr;
    serving = false;
    disarmFault();
}

// Opens one drawing and sends the drawing message for the others, so the count is not bound by
// kDrawingCapacity: 3 means one opening and two more messages.
extern "C" HOST_CORE void runQuietSession(int drawings, int calls) {
    quiet = true;
    openDrawing(L"Timed.dwg");
    for (int i = 1; i < drawings; i++)
        sendMessage(kLoadDwgMsg);
    for (int i = 0; i < calls; i++) {
        // Each call's result is dropped, and what it took of the arena with it.
        int mark = arenaUsed;
        // Called directly, without running the queue. This suits only a function that neither
        // defines nor queues anything, since the memory of such records would be handed out again
        // once the arena is wound back.
        callModuleFunction(kPathFunctionCode);
        arenaUsed = mark;
    }
    quiet = false;
}

static void addNames(Line& line, const Value* names) {
    for (; names != nullptr; names = names->rest) {
        addValue(line, names->first, false);
        if (names->rest != nullptr)
            add(line, L" ");
    }
}

// Writes the current drawing's functions with their parameters and locals. The list is linked one
// way only, so it is counted first and then walked from the head again for every line.
extern "C" HOST_CORE void listFunctions() {
    if (currentDrawing == nullptr) {
        transcriptLine(L"error: no drawing is open");
        return;
    }
    writeHeaded(L"functions of ", currentDrawing->name, false);
    int count = 0;
    for (Function* function = currentDrawing->functions; function != nullptr; function = function->next)
        count++;
    depth++;
    // In the order they were defined: the list holds the newest first.
    for (int index = count - 1; index >= 0; index--) {
        Function* function = currentDrawing->functions;
        for (int i = 0; i < index; i++)
            function = function->next;
        Line line;
        startLine(line, L"");
        addValue(line, makeSymbol(function->name), false);
        if (function->fromModule) {
            add(line, L", the module's");
        } else {
            add(line, L" (");
            addNames(line, function->parameters);
            if (function->locals != nullptr) {
                // The slash parts parameters from locals as in a defun: (a b / c), or (/ c) when
                // there are no parameters.
                add(line, function->parameters != nullptr ? L" / " : L"/ ");
                addNames(line, function->locals);
            }
            add(line, L")");
        }
        writeLine(line);
    }
    depth--;
}
