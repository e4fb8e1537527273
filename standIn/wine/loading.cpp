// accore.dll's LISP files: which file the host loads for a name, reading it
// whole, and loading it into a drawing, every open one, or each one opened
// later (what vl-load-all took).
#define HOST_CORE __declspec(dllexport)
#include "session.h"

#include "events.h"

const int kApplicationCapacity = 16;

// What vl-load-all took, for the drawings opened later.
static const WCHAR* applications[kApplicationCapacity];
static int applicationCount;

// A file's bytes, in a buffer kept for the next file that fits.
static char* fileBytes;
static DWORD fileRoom;

static const WCHAR* readLispFile(const WCHAR* fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileName, kGetFileExInfoStandard, &data) || data.sizeHigh != 0 ||
        data.sizeLow > static_cast<DWORD>(arenaCapacity() / 4))
        return nullptr;
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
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
    int skip = size >= 3 && bytes[0] == '\xef' && bytes[1] == '\xbb' && bytes[2] == '\xbf' ? 3 : 0;
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes + skip, static_cast<int>(size) - skip, nullptr, 0);
    WCHAR* text = newText(length);
    MultiByteToWideChar(CP_UTF8, 0, bytes + skip, static_cast<int>(size) - skip, text, length);
    text[length] = 0;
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

const WCHAR* chooseLispFile(const WCHAR* path) {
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

// Reads and evaluates a file the host chose in the current drawing; a
// compiled one only counts as loaded.
static void evaluateFile(const WCHAR* fileName, bool onItsOwn, Value** value) {
    depth++;
    if (isCompiled(fileName)) {
        transcriptLine(L"compiled: loaded, not evaluated");
        textEvent(L"compiled", L"file", fileName);
        currentDrawing->compiledLoaded = true;
        *value = unknownValue(L"a compiled file");
    } else if (const WCHAR* text = readLispFile(fileName)) {
        evaluateText(text, false, onItsOwn, fileName, value);
    } else {
        Line line;
        startLine(line, L"error: cannot read ");
        addQuoted(line, fileName);
        writeLine(line);
        textEvent(L"error", L"text", line.text + 7);
    }
    depth--;
}

bool loadInto(const WCHAR* path, Value** value) {
    const WCHAR* fileName = chooseLispFile(path);
    if (fileName == nullptr)
        return false;
    writeHeaded(L"load ", fileName, true);
    loadEvent(fileName, nullptr, nullptr);
    evaluateFile(fileName, false, value);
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
        startLine(line, L"error: LOAD failed: ");
        addQuoted(line, path);
        writeLine(line);
        depth--;
        Drawing* wasCurrent = currentDrawing;
        currentDrawing = drawing;
        textEvent(L"error", L"text", line.text + 7);
        currentDrawing = wasCurrent;
        return;
    }
    Drawing* wasCurrent = currentDrawing;
    currentDrawing = drawing;
    loadEvent(fileName, drawing, &choice);
    Value* value = nullptr;
    evaluateFile(fileName, true, &value);
    currentDrawing = wasCurrent;
}

static void loadIntoDrawing(Drawing* drawing, const WCHAR* path) {
    loadApplication(path, drawing);
}

void loadEverywhere(const WCHAR* path) {
    if (applicationCount < kApplicationCapacity)
        applications[applicationCount++] = copyText(path, textLength(path));
    eachDrawing(loadIntoDrawing, path);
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

