/*
 * Derives the application's name and folder from the path of the running program, then looks for
 * the application's files and modules there. findSelf comes first, as findModules builds its
 * search pattern from the path and name it stores. holdsApplication and findModules pass their
 * paths through addFilePath and test whether the text was cut before they hand it to Windows.
 * shareOfDrive stands apart: it rewrites a path on a network drive as the share's own path.
 */
#include "folder.h"

#include "../loader/pathRules.h"

bool findSelf(Folder& folder, WCHAR* self) {
    DWORD length = GetModuleFileNameW(nullptr, self, kPathCapacity);
    // A path that does not fit comes back cut, with the full capacity as its length, so that
    // length counts as a failure too.
    if (length == 0 || length >= static_cast<DWORD>(kPathCapacity))
        return false;
    // A path given in short names (C:\PROGRA~1\...) is registered in full.
    DWORD longLength = GetLongPathNameW(self, folder.path.at, kPathCapacity);
    // When no long form can be had, self keeps the path as it was. Copying up to and including
    // longLength takes the final zero along.
    if (longLength > 0 && longLength < static_cast<DWORD>(kPathCapacity)) {
        for (DWORD i = 0; i <= longLength; i++)
            self[i] = folder.path.at[i];
    }
    const WCHAR* fileName = fileNameOf(self);
    clear(folder.path);
    addPart(folder.path, self, static_cast<int>(fileName - self));
    int nameLength = 0;
    // The name ends at the first full stop: Tools.Setup.exe gives Tools, and a file name that
    // begins with one gives an empty name, which nameProblem reports.
    while (fileName[nameLength] != 0 && fileName[nameLength] != '.' && nameLength < kApplicationNameCapacity - 1) {
        folder.name[nameLength] = fileName[nameLength];
        nameLength++;
    }
    folder.name[nameLength] = 0;
    return !folder.path.cut;
}

// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any letter case.
static bool isDeviceName(const WCHAR* name) {
    int length = textLength(name);
    static const WCHAR* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const WCHAR* device : kDevices) {
        if (sameName(name, device))
            return true;
    }
    // COM1 passes; COM0 fails on its digit and COM10 on its length of 5.
    return length == 4 && (sameName(name, 3, L"COM", 3) || sameName(name, 3, L"LPT", 3)) && name[3] >= '1' &&
           name[3] <= '9';
}

const WCHAR* nameProblem(const WCHAR* name) {
    if (name[0] == 0)
        return L"it is empty (the file name begins with a full stop)";
    if (isDeviceName(name))
        return L"it is a device name, which Windows takes for no file";
    for (const WCHAR* at = name; *at != 0; at++) {
        if (*at < ' ')
            return L"it holds a control character";
    }
    if (!readsAsOneSymbol(name))
        return L"it holds a space, a parenthesis, a quote or a semicolon, so AutoLISP does not read it as one name";
    return nullptr;
}

void addFilePath(Text& text, const WCHAR* path) {
    bool drive = path[0] != 0 && path[1] == ':' && path[2] == '\\';
    bool network = path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.';
    if (!drive && !network)
        return add(text, path);
    add(text, network ? L"\\\\?\\UNC\\" : L"\\\\?\\");
    add(text, network ? path + 2 : path);
}

bool holdsApplication(const WCHAR* folderPath, const WCHAR* name, Text& path) {
    static const WCHAR* const kExtensions[] = {L".vlx", L".fas", L".lsp"};
    for (const WCHAR* extension : kExtensions) {
        clear(path);
        addFilePath(path, folderPath);
        add(path, name);
        add(path, extension);
        // A path that was cut counts as no file, and so does a folder named Tools.lsp.
        DWORD attributes = path.cut ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.at);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
    }
    return false;
}

// Adds after the modules already counted and fills broken only while it is empty, so both must be
// cleared before the call.
void findModules(Folder& folder, Text& pattern) {
    clear(pattern);
    addFilePath(pattern, folder.path.at);
    add(pattern, folder.name);
    add(pattern, L".*");
    WIN32_FIND_DATAW found;
    HANDLE search = pattern.cut ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.at, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    int nameLength = textLength(folder.name);
    do {
        const WCHAR* name = found.fileName;
        int length = textLength(name);
        // The pattern also matches short names; the long name must hold the
        // application's name up to its first full stop, and end in .arx.
        bool ours = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && length > nameLength + 4 &&
                    sameName(name, nameLength, folder.name, nameLength) && name[nameLength] == '.' &&
                    sameName(name + length - 4, 4, L".arx", 4);
        // For Tools the length must exceed 5 + 4, so Tools.arx is left out and
        // Tools.ARX.24.x64.arx is taken.
        if (!ours)
            continue;
        if (folder.moduleCount == kModuleCapacity) {
            folder.tooManyModules = true;
            break;
        }
        clear(pattern);
        addFilePath(pattern, folder.path.at);
        add(pattern, name);
        // The facts are read straight into the next free slot. It counts as used only once
        // moduleCount goes up, so the next file overwrites one that turned out to be no module.
        Module& module = folder.modules[folder.moduleCount];
        ModuleKind kind = pattern.cut ? ModuleKind::kBroken : readModuleFacts(pattern.at, module.facts);
        if (kind == ModuleKind::kBroken && folder.broken[0] == 0) {
            for (int i = 0; i <= length; i++)
                folder.broken[i] = name[i];
        }
        if (kind != ModuleKind::kModule)
            continue;
        for (int i = 0; i <= length; i++)
            module.fileName[i] = name[i];
        folder.moduleCount++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // In name order, whatever order the file system gives them in.
    const int kLess = 1;
    for (int i = 0; i < folder.moduleCount; i++) {
        int least = i;
        for (int j = i + 1; j < folder.moduleCount; j++) {
            if (CompareStringOrdinal(folder.modules[j].fileName, -1, folder.modules[least].fileName, -1, 1) ==
                kLess)
                least = j;
        }
        if (least != i) {
            Module kept = folder.modules[i];
            folder.modules[i] = folder.modules[least];
            folder.modules[least] = kept;
        }
    }
}

bool shareOfDrive(Text& path, Text& scratch) {
    bool drive = path.length >= 3 && path.at[1] == ':' && path.at[2] == '\\';
    if (!drive)
        return true;
    WCHAR root[4] = {path.at[0], ':', '\\', 0};
    if (GetDriveTypeW(root) != DRIVE_REMOTE)
        return true;
    // WNetGetConnectionW takes N: without the backslash that GetDriveTypeW needs.
    WCHAR letter[3] = {path.at[0], ':', 0};
    DWORD length = static_cast<DWORD>(scratch.capacity);
    if (WNetGetConnectionW(letter, scratch.at, &length) != kNoError)
        return false;
    scratch.length = textLength(scratch.at);
    if (scratch.length < 3 || scratch.at[0] != '\\' || scratch.at[1] != '\\')
        return false;
    // \\server\cad and \Tools\ make \\server\cad\Tools\.
    if (scratch.at[scratch.length - 1] == '\\')
        scratch.length--;
    scratch.at[scratch.length] = 0;
    add(scratch, path.at + 2);
    if (scratch.cut)
        return false;
    set(path, scratch.at);
    // path stays untouched until the whole share path stands in scratch, so the failures above
    // leave it as it was.
    return !path.cut;
}
