// accore.dll's LISP files: which file the host loads for a name, reading it
// whole, and loading it into a drawing, every open one, or each one opened
// later (what vl-load-all took).
#define ACCORE_EXPORT __declspec(dllexport)
#include "session.h"

#include "events.h"
#include "trust.h"

const int kApplicationCapacity = 16;

// What vl-load-all took, for the drawings opened later.
static const WCHAR* applications[kApplicationCapacity];
static int applicationCount;

// Bytes that are not UTF-8 are read as a Windows of this ANSI code page reads them.
const unsigned kAnsiCodePage = 1252;

// The host's support path, as script/try is told it.
static const WCHAR* supportFolders[kApplicationCapacity];
static int supportCount;

extern "C" ACCORE_EXPORT bool addSupportFolder(const WCHAR* path) {
    if (supportCount == kApplicationCapacity)
        return false;
    supportFolders[supportCount++] = keepText(path);
    return true;
}

// A file the stand-in did not read whole, or at all: what it says of it
// can never be that it loads without error.
static void unreadEvent(const WCHAR* fileName, const WCHAR* why) {
    const EventField fields[] = {textField(L"file", fileName), textField(L"why", why)};
    fieldsEvent(L"unread", fields);
}

// A line of the transcript and an event, placed in the file: a warning, or
// what the stand-in could not tell.
static void reportInFile(const WCHAR* kind, const WCHAR* fileName, int line, const WCHAR* text, int column = 0) {
    Line placed;
    startLine(placed, text);
    add(placed, L" (file ");
    addQuoted(placed, fileName);
    add(placed, L", line ");
    addNumber(placed, line);
    add(placed, L")");
    if (sameText(kind, L"untold")) {
        tellUntoldAt(placed.text, text, Place{fileName, line, column}, true);
        unreadEvent(fileName, text);
        return;
    }
    writeHeaded(L"warning: ", placed.text, false);
    placedEvent(kind, text, text, Place{fileName, line, column}, false);
}

// The column of a place in the bytes, counting bytes from 1.
static int columnAt(const char* bytes, DWORD place) {
    DWORD start = place;
    while (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r')
        start--;
    return static_cast<int>(place - start) + 1;
}

// The line a place in the bytes lies on: CR, LF and CR LF each end one.
static int lineAt(const char* bytes, DWORD place) {
    int line = 1;
    for (DWORD i = 0; i < place; i++) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == place || bytes[i + 1] != '\n')))
            line++;
    }
    return line;
}

// Control characters that are no text, other than the blanks the reader takes.
static bool isNoText(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
}

// Where the bytes stop being UTF-8, or size when they never do.
static DWORD utf8Until(const unsigned char* bytes, DWORD size) {
    DWORD i = 0;
    while (i < size) {
        unsigned char c = bytes[i];
        int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (more < 0 || i + more >= size)
            return i;
        for (int k = 1; k <= more; k++) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return i;
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((c == 0xE0 && bytes[i + 1] < 0xA0) || (c == 0xED && bytes[i + 1] >= 0xA0) ||
            (c == 0xF0 && bytes[i + 1] < 0x90) || (c == 0xF4 && bytes[i + 1] >= 0x90))
            return i;
        i += more + 1;
    }
    return size;
}

