/*
 * Puts an application's folder into the TRUSTEDPATHS value of the current user's AutoCAD profiles,
 * takes it out again, or reports that it is lacking. findProfiles fills the table of profiles; for
 * each one variablesKey builds the key, readList loads the value, listTrusts tests it and
 * writeList stores it. trustFolder records in a note what it appended, and untrustFolder works
 * from that note alone: without one it changes nothing. The value, the note, the key name and the
 * profile names live in static buffers that later calls overwrite, so these functions must run one
 * at a time.
 */
#include "trustedPaths.h"

// In characters, the final zero included: readList asks for at most 32767, and a longer value
// fails with ERROR_MORE_DATA and is left unchanged.
const int kListCapacity = 32768;
const int kNoteCapacity = 16384;
const int kProfileCapacity = 32;
// A registry key's name has at most 255 characters, so 256 holds any profile name with its zero.
const int kProfileNameCapacity = 256;

static const WCHAR kNoteName[] = L"TrustedPathsAdded";
// The note's third string. untrustFolder compares it exactly: "created" means there was no value
// before, so a value that ends up empty is deleted instead of being written back empty.
static const WCHAR kCreated[] = L"created";
static const WCHAR kAppended[] = L"appended";

// One element of a list expanded, and the folder it is compared with.
static WCHAR rawStorage[kListCapacity];
// Apart from rawStorage and folderFormStorage because all three are in use at once: the folder
// stays in its own buffer while one element after another is expanded here.
static WCHAR expandedStorage[kListCapacity];
static WCHAR folderFormStorage[kListCapacity];
// The value read and written.
static WCHAR listStorage[kListCapacity];
static Text list = {listStorage, kListCapacity, 0, false};
// The note: profile, text added, how, three strings each.
static WCHAR noteStorage[kNoteCapacity];
static Text note = {noteStorage, kNoteCapacity, 0, false};
static WCHAR keyStorage[2048];
static Text keyName = {keyStorage, 2048, 0, false};
// Filled by findProfiles and indexed like the status arrays of trustFolder. untrustFolder stores
// the names it changed here instead, so that addProfiles can print them.
static WCHAR profiles[kProfileCapacity][kProfileNameCapacity];

// A quotation mark counts as a blank, so an element written in quotes compares equal to the same
// folder without them.
static bool isBlank(WCHAR c) {
    return c == ' ' || c == '\t' || c == '"';
}

// C:\Cad\Tools\ -> C:\Cad\Tools, as TRUSTEDPATHS holds folders; C:\ stays.
static void addElementForm(Text& text, const WCHAR* folder) {
    int length = textLength(folder);
    // The first three characters are kept because C: without its backslash would mean the current
    // folder of that drive, not its root.
    while (length > 3 && folder[length - 1] == '\\')
        length--;
    addPart(text, folder, length);
}

// Blanks around it and final backslashes cut: C:\Cad\Tools\ -> C:\Cad\Tools.
static int trimmed(const WCHAR*& at, int length) {
    while (length > 0 && isBlank(at[0])) {
        at++;
        length--;
    }
    // Blanks and backslashes are cut in one loop because they can be mixed: with a quotation mark
    // after the final backslash, first the mark goes, then the backslash.
    while (length > 0 && (isBlank(at[length - 1]) || at[length - 1] == '\\'))
        length--;
    return length;
}

