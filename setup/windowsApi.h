// The Windows operations the setup calls, declared as kernel32.dll,
// advapi32.dll and user32.dll export them (imports/*.def lists the same).
#pragma once

// Declares by hand the Win32 types, constants and functions it needs, taking nothing from a
// Windows header. The compiler cannot compare these declarations with the DLLs, so widths, field
// order and calling convention must match the real binary interface exactly. The registry
// functions return their error code directly, with ERROR_SUCCESS as zero, while the BOOL functions
// return zero for failure, so the two kinds of result are tested the opposite way round.
#define WINAPI __stdcall
#define IMPORT __declspec(dllimport)

typedef wchar_t WCHAR;
typedef unsigned long DWORD;
typedef long LONG;
typedef int BOOL;
typedef unsigned char BYTE;
typedef void* HANDLE;
typedef struct RegistryKey* HKEY;
typedef DWORD REGSAM;
typedef decltype(sizeof 0) ULONG_PTR;

// Two 32-bit halves keep the alignment at 4. A single 64-bit field would push creationTime in
// WIN32_FIND_DATAW from offset 4 to 8 and shift all that follows.
struct FILETIME {
    DWORD low;
    DWORD high;
};

struct WIN32_FIND_DATAW {
    DWORD attributes;
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    // The high half comes first: the size is sizeHigh * 2^32 + sizeLow, so 1 and 0 mean 4 GiB.
    DWORD sizeHigh;
    DWORD sizeLow;
    DWORD reserved0;
    DWORD reserved1;
    WCHAR fileName[260];
    WCHAR alternateFileName[14];
};

// Casting through the signed LONG extends the sign, so a 64-bit build gets 0xFFFFFFFF80000001, the
// value Windows expects, and not 0x0000000080000001.
#define HKEY_CURRENT_USER reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001)))
#define HKEY_LOCAL_MACHINE reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002)))
// CreateFileW and FindFirstFileW return this on failure, so a test against null misses it.
#define INVALID_HANDLE_VALUE reinterpret_cast<HANDLE>(-1)

const LONG ERROR_SUCCESS = 0;
const LONG ERROR_FILE_NOT_FOUND = 2;
const LONG ERROR_ACCESS_DENIED = 5;
const LONG ERROR_MORE_DATA = 234;
const LONG ERROR_NO_MORE_ITEMS = 259;

const REGSAM KEY_QUERY_VALUE = 0x0001;
const REGSAM KEY_SET_VALUE = 0x0002;
const REGSAM KEY_CREATE_SUB_KEY = 0x0004;
const REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
// Either flag selects a registry view whatever the bitness of the process. RegDeleteKeyExW takes
// one too, and it must name the view the key lives in.
const REGSAM KEY_WOW64_64KEY = 0x0100;
const REGSAM KEY_WOW64_32KEY = 0x0200;
const REGSAM KEY_READ = 0x20019;
const REGSAM DELETE = 0x10000;
const DWORD REG_OPTION_NON_VOLATILE = 0;
const DWORD REG_CREATED_NEW_KEY = 1;
const DWORD REG_SZ = 1;
const DWORD REG_EXPAND_SZ = 2;
const DWORD REG_DWORD = 4;

const DWORD GENERIC_READ = 0x80000000;
const DWORD FILE_SHARE_READ = 1;
const DWORD OPEN_EXISTING = 3;
const DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
const DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
const unsigned CP_UTF8 = 65001;

const unsigned MB_ICONERROR = 0x10;
const unsigned MB_ICONWARNING = 0x30;
const unsigned MB_ICONINFORMATION = 0x40;

extern "C" {
// kernel32.dll
IMPORT DWORD WINAPI GetModuleFileNameW(HANDLE module, WCHAR* fileName, DWORD size);
IMPORT DWORD WINAPI GetLongPathNameW(const WCHAR* path, WCHAR* longPath, DWORD size);
IMPORT const WCHAR* WINAPI GetCommandLineW();
IMPORT HANDLE WINAPI FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* found);
IMPORT BOOL WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found);
IMPORT BOOL WINAPI FindClose(HANDLE search);
IMPORT HANDLE WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security, DWORD disposition,
                                 DWORD flags, HANDLE templateFile);
IMPORT BOOL WINAPI ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
IMPORT BOOL WINAPI CloseHandle(HANDLE handle);
IMPORT HANDLE WINAPI GetStdHandle(DWORD which);
IMPORT BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
IMPORT BOOL WINAPI GetConsoleMode(HANDLE console, DWORD* mode);
IMPORT BOOL WINAPI WriteConsoleW(HANDLE console, const WCHAR* text, DWORD length, DWORD* written, void* reserved);
IMPORT DWORD WINAPI GetConsoleProcessList(DWORD* processes, DWORD count);
IMPORT BOOL WINAPI FreeConsole();
IMPORT int WINAPI WideCharToMultiByte(unsigned codePage, DWORD flags, const WCHAR* text, int length, char* bytes,
                                      int size, const char* defaultChar, BOOL* usedDefault);
// Returns 1, 2 or 3 for less, equal or greater and 0 for failure, so equality is a result of 2,
// not 0.
IMPORT int WINAPI CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength, BOOL ignoreCase);
IMPORT HANDLE WINAPI GetCurrentProcess();
IMPORT BOOL WINAPI IsWow64Process(HANDLE process, BOOL* wow64);
IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(unsigned code);

// advapi32.dll
IMPORT LONG WINAPI RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* result);
IMPORT LONG WINAPI RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options,
                                   REGSAM access, void* security, HKEY* result, DWORD* disposition);
// nameLength counts characters and is overwritten on return: going in it is the buffer's size with
// room for the zero, coming out the length without it. It must be set again before each call.
IMPORT LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD* reserved,
                                 WCHAR* keyClass, DWORD* classLength, FILETIME* written);
IMPORT LONG WINAPI RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data,
                                    DWORD* size);
// size is in bytes and includes the terminating zero of a string: "abc" as REG_SZ takes 8.
IMPORT LONG WINAPI RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD size);
IMPORT LONG WINAPI RegDeleteValueW(HKEY key, const WCHAR* name);
// Deletes a key only once it has no subkeys, so a tree has to go from the leaves up.
IMPORT LONG WINAPI RegDeleteKeyExW(HKEY key, const WCHAR* subKey, REGSAM access, DWORD reserved);
IMPORT LONG WINAPI RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                                    DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                    DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                    FILETIME* written);
IMPORT LONG WINAPI RegCloseKey(HKEY key);

// user32.dll
IMPORT int WINAPI MessageBoxW(HANDLE window, const WCHAR* text, const WCHAR* caption, unsigned type);
}
