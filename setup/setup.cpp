// The setup: registers the module of its own folder that fits each AutoCAD
// product for loading at every start, or with /uninstall removes what it
// registered. Tools.Setup.exe in C:\Cad\Tools\ registers, for a 64-bit
// AutoCAD 2024 (R24.3\ACAD-7101:409) this user has started:
//   HKEY_CURRENT_USER\Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409\Applications\Tools
//     DESCRIPTION  "Tools (C:\Cad\Tools\), loaded at start by its Veskard module"
//     LOADCTRLS    2
//     LOADER       "C:\Cad\Tools\Tools.ARX.24.x64.arx"
// The module is chosen by what the file is (its machine, and the release of
// the acdbNN.dll it imports), never by its name.
#include "exitCodes.h"
#include "machineInstall.h"
#include "moduleFile.h"
#include "products.h"
#include "trustedPaths.h"

// The longest module path the module reads in full (its 260-character
// buffer, the zero included).
const int kModulePathLimit = 259;
const int kPathCapacity = 32768;
const int kModuleCapacity = 64;
const int kReportCapacity = 65536;
const DWORD kLoadAtStart = 2;

struct Options {
    bool quiet;
    bool allUsers;
    bool uninstall;
    bool help;
    bool perMachine;
    bool trust;
    const WCHAR* unknown;
    int unknownLength;
};

struct Module {
    WCHAR fileName[260];
    ModuleFacts facts;
};

static WCHAR reportStorage[kReportCapacity];
static Text report = {reportStorage, kReportCapacity, 0, false};
static WCHAR detailStorage[kReportCapacity];
static Text details = {detailStorage, kReportCapacity, 0, false};

static WCHAR selfStorage[kPathCapacity];
static WCHAR folderStorage[kPathCapacity];
// C:\Cad\Tools\ with its final backslash
static Text folder = {folderStorage, kPathCapacity, 0, false};
static WCHAR applicationName[256];
static Product products[kProductCapacity];
static Module modules[kModuleCapacity];
static int moduleCount;
static bool tooManyModules;

// What an entry's LOADER holds, and why a product is skipped.
static WCHAR valueStorage[kPathCapacity];
static Text value = {valueStorage, kPathCapacity, 0, false};
static WCHAR whyStorage[kPathCapacity];
static Text why = {whyStorage, kPathCapacity, 0, false};
// Texts of an entry: the description written, and one read.
static WCHAR descriptionStorage[kPathCapacity];
static Text description = {descriptionStorage, kPathCapacity, 0, false};
static WCHAR readStorage[kPathCapacity];
static Text readDescription = {readStorage, kPathCapacity, 0, false};

// Reading the command line

static bool isSpace(WCHAR c) {
    return c == ' ' || c == '\t';
}

static const WCHAR* skipProgramName(const WCHAR* at) {
    bool quoted = false;
    for (; *at != 0 && (quoted || !isSpace(*at)); at++) {
        if (*at == '"')
            quoted = !quoted;
    }
    return at;
}

static bool sameOption(const WCHAR* word, int length, const WCHAR* name) {
    return sameName(word, length, name, textLength(name));
}

