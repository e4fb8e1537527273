// The files an application writes: open in the modes "w" and "a",
// write-line and close. The text goes out in UTF-8 with the line end of the
// host's text files, CR LF, and only into a file right in the folder of an
// application vl-load-all took: the stand-in writes nowhere else. Reading a
// file is not modelled.
#include "lisp.h"
#include "lispArguments.h"
#include "lispHost.h"

#include "../events.h"

const int kFileCapacity = 16;

struct OpenFile {
    HANDLE handle;
    bool open;
};

static OpenFile files[kFileCapacity];
static int fileCount;

static OpenFile* openOf(const Value* value) {
    if (value != nullptr && value->kind == kFile && files[value->fileSlot].open)
        return &files[value->fileSlot];
    failWith(L"bad argument type: streamp ", value);
    return nullptr;
}

static Value* notHere(const Value* path, const Value* mode, const WCHAR* why) {
    Line line;
    startLine(line, L"(open ");
    addQuoted(line, path->string);
    add(line, L" ");
    addQuoted(line, mode->string);
    add(line, L"), ");
    add(line, why);
    notModelledNamed(L"OPEN", line.text);
    return unknownValue(L"open");
}

// (open path mode): the file, or nil when it cannot be opened.
static Value* openFile(Value* arguments) {
    Value* path = arguments->first;
    Value* mode = arguments->rest->first;
    if (!needString(path) || !needString(mode))
        return nullptr;
    bool append = sameName(mode->string, L"a");
    if (sameName(mode->string, L"r"))
        return notHere(path, mode, L"reading a file");
    if (!append && !sameName(mode->string, L"w")) {
        failWith(L"bad argument value: ", mode);
        return nullptr;
    }
    if (!lispHost.mayWrite(path->string))
        return notHere(path, mode, L"not a file in the application's folder, the only place the stand-in writes");
    if (fileCount == kFileCapacity)
        return nullptr;
    HANDLE handle = CreateFileW(path->string, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    writeHeaded(append ? L"open for appending " : L"open for writing ", path->string, true);
    Event event;
    startEvent(event, L"wrote");
    eventText(event, L"file", path->string);
    eventBool(event, L"append", append);
    eventBool(event, L"perhaps", guessingNow());
    endEvent(event);
    changedState();
    files[fileCount] = OpenFile{handle, true};
    Value* file = makeValue(kFile);
    file->fileSlot = fileCount++;
    file->path = path->string;
    return file;
}

// What the application may write in a session, all files together: past it,
// the stand-in stops, as what the host would do with more it cannot tell.
const long long kWriteCap = 64LL << 20;
static long long writtenInAll;

// (write-line text [file]): the text and a line end into the file; a string
// with holes as shown, its holes marked.
static Value* writeLineTo(Value* arguments) {
    Value* text = arguments->first;
    if (arguments->rest != nullptr && isUnknown(arguments->rest->first))
        return arguments->rest->first;
    if (choosesNoBranch(text))
        return text;
    if (!isHoledString(text) && !needString(text))
        return nullptr;
    if (arguments->rest == nullptr || arguments->rest->first == nullptr) {
        notModelledNamed(L"WRITE-LINE", L"write-line to the command line");
        return text;
    }
    OpenFile* file = openOf(arguments->rest->first);
    if (file == nullptr)
        return nullptr;
    const WCHAR* characters = charactersOf(text);
    int length = textLength(characters);
    int size = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, characters, length, nullptr, 0, nullptr, nullptr) : 0;
    changedState();
    char* bytes = static_cast<char*>(valueAllocate(size + 2));
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, characters, length, bytes, size, nullptr, nullptr);
    bytes[size++] = '\r';
    bytes[size++] = '\n';
    if (writtenInAll + size > kWriteCap) {
        reachLimit(L"it writes more than the 64 MiB the stand-in keeps of a run");
        return nullptr;
    }
    writtenInAll += size;
    DWORD written = 0;
    WriteFile(file->handle, bytes, static_cast<DWORD>(size), &written, nullptr);
    return text;
}

static Value* closeFile(Value* arguments) {
    OpenFile* file = openOf(arguments->first);
    if (file == nullptr)
        return nullptr;
    CloseHandle(file->handle);
    changedState();
    file->open = false;
    return nullptr;
}

static const Builtin kRows[] = {
    {L"open", 2, 2, openFile},
    {L"write-line", 1, 2, writeLineTo, true},
    {L"close", 1, 1, closeFile},
};

extern const Builtins kFileBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
