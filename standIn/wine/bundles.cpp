/*
 * Walks the plug-in folders at a start, reads the package description of each bundle and decides
 * for each component whether it loads. loadBundles lists the folders, readBundle checks a
 * description and goes through its component groups, and loadEntry settles one entry. A fault in
 * the description drops the whole bundle, while a requirement that does not fit drops only the
 * entries of its group. Each decision goes to the transcript and out as an event. The loaded
 * pointer passes through all the levels, so the order of folders and entries decides which module
 * is the one loaded.
 */
#include "bundles.h"

#include "hostCore.h"
#include "lines.h"
#include "trust.h"
#include "xml.h"

// 1 << 20 is 1,048,576 bytes. Staying this small also keeps the sizes computed in readText within
// an int.
const int kXmlLimit = 1 << 20;
// Counts all subfolders of one plug-in folder, not only those ending in .bundle.
const int kBundleCapacity = 64;
// The bit of appAutoLoad, by value, that asks for bundles at start.
const int kAtStart = 2;

// CompareStringOrdinal answers 1 for less, 2 for equal, 3 for greater and 0 for failure. The -1
// lengths mean zero-terminated texts, and TRUE ignores letter case.
static bool same(const WCHAR* a, const WCHAR* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == 2;
}

// The text must be longer than the ending, so a folder named just .bundle does not count as a
// bundle.
static bool endsWith(const WCHAR* text, const WCHAR* end) {
    int length = textLength(text), endLength = textLength(end);
    return length > endLength && same(text + length - endLength, end);
}

static void ignored(const WCHAR* bundle, const WCHAR* reason) {
    Line line;
    startLine(line, L"bundle ignored: ");
    addQuoted(line, bundle);
    add(line, L": ");
    add(line, reason);
    writeLine(line);
    const EventField fields[] = {textField(L"bundle", bundle), textField(L"reason", reason)};
    hostEvent(L"bundleIgnored", fields, 2);
}

// The file's text: UTF-8 (with or without its byte-order mark) or UTF-16
// with one; null with the reason otherwise.
static const WCHAR* readText(const WCHAR* path, const WCHAR** reason) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that is missing and one that cannot be opened give the same reason. The handle may be
    // open when only the attribute query failed, hence the check before closing.
    if (file == INVALID_HANDLE_VALUE || !GetFileAttributesExW(path, kGetFileExInfoStandard, &data)) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        *reason = L"it holds no PackageContents.xml";
        return nullptr;
    }
    // A nonzero high half means 4 GiB or more, which the low half alone would hide. The test comes
    // before the size is cast to int and memory is taken.
    if (data.sizeHigh != 0 || data.sizeLow > static_cast<DWORD>(kXmlLimit)) {
        CloseHandle(file);
        *reason = L"PackageContents.xml is longer than the stand-in reads (1 MiB)";
        return nullptr;
    }
    // The memory is the host's for good: no more than the file takes.
    char* bytes = static_cast<char*>(hostAllocate(static_cast<int>(data.sizeLow) + 2));
    DWORD size = 0;
    BOOL read = ReadFile(file, bytes, data.sizeLow, &size, nullptr);
    CloseHandle(file);
    // A read shorter than the size asked for is treated as a failure, so half a description is
    // never parsed.
    if (!read || size != data.sizeLow) {
        *reason = L"PackageContents.xml cannot be read";
        return nullptr;
    }
    const unsigned char* u = reinterpret_cast<const unsigned char*>(bytes);
    // FF FE marks UTF-16 with the low byte first. An odd last byte is dropped: 7 bytes give (7 -
    // 2) / 2 = 2 characters.
    if (size >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        int length = static_cast<int>(size - 2) / 2;
        WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
        for (int i = 0; i < length; i++)
            text[i] = static_cast<WCHAR>(u[2 + 2 * i] | (u[3 + 2 * i] << 8));
        text[length] = 0;
        return text;
    }
    int skip = size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? 3 : 0;
    // With this flag the conversion fails on invalid bytes instead of replacing them, so a length
    // of 0 for a nonempty input means the text is not UTF-8.
    const DWORD kErrorInvalidChars = 8;
    int count = static_cast<int>(size) - skip;
    // The first call only measures; the second one below fills the buffer. An empty file skips
    // both, because the function treats a zero count as an error, and comes back as an empty text.
    int length = count > 0 ? MultiByteToWideChar(CP_UTF8, kErrorInvalidChars, bytes + skip, count, nullptr, 0) : 0;
    if (count > 0 && length == 0) {
        *reason = L"PackageContents.xml is not UTF-8";
        return nullptr;
    }
    WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, kErrorInvalidChars, bytes + skip, count, text, length);
    text[length] = 0;
    return text;
}