// /quiet, /all-users, /trust, /per-machine, /uninstall, /? (also -quiet and
// --quiet), in any letter case.
static Options readOptions() {
    Options options = {false, false, false, false, false, false, nullptr, 0};
    const WCHAR* at = skipProgramName(GetCommandLineW());
    while (*at != 0) {
        while (isSpace(*at))
            at++;
        if (*at == 0)
            break;
        const WCHAR* start = at;
        bool quoted = false;
        for (; *at != 0 && (quoted || !isSpace(*at)); at++) {
            if (*at == '"')
                quoted = !quoted;
        }
        const WCHAR* word = start;
        int length = static_cast<int>(at - start);
        if (length >= 2 && word[0] == '"' && word[length - 1] == '"') {
            word++;
            length -= 2;
        }
        const WCHAR* name = word;
        int nameLength = length;
        if (nameLength > 0 && (name[0] == '/' || name[0] == '-')) {
            name++;
            nameLength--;
            if (nameLength > 0 && name[-1] == '-' && name[0] == '-') {
                name++;
                nameLength--;
            }
        }
        if (name > word && sameOption(name, nameLength, L"quiet"))
            options.quiet = true;
        else if (name > word && sameOption(name, nameLength, L"all-users"))
            options.allUsers = true;
        else if (name > word && sameOption(name, nameLength, L"uninstall"))
            options.uninstall = true;
        else if (name > word && sameOption(name, nameLength, L"per-machine"))
            options.perMachine = true;
        else if (name > word && sameOption(name, nameLength, L"trust"))
            options.trust = true;
        else if (name > word && (sameOption(name, nameLength, L"?") || sameOption(name, nameLength, L"help")))
            options.help = true;
        else if (options.unknown == nullptr) {
            options.unknown = word;
            options.unknownLength = length;
        }
    }
    return options;
}

// Where the setup lies and what it is called

// C:\Cad\Tools\Tools.Setup.exe -> the folder C:\Cad\Tools\ and the name
// Tools. False when the path cannot be read in full.
static bool findSelf() {
    DWORD length = GetModuleFileNameW(nullptr, selfStorage, kPathCapacity);
    if (length == 0 || length >= static_cast<DWORD>(kPathCapacity))
        return false;
    // A path given in short names (C:\PROGRA~1\...) is registered in full.
    DWORD longLength = GetLongPathNameW(selfStorage, folderStorage, kPathCapacity);
    if (longLength > 0 && longLength < static_cast<DWORD>(kPathCapacity)) {
        for (DWORD i = 0; i <= longLength; i++)
            selfStorage[i] = folderStorage[i];
    }
    const WCHAR* fileName = fileNameOf(selfStorage);
    clear(folder);
    addPart(folder, selfStorage, static_cast<int>(fileName - selfStorage));
    int nameLength = 0;
    while (fileName[nameLength] != 0 && fileName[nameLength] != '.' && nameLength < 255) {
        applicationName[nameLength] = fileName[nameLength];
        nameLength++;
    }
    applicationName[nameLength] = 0;
    return !folder.cut;
}

// What the module cannot load an application by (the README's name rules):
// null when the name is one AutoLISP symbol's part.
static const WCHAR* nameProblem(const WCHAR* name) {
    if (name[0] == 0)
        return L"it is empty (the file name begins with a full stop)";
    for (const WCHAR* at = name; *at != 0; at++) {
        if (isSpace(*at))
            return L"it holds a space";
        if (*at == '(' || *at == ')')
            return L"it holds a parenthesis";
        if (*at == '"')
            return L"it holds a double quote";
        if (*at == '\'')
            return L"it holds an apostrophe";
        if (*at == ';')
            return L"it holds a semicolon";
    }
    return nullptr;
}

// The path as the file operations take it, in its \\?\ form, which has no
// limit of 260 characters (\\?\C:\..., \\?\UNC\server\share\...).
static void addFilePath(Text& text, const WCHAR* path) {
    bool drive = path[0] != 0 && path[1] == ':' && path[2] == '\\';
    bool network = path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.';
    if (!drive && !network)
        return add(text, path);
    add(text, network ? L"\\\\?\\UNC\\" : L"\\\\?\\");
    add(text, network ? path + 2 : path);
}

static WCHAR patternStorage[kPathCapacity];
static WCHAR moduleStorage[kPathCapacity];