// The element with its variables expanded as the product expands them: a
// 32-bit setup sees %ProgramFiles% as Program Files (x86), a 64-bit product
// as Program Files.
static void expand(const WCHAR* element, int length, bool x64, Text& expanded) {
    Text raw = {rawStorage, kListCapacity, 0, false};
    clear(raw);
    // ProgramW6432 is set only on 64-bit Windows. Without it the names are left as they are, as
    // replacing them would give a variable that cannot be expanded.
    bool has64 = x64 && GetEnvironmentVariableW(L"ProgramW6432", nullptr, 0) > 0;
    for (int i = 0; i < length; i++) {
        const WCHAR* const kNames[][2] = {{L"%ProgramFiles%", L"%ProgramW6432%"},
                                          {L"%CommonProgramFiles%", L"%CommonProgramW6432%"}};
        bool replaced = false;
        for (const auto& name : kNames) {
            int nameLength = textLength(name[0]);
            // The length is tested first so that the comparison does not read past the element,
            // which ends at a semicolon and not at a zero.
            if (has64 && length - i >= nameLength && sameName(element + i, nameLength, name[0], nameLength)) {
                add(raw, name[1]);
                // The loop's own i++ steps over the last character of the name.
                i += nameLength - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            addPart(raw, element + i, 1);
    }
    clear(expanded);
    // The result counts the final zero and is larger than the capacity when the text did not fit;
    // it is 0 on failure. In these cases the element is compared unexpanded.
    DWORD size = raw.cut ? 0 : ExpandEnvironmentStringsW(raw.at, expanded.at, static_cast<DWORD>(expanded.capacity));
    if (size == 0 || size > static_cast<DWORD>(expanded.capacity))
        set(expanded, raw.at);
    else
        expanded.length = textLength(expanded.at);
}

// Tests one element. It is expanded and trimmed, a final \... is taken off and remembered, and the
// rest must equal the folder or, with \..., be a parent of it. The folder must come already
// trimmed.
static bool covers(const WCHAR* element, int length, const WCHAR* folder, int folderLength, bool x64) {
    Text expanded = {expandedStorage, kListCapacity, 0, false};
    expand(element, length, x64, expanded);
    const WCHAR* at = expanded.at;
    int size = trimmed(at, expanded.length);
    bool subfolders = size >= 4 && sameName(at + size - 4, 4, L"\\...", 4);
    if (subfolders)
        size = trimmed(at, size - 4);
    // Empty elements, as between two semicolons or in an empty value, cover nothing.
    if (size == 0)
        return false;
    if (sameName(at, size, folder, folderLength))
        return true;
    // The backslash test keeps the match at a folder's border: C:\Cad\... has size 6 after the
    // cut, so it covers C:\Cad\Tools, where character 6 is a backslash, but not C:\CadOld, where
    // it is an O.
    return subfolders && folderLength > size && folder[size] == '\\' && sameName(at, size, folder, size);
}

// Trims the folder once, then passes the text between semicolons to covers, one element at a time,
// until one matches. The text is only read, so trustFolder can append to the same list afterwards.
bool listTrusts(const WCHAR* text, const WCHAR* folder, bool x64) {
    Text form = {folderFormStorage, kListCapacity, 0, false};
    add(form, folder);
    const WCHAR* wanted = form.at;
    int wantedLength = trimmed(wanted, form.length);
    const WCHAR* start = text;
    for (const WCHAR* at = text;; at++) {
        // The final zero ends an element too, so the last one is tested before the loop gives up.
        if (*at == ';' || *at == 0) {
            if (covers(start, static_cast<int>(at - start), wanted, wantedLength, x64))
                return true;
            if (*at == 0)
                return false;
            start = at + 1;
        }
    }
}

// The registry

static void variablesKey(const TrustRequest& request, const WCHAR* profile) {
    set(keyName, request.productKey);
    // The key name is built in the shared keyName and is good only until the next call of this
    // function or of findProfiles.
    add(keyName, L"\\Profiles\\");
    add(keyName, profile);
    add(keyName, L"\\Variables");
}

// The profiles with a Variables key; their count.
static int findProfiles(const TrustRequest& request) {
    set(keyName, request.productKey);
    add(keyName, L"\\Profiles");
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.at, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        return 0;
    int count = 0;
    // count moves on only for a profile that is kept, so the next name overwrites a rejected one.
    // The index i goes on regardless, and profiles past the 32nd kept one are not handled.
    for (DWORD i = 0; count < kProfileCapacity; i++) {
        // Set again in each turn, because RegEnumKeyExW replaces it with the length of the name it
        // returned.
        DWORD length = kProfileNameCapacity;
        if (RegEnumKeyExW(key, i, profiles[count], &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY variables;
        if (RegOpenKeyExW(key, profiles[count], 0, KEY_QUERY_VALUE, &variables) == ERROR_SUCCESS) {
            RegCloseKey(variables);
            variablesKey(request, profiles[count]);
            if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.at, 0, KEY_QUERY_VALUE, &variables) == ERROR_SUCCESS) {
                RegCloseKey(variables);
                count++;
            }
        }
    }
    RegCloseKey(key);
    return count;
}

// TRUSTEDPATHS into list: ERROR_SUCCESS with its type, ERROR_FILE_NOT_FOUND
// where there is none, or the registry's error.
static LONG readList(HKEY variables, DWORD& type) {
    clear(list);
    // One character is held back for the zero written below: the registry does not promise that a
    // stored string ends in one.
    DWORD size = static_cast<DWORD>((kListCapacity - 1) * sizeof(WCHAR));
    LONG result = RegQueryValueExW(variables, L"TRUSTEDPATHS", nullptr, &type,
                                   reinterpret_cast<BYTE*>(list.at), &size);
    if (result != ERROR_SUCCESS)
        return result;
    // Another type is reported as ERROR_INVALID_DATA, which trustFolder turns into a message of
    // its own, and the value is not written.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    list.length = static_cast<int>(size / sizeof(WCHAR));
    list.at[list.length] = 0;
    // Measured again because the stored size normally counts the final zero; a length including it
    // would put appended text behind that zero, where no reader sees it.
    list.length = textLength(list.at);
    return ERROR_SUCCESS;
}

// The caller hands back the type it read: a REG_EXPAND_SZ value stored as REG_SZ would lose the
// marking that its variables are to be expanded.
static LONG writeList(HKEY variables, DWORD type) {
    return RegSetValueExW(variables, L"TRUSTEDPATHS", 0, type, reinterpret_cast<const BYTE*>(list.at),
                          static_cast<DWORD>((list.length + 1) * sizeof(WCHAR)));
}

// The profile's SECURELOAD, as a number or as digits in a text. Whatever cannot be read as either
// counts as 1, the level of a new profile.
static unsigned secureLoadOf(HKEY variables) {
    Buffer<16> text;
    DWORD type = 0;
    // Fifteen characters of the sixteen, so the zero set below fits even after a full read.
    DWORD size = 15 * sizeof(WCHAR);
    if (RegQueryValueExW(variables, L"SECURELOAD", nullptr, &type, reinterpret_cast<BYTE*>(text.at), &size) !=
        ERROR_SUCCESS)
        return 1;
    if (type == REG_DWORD && size == 4)
        return *reinterpret_cast<const DWORD*>(text.at);
    if (type != REG_SZ)
        return 1;
    text.at[size / sizeof(WCHAR)] = 0;
    unsigned value = 0;
    const WCHAR* at = text.at;
    while (*at == ' ')
        at++;
    if (*at < '0' || *at > '9')
        return 1;
    for (; *at >= '0' && *at <= '9'; at++)
        value = value * 10 + static_cast<unsigned>(*at - '0');
    return value;
}

// The note's strings, one after another, each ending in a zero.
static void readNote(const TrustRequest& request) {
    clear(note);
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, request.entryKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    // Two characters are held back for zeros. A note that is missing, too long or of another type
    // leaves length 0, which the callers take as no note.
    DWORD size = static_cast<DWORD>((kNoteCapacity - 2) * sizeof(WCHAR));
    if (RegQueryValueExW(key, kNoteName, nullptr, &type, reinterpret_cast<BYTE*>(note.at), &size) ==
            ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        note.length = static_cast<int>(size / sizeof(WCHAR));
        // Without the list's final zero.
        while (note.length > 0 && note.at[note.length - 1] == 0 && (note.length < 2 || note.at[note.length - 2] == 0))
            note.length--;
        note.at[note.length] = 0;
    }
    RegCloseKey(key);
}

static void addToNote(const WCHAR* text) {
    add(note, text);
    // The zero that ends each string is part of the note.
    if (note.length + 1 < note.capacity)
        note.at[++note.length] = 0;
    else
        note.cut = true;
}

// Stores the note in the application's entry, which is opened and not created, so the entry must
// be written before. An empty note deletes the value, and it is no error if there was none.
static LONG writeNote(const TrustRequest& request) {
    HKEY key;
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, request.entryKey, 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS)
        return result;
    if (note.length == 0) {
        result = RegDeleteValueW(key, kNoteName);
        if (result == ERROR_FILE_NOT_FOUND)
            result = ERROR_SUCCESS;
    } else if (note.cut) {
        // A note cut short is not stored; as trustFolder writes the note first, the profile's list
        // then stays unchanged too.
        result = ERROR_MORE_DATA;
    } else {
        note.at[note.length] = 0;
        // The extra character is the zero that ends the list, behind the one that ends the last
        // string.
        result = RegSetValueExW(key, kNoteName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(note.at),
                                static_cast<DWORD>((note.length + 1) * sizeof(WCHAR)));
    }
    RegCloseKey(key);
    return result;
}

// The next of the note's strings after at, or null past its end.
static const WCHAR* nextString(const WCHAR* at) {
    at += textLength(at) + 1;
    // note.length includes the last string's zero, so the step past that string lands exactly on
    // the end and gives null.
    return at < note.at + note.length ? at : nullptr;
}

// Walks the note three strings at a time and compares only the first of each three. An incomplete
// group at the end stops the search.
static bool noted(const WCHAR* profile) {
    for (const WCHAR* at = note.length > 0 ? note.at : nullptr; at != nullptr;) {
        const WCHAR* added = nextString(at);
        const WCHAR* how = added != nullptr ? nextString(added) : nullptr;
        if (how == nullptr)
            return false;
        // The 1 ignores letter case, as registry key names do, and 2 is the result for equal.
        if (CompareStringOrdinal(at, -1, profile, -1, 1) == 2)
            return true;
        at = nextString(how);
    }
    return false;
}

enum class Status { kAlready, kAdded, kFailed };

// Lists, with commas between, the profiles whose entry in which equals wanted. It serves both the
// Status array of trustFolder and the bool array of untrustFolder.
template <typename Kind>
static void addProfiles(Text& lines, const Kind* which, int count, Kind wanted) {
    bool first = true;
    for (int i = 0; i < count; i++) {
        if (which[i] != wanted)
            continue;
        add(lines, first ? L"" : L", ");
        add(lines, profiles[i]);
        first = false;
    }
}

static void addLineStart(Text& lines, const WCHAR* verdict, const TrustRequest& request) {
    add(lines, verdict);
    add(lines, L": ");
    add(lines, request.label);
    add(lines, L": ");
}

// Handles each profile by itself, so one that fails does not stop the others, and reports after
// the loop in groups: added, already there, failed. It is true if none failed.
bool trustFolder(const TrustRequest& request, Text& lines) {
    int count = findProfiles(request);
    if (count == 0) {
        addLineStart(lines, L"not trusted", request);
        add(lines, L"it has no profile yet: start it once, then run the setup with /trust again\r\n");
        return false;
    }
    readNote(request);
    Status status[kProfileCapacity] = {};
    LONG errors[kProfileCapacity] = {};
    int counts[3] = {};
    for (int i = 0; i < count; i++) {
        variablesKey(request, profiles[i]);
        HKEY variables;
        LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, keyName.at, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &variables);
        DWORD type = REG_SZ;
        bool added = false;
        if (result == ERROR_SUCCESS) {
            result = readList(variables, type);
            bool created = result == ERROR_FILE_NOT_FOUND;
            if (created) {
                // Set again because a failed query may have left something else in type; a new
                // value is plain text.
                type = REG_SZ;
                result = ERROR_SUCCESS;
            }
            if (result == ERROR_SUCCESS && !listTrusts(list.at, request.folder, request.x64)) {
                Buffer<1024> suffix;
                // The text added includes its separator only if one is needed: after C:\Lisp it is
                // ;C:\Cad\Tools, after C:\Lisp; or in an empty list it is C:\Cad\Tools. It is
                // noted in exactly this form, so takeOut can cut the same characters off again.
                if (list.length > 0 && list.at[list.length - 1] != ';')
                    add(suffix, L";");
                addElementForm(suffix, request.folder);
                add(list, suffix.at);
                // Noted before it is written: an uninstall after a crash finds
                // at worst a note of what is not there.
                if (!noted(profiles[i])) {
                    addToNote(profiles[i]);
                    addToNote(suffix.at);
                    addToNote(created ? kCreated : kAppended);
                }
                // Nothing is written if the list or the addition did not fit, since a cut list
                // would lose part of a folder.
                result = list.cut || suffix.cut ? ERROR_MORE_DATA : writeNote(request);
                if (result == ERROR_SUCCESS)
                    result = writeList(variables, type);
                added = result == ERROR_SUCCESS;
            }
            RegCloseKey(variables);
        }
        status[i] = result != ERROR_SUCCESS ? Status::kFailed : added ? Status::kAdded : Status::kAlready;
        errors[i] = result;
        counts[static_cast<int>(status[i])]++;
    }
    if (counts[static_cast<int>(Status::kAdded)] > 0) {
        addLineStart(lines, L"trusted", request);
        addElementForm(lines, request.folder);
        add(lines, L" added to TRUSTEDPATHS of profile ");
        addProfiles(lines, status, count, Status::kAdded);
        if (counts[static_cast<int>(Status::kAlready)] > 0) {
            add(lines, L"; already in ");
            addProfiles(lines, status, count, Status::kAlready);
        }
        add(lines, L"\r\n");
    } else if (counts[static_cast<int>(Status::kAlready)] > 0) {
        addLineStart(lines, L"already trusted", request);
        add(lines, L"TRUSTEDPATHS of profile ");
        addProfiles(lines, status, count, Status::kAlready);
        add(lines, L" holds it\r\n");
    }
    for (int i = 0; i < count; i++) {
        if (status[i] != Status::kFailed)
            continue;
        addLineStart(lines, L"not trusted", request);
        add(lines, L"TRUSTEDPATHS of profile ");
        add(lines, profiles[i]);
        if (errors[i] == ERROR_INVALID_DATA) {
            add(lines, L" is not a text, and is left as it is\r\n");
        } else {
            add(lines, L" could not be changed (the registry's error ");
            addNumber(lines, static_cast<unsigned>(errors[i]));
            add(lines, L")\r\n");
        }
    }
    return counts[static_cast<int>(Status::kFailed)] == 0;
}