// The file's text, whole, in pages of its own that the caller frees
// (VirtualFree); null when there is nothing to evaluate. What the host may
// read otherwise is said with its place: bytes that are not UTF-8 (read as
// kAnsiCodePage), a UTF-16 file, a byte that is no text (read up to it).
static WCHAR* readLispFile(const WCHAR* fileName, bool* unreadable) {
    *unreadable = true;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileName, kGetFileExInfoStandard, &data))
        return nullptr;
    if (data.sizeHigh != 0 || data.sizeLow > 0x3fffffff) {
        *unreadable = false;
        reportInFile(L"untold", fileName, 1, L"the file is too large for the stand-in to read");
        return nullptr;
    }
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD room = data.sizeLow + 1;
    char* bytes = static_cast<char*>(allocatePages(room));
    if (bytes == nullptr) {
        CloseHandle(file);
        *unreadable = false;
        reportInFile(L"untold", fileName, 1, L"the file is too large for the stand-in's memory");
        return nullptr;
    }
    // Whole, however many reads it takes.
    DWORD size = 0;
    BOOL read = 1;
    while (read && size < room) {
        DWORD got = 0;
        read = ReadFile(file, bytes + size, room - size, &got, nullptr);
        if (got == 0)
            break;
        size += got;
    }
    CloseHandle(file);
    if (!read) {
        VirtualFree(bytes, 0, MEM_RELEASE);
        return nullptr;
    }
    *unreadable = false;
    const unsigned char* unsignedBytes = reinterpret_cast<const unsigned char*>(bytes);
    if (size >= 2 && ((unsignedBytes[0] == 0xFF && unsignedBytes[1] == 0xFE) ||
                      (unsignedBytes[0] == 0xFE && unsignedBytes[1] == 0xFF))) {
        VirtualFree(bytes, 0, MEM_RELEASE);
        reportInFile(L"untold", fileName, 1,
                    L"a UTF-16 file (it begins with a byte-order mark): the stand-in does not read it, nor perhaps "
                    L"the host");
        return nullptr;
    }
    DWORD skip = size >= 3 && unsignedBytes[0] == 0xEF && unsignedBytes[1] == 0xBB && unsignedBytes[2] == 0xBF ? 3 : 0;
    DWORD end = skip;
    while (end < size && !isNoText(unsignedBytes[end]))
        end++;
    if (end < size) {
        Line said;
        startLine(said, L"a byte that is no text (");
        addHex(said, unsignedBytes[end]);
        add(said, L"): the stand-in read the file up to it; how the host reads it and what follows, it cannot tell");
        reportInFile(L"untold", fileName, lineAt(bytes, end), said.text, columnAt(bytes, end));
    }
    DWORD utf8End = skip + utf8Until(unsignedBytes + skip, end - skip);
    unsigned codePage = CP_UTF8;
    if (utf8End < end) {
        codePage = kAnsiCodePage;
        reportInFile(L"warning", fileName, lineAt(bytes, utf8End),
                    L"not UTF-8: read as Windows-1252, as the host reads it on a Windows of that code page",
                    columnAt(bytes, utf8End));
    }
    int count = static_cast<int>(end - skip);
    int length = count > 0 ? MultiByteToWideChar(codePage, 0, bytes + skip, count, nullptr, 0) : 0;
    WCHAR* text = static_cast<WCHAR*>(allocatePages((static_cast<ULONG_PTR>(length) + 1) * sizeof(WCHAR)));
    if (text == nullptr) {
        VirtualFree(bytes, 0, MEM_RELEASE);
        reportInFile(L"untold", fileName, 1, L"the file is too large for the stand-in's memory");
        return nullptr;
    }
    if (length > 0)
        MultiByteToWideChar(codePage, 0, bytes + skip, count, text, length);
    text[length] = 0;
    VirtualFree(bytes, 0, MEM_RELEASE);
    return text;
}

static bool fileTime(const WCHAR* path, FILETIME* time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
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
    for (int i = 0; i <= extensionLength; i++)
        fileName[length + i] = extension[i];
    return fileName;
}

// A full stop that begins the file name begins no extension: .Tools is a name.
static bool hasExtension(const WCHAR* path) {
    const WCHAR* name = fileNameOf(path);
    for (name += *name != 0 ? 1 : 0; *name; name++) {
        if (*name == '.')
            return true;
    }
    return false;
}

// The files the host chose among for a name without extension, in the
// order it prefers them on equal times, and which of them are the newest.
struct Choice {
    const WCHAR* among[3];
    FILETIME times[3];
    int count;
    FILETIME newest;
};

static bool later(const FILETIME& a, const FILETIME& b) {
    return a.high > b.high || (a.high == b.high && a.low > b.low);
}

static bool isNewest(const Choice& choice, int i) {
    return !later(choice.newest, choice.times[i]);
}

static const WCHAR* chooseAmong(const WCHAR* path, Choice& choice) {
    choice.count = 0;
    if (hasExtension(path))
        return fileExists(path) ? path : nullptr;
    const WCHAR* const kExtensions[] = {L".vlx", L".fas", L".lsp"};
    const WCHAR* chosen = nullptr;
    for (const WCHAR* extension : kExtensions) {
        WCHAR* fileName = withExtension(path, extension);
        FILETIME time;
        if (!fileTime(fileName, &time))
            continue;
        choice.among[choice.count] = fileName;
        choice.times[choice.count++] = time;
        if (chosen == nullptr || later(time, choice.newest)) {
            chosen = fileName;
            choice.newest = time;
        }
    }
    return chosen;
}

