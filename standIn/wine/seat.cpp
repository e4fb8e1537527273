/*
 * Works out from the registry and the environment which folders a seat of the host trusts and at
 * what SECURELOAD level. A registry key is first parsed into a Product, whose release and minor
 * then decide which rules apply. The trust reading opens the current profile's keys, settles the
 * level, and only then hands over the host's own folders and those of TRUSTEDPATHS. Missing keys
 * and values come back as null and end in defaults, so a bare registry still gives a complete
 * answer. Text made here comes from hostAllocate and is never freed, so it outlives the registry
 * handles it was read through.
 */
#include "seat.h"

#include "hostCore.h"
#include "lines.h"
#include "trust.h"

const int kValueLimit = 1 << 16;
const WCHAR kDefaultProfile[] = L"<<Unnamed Profile>>";
const int kDefaultAppAutoLoad = 14;

// Takes exactly length characters and adds the terminator itself, so text may be a slice of a
// longer string, as trustPaths passes it.
WCHAR* copyText(const WCHAR* text, int length) {
    WCHAR* copy = static_cast<WCHAR*>(hostAllocate((length + 1) * 2));
    for (int i = 0; i < length; i++)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

WCHAR* joinedText(const WCHAR* a, const WCHAR* b, const WCHAR* c) {
    int la = textLength(a), lb = textLength(b), lc = textLength(c);
    WCHAR* joined = static_cast<WCHAR*>(hostAllocate((la + lb + lc + 1) * 2));
    for (int i = 0; i < la; i++)
        joined[i] = a[i];
    for (int i = 0; i < lb; i++)
        joined[la + i] = b[i];
    // Runs up to and including lc, so that c's terminator ends the joined text.
    for (int i = 0; i <= lc; i++)
        joined[la + lb + i] = c[i];
    return joined;
}

const WCHAR* environmentValue(const WCHAR* name) {
    DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return nullptr;
    WCHAR* value = static_cast<WCHAR*>(hostAllocate(static_cast<int>(length + 1) * 2));
    // The first call counted the terminator, this one does not on success: a five-letter value
    // gives 6, then 5. A result of 6 or more means the variable grew in between, and it counts as
    // absent.
    if (GetEnvironmentVariableW(name, value, length + 1) >= length)
        return nullptr;
    return value;
}

// Moves at past the digits it takes and gives -1 when there are none. It stops once the number
// reaches 1000, so it takes four digits at most without leading zeros and cannot overflow: of
// 12345 it reads 1234 and leaves at on the 5.
static int digitsAt(const WCHAR*& at) {
    int number = -1;
    for (; *at >= '0' && *at <= '9' && number < 1000; at++)
        number = (number < 0 ? 0 : number * 10) + (*at - '0');
    return number;
}

Product productOf(const WCHAR* key, int hostRelease) {
    Product product{key, -1, 0, false, false, sizeof(void*) == 8};
    for (const WCHAR* at = key; *at; at++) {
        if ((at == key || at[-1] == '\\') && *at == 'R') {
            const WCHAR* number = at + 1;
            int release = digitsAt(number);
            if (release >= 0 && *number == '.') {
                number++;
                int minor = digitsAt(number);
                if (minor >= 0 && (*number == '\\' || *number == 0)) {
                    product.release = release;
                    product.minor = minor;
                }
            }
        }
        if ((at == key || at[-1] == '\\') && at[0] == 'A' && at[1] == 'C' && at[2] == 'A' && at[3] == 'D' &&
            at[4] == 'L' && at[5] == 'T' && at[6] == '-')
            product.lt = true;
        // ACAD-5101:409: the last two digits name the product.
        if ((at == key || at[-1] == '\\') && at[0] == 'A' && at[1] == 'C' && at[2] == 'A' && at[3] == 'D' &&
            at[4] == '-' && at[5] && at[6] && at[7] == '0' && at[8] == '1')
            product.autocad = true;
    }
    if (product.release < 0) {
        product.release = hostRelease;
        hostUntold(L"the key names no release (R24.3): the stand-in takes its own, with minor 0");
    }
    return product;
}

// A value of the key as text (REG_SZ, and REG_EXPAND_SZ with its variables
// expanded) or a number as text (REG_DWORD); null when it has none.
static const WCHAR* readValue(HKEY key, const WCHAR* name, DWORD* type) {
    // Asks for type and size first, as the type decides how the data is read and the size how much
    // room it needs.
    DWORD size = 0;
    if (key == nullptr || RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return nullptr;
    if (*type == REG_DWORD) {
        DWORD number = 0;
        size = sizeof number;
        if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS)
            return nullptr;
        Line line;
        startLine(line, L"");
        addNumber(line, static_cast<int>(number));
        return copyText(line.text, line.length);
    }
    if ((*type != REG_SZ && *type != REG_EXPAND_SZ) || size > kValueLimit)
        return nullptr;
    // Registry text need not end in a terminator, so there are spare bytes for the one set below.
    WCHAR* text = static_cast<WCHAR*>(hostAllocate(static_cast<int>(size) + 4));
    if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        return nullptr;
    text[size / 2] = 0;
    if (*type != REG_EXPAND_SZ)
        return text;
    // The count includes the terminator. If expansion fails or no longer fits, the text is
    // returned with its variables unexpanded; type stays REG_EXPAND_SZ either way.
    DWORD length = ExpandEnvironmentStringsW(text, nullptr, 0);
    WCHAR* expanded = static_cast<WCHAR*>(hostAllocate(static_cast<int>(length + 1) * 2));
    if (length == 0 || ExpandEnvironmentStringsW(text, expanded, length + 1) > length + 1)
        return text;
    return expanded;
}

// Null when the key cannot be opened; otherwise the caller closes the handle.
static HKEY openKey(HKEY hive, const WCHAR* a, const WCHAR* b, const WCHAR* c) {
    HKEY key = nullptr;
    const WCHAR* path = joinedText(a, b, c);
    return RegOpenKeyExW(hive, path, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// 0, 1 or 2 (a number, as text), or -1.
static int smallNumber(const WCHAR* text) {
    if (text == nullptr)
        return -1;
    const WCHAR* at = text;
    // The whole text must be digits: "14" gives 14, "2x" and "" give -1. The upper bound is left
    // to the caller, which is why APPAUTOLOAD can come through here too.
    int number = digitsAt(at);
    return *at == 0 ? number : -1;
}

static void trustHostFolders(const Product& product, HKEY machine) {
    DWORD type = 0;
    if (const WCHAR* location = readValue(machine, L"AcadLocation", &type))
        trustFolder(location, true, L"the host: its install folder");
    // In a 32-bit process ProgramFiles and ProgramFiles(x86) are one folder.
    const WCHAR* const kPrograms[] = {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"};
    const WCHAR* seen[3];
    int count = 0;
    // 24.0 gets only the plug-in folder under each program folder; 24.1 and 25.0 get the whole of
    // it.
    bool everything = product.release > 24 || (product.release == 24 && product.minor >= 1);
    for (const WCHAR* name : kPrograms) {
        const WCHAR* folder = environmentValue(name);
        bool again = folder == nullptr;
        // Compares without regard to case; 2 is CSTR_EQUAL. An unset variable starts with again
        // true and is skipped too.
        for (int i = 0; i < count && !again; i++)
            again = CompareStringOrdinal(folder, -1, seen[i], -1, TRUE) == 2;
        if (again)
            continue;
        seen[count++] = folder;
        if (everything)
            trustFolder(folder, true, L"the host: under Program Files, from release 24.1");
        else
            trustFolder(joinedText(folder, L"\\Autodesk\\ApplicationPlugins", L""), true,
                        L"the host: its plug-in folder");
    }
}

static void trustPaths(const WCHAR* paths) {
    for (const WCHAR* at = paths; *at;) {
        const WCHAR* end = at;
        while (*end && *end != ';')
            end++;
        int length = static_cast<int>(end - at);
        bool subfolders = length >= 4 && at[length - 1] == '.' && at[length - 2] == '.' && at[length - 3] == '.' &&
                          (at[length - 4] == '\\' || at[length - 4] == '/');
        // C:\Cad\... trusts C:\Cad and below, C:\... the whole drive.
        if (subfolders)
            length -= 3;
        if (length > 0 || subfolders)
            trustFolder(copyText(at, length), subfolders, L"TRUSTEDPATHS");
        at = *end ? end + 1 : end;
    }
}

int readTrust(const Product& product) {
    HKEY profiles = openKey(HKEY_CURRENT_USER, product.key, L"\\Profiles", L"");
    DWORD type = 0;
    const WCHAR* current = readValue(profiles, L"", &type);
    // A profile name of a type other than REG_SZ falls back to the default profile, even where
    // readValue could give its text.
    const WCHAR* profile = current != nullptr && *current != 0 && type == REG_SZ ? current : kDefaultProfile;
    HKEY variables = profiles != nullptr ? openKey(profiles, profile, L"\\Variables", L"") : nullptr;
    const WCHAR* secureLoad = readValue(variables, L"SECURELOAD", &type);
    int level = smallNumber(secureLoad);
    const WCHAR* why = L"the profile's SECURELOAD";
    // An absent value quietly means 1; one that is present but not 0, 1 or 2 also gives 1, but is
    // reported.
    if (secureLoad == nullptr) {
        level = 1;
        why = L"the default";
    } else if (level < 0 || level > 2) {
        hostUntold(joinedText(L"SECURELOAD holds \"", secureLoad, L"\", which the stand-in does not know: it takes 1"));
        level = 1;
        why = L"not told: SECURELOAD holds what the stand-in does not know";
    }
    bool projectAware = smallNumber(readValue(variables, L"PROJECTAWARE", &type)) == 1;
    // Comes after SECURELOAD is read because it overrides whatever that gave, 0 included.
    if (projectAware && (product.release > 25 || (product.release == 25 && product.minor >= 1))) {
        level = 2;
        why = L"PROJECTAWARE 1 fixes it at 2 from release 25.1";
    }
    startTrust(level, profile, why);
    HKEY machine = openKey(HKEY_LOCAL_MACHINE, product.key, L"", L"");
    trustHostFolders(product, machine);
    const WCHAR* paths = readValue(variables, L"TRUSTEDPATHS", &type);
    if (paths != nullptr && type != REG_DWORD)
        trustPaths(paths);
    keepTrustedPaths(type != REG_DWORD ? paths : nullptr);
    int autoLoad = smallNumber(readValue(variables, L"APPAUTOLOAD", &type));
    // Closed only after the last read; the texts taken from these keys are copies and stay valid.
    const HKEY keys[] = {profiles, variables, machine};
    for (HKEY key : keys) {
        if (key != nullptr)
            RegCloseKey(key);
    }
    // A stored 0 is kept; only a missing or non-numeric value gives the default.
    return autoLoad >= 0 ? autoLoad : kDefaultAppAutoLoad;
}