// The modules of the application in the folder: NAME.*.arx, each read for
// its machine and release; files that are not modules are passed over.
static void findModules() {
    Text pattern = {patternStorage, kPathCapacity, 0, false};
    addFilePath(pattern, folder.at);
    add(pattern, applicationName);
    add(pattern, L".*");
    WIN32_FIND_DATAW found;
    HANDLE search = pattern.cut ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.at, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const WCHAR* name = found.fileName;
        int length = textLength(name);
        int nameLength = textLength(applicationName);
        // The pattern also matches short names; the long name must hold the
        // application's name up to its first full stop, and end in .arx.
        bool ours = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && length > nameLength + 4 &&
                    sameName(name, nameLength, applicationName, nameLength) && name[nameLength] == '.' &&
                    sameName(name + length - 4, 4, L".arx", 4);
        if (!ours)
            continue;
        if (moduleCount == kModuleCapacity) {
            tooManyModules = true;
            break;
        }
        Text path = {moduleStorage, kPathCapacity, 0, false};
        addFilePath(path, folder.at);
        add(path, name);
        Module& module = modules[moduleCount];
        if (path.cut || !readModuleFacts(path.at, module.facts))
            continue;
        for (int i = 0; i <= length; i++)
            module.fileName[i] = name[i];
        moduleCount++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // In name order, whatever order the file system gives them in.
    const int kLess = 1;
    for (int i = 0; i < moduleCount; i++) {
        int least = i;
        for (int j = i + 1; j < moduleCount; j++) {
            if (CompareStringOrdinal(modules[j].fileName, -1, modules[least].fileName, -1, 1) == kLess)
                least = j;
        }
        if (least != i) {
            Module kept = modules[i];
            modules[i] = modules[least];
            modules[least] = kept;
        }
    }
}

// The report

static void addBits(Text& text, bool x64) {
    add(text, x64 ? L"64-bit" : L"32-bit");
}

// AutoCAD 2024 - English (R24.3\ACAD-7101:409, 64-bit)
static void addProduct(Text& text, const Product& product) {
    if (product.name[0] != 0) {
        add(text, product.name);
        add(text, L" (");
    } else {
        add(text, L"AutoCAD (");
    }
    add(text, product.shortKey);
    if (product.onMachine && !product.bothViews) {
        add(text, L", ");
        addBits(text, product.x64);
    }
    add(text, L")");
}

static void detail(const WCHAR* verdict, const Product& product, const WCHAR* what, const WCHAR* more) {
    add(details, verdict);
    add(details, L": ");
    addProduct(details, product);
    if (what != nullptr) {
        add(details, L": ");
        add(details, what);
    }
    if (more != nullptr)
        add(details, more);
    add(details, L"\r\n");
}

// The registry

struct Place {
    HKEY hive;
    REGSAM view;
};

// <product key>\Applications and <product key>\Applications\<Name>, for
// the product at hand.
static WCHAR applicationsStorage[kKeyCapacity];
static Text applications = {applicationsStorage, kKeyCapacity, 0, false};
static WCHAR entryStorage[kKeyCapacity + 300];
static Text entryKey = {entryStorage, kKeyCapacity + 300, 0, false};

static void nameKeys(const Product& product) {
    set(applications, product.key);
    add(applications, L"\\Applications");
    set(entryKey, applications.at);
    add(entryKey, L"\\");
    add(entryKey, applicationName);
}

enum class Entry { kNone, kOurs, kSame, kOther, kUnreadable };

static bool readText(HKEY key, const WCHAR* name, Text& text) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((text.capacity - 1) * sizeof(WCHAR));
    clear(text);
    // Another application's LOADER may be an expandable text (%ProgramFiles%\...).
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.at), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text.length = static_cast<int>(size / sizeof(WCHAR));
    text.at[text.length] = 0;
    text.length = textLength(text.at);
    return true;
}

static void describe(Text& text) {
    clear(text);
    add(text, applicationName);
    add(text, L" (");
    add(text, folder.at);
    add(text, L"), loaded at start by its Veskard module");
}

