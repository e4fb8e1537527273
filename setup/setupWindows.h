// The Windows operations the setup calls, declared as kernel32.dll,
// advapi32.dll, user32.dll and mpr.dll export them (imports/*.def lists the same):
// those it shares with the stand-in host in host/windows/programCalls.h, its own
// here.
#pragma once

#include "../host/windows/programCalls.h"

// These are LONG because the registry functions return their error directly instead of leaving it
// for GetLastError.
const LONG ERROR_FILE_NOT_FOUND = 2;
const LONG ERROR_ACCESS_DENIED = 5;
const LONG ERROR_NOT_ENOUGH_MEMORY = 8;
const LONG ERROR_MORE_DATA = 234;
// The ordinary end of an enumeration with RegEnumKeyExW, not a fault.
const LONG ERROR_NO_MORE_ITEMS = 259;

const REGSAM KEY_QUERY_VALUE = 0x0001;
const REGSAM KEY_SET_VALUE = 0x0002;
const REGSAM KEY_CREATE_SUB_KEY = 0x0004;
const REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
// The two view flags are joined to the access rights, one at a time, and choose the 64-bit or the
// 32-bit registry view whatever the process itself is.
const REGSAM KEY_WOW64_64KEY = 0x0100;
const REGSAM KEY_WOW64_32KEY = 0x0200;
// The standard right to delete an object, outside the registry's own low bits above.
const REGSAM DELETE = 0x10000;
const DWORD REG_OPTION_NON_VOLATILE = 0;
// Opens a key that is a symbolic link as itself instead of following it; REG_LINK is the type of
// the value that holds its target.
const DWORD REG_OPTION_OPEN_LINK = 8;
const DWORD REG_LINK = 6;
// What RegCreateKeyExW reports in disposition when the key did not exist before.
const DWORD REG_CREATED_NEW_KEY = 1;
const DWORD REG_EXPAND_SZ = 2;

const DWORD OPEN_ALWAYS = 4;
const DWORD FILE_APPEND_DATA = 4;
const DWORD FILE_SHARE_WRITE = 2;
// The failure result of GetFileAttributesW; as it has every bit set, it must be compared before
// any single attribute is tested.
const DWORD INVALID_FILE_ATTRIBUTES = 0xffffffff;
const DWORD DRIVE_REMOTE = 4;
const DWORD TOKEN_QUERY = 8;
const int TokenUser = 1;
const int UOI_FLAGS = 1;
const DWORD WSF_VISIBLE = 1;
const DWORD WAIT_TIMEOUT = 258;
const DWORD ERROR_INSTALL_ALREADY_RUNNING = 1618;
const DWORD kNoError = 0;

// Windows fills these eight 16-bit fields by position, so their order is fixed: dayOfWeek stands
// between month and day.
struct SYSTEMTIME {
    unsigned short year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

struct USEROBJECTFLAGS {
    BOOL inherit;
    BOOL reserved;
    DWORD flags;
};

// The icons are values of one field, not separate flags: 0x10 combined with 0x30 is just 0x30, so
// only one may be passed.
const unsigned MB_ICONERROR = 0x10;
const unsigned MB_ICONWARNING = 0x30;
const unsigned MB_ICONINFORMATION = 0x40;

extern "C" {
// kernel32.dll
VESKARD_IMPORT DWORD WINAPI GetLongPathNameW(const WCHAR* path, WCHAR* longPath, DWORD size);
VESKARD_IMPORT BOOL WINAPI GetConsoleMode(HANDLE console, DWORD* mode);
VESKARD_IMPORT BOOL WINAPI WriteConsoleW(HANDLE console, const WCHAR* text, DWORD length, DWORD* written, void* reserved);
// Returns how many processes share the console even when that exceeds count, and 0 on failure.
VESKARD_IMPORT DWORD WINAPI GetConsoleProcessList(DWORD* processes, DWORD count);
VESKARD_IMPORT BOOL WINAPI FreeConsole();
VESKARD_IMPORT int WINAPI CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength, BOOL ignoreCase);
VESKARD_IMPORT HANDLE WINAPI GetCurrentProcess();
VESKARD_IMPORT BOOL WINAPI IsWow64Process(HANDLE process, BOOL* wow64);
VESKARD_IMPORT HANDLE WINAPI GetProcessHeap();
VESKARD_IMPORT void* WINAPI HeapAlloc(HANDLE heap, DWORD flags, ULONG_PTR size);
// May move the block, which makes old pointers into it stale; on failure it returns null and the
// old block remains.
VESKARD_IMPORT void* WINAPI HeapReAlloc(HANDLE heap, DWORD flags, void* memory, ULONG_PTR size);
VESKARD_IMPORT DWORD WINAPI GetFileSize(HANDLE file, DWORD* high);
VESKARD_IMPORT DWORD WINAPI GetFileAttributesW(const WCHAR* path);
// Also returns a handle when the named mutex already exists, so a handle alone does not mean
// ownership.
VESKARD_IMPORT HANDLE WINAPI CreateMutexW(void* security, BOOL owned, const WCHAR* name);
VESKARD_IMPORT DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
VESKARD_IMPORT void WINAPI GetSystemTime(SYSTEMTIME* time);
VESKARD_IMPORT unsigned WINAPI GetDriveTypeW(const WCHAR* root);

// advapi32.dll
VESKARD_IMPORT LONG WINAPI RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD reserved, WCHAR* keyClass, DWORD options,
                                   REGSAM access, void* security, HKEY* result, DWORD* disposition);
