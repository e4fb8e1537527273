/*
 * Installs the bundle beside the setup for every user of the machine, or removes it. Both ways
 * start with findPlaces, which works out the paths, and readEarlier, which tells whether what is
 * there came from this setup; anything else is left alone. An install fills staging folders,
 * renames the older version aside and the new one into place, writes the uninstall entry and
 * deletes the older version last, so that undoInstall can go back until then. An uninstall
 * renames, removes the entry and then deletes. The helpers share static path buffers, so two
 * threads must not use them.
 */
#include "machineInstall.h"

#include "exitCodes.h"
#include "folder.h"

// The bundle's own folder has depth 0, so copyTree and deleteTree go 32 levels below it and answer
// the next one with ERROR_INVALID_DATA. This bounds the recursion, which keeps a WIN32_FIND_DATAW
// on the stack at each level.
const int kDeepest = 32;
const DWORD kVersionSignature = 0xFEEF04BD;

// Opened with KEY_WOW64_64KEY throughout, so that the 32-bit setup reads and writes the 64-bit
// list on 64-bit Windows and not the redirected one.
static const WCHAR kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Working buffers for long paths, shared by the helpers below. isFolder, holdsFile and
// readPublisher overwrite fromStorage, removeFolder, makeFolders and removeEmptyFolders overwrite
// toStorage, and rename overwrites both, so a Text built on one of them is lost after such a call.
static WCHAR fromStorage[kPathCapacity];
static WCHAR toStorage[kPathCapacity];
static WCHAR readStorage[kPathCapacity];
static WCHAR publisherStorage[512];
static char xmlStorage[16384];

// A plug-in folder the bundle goes into: the 64-bit Program Files' for the
// 64-bit modules, and Program Files (x86)'s, which a 32-bit AutoCAD reads,
// for the 32-bit ones.
struct Part {
    Buffer<1024> plugins;   // C:\Program Files\Autodesk\ApplicationPlugins
    Buffer<1024> bundle;    // ...\ApplicationPlugins\Tools.bundle
    Buffer<1100> staging;   // ...\Tools.bundle.installing, filled before it takes the bundle's place
    Buffer<1100> replaced;  // ...\Tools.bundle.replaced, the older version on its way out
    Buffer<1100> removing;  // ...\Tools.bundle.removing, on its way out
    bool exists;            // false for the 64-bit one on 32-bit Windows
    bool x64;
    // What this run puts there: nothing, the bundle as it is (one without
    // the descriptions of each bitness), or the part of this bitness.
    enum { kNothing, kWhole, kOwnBitness } takes;
    bool earlier;  // a folder Tools.bundle is there before the run
    bool made;     // this run made its ApplicationPlugins
};

const int kParts = 2;
// In the order of Places::parts, as one index picks both: 0 is the 64-bit part and 1 the 32-bit
// one.
static const WCHAR* const kDescriptions[kParts] = {L"PackageContents.Win64.xml", L"PackageContents.Win32.xml"};

// The places of one run.
struct Places {
    Part parts[kParts];  // the 64-bit one, the 32-bit one
    // findPlaces sets a first choice from the folders that exist; installForMachine settles it
    // once it knows which parts get files. placeInstalled depends on the settled value.
    int primary;         // the part whose folder holds the setup's copy and the entry names
    Buffer<1100> installed;  // ...\Tools.bundle\Tools.Setup.exe
    Buffer<512> entryKey;    // ...\Uninstall\Tools.bundle
    Buffer<1024> source;     // C:\Deploy\Tools.bundle
    Buffer<1024> moved;      // %TEMP%\Tools.Setup.1234.exe, the running copy moved out of the bundle
    Buffer<512> publisher;
    Buffer<1100> contents;   // \\?\C:\Deploy\Tools.bundle\PackageContents.xml
};

// What the entry of an earlier install says.
struct Earlier {
    bool entry;
    // The entry's InstallLocation is the bundle folder of one of the parts. Without an entry this
    // stays false, even when a folder is there, and both runs then leave that folder alone.
    bool ours;
    bool folder;  // in any part
    // 0 when DisplayVersion is missing or does not read as a version, so that such an install
    // never counts as newer than the setup.
    unsigned long long version;
    Buffer<64> versionText;
};

// Takes a text back to an earlier, shorter length. The cut flag is not reset, so a path that once
// overflowed stays marked.
static void cutTo(Text& text, int length) {
    text.length = length;
    text.at[length] = 0;
}

static bool addPart(Part& part, const WCHAR* programFiles, const WCHAR* name) {
    add(part.plugins, programFiles);
    while (part.plugins.length > 3 && part.plugins.at[part.plugins.length - 1] == '\\')
        cutTo(part.plugins, part.plugins.length - 1);
    add(part.plugins, L"\\Autodesk\\ApplicationPlugins");
    add(part.bundle, part.plugins.at);
    add(part.bundle, L"\\");
    add(part.bundle, name);
    add(part.bundle, L".bundle");
    // The three working folders lie beside the bundle and so on the same volume, where a rename
    // moves a whole tree in one step without copying.
    const WCHAR* const kEnds[] = {L".installing", L".replaced", L".removing"};
    Text* const kFolders[] = {&part.staging, &part.replaced, &part.removing};
    for (int i = 0; i < 3; i++) {
        add(*kFolders[i], part.bundle.at);
        add(*kFolders[i], kEnds[i]);
    }
    part.exists = !part.removing.cut;
    return part.exists;
}

