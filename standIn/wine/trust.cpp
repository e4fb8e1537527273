// accore.dll's trust: the folders trusted at a start as a product, and the
// check of every load against them.
#define ACCORE_EXPORT __declspec(dllexport)
#include "trust.h"

#include "session.h"
#include "lines.h"

// Folders past this count are reported through tellUntold and dropped; the support folders' limit
// works the same way.
const int kTrustedCapacity = 64;
const int kSupportCapacity = 32;
const int kPathCapacity = 1024;
const int CSTR_EQUAL = 2;

// Filled by trustFolder from a resolved path, so a drive's root is held as C: with length 2.
struct Trusted {
    const WCHAR* folder;  // full, without a final backslash
    int length;
    bool subfolders;
};

// Set by startTrust and cleared by forgetTrust; while it is false, mayLoad lets everything
// through.
static bool checking;
static int secureLoad;
static Trusted trusted[kTrustedCapacity];
static int trustedCount;
static const WCHAR* supportFolders[kSupportCapacity];
static int supportCount;
// Null until startTrust or keepTrustedPaths first sets it.
static const WCHAR* trustedPaths;

// Copies into the arena, so the text outlives the caller's buffer, such as the one trustFolder has
// on its stack. The source needs no terminator at length.
static WCHAR* keep(const WCHAR* text, int length) {
    WCHAR* kept = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    for (int i = 0; i < length; i++)
        kept[i] = text[i];
    kept[length] = 0;
    return kept;
}