// What Applications\<Name> holds at place: nothing, an entry of a module of
// this folder (the same as would be written, or another), another
// application's. value keeps its LOADER.
static Entry readEntry(const Product& product, Place place, const WCHAR* modulePath) {
    nameKeys(product);
    HKEY key;
    LONG opened = RegOpenKeyExW(place.hive, entryKey.at, 0, KEY_QUERY_VALUE | place.view, &key);
    clear(value);
    if (opened == ERROR_FILE_NOT_FOUND)
        return Entry::kNone;
    if (opened != ERROR_SUCCESS)
        return Entry::kUnreadable;
    bool hasLoader = readText(key, L"LOADER", value);
    const WCHAR* loaderFile = fileNameOf(value.at);
    int loaderFolder = static_cast<int>(loaderFile - value.at);
    bool ours = hasLoader && sameName(value.at, loaderFolder, folder.at, folder.length);
    bool same = false;
    if (ours && modulePath != nullptr && sameName(value.at, modulePath)) {
        DWORD type = 0;
        DWORD controls = 0;
        DWORD size = sizeof controls;
        describe(description);
        // The description is compared as written, letter case included.
        same = RegQueryValueExW(key, L"LOADCTRLS", nullptr, &type, reinterpret_cast<BYTE*>(&controls), &size) ==
                   ERROR_SUCCESS &&
               type == REG_DWORD && controls == kLoadAtStart && readText(key, L"DESCRIPTION", readDescription) &&
               CompareStringOrdinal(readDescription.at, -1, description.at, -1, 0) == 2;
    }
    RegCloseKey(key);
    if (!hasLoader)
        return Entry::kOther;
    return same ? Entry::kSame : ours ? Entry::kOurs : Entry::kOther;
}