// The setup is a 32-bit program: on 64-bit Windows its %ProgramFiles% is
// Program Files (x86) and ProgramW6432 names the 64-bit one; 32-bit Windows
// has no ProgramW6432.
static bool findPlaces(const WCHAR* name, Places& places) {
    // The places of a run before this one in the same process go.
    Text* const kAll[] = {&places.installed, &places.entryKey, &places.source,
                          &places.moved,     &places.publisher, &places.contents};
    for (Text* text : kAll)
        clear(*text);
    // The two texts use separate stretches of readStorage, 1024 characters each, and are needed
    // only until the parts' paths are built; readEarlier uses the same storage afterwards.
    Text programFiles = {readStorage, 1024, 0, false};
    Text programFiles64 = {readStorage + 1024, 1024, 0, false};
    DWORD length = GetEnvironmentVariableW(L"ProgramFiles", programFiles.at, 1024);
    if (length == 0 || length >= 1024)
        return false;
    programFiles.length = static_cast<int>(length);
    DWORD length64 = GetEnvironmentVariableW(L"ProgramW6432", programFiles64.at, 1024);
    // A result of 1024 or more is the size that would be needed, not a length. Such a value is
    // treated like a missing one, and the 64-bit part then does not exist.
    bool has64 = length64 > 0 && length64 < 1024;
    programFiles64.length = has64 ? static_cast<int>(length64) : 0;
    for (int i = 0; i < kParts; i++) {
        Part& part = places.parts[i];
        Text* const kTexts[] = {&part.plugins, &part.bundle, &part.staging, &part.replaced, &part.removing};
        for (Text* text : kTexts)
            clear(*text);
        part.exists = false;
        part.x64 = i == 0;
        part.takes = Part::kNothing;
        part.earlier = false;
        part.made = false;
    }
    if (has64 && !addPart(places.parts[0], programFiles64.at, name))
        return false;
    if (!addPart(places.parts[1], programFiles.at, name))
        return false;
    // Where both name one folder, there is one.
    if (places.parts[0].exists && sameName(places.parts[0].bundle.at, places.parts[1].bundle.at))
        places.parts[1].exists = false;
    // The 64-bit part comes first wherever there is one. An install may still change this; an
    // uninstall keeps it.
    places.primary = places.parts[0].exists ? 0 : 1;
    add(places.entryKey, kUninstallRoot);
    add(places.entryKey, L"\\");
    add(places.entryKey, name);
    add(places.entryKey, L".bundle");
    return !places.entryKey.cut;
}

// The setup's copy, in the primary part's folder.
static bool placeInstalled(const WCHAR* name, Places& places) {
    // Call this only after primary has its final value: the path becomes the uninstall command,
    // and its file name is what the setup's copy is called in the staging folder.
    clear(places.installed);
    add(places.installed, places.parts[places.primary].bundle.at);
    add(places.installed, L"\\");
    add(places.installed, name);
    add(places.installed, L".Setup.exe");
    return !places.installed.cut;
}