// C:\Cad or \\server\share: a path that names its drive or share.
static bool isFullPath(const WCHAR* path) {
    // The tests run left to right and stop at the first that fails, so an empty path is not read
    // past its terminator. C:Tools does not pass: without the slash it depends on the drive's
    // current folder.
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 (path[2] == '\\' || path[2] == '/');
    bool share = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

// The path as Windows resolves it (/ as \, . and .. taken away), without
// final backslashes; its length, 0 when it cannot be resolved.
static int resolve(const WCHAR* path, WCHAR* full) {
    DWORD length = GetFullPathNameW(path, kPathCapacity, full, nullptr);
    // Windows gives 0 on failure and the size it needs when the buffer is too small, so neither
    // case leaves a usable path in full.
    if (length == 0 || length >= static_cast<DWORD>(kPathCapacity))
        return 0;
    while (length > 0 && full[length - 1] == '\\')
        full[--length] = 0;
    return static_cast<int>(length);
}

// Letter case not counting, as Windows compares file names.
static bool sameNames(const WCHAR* a, int aLength, const WCHAR* b, int bLength) {
    // CompareStringOrdinal gives 0 when it fails, which counts here as different names.
    return CompareStringOrdinal(a, aLength, b, bLength, TRUE) == CSTR_EQUAL;
}

static bool isTrusted(const WCHAR* folder, int length) {
    for (int i = 0; i < trustedCount; i++) {
        const Trusted& t = trusted[i];
        if (sameNames(folder, length, t.folder, t.length))
            return true;
        // The backslash test keeps a trusted C:\Cad (length 6) from covering C:\Cadets, where the
        // character at 6 is an e. C:\Cad\Lisp has its backslash there and passes.
        if (t.subfolders && length > t.length && folder[t.length] == '\\' &&
            sameNames(folder, t.length, t.folder, t.length))
            return true;
    }
    return false;
}

// Empties the trusted list and TRUSTEDPATHS, so trustFolder and keepTrustedPaths have to be called
// after it. Bundle support folders stay as they are.
extern "C" ACCORE_EXPORT void startTrust(int level, const WCHAR* profile, const WCHAR* why) {
    checking = true;
    secureLoad = level;
    trustedCount = 0;
    trustedPaths = L"";
    Line line;
    startLine(line, L"trust: SECURELOAD ");
    addNumber(line, level);
    add(line, L" (");
    add(line, why);
    add(line, L"), profile ");
    addQuoted(line, profile);
    writeLine(line);
    const EventField fields[] = {numberField(L"secureLoad", level), textField(L"profile", profile),
                                 textField(L"why", why)};
    fieldsEvent(L"trust", fields);
}

extern "C" ACCORE_EXPORT bool trustFolder(const WCHAR* folder, bool subfolders, const WCHAR* by) {
    WCHAR full[kPathCapacity];
    // Checked before resolving, because GetFullPathNameW would complete a relative path from the
    // current folder and so make it look full.
    int length = isFullPath(folder) ? resolve(folder, full) : 0;
    Line line;
    startLine(line, length > 0 ? L"trusted: " : L"trusted by nothing, not a full path: ");
    addQuoted(line, length > 0 ? full : folder);
    if (subfolders)
        add(line, L" and its subfolders");
    add(line, L", by ");
    add(line, by);
    writeLine(line);
    const EventField fields[] = {textField(L"folder", length > 0 ? full : folder), boolField(L"subfolders", subfolders),
                                 textField(L"by", by), boolField(L"fullPath", length > 0)};
    fieldsEvent(L"trusted", fields);
    if (length == 0)
        return false;
    // A full list still ends in true: the result tells whether the folder was a full path, not
    // whether it was stored.
    if (trustedCount < kTrustedCapacity)
        trusted[trustedCount++] = Trusted{keep(full, length), length, subfolders};
    else
        tellUntold(L"more trusted folders than the stand-in keeps: the later ones count as not trusted");
    return true;
}

// Whether the module's file holds a signature (its security directory is
// not empty), whatever the signature is worth.
static bool hasSignature(const WCHAR* path) {
    // The headers are looked for in these first 4096 bytes alone.
    unsigned char head[4096];
    DWORD size = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BOOL read = ReadFile(file, head, sizeof head, &size, nullptr);
    CloseHandle(file);
    // A field past the bytes read counts as 0, so a file cut short fails a test below instead of
    // giving leftover stack bytes.
    auto word = [&](DWORD at) { return at + 2 <= size ? static_cast<DWORD>(head[at] | head[at + 1] << 8) : 0u; };
    auto dword = [&](DWORD at) { return at + 4 <= size ? word(at) | word(at + 2) << 16 : 0u; };
    if (!read || word(0) != 0x5A4D)
        return false;
    DWORD pe = dword(0x3C);
    // The bound comes first because a huge offset would wrap in dword's own check: 0xFFFFFFFE + 4
    // is 2, which is within size.
    if (pe > sizeof head || dword(pe) != 0x4550)
        return false;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    DWORD optional = pe + 24;
    bool plus = word(optional) == 0x20B;
    DWORD count = dword(optional + (plus ? 108 : 92));
    const DWORD kSecurity = 4;
    // An entry is 8 bytes, an address and then a size, so the size read here lies at 96 + 32 + 4 =
    // 132 in a 32-bit module's optional header and at 148 in a 64-bit one's.
    return count > kSecurity && dword(optional + (plus ? 112 : 96) + kSecurity * 8 + 4) != 0;
}

extern "C" ACCORE_EXPORT bool mayLoad(const WCHAR* path, const WCHAR* kind) {
    if (!checking || secureLoad == 0)
        return true;
    WCHAR full[kPathCapacity];
    int length = resolve(path, full);
    // For C:\Cad\Tools.arx the walk stops at 7, just past the last backslash, and the step after
    // it gives 6, the length of C:\Cad.
    int folder = length;
    while (folder > 0 && full[folder - 1] != '\\')
        folder--;
    // The folder without its final backslash; C:\Tools.lsp lies in C:.
    if (folder > 0)
        folder--;
    // A path that could not be resolved is treated as lying in a folder not trusted.
    if (length > 0 && isTrusted(full, folder))
        return true;
    Line line;
    startLine(line, secureLoad == 1 ? L"SECURELOAD 1: the host asks before it loads the " : L"SECURELOAD 2: the ");
    add(line, kind);
    add(line, L" ");
    addQuoted(line, path);
    add(line, secureLoad == 1 ? L", from a folder not trusted; the stand-in answers yes"
                              : L" lies in a folder not trusted: not loaded, and nobody is told");
    writeLine(line);
    // A LISP file is reported as unsigned without being opened. The signature goes into the event
    // and the note below, and does not change the answer.
    bool isSigned = sameText(kind, L"module") && hasSignature(path);
    const EventField fields[] = {textField(L"file", path), textField(L"kind", kind),
                                 numberField(L"secureLoad", secureLoad), boolField(L"signed", isSigned)};
    fieldsEvent(secureLoad == 1 ? L"asked" : L"refused", fields);
    if (isSigned && secureLoad == 1)
        tellUntold(L"the module is signed: whether this user trusts its publisher, and the host then loads it with "
                   L"no question, the stand-in cannot tell");
    // A level other than 0 or 1 refuses, not just 2.
    return secureLoad == 1;
}

extern "C" ACCORE_EXPORT void keepTrustedPaths(const WCHAR* paths) {
    trustedPaths = paths != nullptr ? keep(paths, textLength(paths)) : L"";
}

// Both results are written even when it returns false, and may then be null or left from an
// earlier start, so the caller must look at the return value first.
extern "C" ACCORE_EXPORT bool seatTrust(int* level, const WCHAR** paths) {
    *level = secureLoad;
    *paths = trustedPaths;
    return checking;
}

extern "C" ACCORE_EXPORT bool startedAsProduct() {
    return checking;
}

// The level and TRUSTEDPATHS keep their last values. The folders' texts stay in the arena; only
// the counts go back to 0.
extern "C" ACCORE_EXPORT void forgetTrust() {
    checking = false;
    trustedCount = 0;
    supportCount = 0;
}

extern "C" ACCORE_EXPORT void hostEvent(const WCHAR* kind, const EventField* fields, int count) {
    fieldsEvent(kind, fields, count);
}

extern "C" ACCORE_EXPORT void hostUntold(const WCHAR* text) {
    tellUntold(text);
}

// Stored as given, neither resolved nor checked for duplicates, and found again in the order
// added.
extern "C" ACCORE_EXPORT void addBundleSupportFolder(const WCHAR* folder) {
    if (supportCount < kSupportCapacity)
        supportFolders[supportCount++] = keep(folder, textLength(folder));
    else
        tellUntold(L"more support folders than the stand-in keeps: the later ones are not searched");
}

extern "C" ACCORE_EXPORT void takeForEveryDrawing(const WCHAR* path) {
    takeApplication(path);
}

// Callers can count up from 0 until null.
extern "C" ACCORE_EXPORT const WCHAR* supportFolderAt(int index) {
    return index >= 0 && index < supportCount ? supportFolders[index] : nullptr;
}
