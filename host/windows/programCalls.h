// The Windows operations that our programs, the setup and the stand-in host,
// both call beside the module's four (moduleCalls.h), declared as kernel32.dll
// and advapi32.dll export them: files, the console, the command line and
// reading the registry. The module includes none of this.
#pragma once

#include "moduleCalls.h"

typedef long LONG;
typedef unsigned char BYTE;
typedef void* HANDLE;
// A pointer to a struct of its own, so that the compiler refuses a plain HANDLE where a registry
// key is expected.
typedef struct RegistryKey* HKEY;
typedef DWORD REGSAM;
// As wide as a pointer: 64-bit Windows keeps unsigned long at 32 bits, so that type would not do.
typedef decltype(sizeof 0) ULONG_PTR;

// Two halves instead of one 64-bit number keep the alignment at 4 bytes. In the struct below
// creationTime thus starts at byte 4, right after attributes, without padding.
struct FILETIME {
    DWORD low;
    DWORD high;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD attributes;
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    DWORD sizeHigh;
    DWORD sizeLow;
};

// A found file's attributes, times and size, then its names.
struct WIN32_FIND_DATAW : WIN32_FILE_ATTRIBUTE_DATA {
    DWORD reserved0;
    DWORD reserved1;
    WCHAR fileName[260];
    WCHAR alternateFileName[14];
};
// 36 bytes of attributes, times and size, 8 reserved, 520 for the name and 28 for the alternate
// name make 592. This holds only while WCHAR has two bytes.
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "laid out as Windows lays it out");

// The cast to LONG makes the number negative on Windows, and widening then extends the sign: a
// 64-bit program gets 0xFFFFFFFF80000001, the value Windows defines for this hive.
#define HKEY_CURRENT_USER reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001)))
#define HKEY_LOCAL_MACHINE reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002)))
// CreateFileW and FindFirstFileW report failure with this value, not with null.
#define INVALID_HANDLE_VALUE reinterpret_cast<HANDLE>(-1)

const LONG ERROR_SUCCESS = 0;
const REGSAM KEY_READ = 0x20019;
const DWORD REG_SZ = 1;
const DWORD REG_DWORD = 4;

const DWORD GENERIC_READ = 0x80000000;
const DWORD FILE_SHARE_READ = 1;
const DWORD OPEN_EXISTING = 3;
const DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
// Wraps to 0xFFFFFFF5 as an unsigned number.
const DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
const unsigned CP_UTF8 = 65001;

extern "C" {
// kernel32.dll
VESKARD_IMPORT const WCHAR* WINAPI GetCommandLineW();
VESKARD_IMPORT HANDLE WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security,
                                         DWORD disposition, DWORD flags, HANDLE templateFile);
VESKARD_IMPORT BOOL WINAPI ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
VESKARD_IMPORT BOOL WINAPI CloseHandle(HANDLE handle);
VESKARD_IMPORT HANDLE WINAPI GetStdHandle(DWORD which);
VESKARD_IMPORT BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
VESKARD_IMPORT int WINAPI WideCharToMultiByte(unsigned codePage, DWORD flags, const WCHAR* text, int length,
                                              char* bytes, int size, const char* defaultChar, BOOL* usedDefault);
VESKARD_IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(unsigned code);
// Fills found with the first match already, so a loop uses it before it calls FindNextFileW. The
// search ends with FindClose, not CloseHandle.
VESKARD_IMPORT HANDLE WINAPI FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* found);
VESKARD_IMPORT BOOL WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW* found);
VESKARD_IMPORT BOOL WINAPI FindClose(HANDLE search);

// advapi32.dll
VESKARD_IMPORT LONG WINAPI RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* result);
VESKARD_IMPORT LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD* reserved,
                                         WCHAR* keyClass, DWORD* classLength, FILETIME* written);
// size counts bytes, not characters: the room on the way in, the stored size on the way out. A
// stored text may lack its final zero, so the caller must add one.
VESKARD_IMPORT LONG WINAPI RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data,
                                            DWORD* size);
VESKARD_IMPORT LONG WINAPI RegCloseKey(HKEY key);
}