static bool isHex(WCHAR c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// {8-4-4-4-12 hexadecimal digits}
static bool isGuid(const WCHAR* text) {
    const int groups[] = {8, 4, 4, 4, 12};
    // Each step stops at the first character that does not fit, the closing zero included, so a
    // short text is not read past its end.
    if (*text++ != '{')
        return false;
    for (int g = 0; g < 5; g++) {
        for (int i = 0; i < groups[g]; i++) {
            if (!isHex(*text++))
                return false;
        }
        if (*text++ != (g < 4 ? '-' : '}'))
            return false;
    }
    // Anything after the closing brace makes the text invalid.
    return *text == 0;
}

// Whether one of the |-separated values is the wanted one (or, for a
// platform, AutoCAD* where the product is built on AutoCAD).
static bool listHolds(const WCHAR* list, const WCHAR* wanted, const WCHAR* orAlso) {
    // For "Win32 | Win64" the parts compared are "Win32" and "Win64", without the spaces around
    // the bar. An empty list holds nothing. The star in AutoCAD* is compared as a plain character,
    // not as a wildcard.
    for (const WCHAR* at = list; *at;) {
        const WCHAR* end = at;
        while (*end && *end != '|')
            end++;
        int length = static_cast<int>(end - at);
        while (length > 0 && at[length - 1] == ' ')
            length--;
        while (length > 0 && *at == ' ')
            at++, length--;
        if ((wanted != nullptr && CompareStringOrdinal(at, length, wanted, -1, TRUE) == 2) ||
            (orAlso != nullptr && CompareStringOrdinal(at, length, orAlso, -1, TRUE) == 2))
            return true;
        at = *end ? end + 1 : end;
    }
    return false;
}

// R24 or R24.3: release and minor (-1 for a whole release); false for another text.
static bool readSeries(const WCHAR* text, int& release, int& minor) {
    if (*text != 'R' && *text != 'r')
        return false;
    // Both outputs are set before the digits are checked, so they mean something only when the
    // result is true.
    release = 0;
    minor = -1;
    const WCHAR* at = text + 1;
    int digits = 0;
    // Four digits at most keep the number far from overflow. A fifth one stays unread and fails
    // the end test below, so R12345 is refused.
    for (; *at >= '0' && *at <= '9' && digits < 4; at++, digits++)
        release = release * 10 + (*at - '0');
    if (digits == 0)
        return false;
    // R24.3 gives release 24 and minor 3. R24. is refused, since a point needs at least one digit
    // after it.
    if (*at == '.') {
        at++;
        minor = 0;
        digits = 0;
        for (; *at >= '0' && *at <= '9' && digits < 4; at++, digits++)
            minor = minor * 10 + (*at - '0');
        if (digits == 0)
            return false;
    }
    return *at == 0;
}

// Why the requirements do not fit the product, null when they do.
static const WCHAR* unfit(const XmlElement* requirements, const Product& product) {
    if (requirements == nullptr)
        return nullptr;
    // An attribute that is not there sets no limit; this holds for the platform and series checks
    // too.
    const WCHAR* os = xmlAttribute(requirements, L"OS");
    if (os != nullptr && !listHolds(os, product.is64Bit ? L"Win64" : L"Win32", nullptr))
        return joinedText(L"OS ", os, product.is64Bit ? L" is not this 64-bit host's" : L" is not this 32-bit host's");
    const WCHAR* platform = xmlAttribute(requirements, L"Platform");
    // LT fits only a list that names ACLT. AutoCAD itself fits AutoCAD or AutoCAD*, and a product
    // built on it fits only AutoCAD*.
    if (product.lt && platform != nullptr && !listHolds(platform, L"ACLT", nullptr))
        return joinedText(L"Platform ", platform, L" is not AutoCAD LT");
    if (!product.lt && platform != nullptr && !listHolds(platform, product.autocad ? L"AutoCAD" : nullptr, L"AutoCAD*"))
        return joinedText(L"Platform ", platform,
                          product.autocad ? L" is not AutoCAD" : L" is not this product built on AutoCAD");
    // Index 0 is the lower bound and index 1 the upper one; the messages and tests below rely on
    // that order.
    const WCHAR* bounds[] = {xmlAttribute(requirements, L"SeriesMin"), xmlAttribute(requirements, L"SeriesMax")};
    for (int i = 0; i < 2; i++) {
        if (bounds[i] == nullptr)
            continue;
        int release = 0, minor = 0;
        if (!readSeries(bounds[i], release, minor))
            return joinedText(i == 0 ? L"SeriesMin \"" : L"SeriesMax \"", bounds[i], L"\" is no release (R24, R24.3)");
        // A bound without a minor covers the whole release. For a product at 24.3, SeriesMax R24
        // fits because minor is -1, while SeriesMax R24.2 does not, as 3 > 2. SeriesMin R24.4 is
        // refused in the same way, as 3 < 4.
        bool below = product.release < release || (product.release == release && minor >= 0 && product.minor < minor);
        bool above = product.release > release || (product.release == release && minor >= 0 && product.minor > minor);
        if (i == 0 && below)
            return joinedText(L"SeriesMin ", bounds[i], L" is above this release");
        if (i == 1 && above)
            return joinedText(L"SeriesMax ", bounds[i], L" is below this release");
    }
    return nullptr;
}

// ./Contents/Tools.arx in the bundle: its full path.
static const WCHAR* inBundle(const WCHAR* bundle, const WCHAR* name) {
    if (name[0] == '.' && (name[1] == '/' || name[1] == '\\'))
        name += 2;
    WCHAR* path = joinedText(bundle, L"\\", name);
    for (WCHAR* c = path; *c; c++) {
        if (*c == '/')
            *c = '\\';
    }
    return path;
}

// A missing attribute counts as not true; letter case does not matter.
static bool isTrue(const WCHAR* text) {
    return text != nullptr && same(text, L"True");
}

static bool loadsAtStart(const XmlElement* entry) {
    if (isTrue(xmlAttribute(entry, L"LoadOnAutoCADStartup")))
        return true;
    const XmlElement* reasons = xmlChild(entry, L"LoadReasons", nullptr);
    const XmlElement* atStart = reasons != nullptr ? xmlChild(reasons, L"LoadOnAutoCADStartup", nullptr) : nullptr;
    // The element alone is enough: when empty it means yes, with a text it must say True.
    return atStart != nullptr && (atStart->text == nullptr || *atStart->text == 0 || isTrue(atStart->text));
}

static bool hasExtension(const WCHAR* path, const WCHAR* const* extensions, int count) {
    for (int i = 0; i < count; i++) {
        if (endsWith(path, extensions[i]))
            return true;
    }
    return false;
}

// A null reason means that the component loads. A null module is written as an empty text in the
// transcript but handed to the event as null.
static void componentEvent(const WCHAR* bundle, const WCHAR* appName, const WCHAR* module, const WCHAR* reason) {
    Line line;
    startLine(line, reason == nullptr ? L"bundle component loads: " : L"bundle component not loaded: ");
    addQuoted(line, module != nullptr ? module : L"");
    if (reason != nullptr) {
        add(line, L": ");
        add(line, reason);
    }
    writeLine(line);
    const EventField fields[] = {textField(L"bundle", bundle), textField(L"appName", appName),
                                 textField(L"module", module), boolField(L"loading", reason == nullptr),
                                 textField(L"reason", reason)};
    hostEvent(L"bundleComponent", fields, 5);
}

// The checks run in a fixed order and the first that fails gives the one reason reported. The
// loaded reference is shared by all bundles of the start.
static void loadEntry(const WCHAR* bundle, const XmlElement* entry, const Product& product, const WCHAR* unfitReason,
                      void (*load)(const WCHAR* path), const WCHAR*& loaded) {
    const WCHAR* appName = xmlAttribute(entry, L"AppName");
    const WCHAR* name = xmlAttribute(entry, L"ModuleName");
    if (name == nullptr || *name == 0)
        return componentEvent(bundle, appName, nullptr, L"the entry names no ModuleName");
    const WCHAR* module = inBundle(bundle, name);
    if (unfitReason != nullptr)
        return componentEvent(bundle, appName, module, unfitReason);
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A folder that bears the module's name is refused like a missing file.
    if (!GetFileAttributesExW(module, kGetFileExInfoStandard, &data) || (data.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return componentEvent(bundle, appName, module, L"no such file");
    const WCHAR* const kModules[] = {L".arx", L".dbx", L".crx"};
    const WCHAR* const kLisp[] = {L".lsp", L".fas", L".vlx"};
    // LISP files are settled before the LT check, so AutoCAD LT still takes them, and they need no
    // start setting.
    if (hasExtension(module, kLisp, 3)) {
        // Without PerDocument the file is taken for every drawing; only a value other than True is
        // refused.
        const WCHAR* perDocument = xmlAttribute(entry, L"PerDocument");
        if (perDocument != nullptr && !isTrue(perDocument))
            return componentEvent(bundle, appName, module, L"not modelled: a LISP file loaded once, not per drawing");
        componentEvent(bundle, appName, module, nullptr);
        return takeForEveryDrawing(module);
    }
    if (!hasExtension(module, kModules, 3))
        return componentEvent(bundle, appName, module, L"not modelled: a file of a kind the stand-in does not load");
    if (product.lt)
        return componentEvent(bundle, appName, module, L"AutoCAD LT loads no module");
    if (!loadsAtStart(entry))
        return componentEvent(bundle, appName, module, L"not loaded at start (LoadOnAutoCADStartup is not True)");
    if (loaded != nullptr)
        return componentEvent(bundle, appName, module, L"not modelled: a second module to load at start");
    componentEvent(bundle, appName, module, nullptr);
    // Set before the load begins and not taken back afterwards, so any later module is refused
    // however this load ends.
    loaded = module;
    load(module);
}

// Until the first Components element is found, any error ignores the bundle as a whole. After
// that, problems are reported per entry.
static void readBundle(const WCHAR* bundle, const Product& product, void (*load)(const WCHAR* path),
                       const WCHAR*& loaded) {
    const WCHAR* reason = nullptr;
    const WCHAR* text = readText(joinedText(bundle, L"\\PackageContents.xml", L""), &reason);
    if (text == nullptr)
        return ignored(bundle, reason);
    const WCHAR* error = nullptr;
    XmlElement* root = readXml(text, &error);
    if (root == nullptr)
        return ignored(bundle, joinedText(L"PackageContents.xml is not well-formed XML: ", error, L""));
    if (!sameText(root->name, L"ApplicationPackage"))
        return ignored(bundle, joinedText(L"the root element is ", root->name, L", not ApplicationPackage"));
    const WCHAR* const kRequired[] = {L"SchemaVersion", L"AppVersion", L"ProductCode"};
    for (const WCHAR* required : kRequired) {
        const WCHAR* value = xmlAttribute(root, required);
        if (value == nullptr || *value == 0)
            return ignored(bundle, joinedText(L"ApplicationPackage has no ", required, L""));
    }
    // The loop above has already refused a missing ProductCode, so isGuid, which reads its text at
    // once, gets no null.
    if (!isGuid(xmlAttribute(root, L"ProductCode")))
        return ignored(bundle, L"ProductCode is not a GUID in braces");
    const XmlElement* components = xmlChild(root, L"Components", nullptr);
    if (components == nullptr)
        return ignored(bundle, L"ApplicationPackage has no Components");
    // Each Components element brings its own requirements, so one bundle can hold groups for
    // several releases. The search goes on from the previous element.
    for (; components != nullptr; components = xmlChild(root, L"Components", components)) {
        const XmlElement* requirements = xmlChild(components, L"RuntimeRequirements", nullptr);
        const WCHAR* unfitReason = unfit(requirements, product);
        const WCHAR* support = requirements != nullptr ? xmlAttribute(requirements, L"SupportPath") : nullptr;
        if (unfitReason == nullptr && support != nullptr) {
            // Splits at semicolons and skips empty parts: "./A;;./B" adds two folders. Whether
            // they exist is not checked here.
            for (const WCHAR* at = support; *at;) {
                const WCHAR* end = at;
                while (*end && *end != ';')
                    end++;
                if (end > at) {
                    const WCHAR* folder = inBundle(bundle, copyText(at, static_cast<int>(end - at)));
                    writeHeaded(L"support path: ", folder, true);
                    const EventField fields[] = {textField(L"bundle", bundle), textField(L"folder", folder)};
                    hostEvent(L"supportPath", fields, 2);
                    addBundleSupportFolder(folder);
                }
                at = *end ? end + 1 : end;
            }
        }
        // Runs for a group that does not fit as well, so each of its entries is still reported
        // with the reason.
        for (const XmlElement* entry = xmlChild(components, L"ComponentEntry", nullptr); entry != nullptr;
             entry = xmlChild(components, L"ComponentEntry", entry))
            loadEntry(bundle, entry, product, unfitReason, load, loaded);
    }
}

// The folder's subfolders, in the order of their names, letter case not counting.
static int subfolders(const WCHAR* folder, const WCHAR** names) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(joinedText(folder, L"\\*", L""), &found);
    // A plug-in folder that does not exist simply holds no bundles; nothing is reported.
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        const WCHAR* name = found.fileName;
        if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY) || sameText(name, L".") || sameText(name, L".."))
            continue;
        // The limit applies in the order Windows finds the folders, before sorting is complete, so
        // the ones left out need not be the last by name.
        if (count == kBundleCapacity) {
            hostUntold(joinedText(L"more folders than the stand-in reads in ", folder, L""));
            break;
        }
        int at = count++;
        // The name must be copied, because the next FindNextFileW call overwrites the structure
        // that holds it.
        const WCHAR* kept = copyText(name, textLength(name));
        // Inserts the name into the sorted part: a result above 2 means the earlier name is
        // greater and moves up one place. With Beta kept first, alpha moves it to index 1 and
        // takes index 0.
        while (at > 0 && CompareStringOrdinal(names[at - 1], -1, kept, -1, TRUE) > 2) {
            names[at] = names[at - 1];
            at--;
        }
        names[at] = kept;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return count;
}

