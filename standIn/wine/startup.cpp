/*
 * Finds the module the registry registers to load at start and hands its path to the caller's load
 * function. One loaded pointer passes through the scan of the user's hive, then the machine's, and
 * on to the bundles, so the first entry that qualifies is loaded and later ones are only reported.
 * Each entry that can be opened is written to the transcript and sent as an event, whether or not
 * it loads.
 */
#include "startup.h"
#include "bundles.h"
#include "hostCore.h"
#include "lines.h"

const DWORD kLoadAtStart = 0x02;
const DWORD kLoadNever = 0x10;
const int kNameCapacity = 256;
const int kLoaderCapacity = 1024;

// Gives null when the key is missing or cannot be opened; otherwise the caller must close the
// handle.
static HKEY openApplications(HKEY hive, const WCHAR* productKey) {
    Line path;
    startLine(path, productKey);
    add(path, L"\\Applications");
    HKEY key = nullptr;
    return RegOpenKeyExW(hive, path.text, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// The registry does the lookup, so names that differ only in case count as the same entry.
static bool hasEntry(HKEY applications, const WCHAR* name) {
    HKEY entry;
    if (applications == nullptr || RegOpenKeyExW(applications, name, 0, KEY_READ, &entry) != ERROR_SUCCESS)
        return false;
    RegCloseKey(entry);
    return true;
}

// One hive's entries; those the user's hive holds too are the user's.
static void startEntries(HKEY applications, const WCHAR* hiveName, HKEY userApplications,
                         void (*load)(const WCHAR* path), const WCHAR*& loaded) {
    WCHAR name[kNameCapacity];
    for (DWORD i = 0;; i++) {
        // RegEnumKeyExW overwrites length with the length of the name it found, so the full
        // capacity is set again each time round.
        DWORD length = kNameCapacity;
        if (RegEnumKeyExW(applications, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        if (userApplications != nullptr && hasEntry(userApplications, name))
            continue;
        HKEY entry;
        if (RegOpenKeyExW(applications, name, 0, KEY_READ, &entry) != ERROR_SUCCESS)
            continue;
        DWORD type = 0;
        DWORD controls = 0;
        DWORD size = sizeof controls;
        bool hasControls = RegQueryValueExW(entry, L"LOADCTRLS", nullptr, &type, reinterpret_cast<BYTE*>(&controls),
                                            &size) == ERROR_SUCCESS &&
                           type == REG_DWORD;
        // Allocated from the host, not on the stack, because loaded may keep pointing at it after
        // this function returns.
        WCHAR* loader = static_cast<WCHAR*>(hostAllocate(kLoaderCapacity * 2));
        // Counted in bytes, with one character held back: a registry string may be stored without
        // its terminator, and the line that adds one needs room even when the value fills the
        // buffer.
        size = (kLoaderCapacity - 1) * 2;
        bool hasLoader = RegQueryValueExW(entry, L"LOADER", nullptr, &type, reinterpret_cast<BYTE*>(loader), &size) ==
                             ERROR_SUCCESS &&
                         type == REG_SZ;
        loader[hasLoader ? size / 2 : 0] = 0;
        RegCloseKey(entry);
        Line line;
        startLine(line, L"demand-load entry ");
        add(line, hiveName);
        add(line, L" Applications\\");
        add(line, name);
        add(line, L": LOADCTRLS ");
        if (hasControls)
            addNumber(line, static_cast<int>(controls));
        else
            add(line, L"none");
        add(line, L", LOADER ");
        if (hasLoader)
            addQuoted(line, loader);
        else
            add(line, L"none");
        writeLine(line);
        // Both bits count: 0x02 loads at start, 0x12 does not, because kLoadNever overrides
        // kLoadAtStart.
        bool atStart = hasControls && hasLoader && (controls & kLoadAtStart) != 0 && (controls & kLoadNever) == 0;
        // The stand-in binds one module to its drawings.
        bool second = atStart && loaded != nullptr;
        demandLoadEvent(hiveName, name, hasControls ? static_cast<int>(controls) : -1, hasLoader ? loader : nullptr,
                        atStart && !second);
        if (second)
            writeHeaded(L"not modelled: a second module to load at start: ", loader, true);
        if (!atStart || second)
            continue;
        // Set through the reference, so the caller and the next hive's scan know that a module has
        // been taken.
        loaded = loader;
        load(loader);
    }
}

void startAsProduct(const WCHAR* key, void (*load)(const WCHAR* path)) {
    writeHeaded(L"start as ", key, false);
    Product product = productOf(key, VESKARD_RELEASE);
    int appAutoLoad = readTrust(product);
    HKEY user = openApplications(HKEY_CURRENT_USER, key);
    HKEY machine = openApplications(HKEY_LOCAL_MACHINE, key);
    const WCHAR* loaded = nullptr;
    if (user != nullptr)
        startEntries(user, L"HKEY_CURRENT_USER", nullptr, load, loaded);
    if (machine != nullptr)
        startEntries(machine, L"HKEY_LOCAL_MACHINE", user, load, loaded);
    // The user's key stays open until here because the machine's scan looks up each of its names
    // there.
    if (user != nullptr)
        RegCloseKey(user);
    if (machine != nullptr)
        RegCloseKey(machine);
    loadBundles(product, appAutoLoad, load, loaded);
    if (loaded == nullptr)
        transcriptLine(L"no module is registered to load at start");
}
