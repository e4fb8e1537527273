/*
 * Reads, writes and removes the registry entry of one application: a key with the folder's name
 * under a product's Applications key, in the hive and registry view the caller gives. readEntry
 * only looks, and reports who holds the entry and whether it is complete; writeEntry and
 * removeEntry change it and return a registry error code. The description text and the key class
 * written here are what later reads recognise, so writer and reader must change together.
 */
#include "entries.h"

// The class given to keys that createOwn makes; factsOf knows them by it. createOwn copies exactly
// eight characters, this text and its zero, so a longer name needs a larger copy there.
static const WCHAR kKeyClass[] = L"Veskard";
static const WCHAR kDescribed[] = L"), loaded at start by its Veskard module";
const DWORD kLoadAtStart = 2;

static void describe(Text& text, const Folder& folder) {
    clear(text);
    add(text, folder.name);
    add(text, L" (");
    add(text, folder.path.at);
    add(text, kDescribed);
}

// "Tools (<any folder>), loaded at start by its Veskard module"
static bool describesThisApplication(const Folder& folder, const Text& text) {
    int name = textLength(folder.name);
    int end = textLength(kDescribed);
    // The length is tested first, which keeps the positions after it inside the text and asks for
    // at least one folder character. For Tools that is more than 5 + 2 + 40, so 48 characters or
    // more. The folder itself is not compared.
    return text.length > name + 2 + end && sameName(text.at, name, folder.name, name) && text.at[name] == ' ' &&
           text.at[name + 1] == '(' && sameName(text.at + text.length - end, end, kDescribed, end);
}

// kMissing also stands for a value that is not text and for a read that failed for another reason
// than size; kLong is a value too large for the buffer.
enum class Read { kRead, kMissing, kLong };

static Read readText(HKEY key, const WCHAR* name, Text& text) {
    DWORD type = 0;
    // In bytes, with one character held back for the zero added below, as the registry does not
    // promise one: a capacity of 260 allows 518 bytes.
    DWORD size = static_cast<DWORD>((text.capacity - 1) * sizeof(WCHAR));
    clear(text);
    // Another application's LOADER may be an expandable text (%ProgramFiles%\...).
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.at), &size);
    if (result == ERROR_MORE_DATA)
        return Read::kLong;
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return Read::kMissing;
    text.length = static_cast<int>(size / sizeof(WCHAR));
    text.at[text.length] = 0;
    // The stored size usually counts the final zero: abc takes 8 bytes, which gives 4 at first and
    // 3 after this recount.
    text.length = textLength(text.at);
    return Read::kRead;
}

static bool isLink(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer the call gives just type and size. The type decides: an ordinary value
    // that happens to have this name does not make the key a link.
    LONG result = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, &size);
    return (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type == REG_LINK;
}

struct KeyFacts {
    bool ourClass;
    bool empty;
};

static KeyFacts factsOf(HKEY key) {
    WCHAR keyClass[16];
    DWORD classLength = 16;
    DWORD subKeys = 1;
    DWORD values = 1;
    LONG asked = RegQueryInfoKeyW(key, keyClass, &classLength, nullptr, &subKeys, nullptr, nullptr, &values,
                                  nullptr, nullptr, nullptr, nullptr);
    // A key that could not be queried counts as neither ours nor empty, so removeEntry leaves it
    // in place.
    if (asked != ERROR_SUCCESS)
        return KeyFacts{false, false};
    keyClass[classLength < 16 ? classLength : 15] = 0;
    return KeyFacts{sameName(keyClass, kKeyClass), subKeys == 0 && values == 0};
}