static bool isFolder(const WCHAR* path) {
    Text text = {fromStorage, kPathCapacity, 0, false};
    addFilePath(text, path);
    DWORD attributes = GetFileAttributesW(text.at);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Versions

static unsigned long long versionNumber(DWORD high, DWORD low) {
    return static_cast<unsigned long long>(high) << 32 | low;
}

static void addVersion(Text& text, unsigned long long version) {
    for (int part = 0; part < 4; part++) {
        unsigned number = static_cast<unsigned>(version >> (48 - 16 * part)) & 0xFFFF;
        if (part == 3 && number == 0)
            break;
        if (part > 0)
            add(text, L".");
        addNumber(text, number);
    }
}

// 1.2.3 -> the number addVersion writes so; 0 for a text that is none.
static unsigned long long readVersion(const WCHAR* text) {
    // Numbers fill the value from the top, so 1.2 gives 0x0001000200000000, the same as 1.2.0.0.
    // An empty text, 1..2 and 1.2. give 0, as a digit must begin each number.
    unsigned long long version = 0;
    int part = 0;
    for (const WCHAR* at = text; part < 4; part++) {
        unsigned number = 0;
        if (*at < '0' || *at > '9')
            return 0;
        for (; *at >= '0' && *at <= '9'; at++)
            number = number * 10 + static_cast<unsigned>(*at - '0');
        version |= static_cast<unsigned long long>(number & 0xFFFF) << (48 - 16 * part);
        if (*at == 0)
            return version;
        if (*at != '.')
            return 0;
        at++;
    }
    // Reached when a full stop follows the fourth number, as in 1.2.3.4.5.
    return 0;
}

static bool ownVersionNumber(unsigned long long& version) {
    HANDLE found = FindResourceW(nullptr, VS_VERSION_INFO, RT_VERSION);
    HANDLE loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const DWORD* words = loaded != nullptr ? static_cast<const DWORD*>(LockResource(loaded)) : nullptr;
    if (words == nullptr)
        return false;
    // VS_FIXEDFILEINFO: the signature, its layout's version, the file's
    // version and then the product's.
    DWORD count = SizeofResource(nullptr, found) / 4;
    // The structure is aligned to 32 bits within the resource, so looking at whole DWORDs finds
    // it. The bound i + 6 keeps words[i + 5] inside the resource.
    for (DWORD i = 0; i + 6 <= count; i++) {
        if (words[i] == kVersionSignature) {
            // Words 2 and 3 hold the file's version and are passed by; words 4 and 5 hold the
            // product's, which is the one compared and reported.
            version = versionNumber(words[i + 4], words[i + 5]);
            return true;
        }
    }
    return false;
}

bool ownVersion(Text& text) {
    unsigned long long version = 0;
    if (!ownVersionNumber(version))
        return false;
    addVersion(text, version);
    return true;
}

// Files

static bool endsWithName(const WCHAR* name, const WCHAR* end) {
    int length = textLength(name);
    int endLength = textLength(end);
    return length >= endLength && sameName(name + length - endLength, endLength, end, endLength);
}

// Whether the part of a bitness passes the file over: the descriptions at
// the top, and the other bitness's modules (Tools.ARX.24.x64.arx, Tools.ARX.22.arx).
static bool passedOver(const Part* part, const WCHAR* name, int depth) {
    if (part == nullptr || part->takes != Part::kOwnBitness)
        return false;
    // stagePart later copies the part's own description to PackageContents.xml with a call that
    // fails when the file exists, so none may be copied here. At this depth nothing else is passed
    // over, modules included.
    if (depth == 0)
        return sameName(name, L"PackageContents.xml") || sameName(name, kDescriptions[0]) ||
               sameName(name, kDescriptions[1]);
    // For the 64-bit part, Tools.ARX.24.x64.arx gives true against true and is copied, while
    // Tools.ARX.22.arx gives false against true and is passed over. For the 32-bit part it is the
    // other way round.
    return endsWithName(name, L".arx") && endsWithName(name, L".x64.arx") != part->x64;
}

// Copies the tree at from into a new folder to, adding its files' sizes.
static DWORD copyTree(Text& from, Text& to, unsigned long long& bytes, int depth, const Part* part) {
    if (depth > kDeepest)
        return ERROR_INVALID_DATA;
    // This fails when the folder is already there, so removeLeftovers has to clear an old staging
    // folder before stagePart runs.
    if (!CreateDirectoryW(to.at, nullptr))
        return GetLastError();
    // One pair of buffers serves the whole recursion: each name is added to them and cut off
    // again. Both texts are back at these lengths when the call returns, and stagePart relies on
    // that.
    int fromLength = from.length;
    int toLength = to.length;
    add(from, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = from.cut ? INVALID_HANDLE_VALUE : FindFirstFileW(from.at, &found);
    cutTo(from, fromLength);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD result = ERROR_SUCCESS;
    do {
        const WCHAR* name = found.fileName;
        // In a do-while loop, continue goes on to the condition, so the next entry is still
        // fetched. Without this test for . and .. the recursion would enter the same folder, or
        // its parent, again.
        if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0) ||
            ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && passedOver(part, name, depth)))
            continue;
        add(from, L"\\");
        add(from, name);
        add(to, L"\\");
        add(to, name);
        if (from.cut || to.cut)
            result = ERROR_MORE_DATA;
        else if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            result = copyTree(from, to, bytes, depth + 1, part);
        else if (!CopyFileW(from.at, to.at, 1))
            result = GetLastError();
        else
            bytes += static_cast<unsigned long long>(found.sizeHigh) << 32 | found.sizeLow;
        cutTo(from, fromLength);
        cutTo(to, toLength);
    } while (result == ERROR_SUCCESS && FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

// Deletes the tree at path, or with later has Windows delete it at the next
// restart (for files that are in use).
static DWORD deleteTree(Text& path, bool later, int depth) {
    if (depth > kDeepest)
        return ERROR_INVALID_DATA;
    int length = path.length;
    add(path, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = path.cut ? INVALID_HANDLE_VALUE : FindFirstFileW(path.at, &found);
    cutTo(path, length);
    DWORD result = ERROR_SUCCESS;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const WCHAR* name = found.fileName;
            // Skipping . and .. keeps the recursion from deleting the folder above this one.
            if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
                continue;
            add(path, L"\\");
            add(path, name);
            DWORD done = ERROR_SUCCESS;
            if (path.cut)
                done = ERROR_MORE_DATA;
            else if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                done = deleteTree(path, later, depth + 1);
            else if (later)
                done = MoveFileExW(path.at, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_SUCCESS : GetLastError();
            else if (!SetFileAttributesW(path.at, FILE_ATTRIBUTE_NORMAL) || !DeleteFileW(path.at))
                done = GetLastError();
            // The first error is kept, but the loop goes on, so that as much as possible is
            // deleted or registered even when one file is in use.
            if (result == ERROR_SUCCESS)
                result = done;
            cutTo(path, length);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The folder comes after its contents, since it must be empty to go. The same order holds for
    // a restart, as Windows carries out the registered deletions in the order they were made.
    BOOL removed = later ? MoveFileExW(path.at, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) : RemoveDirectoryW(path.at);
    if (!removed && result == ERROR_SUCCESS)
        result = GetLastError();
    return result;
}

static DWORD removeFolder(const WCHAR* folder, bool later) {
    Text path = {toStorage, kPathCapacity, 0, false};
    addFilePath(path, folder);
    return deleteTree(path, later, 0);
}

// What a run that was cut short left: the folders only this setup names so.
static void removeLeftovers(const Places& places) {
    // Results are ignored here. A staging folder that stays makes copyTree fail later, and a
    // .replaced or .removing folder that stays makes the rename onto it fail, so the run still
    // ends with an error that names the folder concerned.
    for (const Part& part : places.parts) {
        const WCHAR* const kLeft[] = {part.staging.at, part.replaced.at, part.removing.at};
        for (const WCHAR* left : kLeft) {
            if (part.exists && isFolder(left))
                removeFolder(left, false);
        }
    }
}

// The folders made for it, where nothing else is in them.
static void removeEmptyFolders(const Part& part) {
    if (!part.exists)
        return;
    Text path = {toStorage, kPathCapacity, 0, false};
    addFilePath(path, part.plugins.at);
    // RemoveDirectoryW refuses a folder that holds anything, and that refusal is the test for
    // emptiness: another plug-in's bundle keeps ApplicationPlugins, and another folder keeps
    // Autodesk.
    if (RemoveDirectoryW(path.at)) {
        // Cuts the last name and the backslash before it, so ...\Autodesk\ApplicationPlugins
        // becomes ...\Autodesk.
        cutTo(path, static_cast<int>(fileNameOf(path.at) - path.at) - 1);
        RemoveDirectoryW(path.at);
    }
}

static void makeFolders(const WCHAR* folder) {
    // C:\Program Files\Autodesk and then its ApplicationPlugins.
    Text path = {toStorage, kPathCapacity, 0, false};
    addFilePath(path, folder);
    for (int at = 7; at <= path.length; at++) {
        if (at == path.length || path.at[at] == '\\') {
            WCHAR kept = path.at[at];
            path.at[at] = 0;
            CreateDirectoryW(path.at, nullptr);
            path.at[at] = kept;
        }
    }
}

// With no flags MoveFileExW neither replaces an existing target nor copies to another volume, so
// the target must be free beforehand. Callers take GetLastError straight after a failure, before
// any other call can change it.
static bool rename(const WCHAR* from, const WCHAR* to) {
    Text fromPath = {fromStorage, kPathCapacity, 0, false};
    Text toPath = {toStorage, kPathCapacity, 0, false};
    addFilePath(fromPath, from);
    addFilePath(toPath, to);
    return MoveFileExW(fromPath.at, toPath.at, 0) != 0;
}

// The publisher the bundle's PackageContents.xml names:
// <CompanyDetails Name="Example Ltd." ...>.
static void readPublisher(const WCHAR* bundle, Text& publisher) {
    // A plain text search, not an XML parser. With no file, no such tag or no Name in it,
    // publisher stays empty and installForMachine puts the application's name there.
    Text path = {fromStorage, kPathCapacity, 0, false};
    addFilePath(path, bundle);
    add(path, L"\\PackageContents.xml");
    HANDLE file = CreateFileW(path.at, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD size = 0;
    // At most 16,383 bytes are read, which leaves room for the closing zero. After a failed read
    // size is still 0 and the text is empty.
    ReadFile(file, xmlStorage, sizeof xmlStorage - 1, &size, nullptr);
    CloseHandle(file);
    xmlStorage[size] = 0;
    const char kTag[] = "<CompanyDetails";
    const char* at = xmlStorage;
    for (; *at != 0; at++) {
        int i = 0;
        while (kTag[i] != 0 && at[i] == kTag[i])
            i++;
        if (kTag[i] == 0) {
            at += i;
            break;
        }
    }
    // Starts right after the tag's name, or on the final zero when there is no tag, in which case
    // the loop does not run and at[-1] is never read before the buffer. The white space required
    // before Name keeps an attribute that merely ends in Name from matching.
    for (; *at != 0 && *at != '>'; at++) {
        if ((at[-1] == ' ' || at[-1] == '\t' || at[-1] == '\n' || at[-1] == '\r') && at[0] == 'N' && at[1] == 'a' &&
            at[2] == 'm' && at[3] == 'e' && at[4] == '=' && (at[5] == '"' || at[5] == '\'')) {
            char quote = at[5];
            const char* start = at + 6;
            const char* end = start;
            while (*end != 0 && *end != quote)
                end++;
            // The length excludes a closing zero, so one is set below. A name too long for 511
            // characters makes the call return 0, which leaves the publisher empty.
            int length = MultiByteToWideChar(CP_UTF8, 0, start, static_cast<int>(end - start), publisherStorage, 511);
            publisherStorage[length > 0 ? length : 0] = 0;
            // The five entities XML has for itself.
            const WCHAR* const kEntities[][2] = {
                {L"&amp;", L"&"}, {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""}, {L"&apos;", L"'"}};
            // One pass, so replaced text is not read again: &amp;lt; becomes &lt; and stays so.
            // from moves to the entity's last character, and the loop's own step goes past it.
            for (const WCHAR* from = publisherStorage; *from != 0; from++) {
                const WCHAR* replaced = nullptr;
                for (const auto& entity : kEntities) {
                    if (startsWithName(from, entity[0])) {
                        replaced = entity[1];
                        from += textLength(entity[0]) - 1;
                        break;
                    }
                }
                addPart(publisher, replaced != nullptr ? replaced : from, 1);
            }
            return;
        }
    }
}

// The registry

static bool readValue(HKEY key, const WCHAR* name, Text& text) {
    DWORD type = 0;
    // One character is held back for the zero set below, since a string in the registry may be
    // stored without one. The length is then measured again, as the stored size counts a zero
    // where there is one.
    DWORD size = static_cast<DWORD>((text.capacity - 1) * sizeof(WCHAR));
    clear(text);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.at), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    text.at[size / sizeof(WCHAR)] = 0;
    text.length = textLength(text.at);
    return true;
}

static void readEarlier(Places& places, Earlier& earlier) {
    earlier.entry = false;
    earlier.ours = false;
    earlier.version = 0;
    earlier.folder = false;
    // part.earlier is set even when there is no entry, so that the callers can tell a folder of
    // unknown origin from nothing at all. findPlaces must have filled the parts before.
    for (Part& part : places.parts) {
        part.earlier = part.exists && isFolder(part.bundle.at);
        earlier.folder = earlier.folder || part.earlier;
    }
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, places.entryKey.at, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return;
    earlier.entry = true;
    Text location = {readStorage, kPathCapacity, 0, false};
    // An install of the 32-bit part alone names that part's folder.
    if (readValue(key, L"InstallLocation", location)) {
        // writeEntry stores the primary part's bundle folder as InstallLocation. This comparison
        // is the proof of ownership on which both an upgrade and an uninstall depend.
        for (const Part& part : places.parts)
            earlier.ours = earlier.ours || (part.exists && sameName(location.at, part.bundle.at));
    }
    if (readValue(key, L"DisplayVersion", earlier.versionText))
        earlier.version = readVersion(earlier.versionText.at);
    RegCloseKey(key);
}

// Whether this process may write the machine's entries: false when only an
// administrator may.
static bool mayWriteMachine() {
    // Opens the key with the right to create subkeys and changes nothing. Only a refusal of access
    // counts as no; another error lets the run go on to the step that touches the registry, which
    // reports it.
    HKEY key;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallRoot, 0, KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY, &key);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
    return opened != ERROR_ACCESS_DENIED;
}

static LONG setText(HKEY key, const WCHAR* name, const WCHAR* text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((textLength(text) + 1) * sizeof(WCHAR)));
}

static LONG setNumber(HKEY key, const WCHAR* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

static LONG writeEntry(const MachineSetup& setup, const Places& places, const WCHAR* version,
                       const WCHAR* publisher, unsigned long long bytes) {
    HKEY key;
    // Opens the key when it exists, so an upgrade writes its values over those of the older
    // version.
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, places.entryKey.at, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    Buffer<1200> command;
    // The quotes keep the path one argument, as Program Files holds a space: "C:\Program
    // Files\...\Tools.Setup.exe" /per-machine /uninstall.
    add(command, L"\"");
    add(command, places.installed.at);
    add(command, L"\" /per-machine /uninstall");
    Buffer<300> displayName;
    add(displayName, setup.name);
    add(displayName, L" for AutoCAD");
    const WCHAR* const kTexts[][2] = {{L"DisplayName", displayName.at}, {L"DisplayVersion", version},
                                      {L"Publisher", publisher},        {L"InstallLocation", places.parts[places.primary].bundle.at},
                                      {L"UninstallString", command.at}};
    for (const auto& text : kTexts) {
        if (result == ERROR_SUCCESS)
            result = setText(key, text[0], text[1]);
    }
    // Extends the same buffer, so this has to come after the loop has stored UninstallString from
    // it.
    add(command, L" /quiet");
    if (result == ERROR_SUCCESS)
        result = setText(key, L"QuietUninstallString", command.at);
    if (result == ERROR_SUCCESS)
        result = setNumber(key, L"NoModify", 1);
    if (result == ERROR_SUCCESS)
        result = setNumber(key, L"NoRepair", 1);
    // In units of 1024 bytes, rounded up: 1 and 1024 bytes give 1, 1025 bytes give 2.
    if (result == ERROR_SUCCESS)
        result = setNumber(key, L"EstimatedSize", static_cast<DWORD>((bytes + 1023) / 1024));
    RegCloseKey(key);
    return result;
}

// The report

static unsigned refuse(Text& report, unsigned code, const WCHAR* what, const WCHAR* path, const WCHAR* more) {
    // Adds one error line and hands the code back, so that a caller can return the result at once.
    // path and more may be null and are then left out.
    add(report, L"error: ");
    add(report, what);
    if (path != nullptr)
        add(report, path);
    if (more != nullptr)
        add(report, more);
    add(report, L"\r\n");
    return code;
}

// The line says that nothing was changed, so callers put things back before they call this. They
// save the error code first, as the calls that put things back would overwrite GetLastError.
static unsigned failed(Text& report, const WCHAR* what, const WCHAR* path, DWORD error) {
    add(report, L"error: ");
    add(report, what);
    add(report, path);
    add(report, L" (Windows error ");
    addNumber(report, error);
    add(report, L"); nothing was changed\r\n");
    return kExitNothingDone;
}

static unsigned noAdministrator(Text& report, const WCHAR* what) {
    add(report, L"error: ");
    add(report, what);
    add(report, L" for every user needs an administrator: run it as one\r\n");
    return kExitNothingDone;
}

// Whether the bundle holds a file at its top: PackageContents.Win64.xml.
static bool holdsFile(const WCHAR* bundle, const WCHAR* name) {
    Text path = {fromStorage, kPathCapacity, 0, false};
    addFilePath(path, bundle);
    add(path, L"\\");
    add(path, name);
    return !path.cut && GetFileAttributesW(path.at) != INVALID_FILE_ATTRIBUTES;
}

// Fills the part's staging folder from the bundle: all of it, or its own
// bitness's modules with that bitness's description as its PackageContents.xml.
static DWORD stagePart(const Places& places, int index, unsigned long long& bytes) {
    const Part& part = places.parts[index];
    Text from = {fromStorage, kPathCapacity, 0, false};
    Text to = {toStorage, kPathCapacity, 0, false};
    addFilePath(from, places.source.at);
    addFilePath(to, part.staging.at);
    // The part decides what copyTree leaves out. With kWhole everything is copied and the step
    // below is skipped, as the bundle's own PackageContents.xml came along.
    DWORD copied = copyTree(from, to, bytes, 0, &part);
    if (copied == ERROR_SUCCESS && part.takes == Part::kOwnBitness) {
        add(from, L"\\");
        add(from, kDescriptions[index]);
        add(to, L"\\PackageContents.xml");
        WIN32_FIND_DATAW found;
        // The search is made only to learn the description's size for EstimatedSize; the copy
        // below decides whether the step succeeded.
        HANDLE search = from.cut || to.cut ? INVALID_HANDLE_VALUE : FindFirstFileW(from.at, &found);
        if (search != INVALID_HANDLE_VALUE) {
            bytes += found.sizeLow;
            FindClose(search);
        }
        copied = from.cut || to.cut ? ERROR_MORE_DATA : CopyFileW(from.at, to.at, 1) ? ERROR_SUCCESS : GetLastError();
    }
    return copied;
}

// Puts back what a failed install changed: the parts put in place go, the
// older versions come back, the staging folders and the folders made go.
static void undoInstall(const Places& places, int placed, int replaced) {
    // placed and replaced count parts from the first one on: how many were put in place and how
    // many had their older version set aside. A failed copy passes 0 and 0, a failed entry passes
    // kParts for both. The new folders go first, since rename does not move an older version onto
    // an existing one.
    for (int i = 0; i < placed; i++) {
        if (places.parts[i].takes != Part::kNothing)
            removeFolder(places.parts[i].bundle.at, false);
    }
    for (int i = 0; i < replaced; i++) {
        if (places.parts[i].earlier)
            rename(places.parts[i].replaced.at, places.parts[i].bundle.at);
    }
    for (const Part& part : places.parts) {
        if (part.exists && isFolder(part.staging.at))
            removeFolder(part.staging.at, false);
        // made was noted before the folders were created, so an ApplicationPlugins that was there
        // before the run is not touched.
        if (part.made)
            removeEmptyFolders(part);
    }
}

static void addFolders(Text& report, const Places& places, bool earlier) {
    bool first = true;
    for (const Part& part : places.parts) {
        // With earlier it lists the parts found before the run, for an uninstall; without, the
        // parts this run filled.
        if (earlier ? !part.earlier : part.takes == Part::kNothing)
            continue;
        if (!first)
            add(report, L" and ");
        add(report, part.bundle.at);
        first = false;
    }
    // Happens on an uninstall when the entry is there but its folders are already gone.
    if (first)
        add(report, places.parts[places.primary].bundle.at);
}

unsigned installForMachine(const MachineSetup& setup, Text& report) {
    static Places places;
    unsigned long long version = 0;
    Buffer<64> versionText;
    // This check and those down to readPublisher change nothing on disk or in the registry, so
    // they can return without undoing anything.
    if (!findPlaces(setup.name, places) || !ownVersionNumber(version))
        return refuse(report, kExitRefused, L"the setup cannot tell where Program Files is, or its own version",
                      nullptr, nullptr);
    addVersion(versionText, version);
    Text& source = places.source;
    add(source, setup.setupFolder);
    add(source, setup.name);
    add(source, L".bundle");
    Text& contents = places.contents;
    addFilePath(contents, source.at);
    add(contents, L"\\PackageContents.xml");
    if (GetFileAttributesW(contents.at) == INVALID_FILE_ATTRIBUTES)
        return refuse(report, kExitRefused, L"there is no bundle to install beside the setup: ", source.at,
                      nullptr);
    // A bundle that describes each bitness's part goes in those parts, each
    // where a product of that bitness reads; one that does not, as it is.
    bool described = holdsFile(source.at, kDescriptions[0]) || holdsFile(source.at, kDescriptions[1]);
    for (int i = 0; i < kParts; i++) {
        Part& part = places.parts[i];
        // A bundle with only PackageContents.Win32.xml fills just the 32-bit part, even on 64-bit
        // Windows; one with both descriptions fills both parts there.
        if (part.exists && described && holdsFile(source.at, kDescriptions[i]))
            part.takes = Part::kOwnBitness;
    }
    if (!described)
        places.parts[places.primary].takes = Part::kWhole;
    // Chosen again, because a described bundle may leave the 64-bit part empty. The setup's copy
    // and InstallLocation must name a folder that this run really fills.
    places.primary = places.parts[0].takes != Part::kNothing ? 0 : 1;
    if (places.parts[places.primary].takes == Part::kNothing)
        return refuse(report, kExitRefused, L"the bundle has no 32-bit modules, and 32-bit Windows runs only a "
                      L"32-bit AutoCAD: ", source.at, nullptr);
    if (!placeInstalled(setup.name, places))
        return refuse(report, kExitRefused, L"the setup cannot tell where Program Files is", nullptr, nullptr);
    if (!mayWriteMachine())
        return noAdministrator(report, L"installing");
    Earlier earlier;
    readEarlier(places, earlier);
    // A folder without a matching entry may belong to someone else, so it stops the run before
    // anything is renamed.
    for (const Part& part : places.parts) {
        if (part.earlier && !earlier.ours)
            return refuse(report, kExitNothingDone, L"", part.bundle.at,
                          L" is there and this setup did not install it (an MSI's, or a copy by hand): left as it "
                          L"is; remove it the way it was installed first");
    }
    if (earlier.entry && !earlier.ours)
        return refuse(report, kExitNothingDone, L"the entry Uninstall\\", fileNameOf(places.entryKey.at),
                      L" is another installation's: left as it is");
    // An equal version is installed again over itself, which also repairs damaged files. A version
    // that could not be read is 0 and does not block.
    if (earlier.ours && earlier.version > version) {
        add(report, L"error: version ");
        add(report, earlier.versionText.at);
        add(report, L" is installed, newer than this setup's ");
        add(report, versionText.at);
        add(report, L": left as it is; uninstall it first to go back\r\n");
        return kExitNothingDone;
    }
    Text& publisher = places.publisher;
    readPublisher(source.at, publisher);
    if (publisher.length == 0)
        add(publisher, setup.name);

    for (Part& part : places.parts) {
        if (part.takes != Part::kNothing) {
            // Must be noted before makeFolders, after which the folder exists in either case.
            part.made = !isFolder(part.plugins.at);
            makeFolders(part.plugins.at);
        }
    }
    // Has to run before the staging starts, as copyTree and rename both need their target names to
    // be free.
    removeLeftovers(places);

    unsigned long long bytes = 0;
    // Every part is staged while the installed version is still in place, so the long step, which
    // can fail for lack of space, leaves the working version alone.
    for (int i = 0; i < kParts; i++) {
        const Part& part = places.parts[i];
        if (part.takes == Part::kNothing)
            continue;
        DWORD copied = stagePart(places, i, bytes);
        // The setup's own copy goes into the staging folder, so that the rename brings it in
        // together with the bundle. The uninstall command runs this copy.
        if (copied == ERROR_SUCCESS && i == places.primary) {
            Text self = {fromStorage, kPathCapacity, 0, false};
            Text to = {toStorage, kPathCapacity, 0, false};
            addFilePath(self, setup.setupPath);
            addFilePath(to, part.staging.at);
            add(to, L"\\");
            add(to, fileNameOf(places.installed.at));
            // The 0 allows overwriting, so a setup of the same name inside the bundle gives way to
            // the one that is running.
            copied = CopyFileW(self.at, to.at, 0) ? ERROR_SUCCESS : GetLastError();
            WIN32_FIND_DATAW found;
            HANDLE search = copied == ERROR_SUCCESS ? FindFirstFileW(to.at, &found) : INVALID_HANDLE_VALUE;
            if (search != INVALID_HANDLE_VALUE) {
                bytes += found.sizeLow;
                FindClose(search);
            }
        }
        if (copied != ERROR_SUCCESS) {
            undoInstall(places, 0, 0);
            return failed(report, L"the bundle could not be copied into ", part.staging.at, copied);
        }
    }
    // The older version steps aside and the new one takes its place, in
    // every part or in none.
    for (int i = 0; i < kParts; i++) {
        const Part& part = places.parts[i];
        if (part.earlier && !rename(part.bundle.at, part.replaced.at)) {
            DWORD error = GetLastError();
            // Part i itself was not moved, so only the parts before it are brought back.
            undoInstall(places, 0, i);
            return failed(report, L"the installed version is in use (is AutoCAD running?): ", part.bundle.at, error);
        }
    }
    for (int i = 0; i < kParts; i++) {
        const Part& part = places.parts[i];
        if (part.takes != Part::kNothing && !rename(part.staging.at, part.bundle.at)) {
            DWORD error = GetLastError();
            // All older versions are aside by now, and the parts before i hold the new one, so
            // these are removed and all the older ones return.
            undoInstall(places, i, kParts);
            return failed(report, L"the bundle could not be put in place: ", part.bundle.at, error);
        }
    }
    // Written while the older folders still exist, because this is the last step whose failure is
    // undone.
    LONG written = writeEntry(setup, places, versionText.at, publisher.at, bytes);
    if (written != ERROR_SUCCESS) {
        undoInstall(places, kParts, kParts);
        return failed(report, L"the uninstall entry could not be written: ", places.entryKey.at,
                      static_cast<DWORD>(written));
    }
    bool later = false;
    for (const Part& part : places.parts) {
        // The first call deletes what it can, and the second registers what is left for the next
        // restart. Should that fail too, the folder waits for removeLeftovers in a later run.
        if (part.earlier && removeFolder(part.replaced.at, false) != ERROR_SUCCESS &&
            removeFolder(part.replaced.at, true) == ERROR_SUCCESS)
            later = true;
    }
    // A part the older version had and this one has not.
    for (const Part& part : places.parts) {
        if (part.earlier && part.takes == Part::kNothing)
            removeEmptyFolders(part);
    }
    add(report, setup.name);
    add(report, L": installed for every user in ");
    addFolders(report, places, false);
    add(report, L" (version ");
    add(report, versionText.at);
    if (earlier.ours) {
        add(report, L", in place of ");
        add(report, earlier.versionText.length > 0 ? earlier.versionText.at : L"an unknown version");
    }
    add(report, L")\r\nAutoCAD loads it at every start of each product it fits, for every user, from a folder it "
                L"trusts.\r\n");
    if (later)
        add(report, L"note: some files of the older version were in use; Windows removes them at the next restart\r\n");
    return later ? kExitRestartNeeded : kExitSuccess;
}

unsigned uninstallForMachine(const MachineSetup& setup, Text& report) {
    static Places places;
    if (!findPlaces(setup.name, places))
        return refuse(report, kExitRefused, L"the setup cannot tell where Program Files is", nullptr, nullptr);
    Earlier earlier;
    readEarlier(places, earlier);
    // Counts as success, so an uninstall can be repeated without an error.
    if (!earlier.entry && !earlier.folder) {
        add(report, setup.name);
        add(report, L": nothing to remove, it is not installed for every user\r\n");
        return kExitSuccess;
    }
    if (!earlier.ours) {
        const WCHAR* named = places.entryKey.at;
        // Runs from the last part to the first, so that the 64-bit folder is the one named when
        // both are there. With no folder at all the registry key is named.
        for (int i = kParts - 1; i >= 0; i--) {
            if (places.parts[i].earlier)
                named = places.parts[i].bundle.at;
        }
        return refuse(report, kExitNothingDone, L"", named, L" was not installed by this setup: left as it is");
    }
    if (!mayWriteMachine())
        return noAdministrator(report, L"uninstalling");
    // A running program cannot be deleted but it can be moved: the copy
    // inside the folder steps out of it into the temporary folder, to be
    // deleted at the next restart.
    Text& moved = places.moved;
    bool fromInside = false;
    for (const Part& part : places.parts) {
        // The backslash test makes sure that a whole folder name matched: a path in
        // Tools.bundle.old begins with the same characters as Tools.bundle but does not lie in it.
        fromInside = fromInside || (part.exists && startsWithName(setup.setupPath, part.bundle.at) &&
                                    setup.setupPath[part.bundle.length] == '\\');
    }
    if (fromInside) {
        // The result is the length without the zero, or the size needed when 1000 is too small; 0
        // means failure. Both bad cases leave moved without a folder, and the test below then
        // keeps the copy where it is.
        DWORD length = GetTempPathW(1000, moved.at);
        moved.length = length < 1000 ? static_cast<int>(length) : 0;
        moved.at[moved.length] = 0;
        add(moved, setup.name);
        add(moved, L".Setup.");
        // The process number keeps this name apart from that of another copy running at the same
        // time.
        addNumber(moved, GetCurrentProcessId());
        add(moved, L".exe");
        // A temporary folder no program has made yet is made here.
        Text temporary = {toStorage, kPathCapacity, 0, false};
        addFilePath(temporary, moved.at);
        // Leaves the path up to its last backslash, the temporary folder itself. When that exists
        // already, the call below fails without harm.
        cutTo(temporary, static_cast<int>(fileNameOf(temporary.at) - temporary.at));
        CreateDirectoryW(temporary.at, nullptr);
        // An empty moved means from here on that the copy was not moved, so that the later steps
        // neither bring it back nor register it for deletion. A temporary folder on another volume
        // ends here too, as rename does not copy.
        if (length == 0 || length >= 1000 || !rename(setup.setupPath, moved.at))
            clear(moved);
    }
    removeLeftovers(places);
    // Every part steps aside, or none does.
    for (int i = 0; i < kParts; i++) {
        const Part& part = places.parts[i];
        if (part.earlier && !rename(part.bundle.at, part.removing.at)) {
            DWORD error = GetLastError();
            for (int j = 0; j < i; j++) {
                if (places.parts[j].earlier)
                    rename(places.parts[j].removing.at, places.parts[j].bundle.at);
            }
            // The folders come back first, since the copy's old place may lie in one of them.
            if (moved.length > 0)
                rename(moved.at, setup.setupPath);
            return failed(report, L"the installed version is in use (is AutoCAD running?): ", part.bundle.at, error);
        }
    }
    // The entry goes only after every folder has stepped aside, and before anything is deleted, so
    // that a failure on either side can still be put back. An entry that is already gone is no
    // failure.
    LONG removed = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, places.entryKey.at, KEY_WOW64_64KEY, 0);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
        for (const Part& part : places.parts) {
            if (part.earlier)
                rename(part.removing.at, part.bundle.at);
        }
        if (moved.length > 0)
            rename(moved.at, setup.setupPath);
        return failed(report, L"the uninstall entry could not be removed: ", places.entryKey.at,
                      static_cast<DWORD>(removed));
    }
    bool later = false;
    for (const Part& part : places.parts) {
        if (part.earlier && removeFolder(part.removing.at, false) != ERROR_SUCCESS &&
            removeFolder(part.removing.at, true) == ERROR_SUCCESS)
            later = true;
    }
    // The moved copy is still running, so Windows deletes it at the next restart. later is not set
    // for it, so this file alone does not make the exit code ask for a restart.
    if (moved.length > 0) {
        Text path = {fromStorage, kPathCapacity, 0, false};
        addFilePath(path, moved.at);
        MoveFileExW(path.at, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    // Where files wait for the restart, the .removing folder is still inside, so
    // ApplicationPlugins is not empty and stays.
    for (const Part& part : places.parts)
        removeEmptyFolders(part);
    add(report, setup.name);
    add(report, L": removed for every user from ");
    addFolders(report, places, true);
    if (earlier.versionText.length > 0) {
        add(report, L" (version ");
        add(report, earlier.versionText.at);
        add(report, L")");
    }
    add(report, L"\r\n");
    if (later)
        add(report, L"note: some of its files were in use; Windows removes them at the next restart\r\n");
    return later ? kExitRestartNeeded : kExitSuccess;
}
