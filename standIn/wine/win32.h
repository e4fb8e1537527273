// The kernel32 operations the stand-in host uses, beside the four the module
// declares in host/windowsApi.h.
#pragma once

#include "../../host/windowsApi.h"

typedef void* HANDLE;
typedef void* FARPROC;
typedef decltype(sizeof 0) ULONG_PTR;

const DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
const DWORD GENERIC_READ = 0x80000000;
const DWORD GENERIC_WRITE = 0x40000000;
const DWORD FILE_APPEND_DATA = 4;
const DWORD FILE_SHARE_READ = 1;
const DWORD CREATE_ALWAYS = 2;
const DWORD OPEN_EXISTING = 3;
const DWORD OPEN_ALWAYS = 4;
const unsigned CP_UTF8 = 65001;
const DWORD MEM_COMMIT = 0x1000;
const DWORD MEM_RESERVE = 0x2000;
const DWORD MEM_RELEASE = 0x8000;
const DWORD PAGE_READWRITE = 4;
const DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
const int kGetFileExInfoStandard = 0;
#define INVALID_HANDLE_VALUE reinterpret_cast<HANDLE>(-1)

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

extern "C" {
__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
__declspec(dllimport) BOOL WINAPI ReadFile(HANDLE file, void* data, DWORD size, DWORD* read, void* overlapped);
__declspec(dllimport) HANDLE WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) __attribute__((noreturn)) void WINAPI ExitProcess(unsigned code);
__declspec(dllimport) HMODULE WINAPI LoadLibraryW(const WCHAR* name);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) const WCHAR* WINAPI GetCommandLineW();
__declspec(dllimport) DWORD WINAPI GetLastError();
__declspec(dllimport) void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments);
__declspec(dllimport) BOOL WINAPI GetFileAttributesExW(const WCHAR* name, int level, void* information);
__declspec(dllimport) int WINAPI WideCharToMultiByte(unsigned codePage, DWORD flags, const WCHAR* text, int length,
                                                     char* bytes, int size, const char* defaultChar, BOOL* usedDefault);
__declspec(dllimport) BOOL WINAPI QueryPerformanceCounter(long long* count);
__declspec(dllimport) BOOL WINAPI QueryPerformanceFrequency(long long* frequency);
__declspec(dllimport) void* WINAPI VirtualAlloc(void* address, ULONG_PTR size, DWORD type, DWORD protection);
__declspec(dllimport) BOOL WINAPI VirtualFree(void* address, ULONG_PTR size, DWORD type);
__declspec(dllimport) int WINAPI MultiByteToWideChar(unsigned codePage, DWORD flags, const char* bytes, int size,
                                                     WCHAR* text, int length);
}