// size counts bytes, not characters, and for a string includes the terminator.
VESKARD_IMPORT LONG WINAPI RegSetValueExW(HKEY key, const WCHAR* name, DWORD reserved, DWORD type, const BYTE* data,
                                  DWORD size);
VESKARD_IMPORT LONG WINAPI RegDeleteValueW(HKEY key, const WCHAR* name);
// Removes only a key without subkeys; access carries the view flag.
VESKARD_IMPORT LONG WINAPI RegDeleteKeyExW(HKEY key, const WCHAR* subKey, REGSAM access, DWORD reserved);
VESKARD_IMPORT LONG WINAPI RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, DWORD* classLength, DWORD* reserved, DWORD* subKeys,
                                    DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                                    DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                                    FILETIME* written);

VESKARD_IMPORT BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
VESKARD_IMPORT BOOL WINAPI GetTokenInformation(HANDLE token, int which, void* information, DWORD size, DWORD* needed);

// user32.dll
VESKARD_IMPORT int WINAPI MessageBoxW(HANDLE window, const WCHAR* text, const WCHAR* caption, unsigned type);
// The handle belongs to the process and must not be closed.
VESKARD_IMPORT HANDLE WINAPI GetProcessWindowStation();
VESKARD_IMPORT BOOL WINAPI GetUserObjectInformationW(HANDLE object, int which, void* information, DWORD size,
                                                     DWORD* needed);

// mpr.dll
VESKARD_IMPORT DWORD WINAPI WNetGetConnectionW(const WCHAR* local, WCHAR* remote, DWORD* length);
}

// Installing for every user, and trusted folders.
const LONG ERROR_INVALID_DATA = 13;
// Left in GetLastError, for example by CreateDirectoryW, and to be read before another call
// replaces it.
const LONG ERROR_ALREADY_EXISTS = 183;
// Several terminated strings in a row, closed by an empty one.
const DWORD REG_MULTI_SZ = 7;
const DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
const DWORD MOVEFILE_REPLACE_EXISTING = 1;
// Puts the move off until the next restart; with a null target the file is deleted then. It needs
// an administrator's rights.
const DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 4;
// Resource numbers carried in a pointer's low 16 bits. They are not addresses and must never be
// read through.
const WCHAR* const RT_VERSION = reinterpret_cast<const WCHAR*>(16);
const WCHAR* const VS_VERSION_INFO = reinterpret_cast<const WCHAR*>(1);

extern "C" {
// kernel32.dll
VESKARD_IMPORT DWORD WINAPI ExpandEnvironmentStringsW(const WCHAR* source, WCHAR* target, DWORD size);
// On success the length excludes the terminator; if the buffer is too small, the result is the
// size needed, terminator included.
VESKARD_IMPORT DWORD WINAPI GetEnvironmentVariableW(const WCHAR* name, WCHAR* value, DWORD size);
VESKARD_IMPORT DWORD WINAPI GetLastError();
VESKARD_IMPORT BOOL WINAPI SetFileAttributesW(const WCHAR* path, DWORD attributes);
VESKARD_IMPORT BOOL WINAPI CreateDirectoryW(const WCHAR* path, void* security);
VESKARD_IMPORT BOOL WINAPI RemoveDirectoryW(const WCHAR* path);
VESKARD_IMPORT BOOL WINAPI CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists);
VESKARD_IMPORT BOOL WINAPI DeleteFileW(const WCHAR* path);
VESKARD_IMPORT BOOL WINAPI MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
VESKARD_IMPORT DWORD WINAPI GetTempPathW(DWORD size, WCHAR* path);
VESKARD_IMPORT DWORD WINAPI GetCurrentProcessId();
// A resource is reached in steps: FindResourceW, LoadResource, then LockResource for the bytes,
// with SizeofResource giving their count. The bytes lie in the loaded module and are not freed.
VESKARD_IMPORT HANDLE WINAPI FindResourceW(HANDLE module, const WCHAR* name, const WCHAR* type);
VESKARD_IMPORT HANDLE WINAPI LoadResource(HANDLE module, HANDLE resource);
VESKARD_IMPORT void* WINAPI LockResource(HANDLE loaded);
VESKARD_IMPORT DWORD WINAPI SizeofResource(HANDLE module, HANDLE resource);
// With an explicit size the result gets no terminator unless the input held one.
VESKARD_IMPORT int WINAPI MultiByteToWideChar(unsigned codePage, DWORD flags, const char* bytes, int size, WCHAR* text,
                                              int length);
}