// Reports the strictest SECURELOAD among the profiles that lack the folder: with one at 1 and one
// at 2, the line speaks of 2. Profiles that hold it do not count, and at level 0 nothing is said.
void tellTrust(const TrustRequest& request, Text& lines) {
    int count = findProfiles(request);
    // A product's first start makes its profile with SECURELOAD 1.
    unsigned secureLoad = count == 0 ? 1 : 0;
    bool trusted = count > 0;
    for (int i = 0; i < count; i++) {
        variablesKey(request, profiles[i]);
        HKEY variables;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.at, 0, KEY_QUERY_VALUE, &variables) != ERROR_SUCCESS)
            continue;
        DWORD type = 0;
        bool holds = readList(variables, type) == ERROR_SUCCESS && listTrusts(list.at, request.folder, request.x64);
        if (!holds) {
            trusted = false;
            unsigned level = secureLoadOf(variables);
            if (level > secureLoad)
                secureLoad = level;
        }
        RegCloseKey(variables);
    }
    if (trusted || secureLoad == 0)
        return;
    addLineStart(lines, L"not trusted", request);
    add(lines, request.folder);
    add(lines, secureLoad == 1 ? L" is not a trusted folder: at SECURELOAD 1 AutoCAD asks before it loads each of "
                                 L"its files, in every drawing"
                               : L" is not a trusted folder: at SECURELOAD 2 AutoCAD loads none of its files");
    add(lines, L"; run the setup with /trust, or install it for every user with /per-machine\r\n");
}