void loadBundles(const Product& product, int appAutoLoad, void (*load)(const WCHAR* path), const WCHAR*& loaded) {
    // The value is a set of bits: 14 contains 2 and goes on, 5 does not and stops here.
    if ((appAutoLoad & kAtStart) == 0) {
        transcriptLine(L"bundles: not read at start (APPAUTOLOAD bit 2 is clear)");
        return;
    }
    // The order matters, since the first module that loads keeps out those of later folders.
    const WCHAR* const kRoots[] = {L"APPDATA", L"ALLUSERSPROFILE", L"ProgramFiles", L"ProgramFiles(x86)"};
    // One place for each name in kRoots; the two must grow together.
    const WCHAR* seen[4];
    int seenCount = 0;
    for (const WCHAR* variable : kRoots) {
        const WCHAR* root = environmentValue(variable);
        if (root == nullptr)
            continue;
        const WCHAR* folder = joinedText(root, L"\\Autodesk\\ApplicationPlugins", L"");
        // Two variables can name one folder, as ProgramFiles and ProgramFiles(x86) do in a 32-bit
        // process on 64-bit Windows. Without this check its bundles would be read twice.
        bool again = false;
        for (int i = 0; i < seenCount && !again; i++)
            again = same(seen[i], folder);
        if (again)
            continue;
        seen[seenCount++] = folder;
        const WCHAR* names[kBundleCapacity];
        int count = subfolders(folder, names);
        for (int i = 0; i < count; i++) {
            const WCHAR* path = joinedText(folder, L"\\", names[i]);
            if (endsWith(names[i], L".bundle")) {
                readBundle(path, product, load, loaded);
                continue;
            }
            WIN32_FILE_ATTRIBUTE_DATA data;
            // Only a folder that holds a package description is reported; other folders are passed
            // over in silence.
            if (GetFileAttributesExW(joinedText(path, L"\\PackageContents.xml", L""), kGetFileExInfoStandard, &data))
                ignored(path, L"the folder's name does not end in .bundle");
        }
    }
}