static bool keyIsEmpty(HKEY hive, const WCHAR* name, REGSAM view) {
    HKEY key;
    if (RegOpenKeyExW(hive, name, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    DWORD subKeys = 1;
    DWORD values = 1;
    LONG asked = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return asked == ERROR_SUCCESS && subKeys == 0 && values == 0;
}

static bool keyExists(HKEY hive, const WCHAR* name, REGSAM view) {
    HKEY key;
    if (RegOpenKeyExW(hive, name, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

static LONG setText(HKEY key, const WCHAR* name, const WCHAR* text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((textLength(text) + 1) * sizeof(WCHAR)));
}

// Writes the entry; on any failure takes back the keys it made, so that the
// product is left as it was. The registry's error, or ERROR_SUCCESS.
static LONG writeEntry(const Product& product, Place place, const WCHAR* modulePath) {
    nameKeys(product);
    bool madeApplications = !keyExists(place.hive, applications.at, place.view);
    HKEY key;
    DWORD disposition = 0;
    LONG result = RegCreateKeyExW(place.hive, entryKey.at, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | KEY_QUERY_VALUE | place.view, nullptr, &key, &disposition);
    if (result != ERROR_SUCCESS) {
        if (madeApplications && keyIsEmpty(place.hive, applications.at, place.view))
            RegDeleteKeyExW(place.hive, applications.at, place.view, 0);
        return result;
    }
    describe(description);
    DWORD controls = kLoadAtStart;
    result = setText(key, L"DESCRIPTION", description.at);
    if (result == ERROR_SUCCESS)
        result = setText(key, L"LOADER", modulePath);
    if (result == ERROR_SUCCESS)
        result = RegSetValueExW(key, L"LOADCTRLS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&controls),
                                sizeof controls);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY) {
        RegDeleteKeyExW(place.hive, entryKey.at, place.view, 0);
        if (madeApplications)
            RegDeleteKeyExW(place.hive, applications.at, place.view, 0);
    }
    return result;
}

// Removes the three values and then the entry's key, and Applications when
// nothing else is left in it.
static LONG removeEntry(const Product& product, Place place) {
    nameKeys(product);
    HKEY key;
    LONG result = RegOpenKeyExW(place.hive, entryKey.at, 0, KEY_SET_VALUE | place.view, &key);
    if (result != ERROR_SUCCESS)
        return result;
    const WCHAR* const kValues[] = {L"LOADCTRLS", L"LOADER", L"DESCRIPTION"};
    for (const WCHAR* valueName : kValues) {
        LONG removed = RegDeleteValueW(key, valueName);
        if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND && result == ERROR_SUCCESS)
            result = removed;
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return result;
    if (keyIsEmpty(place.hive, entryKey.at, place.view)) {
        result = RegDeleteKeyExW(place.hive, entryKey.at, place.view, 0);
        if (result == ERROR_SUCCESS && keyIsEmpty(place.hive, applications.at, place.view))
            RegDeleteKeyExW(place.hive, applications.at, place.view, 0);
    }
    return result;
}

// The verdicts

struct Tally {
    int registered;
    int already;
    int skipped;
    int denied;
    int failed;
    // Products whose profiles could not all be changed for /trust.
    int untrusted;
};

static void addRegistryError(Text& text, LONG error) {
    add(text, L"the registry refused with error ");
    addNumber(text, static_cast<unsigned>(error));
}

// The module that fits the product, or null with the reason in why.
static const Module* moduleFor(const Product& product) {
    const Module* fitting = nullptr;
    const Module* otherMachine = nullptr;
    int fits = 0;
    unsigned machine = product.x64 ? kMachineAmd64 : kMachineI386;
    for (int i = 0; i < moduleCount; i++) {
        if (modules[i].facts.release != product.release)
            continue;
        if (modules[i].facts.machine == machine) {
            fits++;
            fitting = &modules[i];
        } else {
            otherMachine = &modules[i];
        }
    }
    if (fits == 1)
        return fitting;
    if (fits > 1) {
        add(why, L"this folder holds ");
        addNumber(why, static_cast<unsigned>(fits));
        add(why, L" modules for release ");
        addNumber(why, static_cast<unsigned>(product.release));
        add(why, L", ");
        addBits(why, product.x64);
        add(why, L" (");
        bool first = true;
        for (int i = 0; i < moduleCount; i++) {
            if (modules[i].facts.release == product.release && modules[i].facts.machine == machine) {
                add(why, first ? L"" : L", ");
                add(why, modules[i].fileName);
                first = false;
            }
        }
        add(why, L"): keep one");
        return nullptr;
    }
    if (otherMachine != nullptr) {
        add(why, L"the product is ");
        addBits(why, product.x64);
        add(why, L" and this folder holds only the ");
        addBits(why, !product.x64);
        add(why, L" module for release ");
        addNumber(why, static_cast<unsigned>(product.release));
        add(why, L" (");
        add(why, otherMachine->fileName);
        add(why, L")");
        return nullptr;
    }
    add(why, L"no module here for release ");
    addNumber(why, static_cast<unsigned>(product.release));
    return nullptr;
}

// Whether the product is one this run looks after, with the reason it is
// skipped in why when it cannot be.
static bool reachable(const Product& product, const Options& options) {
    if (!product.onMachine)
        return false;
    if (product.bothViews && !options.allUsers) {
        add(why, L"installed as a 32-bit and as a 64-bit product: which one this user starts cannot be told");
        return false;
    }
    if (!options.allUsers && !product.forUser) {
        add(why, L"this user has not started it yet: start it once and run the setup again, or run the setup "
                 L"with /all-users as an administrator");
        return false;
    }
    return true;
}

static Place placeFor(const Product& product, const Options& options) {
    return options.allUsers ? Place{HKEY_LOCAL_MACHINE, product.machineView} : Place{HKEY_CURRENT_USER, 0};
}

// The folder in TRUSTEDPATHS of this user's profiles of the product, with
// /trust, or what AutoCAD does without; a profile it could not change
// counts in tally.
static void trustFor(const Product& product, const Options& options, bool remove, Tally& tally) {
    Buffer<400> label;
    addProduct(label, product);
    TrustRequest request = {product.key, product.x64, entryKey.at, folder.at, label.at};
    bool done = remove ? untrustFolder(request, details) : !options.trust || trustFolder(request, details);
    if (!remove && !options.trust)
        tellTrust(request, details);
    tally.untrusted += done ? 0 : 1;
}

static void registerFor(const Product& product, const Options& options, Tally& tally) {
    clear(why);
    if (!reachable(product, options)) {
        if (why.length > 0) {
            tally.skipped++;
            detail(L"skipped", product, why.at, nullptr);
        }
        return;
    }
    const Module* module = moduleFor(product);
    if (module == nullptr) {
        tally.skipped++;
        return detail(L"skipped", product, why.at, nullptr);
    }
    int pathLength = folder.length + textLength(module->fileName);
    if (pathLength > kModulePathLimit) {
        add(why, L"the module's path has ");
        addNumber(why, static_cast<unsigned>(pathLength));
        add(why, L" characters, and the module reads at most 259 of its path: move the folder higher up");
        tally.skipped++;
        return detail(L"skipped", product, why.at, nullptr);
    }
    Buffer<kModulePathLimit + 1> path;
    add(path, folder.at);
    add(path, module->fileName);
    Place place = placeFor(product, options);
    Entry entry = readEntry(product, place, path.at);
    if (entry == Entry::kNone && !options.allUsers) {
        // An entry for this user would hide the machine's entry of the same name.
        Entry machine = readEntry(product, Place{HKEY_LOCAL_MACHINE, product.machineView}, path.at);
        if (machine == Entry::kSame) {
            tally.already++;
            return detail(L"already registered for all users", product, path.at, nullptr);
        }
        if (machine == Entry::kOther) {
            add(why, L"the machine's Applications\\");
            add(why, applicationName);
            add(why, L" is another application's (LOADER ");
            add(why, value.at);
            add(why, L"), and an entry for this user would take its place");
            tally.skipped++;
            return detail(L"skipped", product, why.at, nullptr);
        }
    }
    if (entry == Entry::kSame) {
        tally.already++;
        detail(L"already registered", product, path.at, nullptr);
        return options.allUsers ? void() : trustFor(product, options, false, tally);
    }
    if (entry == Entry::kOther || entry == Entry::kUnreadable) {
        add(why, L"Applications\\");
        add(why, applicationName);
        if (entry == Entry::kUnreadable) {
            add(why, L" cannot be read, and is left as it is");
        } else {
            add(why, L" is another application's, and is left as it is (LOADER ");
            add(why, value.length > 0 ? value.at : L"none");
            add(why, L"); if that is an older copy of this application, run its setup with /uninstall first");
        }
        tally.skipped++;
        return detail(L"skipped", product, why.at, nullptr);
    }
    LONG written = writeEntry(product, place, path.at);
    if (written == ERROR_ACCESS_DENIED) {
        tally.denied++;
        return detail(L"skipped", product, L"writing here needs an administrator", nullptr);
    }
    if (written != ERROR_SUCCESS) {
        addRegistryError(why, written);
        tally.failed++;
        return detail(L"failed", product, why.at, nullptr);
    }
    tally.registered++;
    detail(L"registered", product, path.at, nullptr);
    if (!options.allUsers)
        trustFor(product, options, false, tally);
}

static void unregisterFor(const Product& product, const Options& options, Tally& tally) {
    if (!options.allUsers ? !product.forUser : !product.onMachine)
        return;
    Place place = placeFor(product, options);
    Entry entry = readEntry(product, place, nullptr);
    if (entry == Entry::kNone) {
        if (!options.allUsers && product.onMachine &&
            readEntry(product, Place{HKEY_LOCAL_MACHINE, product.machineView}, nullptr) == Entry::kOurs)
            detail(L"still registered for all users", product, value.at,
                   L": run the setup with /uninstall /all-users as an administrator");
        return;
    }
    if (entry == Entry::kOther || entry == Entry::kUnreadable) {
        clear(why);
        add(why, L"Applications\\");
        add(why, applicationName);
        add(why, L" is not a module of this folder's, and is left as it is (LOADER ");
        add(why, value.length > 0 ? value.at : L"none");
        add(why, L")");
        tally.skipped++;
        return detail(L"kept", product, why.at, nullptr);
    }
    Text& loader = description;
    set(loader, value.at);
    if (!options.allUsers)
        trustFor(product, options, true, tally);
    LONG removed = removeEntry(product, place);
    if (removed == ERROR_ACCESS_DENIED) {
        tally.denied++;
        return detail(L"not removed", product, L"removing it needs an administrator", nullptr);
    }
    if (removed != ERROR_SUCCESS) {
        clear(why);
        addRegistryError(why, removed);
        tally.failed++;
        return detail(L"not removed", product, why.at, nullptr);
    }
    tally.registered++;
    detail(L"removed", product, loader.at, nullptr);
}

// "3 of 4 AutoCAD products"
static void addProductCount(Text& text, int count, int of) {
    addNumber(text, static_cast<unsigned>(count));
    add(text, L" of ");
    addNumber(text, static_cast<unsigned>(of));
    add(text, L" AutoCAD products");
}

// The summary line, and the exit code.
static unsigned summarise(const Options& options, const Tally& tally, int productsSeen) {
    const WCHAR* whose = options.allUsers ? L" (all users)" : L" (this user)";
    int done = tally.registered + tally.already;
    int problems = tally.skipped + tally.denied + tally.failed;
    add(report, applicationName);
    if (options.uninstall) {
        int troubles = tally.denied + tally.failed;
        if (tally.registered == 0 && troubles == 0) {
            add(report, L": nothing to remove, no AutoCAD product loads it from this folder");
        } else {
            add(report, L": removed from ");
            addProductCount(report, tally.registered, tally.registered + troubles);
        }
        add(report, whose);
        add(report, L"\r\n");
        if (tally.denied > 0)
            add(report, L"Removing entries for all users needs an administrator: run it as one.\r\n");
        add(report, details.at);
        return troubles + tally.untrusted == 0 ? kExitSuccess : tally.registered > 0 ? kExitPartial : kExitFailure;
    }
    if (productsSeen == 0) {
        add(report, L": not registered, no AutoCAD product found");
        add(report, whose);
        add(report, L"\r\n");
        add(report, details.at);
        return kExitFailure;
    }
    add(report, L": loads at start in ");
    addProductCount(report, done, done + problems);
    add(report, whose);
    add(report, L"\r\n");
    if (tally.denied > 0)
        add(report, L"Writing for all users needs an administrator: run it as one.\r\n");
    add(report, details.at);
    if (problems + tally.untrusted == 0)
        return kExitSuccess;
    return done > 0 ? kExitPartial : kExitFailure;
}

// Showing the report

static void print(const Text& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.at, static_cast<DWORD>(text.length), &written, nullptr);
        return;
    }
    // Redirected: UTF-8, a piece at a time.
    static char bytes[4096];
    const int kPiece = 1024;
    for (int at = 0; at < text.length; at += kPiece) {
        int length = text.length - at < kPiece ? text.length - at : kPiece;
        // A piece never ends between the two halves of a surrogate pair.
        if (at + length < text.length && text.at[at + length - 1] >= 0xD800 && text.at[at + length - 1] < 0xDC00)
            length--;
        int size = WideCharToMultiByte(CP_UTF8, 0, text.at + at, length, bytes, sizeof bytes, nullptr, nullptr);
        WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr);
        at -= kPiece - length;
    }
}