// Takes text (";C:\Cad\Tools") out of list: from its end where it was
// appended last, or else the element where it now is.
static bool takeOut(const WCHAR* text, bool created) {
    int length = textLength(text);
    // The value still holds just what the setup created, so it is emptied and the caller deletes
    // it.
    if (created && CompareStringOrdinal(list.at, list.length, text, length, 0) == 2) {
        clear(list);
        return true;
    }
    // The usual case, with letter case compared exactly: C:\Lisp;C:\Cad\Tools loses its last 13
    // characters and is C:\Lisp again.
    if (list.length >= length && CompareStringOrdinal(list.at + list.length - length, length, text, length, 0) == 2) {
        list.length -= length;
        list.at[list.length] = 0;
        return true;
    }
    // Something was changed since, so the folder is looked for as an element, without the
    // separator and with both sides trimmed.
    const WCHAR* element = text[0] == ';' ? text + 1 : text;
    int elementLength = textLength(element);
    int start = 0;
    for (int at = 0; at <= list.length; at++) {
        // The position at list.length counts as a separator, so the last element is tested too.
        if (at < list.length && list.at[at] != ';')
            continue;
        const WCHAR* part = list.at + start;
        int partLength = trimmed(part, at - start);
        const WCHAR* wanted = element;
        int wantedLength = trimmed(wanted, elementLength);
        if (partLength > 0 && sameName(part, partLength, wanted, wantedLength)) {
            // The element and the separator before it, or after it when first.
            int from = start > 0 ? start - 1 : start;
            int to = start > 0 || at == list.length ? at : at + 1;
            // Runs up to and including list.length so that the final zero moves along.
            for (int i = to; i <= list.length; i++)
                list.at[from + i - to] = list.at[i];
            list.length -= to - from;
            return true;
        }
        start = at + 1;
    }
    return false;
}

