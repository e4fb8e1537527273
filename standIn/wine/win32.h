// The kernel32 operations the stand-in host uses, beside the four the module
// declares in host/windows/moduleCalls.h and those it shares with the setup
// (host/windows/programCalls.h).
#pragma once

#include "../../host/windows/programCalls.h"

typedef void* FARPROC;

const DWORD GENERIC_WRITE = 0x40000000;
const DWORD FILE_APPEND_DATA = 4;
const DWORD CREATE_ALWAYS = 2;
const DWORD OPEN_ALWAYS = 4;
const DWORD MEM_COMMIT = 0x1000;
const DWORD MEM_RESERVE = 0x2000;
const DWORD MEM_RELEASE = 0x8000;
const DWORD PAGE_READWRITE = 4;
const int kGetFileExInfoStandard = 0;

extern "C" {
__declspec(dllimport) HMODULE WINAPI LoadLibraryW(const WCHAR* name);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) DWORD WINAPI GetLastError();
__declspec(dllimport) void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments);
__declspec(dllimport) BOOL WINAPI GetFileAttributesExW(const WCHAR* name, int level, void* information);
__declspec(dllimport) BOOL WINAPI QueryPerformanceCounter(long long* count);
__declspec(dllimport) BOOL WINAPI QueryPerformanceFrequency(long long* frequency);
__declspec(dllimport) void* WINAPI VirtualAlloc(void* address, ULONG_PTR size, DWORD type, DWORD protection);
__declspec(dllimport) BOOL WINAPI VirtualFree(void* address, ULONG_PTR size, DWORD type);
__declspec(dllimport) int WINAPI MultiByteToWideChar(unsigned codePage, DWORD flags, const char* bytes, int size,
                                                     WCHAR* text, int length);
}

// Pages of their own, committed, readable and writable; null when Windows
// has none to give.
inline void* allocatePages(ULONG_PTR size) {
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// Files and folders as the host finds them, and the environment's variables.
const DWORD REG_EXPAND_SZ = 2;
const BOOL TRUE = 1;

extern "C" {
__declspec(dllimport) DWORD WINAPI GetFullPathNameW(const WCHAR* name, DWORD length, WCHAR* full, WCHAR** part);
__declspec(dllimport) int WINAPI CompareStringOrdinal(const WCHAR* a, int aLength, const WCHAR* b, int bLength,
                                                      BOOL ignoreCase);
__declspec(dllimport) DWORD WINAPI ExpandEnvironmentStringsW(const WCHAR* text, WCHAR* expanded, DWORD length);
__declspec(dllimport) DWORD WINAPI GetEnvironmentVariableW(const WCHAR* name, WCHAR* value, DWORD length);
}
