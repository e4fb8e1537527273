// versionInfo.exe FILE: what Windows reads of FILE's version resource, as
// Explorer's Details tab and inventories read it (GetFileVersionInfoW, the
// translation it names, VerQueryValueW), written as one JSON object:
//   {"fixed": "1.0.0.0", "translation": "040904b0", "FileVersion": "1.0.0", ...}
// or {"error": "GetFileVersionInfoSizeW", "lastError": 1813}. Exit 0 when it
// read a resource.
#include "../../standIn/wine/win32.h"

extern "C" {
__declspec(dllimport) DWORD WINAPI GetFileVersionInfoSizeW(const WCHAR* file, DWORD* handle);
__declspec(dllimport) BOOL WINAPI GetFileVersionInfoW(const WCHAR* file, DWORD handle, DWORD size, void* data);
__declspec(dllimport) BOOL WINAPI VerQueryValueW(const void* block, const WCHAR* subBlock, void** value,
                                                 unsigned* length);
}

namespace {

// A larger resource is refused in versionMain, not cut short. The pointers VerQueryValueW returns
// lead into this block, so it must stay unchanged while they are in use; the alignment suits the
// DWORD fields read in place.
const int kInfoCapacity = 16384;
alignas(8) unsigned char info[kInfoCapacity];
// The whole object is gathered here and written once by finish. Once the buffer is full, put drops
// further bytes, so outLength stays within it.
char out[8192];
int outLength;

const WCHAR* const kKeys[] = {L"FileVersion", L"ProductVersion", L"ProductName", L"FileDescription",
                              L"OriginalFilename", L"LegalCopyright"};

void put(const char* text) {
    while (*text && outLength < static_cast<int>(sizeof out))
        out[outLength++] = *text++;
}

void putNumber(unsigned number) {
    // Digits come out lowest first, so 1813 is stored as 3, 1, 8, 1 and then reversed. Twelve
    // places hold the ten digits of the largest 32-bit value and the terminator; the do loop makes
    // zero print as "0".
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    char text[12];
    int length = 0;
    while (count)
        text[length++] = digits[--count];
    text[length] = 0;
    put(text);
}

// A JSON string: ASCII as it is, quotes and backslashes escaped, the rest \uXXXX.
void putString(const WCHAR* text, int length) {
    const char hex[] = "0123456789abcdef";
    put("\"");
    // Stops at a null as well as at length, since the length reported for a version string counts
    // its terminator.
    for (int i = 0; i < length && text[i]; ++i) {
        WCHAR c = text[i];
        if (c == L'"' || c == L'\\') {
            char escaped[3] = {'\\', static_cast<char>(c), 0};
            put(escaped);
        } else if (c >= 0x20 && c < 0x7F) {
            char plain[2] = {static_cast<char>(c), 0};
            put(plain);
        } else {
            char escaped[7] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15], 0};
            put(escaped);
        }
    }
    put("\"");
}

void putField(const char* name) {
    // Relies on the opening brace being the first byte put: a length of 1 means no field precedes
    // this one, so no comma is needed.
    put(outLength > 1 ? ", \"" : "\"");
    put(name);
    put("\": ");
}

[[noreturn]] void finish(unsigned code) {
    put("}\n");
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, outLength, &written, nullptr);
    ExitProcess(code);
}

// May run after some fields are already in the buffer; the error then joins them in the same
// object. The puts before GetLastError touch only memory, so they leave its value alone.
[[noreturn]] void fail(const char* what) {
    putField("error");
    put("\"");
    put(what);
    put("\"");
    putField("lastError");
    putNumber(GetLastError());
    finish(1);
}

// The command line after the program's name: the file, quoted or not.
const WCHAR* argument(WCHAR* line) {
    // Quotes toggle the state, so spaces inside a quoted program path do not end the name.
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"')
            quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    // The closing quote is overwritten with a null, which is why the line must be writable. An
    // unquoted file runs to the end of the line, spaces included.
    if (*line == L'"') {
        WCHAR* end = ++line;
        while (*end && *end != L'"')
            ++end;
        *end = 0;
    }
    return line;
}

void copy(WCHAR* to, const WCHAR* from) {
    while ((*to++ = *from++)) {
    }
}

}  // namespace

extern "C" [[noreturn]] void versionMain() {
    static WCHAR line[4096];
    const WCHAR* commandLine = GetCommandLineW();
    int length = 0;
    while (commandLine[length] && length < 4095) {
        line[length] = commandLine[length];
        ++length;
    }
    line[length] = 0;
    const WCHAR* file = argument(line);
    put("{");
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0)
        fail("GetFileVersionInfoSizeW");
    if (size > kInfoCapacity)
        fail("version information larger than the buffer");
    if (!GetFileVersionInfoW(file, 0, size, info))
        fail("GetFileVersionInfoW");

    struct Fixed {
        DWORD signature, structVersion, fileMs, fileLs, productMs, productLs, flagsMask, flags, os, type, subtype,
            dateMs, dateLs;
    };
    void* value = nullptr;
    unsigned valueLength = 0;
    // The root block holds the fixed numbers; the length check keeps the reads below inside it.
    if (!VerQueryValueW(info, L"\\", &value, &valueLength) || valueLength < sizeof(Fixed))
        fail("VerQueryValueW \\");
    const Fixed* fixed = static_cast<const Fixed*>(value);
    putField("fixed");
    put("\"");
    // Each DWORD packs two parts, high half first: 0x00010002 prints as 1.2.
    putNumber(fixed->fileMs >> 16);
    put(".");
    putNumber(fixed->fileMs & 0xFFFF);
    put(".");
    putNumber(fixed->fileLs >> 16);
    put(".");
    putNumber(fixed->fileLs & 0xFFFF);
    put("\"");
    putField("fileType");
    putNumber(fixed->type);

    // Four bytes make one pair of language and code page. Only the first pair is used.
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", &value, &valueLength) || valueLength < 4)
        fail("VerQueryValueW \\VarFileInfo\\Translation");
    const unsigned short* translation = static_cast<const unsigned short*>(value);
    // \StringFileInfo\040904b0\ and the key.
    static WCHAR path[96];
    copy(path, L"\\StringFileInfo\\");
    const WCHAR hex[] = L"0123456789abcdef";
    // The prefix is 16 characters long, so the eight hex digits start here.
    WCHAR* at = path + 16;
    // Highest digit first: 0x0409 and 0x04b0 give 040904b0. Afterwards at stays just past the
    // backslash, where each key is placed.
    for (int part = 0; part < 2; ++part)
        for (int shift = 12; shift >= 0; shift -= 4)
            *at++ = hex[(translation[part] >> shift) & 15];
    *at++ = L'\\';
    putField("translation");
    putString(path + 16, 8);
    for (const WCHAR* key : kKeys) {
        // Overwrites the previous key, terminator included, so nothing of a longer one remains.
        copy(at, key);
        char name[24];
        int n = 0;
        for (const WCHAR* c = key; *c && n < 23; ++c)
            name[n++] = static_cast<char>(*c);
        name[n] = 0;
        putField(name);
        // An absent key is written as null and does not change the exit code.
        if (VerQueryValueW(info, path, &value, &valueLength) && value)
            putString(static_cast<const WCHAR*>(value), static_cast<int>(valueLength));
        else
            put("null");
    }
    finish(0);
}