// The file the host opens for a path: with an extension, the path itself;
// without, the newest of NAME.vlx, NAME.fas and NAME.lsp, and on equal
// times the first of them in that order. Null when there is none.
static const WCHAR* chooseLispFile(const WCHAR* path) {
    Choice choice;
    return chooseAmong(path, choice);
}

// A file loaded: into a drawing by vl-load-all (into, and what it chose
// among), or by the application's own load.
static void loadEvent(const WCHAR* fileName, const Drawing* into, const Choice* choice) {
    Event event;
    startEvent(event, L"load");
    eventText(event, L"file", fileName);
    if (into != nullptr)
        eventText(event, L"into", into->name);
    if (choice != nullptr) {
        startEventList(event, L"among");
        for (int i = 0; i < choice->count; i++)
            eventItem(event, choice->among[i]);
        endEventList(event);
        startEventList(event, L"newest");
        for (int i = 0; i < choice->count; i++) {
            if (isNewest(*choice, i))
                eventItem(event, choice->among[i]);
        }
        endEventList(event);
    }
    endEvent(event);
}

static bool isCompiled(const WCHAR* fileName) {
    int length = textLength(fileName);
    return length >= 4 && (sameName(fileName + length - 4, L".fas") || sameName(fileName + length - 4, L".vlx"));
}

static const WCHAR* joined(const WCHAR* folder, int folderLength, const WCHAR* name);
static int folderLength(const WCHAR* path);