// Goes through the note, not the profiles found now, and opens each noted profile by name. The
// note is cleared only at the end and only if no change failed.
bool untrustFolder(const TrustRequest& request, Text& lines) {
    readNote(request);
    if (note.length == 0)
        return true;
    bool changed[kProfileCapacity] = {};
    int count = 0;
    LONG failure = ERROR_SUCCESS;
    for (const WCHAR* at = note.at; at != nullptr;) {
        const WCHAR* text = nextString(at);
        const WCHAR* how = text != nullptr ? nextString(text) : nullptr;
        if (how == nullptr)
            break;
        variablesKey(request, at);
        HKEY variables;
        DWORD type = REG_SZ;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.at, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &variables) ==
            ERROR_SUCCESS) {
            bool created = CompareStringOrdinal(how, -1, kCreated, -1, 0) == 2;
            if (readList(variables, type) == ERROR_SUCCESS && takeOut(text, created)) {
                // An emptied value is deleted only if the setup created it; one that was there
                // before is written back empty.
                LONG result = created && list.length == 0 ? RegDeleteValueW(variables, L"TRUSTEDPATHS")
                                                          : writeList(variables, type);
                if (result != ERROR_SUCCESS)
                    failure = result;
                else if (count < kProfileCapacity) {
                    Text name = {profiles[count], kProfileNameCapacity, 0, false};
                    add(name, at);
                    changed[count++] = true;
                }
            }
            RegCloseKey(variables);
        }
        at = nextString(how);
    }
    if (count > 0) {
        addLineStart(lines, L"untrusted", request);
        addElementForm(lines, request.folder);
        add(lines, L" taken out of TRUSTEDPATHS of profile ");
        addProfiles(lines, changed, count, true);
        add(lines, L"\r\n");
    }
    if (failure != ERROR_SUCCESS) {
        addLineStart(lines, L"still trusted", request);
        add(lines, L"TRUSTEDPATHS could not be changed (the registry's error ");
        addNumber(lines, static_cast<unsigned>(failure));
        add(lines, L")\r\n");
        return false;
    }
    clear(note);
    return writeNote(request) == ERROR_SUCCESS;
}