static void show(const Options& options, unsigned code) {
    if (options.quiet)
        return print(report);
    // Double-clicked, the console Windows made for the setup goes away.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
    Buffer<300> caption;
    add(caption, applicationName);
    add(caption, L" setup");
    unsigned icon = code == kExitSuccess ? MB_ICONINFORMATION : code == kExitPartial ? MB_ICONWARNING : MB_ICONERROR;
    MessageBoxW(nullptr, report.at, caption.at, icon);
}

static void addUsage(Text& text) {
    add(text, L"usage: ");
    add(text, applicationName);
    add(text, L".Setup.exe [/quiet] [/all-users | /trust | /per-machine] [/uninstall]\r\n"
              L"Registers the module of this folder that fits each AutoCAD product to load at every start.\r\n"
              L"  /quiet      print the report instead of showing it in a window\r\n"
              L"  /all-users  for every user of this machine (needs an administrator)\r\n"
              L"  /trust      add this folder to TRUSTEDPATHS in this user's profiles\r\n"
              L"  /per-machine  install the bundle beside it for every user (needs an administrator)\r\n"
              L"  /uninstall  remove the entries whose module lies in this folder\r\n"
              L"Exit codes: 0 done for every product, 1 for some, 2 for none, 3 refused.\r\n");
}