// Names that differ in letter case alone cannot both lie in one folder on
// Windows (App.lsp and app.lsp): which one the host loads is the one the
// copy there kept.
static void warnCaseTwins(const WCHAR* fileName) {
    int folder = folderLength(fileName);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(joined(fileName, folder, L"*"), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    Line twins;
    startLine(twins, L"");
    int count = 0;
    do {
        if (sameName(found.fileName, fileName + folder)) {
            add(twins, count++ > 0 ? L" and " : L"");
            add(twins, found.fileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (count < 2)
        return;
    add(twins, L" differ only in letter case: a Windows folder holds one of them, and the host loads the one the"
               L" copy to Windows kept; ship one");
    writeHeaded(L"warning: ", twins.text, false);
    placedEvent(L"warning", twins.text, twins.text, Place{fileName, 0, 0}, false);
}

// Reads and evaluates a file the host chose in the drawing, the current one;
// a compiled one only counts as loaded.
static void evaluateFile(const WCHAR* fileName, Drawing* drawing, bool onItsOwn, Value** value) {
    depth++;
    warnCaseTwins(fileName);
    bool unreadable = false;
    if (isCompiled(fileName)) {
        reportInFile(L"untold", fileName, 1, L"compiled, not read: what it defines, prints and does at load");
        textEvent(L"compiled", L"file", fileName);
        drawing->compiledLoaded = true;
        *value = unknownValue(L"a compiled file");
    } else if (WCHAR* text = readLispFile(fileName, &unreadable)) {
        evaluateText(text, false, onItsOwn, fileName, value);
        VirtualFree(text, 0, MEM_RELEASE);
    } else if (!unreadable) {
        *value = unknownValue(L"load");
    } else {
        Line line;
        startLine(line, L"error: ");
        int heading = line.length;
        add(line, L"cannot read ");
        addQuoted(line, fileName);
        writeLine(line);
        placedEvent(L"error", line.text + heading, L"cannot read the file", Place{fileName, 0, 0}, true);
    }
    depth--;
}

// The files being loaded, innermost last: a file that loads itself, or two
// that load each other, would never end in the host.
const int kSelfLoads = 8;
static const WCHAR* loading[kSelfLoads * 8];
static int loadingCount;

static int timesLoading(const WCHAR* fileName) {
    int times = 0;
    for (int i = 0; i < loadingCount; i++)
        times += sameName(loading[i], fileName) ? 1 : 0;
    return times;
}

bool loadInto(const WCHAR* path, Drawing* drawing, Value** value) {
    const WCHAR* fileName = chooseLispFile(path);
    if (fileName == nullptr)
        return false;
    if (loadingCount == kSelfLoads * 8) {
        reachLimit(L"loads nested deeper than the stand-in follows (64 files within each other)");
        return true;
    }
    if (timesLoading(fileName) >= kSelfLoads) {
        Line line;
        startLine(line, L"LOAD failed: ");
        add(line, fileNameOf(fileName));
        add(line, L" is loaded within its own load, again and again: the host's load of it never ends");
        fail(line.text);
        return true;
    }
    loading[loadingCount++] = fileName;
    writeHeaded(L"load ", fileName, true);
    // Refused, the load fails as for a file that is not there.
    if (!mayLoad(fileName, L"LISP file"))
        return false;
    loadEvent(fileName, nullptr, nullptr);
    evaluateFile(fileName, drawing, false, value);
    loadingCount--;
    return true;
}

void loadApplication(const WCHAR* path, Drawing* drawing) {
    Choice choice;
    const WCHAR* fileName = chooseAmong(path, choice);
    Line line;
    startLine(line, L"load ");
    addQuoted(line, fileName ? fileName : path);
    add(line, L" into ");
    add(line, drawing->name);
    writeLine(line);
    if (fileName == nullptr) {
        depth++;
        startLine(line, L"error: ");
        int heading = line.length;
        add(line, L"LOAD failed: ");
        addQuoted(line, path);
        writeLine(line);
        depth--;
        placedEvent(L"error", line.text + heading, line.text + heading, Place{nullptr, 0, 0}, true);
        return;
    }
    if (!mayLoad(fileName, L"LISP file"))
        return;
    loadEvent(fileName, drawing, &choice);
    Value* value = nullptr;
    evaluateFile(fileName, drawing, true, &value);
}

void takeApplication(const WCHAR* path) {
    if (applicationCount < kApplicationCapacity)
        applications[applicationCount++] = keepText(path);
}

int applicationsTaken() {
    return applicationCount;
}

void loadEarlierApplications(int count, Drawing* drawing) {
    for (int i = 0; i < count; i++)
        loadApplication(applications[i], drawing);
}

void forgetApplications() {
    applicationCount = 0;
}

// folder\name, for a name found on a path.
static const WCHAR* joined(const WCHAR* folder, int folderLength, const WCHAR* name) {
    int nameLength = textLength(name);
    WCHAR* path = newText(folderLength + 1 + nameLength);
    // The folder's own separator, as the user spelled it.
    WCHAR separator = '\\';
    for (int i = 0; i < folderLength; i++)
        separator = folder[i] == '/' || folder[i] == '\\' ? folder[i] : separator;
    int at = 0;
    for (int i = 0; i < folderLength; i++)
        path[at++] = folder[i];
    if (at > 0 && path[at - 1] != '\\' && path[at - 1] != '/')
        path[at++] = separator;
    for (int i = 0; i <= nameLength; i++)
        path[at + i] = name[i] == '/' || name[i] == '\\' ? separator : name[i];
    return path;
}

static int folderLength(const WCHAR* path);

static const WCHAR* foundIn(const WCHAR* folder, int length, const WCHAR* name, bool chooseKind) {
    const WCHAR* path = joined(folder, length, name);
    if (chooseKind)
        return chooseLispFile(path);
    return fileExists(path) ? path : nullptr;
}

// The support path: the folders the seat was given, then those of the
// bundles loaded at start; null past the last.
static const WCHAR* supportPathAt(int index) {
    return index < supportCount ? supportFolders[index] : supportFolderAt(index - supportCount);
}

const WCHAR* findOnPath(const WCHAR* name, bool chooseKind, bool* besideOnly) {
    *besideOnly = false;
    if (name[0] == 0)
        return nullptr;
    for (int i = 0; const WCHAR* folder = supportPathAt(i); i++) {
        if (const WCHAR* found = foundIn(folder, textLength(folder), name, chooseKind))
            return found;
    }
    for (int i = 0; i < applicationCount; i++) {
        if (const WCHAR* found = foundIn(applications[i], folderLength(applications[i]), name, chooseKind)) {
            *besideOnly = true;
            return found;
        }
    }
    return nullptr;
}

void runStartup() {
    if (currentDrawing == nullptr || !isDefined(L"S::STARTUP"))
        return;
    transcriptLine(L"call S::STARTUP");
    depth++;
    evaluateText(L"(S::STARTUP)", false, true, nullptr, nullptr);
    depth--;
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

static int folderLength(const WCHAR* path) {
    int length = textLength(path);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/')
        length--;
    return length;
}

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