// Opens parent\name itself, never a link's target: ERROR_SUCCESS, the
// registry's error, or ERROR_ACCESS_DENIED with link set for a link.
static LONG openOwn(HKEY parent, const WCHAR* name, REGSAM access, REGSAM view, HKEY& key, bool& link) {
    link = false;
    // REG_OPTION_OPEN_LINK opens a link itself instead of following it. KEY_QUERY_VALUE is added
    // to the caller's access because isLink, and later factsOf, need it. The caller owns key only
    // when the result is ERROR_SUCCESS.
    LONG opened = RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, access | KEY_QUERY_VALUE | view, &key);
    if (opened != ERROR_SUCCESS)
        return opened;
    if (isLink(key)) {
        RegCloseKey(key);
        link = true;
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// loader receives the LOADER text, or stays empty if the entry is not reached; scratch is
// overwritten with the description. The holder stays kNone when the product key cannot be opened,
// or when Applications or the entry does not exist. A null modulePath is allowed, and complete
// then stays false.
Entry readEntry(const Folder& folder, const WCHAR* productKey, Place place, const WCHAR* modulePath, Text& loader,
                Text& scratch) {
    Entry entry = {Holder::kNone, false, false, false, false, false};
    clear(loader);
    HKEY product;
    if (RegOpenKeyExW(place.hive, productKey, 0, KEY_QUERY_VALUE | place.view, &product) != ERROR_SUCCESS)
        return entry;
    HKEY applications;
    bool link = false;
    LONG opened = openOwn(product, L"Applications", KEY_ENUMERATE_SUB_KEYS, place.view, applications, link);
    RegCloseKey(product);
    if (opened == ERROR_FILE_NOT_FOUND)
        return entry;
    // A key that is there but cannot be opened must not look like a missing one, so it gets a
    // holder of its own.
    if (opened != ERROR_SUCCESS) {
        entry.holder = link ? Holder::kLink : Holder::kUnreadable;
        return entry;
    }
    HKEY key;
    opened = openOwn(applications, folder.name, 0, place.view, key, link);
    if (opened == ERROR_FILE_NOT_FOUND) {
        // With no entry in it, Applications may be an empty key left from an earlier setup; this
        // flag reports it, and removeEntry deletes such a key.
        KeyFacts facts = factsOf(applications);
        entry.emptyApplicationsOfOurs = facts.ourClass && facts.empty;
        RegCloseKey(applications);
        return entry;
    }
    RegCloseKey(applications);
    if (opened != ERROR_SUCCESS) {
        entry.holder = link ? Holder::kLink : Holder::kUnreadable;
        return entry;
    }
    entry.madeByUs = factsOf(key).ourClass;
    DWORD noteType = 0;
    DWORD noteSize = 0;
    // Only the presence and type of the note are asked for, not its contents.
    LONG note = RegQueryValueExW(key, L"TrustedPathsAdded", nullptr, &noteType, nullptr, &noteSize);
    entry.trustNote = (note == ERROR_SUCCESS || note == ERROR_MORE_DATA) && noteType == REG_MULTI_SZ;
    Read loaderRead = readText(key, L"LOADER", loader);
    Read descriptionRead = readText(key, L"DESCRIPTION", scratch);
    entry.hasLoader = loaderRead == Read::kRead;
    const WCHAR* loaderFile = fileNameOf(loader.at);
    int loaderFolder = static_cast<int>(loaderFile - loader.at);
    bool inThisFolder = entry.hasLoader && sameName(loader.at, loaderFolder, folder.path.at, folder.path.length);
    bool describesUs = false;
    bool describesUsElsewhere = false;
    if (descriptionRead == Read::kRead) {
        describesUsElsewhere = describesThisApplication(folder, scratch);
        // The description for this folder, letter case aside.
        int name = textLength(folder.name) + 2;
        int end = textLength(kDescribed);
        // What lies between the opening and the fixed ending is the folder: for Tools it starts at
        // position 7. describesUsElsewhere comes first because it proves that the text is long
        // enough for these positions.
        describesUs = describesUsElsewhere &&
                      sameName(scratch.at + name, scratch.length - name - end, folder.path.at, folder.path.length);
    }
    // The order matters. A LOADER too long to read cannot be compared, so it is settled first;
    // either a loader or a description for this folder is then enough; a description with another
    // folder means the application has moved. The entry is free only if neither text was found, so
    // a description too long to read ends as kOther.
    if (loaderRead == Read::kLong)
        entry.holder = Holder::kLongLoader;
    else if (inThisFolder || describesUs)
        entry.holder = Holder::kThisFolder;
    else if (describesUsElsewhere)
        entry.holder = Holder::kMoved;
    else if (!entry.hasLoader && descriptionRead == Read::kMissing)
        entry.holder = Holder::kFree;
    else
        entry.holder = Holder::kOther;
    // Complete asks for the same three values that writeEntry sets: this module as LOADER, the
    // description for this folder, and LOADCTRLS as a DWORD of 2.
    if (entry.holder == Holder::kThisFolder && modulePath != nullptr && entry.hasLoader &&
        sameName(loader.at, modulePath) && describesUs) {
        DWORD type = 0;
        DWORD controls = 0;
        DWORD size = sizeof controls;
        entry.complete =
            RegQueryValueExW(key, L"LOADCTRLS", nullptr, &type, reinterpret_cast<BYTE*>(&controls), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && controls == kLoadAtStart;
    }
    RegCloseKey(key);
    return entry;
}

static LONG setText(HKEY key, const WCHAR* name, const WCHAR* text) {
    // The size is in bytes and includes the zero: Tools is stored as (5 + 1) * 2 = 12.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((textLength(text) + 1) * sizeof(WCHAR)));
}

// Sets name to text unless it holds it already, letter case aside.
static LONG setTextOnce(HKEY key, const WCHAR* name, const WCHAR* text, Text& scratch) {
    if (readText(key, name, scratch) == Read::kRead && sameName(scratch.at, text))
        return ERROR_SUCCESS;
    return setText(key, name, text);
}

// Opens the key, or makes it with our class if it is missing. made tells the caller whether it may
// delete the key again after a later failure.
static LONG createOwn(HKEY parent, const WCHAR* name, REGSAM view, HKEY& key, bool& made) {
    const REGSAM kAccess = KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | view;
    made = false;
    // A key that is there keeps its class: Wine would give it ours.
    LONG opened = RegOpenKeyExW(parent, name, 0, kAccess, &key);
    if (opened != ERROR_FILE_NOT_FOUND)
        return opened;
    DWORD disposition = 0;
    // RegCreateKeyExW takes the class as writable text, so it gets a copy and not the constant.
    WCHAR keyClass[8];
    for (int i = 0; i < 8; i++)
        keyClass[i] = kKeyClass[i];
    LONG result =
        RegCreateKeyExW(parent, name, 0, keyClass, REG_OPTION_NON_VOLATILE, kAccess, nullptr, &key, &disposition);
    // Another program can create the key between the open and this call; the disposition then says
    // it was opened, and made stays false.
    made = result == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return result;
}

// Values that already hold what is wanted are not written again. description and read are work
// buffers that get overwritten. After a failure the keys this call made are deleted, but an entry
// that existed before keeps the values already changed.
LONG writeEntry(const Folder& folder, const WCHAR* productKey, Place place, const WCHAR* modulePath, Text& description,
                Text& read) {
    HKEY product;
    LONG result = RegOpenKeyExW(place.hive, productKey, 0, KEY_CREATE_SUB_KEY | KEY_QUERY_VALUE | place.view, &product);
    if (result != ERROR_SUCCESS) {
        // For this user, the product key may be missing yet: never made here.
        return result;
    }
    HKEY applications;
    bool madeApplications = false;
    result = createOwn(product, L"Applications", place.view, applications, madeApplications);
    if (result != ERROR_SUCCESS) {
        RegCloseKey(product);
        return result;
    }
    HKEY key;
    bool madeEntry = false;
    result = createOwn(applications, folder.name, place.view, key, madeEntry);
    if (result == ERROR_SUCCESS) {
        describe(description, folder);
        DWORD controls = kLoadAtStart;
        DWORD type = 0;
        DWORD found = 0;
        DWORD size = sizeof found;
        result = setTextOnce(key, L"DESCRIPTION", description.at, read);
        if (result == ERROR_SUCCESS &&
            (RegQueryValueExW(key, L"LOADCTRLS", nullptr, &type, reinterpret_cast<BYTE*>(&found), &size) !=
                 ERROR_SUCCESS ||
             type != REG_DWORD || found != kLoadAtStart))
            result = RegSetValueExW(key, L"LOADCTRLS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&controls),
                                    sizeof controls);
        // LOADER comes last, and only after the other two succeeded, so a new entry that stops
        // half way names no module to load.
        if (result == ERROR_SUCCESS)
            result = setTextOnce(key, L"LOADER", modulePath, read);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS && madeEntry)
            RegDeleteKeyExW(applications, folder.name, place.view, 0);
    }
    RegCloseKey(applications);
    // The entry's key was deleted just above if this call made it. Windows refuses to delete a key
    // that has subkeys, so an Applications key in which another entry has appeared survives.
    if (result != ERROR_SUCCESS && madeApplications)
        RegDeleteKeyExW(product, L"Applications", place.view, 0);
    RegCloseKey(product);
    return result;
}

// Deletes the three values whatever they hold, so whose entry it is must be settled before the
// call. A missing product or Applications key comes back as ERROR_FILE_NOT_FOUND, while a missing
// entry counts as removed.
LONG removeEntry(const Folder& folder, const WCHAR* productKey, Place place) {
    HKEY product;
    LONG result = RegOpenKeyExW(place.hive, productKey, 0, KEY_QUERY_VALUE | place.view, &product);
    if (result != ERROR_SUCCESS)
        return result;
    HKEY applications;
    bool link = false;
    result = openOwn(product, L"Applications", KEY_ENUMERATE_SUB_KEYS | DELETE, place.view, applications, link);
    if (result != ERROR_SUCCESS) {
        RegCloseKey(product);
        return result;
    }
    HKEY key;
    LONG opened = openOwn(applications, folder.name, KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS, place.view, key, link);
    if (opened == ERROR_SUCCESS) {
        // LOADER first: from then on the entry loads nothing.
        const WCHAR* const kValues[] = {L"LOADER", L"LOADCTRLS", L"DESCRIPTION"};
        for (const WCHAR* valueName : kValues) {
            LONG removed = RegDeleteValueW(key, valueName);
            // A value already gone is no error. The first real error is kept, and the remaining
            // values are still tried.
            if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && result == ERROR_SUCCESS)
                result = removed;
        }
        bool empty = factsOf(key).empty;
        RegCloseKey(key);
        // Anything else in the key, such as a TrustedPathsAdded note or a subkey, keeps it alive;
        // the call still succeeds.
        if (result == ERROR_SUCCESS && empty)
            result = RegDeleteKeyExW(applications, folder.name, place.view, 0);
    } else if (opened != ERROR_FILE_NOT_FOUND) {
        result = opened;
    }
    if (result == ERROR_SUCCESS) {
        KeyFacts facts = factsOf(applications);
        // Applications goes only if it bears our class and holds nothing more. A failure here is
        // not reported, since the entry itself is already gone.
        if (facts.ourClass && facts.empty)
            RegDeleteKeyExW(product, L"Applications", place.view, 0);
    }
    RegCloseKey(applications);
    RegCloseKey(product);
    return result;
}