static unsigned refuse(const Options& options, const WCHAR* message, const WCHAR* more) {
    add(report, L"error: ");
    add(report, message);
    if (more != nullptr)
        add(report, more);
    add(report, L"\r\n");
    show(options, kExitRefused);
    return kExitRefused;
}

static unsigned run() {
    Options options = readOptions();
    if (!findSelf())
        return refuse(options, L"the setup cannot read its own path in full", nullptr);
    if (options.unknown != nullptr) {
        Buffer<512> message;
        add(message, L"unknown option: ");
        addPart(message, options.unknown, options.unknownLength);
        add(message, L"\r\n");
        addUsage(message);
        return refuse(options, message.at, nullptr);
    }
    if (options.help) {
        addUsage(report);
        show(options, kExitSuccess);
        return kExitSuccess;
    }
    const WCHAR* problem = nameProblem(applicationName);
    if (problem != nullptr) {
        Buffer<512> message;
        add(message, L"the setup's file name gives the application's name \"");
        add(message, applicationName);
        add(message, L"\", which the module cannot load: ");
        add(message, problem);
        return refuse(options, message.at, L"; name it NAME.Setup.exe, as the modules are named NAME.ARX....arx");
    }
    if (options.trust && options.allUsers)
        return refuse(options, L"/trust changes this user's profiles only: for every user, install it with /per-machine",
                      nullptr);
    if (options.perMachine) {
        MachineSetup machine = {selfStorage, folder.at, applicationName};
        unsigned code = options.uninstall ? uninstallForMachine(machine, report) : installForMachine(machine, report);
        show(options, code);
        return code;
    }
    findModules();
    bool tooManyProducts = false;
    int count = findProducts(products, kProductCapacity, tooManyProducts);
    Tally tally = {0, 0, 0, 0, 0, 0};
    int seen = 0;
    for (int i = 0; i < count; i++) {
        if (products[i].onMachine)
            seen++;
        if (options.uninstall)
            unregisterFor(products[i], options, tally);
        else
            registerFor(products[i], options, tally);
    }
    if (tooManyProducts || tooManyModules) {
        add(details, L"note: more than ");
        addNumber(details, static_cast<unsigned>(tooManyProducts ? kProductCapacity : kModuleCapacity));
        add(details, tooManyProducts ? L" AutoCAD products: the others were not looked at\r\n"
                                     : L" modules here: the others were not looked at\r\n");
        tally.skipped++;
    }
    if (!options.uninstall && moduleCount == 0) {
        add(details, L"note: this folder holds no module named ");
        add(details, applicationName);
        add(details, L".*.arx\r\n");
    }
    unsigned code = summarise(options, tally, seen);
    show(options, code);
    return code;
}

extern "C" void setupMain() {
    ExitProcess(run());
}
