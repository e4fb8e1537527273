// The few Windows operations the module calls, declared as kernel32.dll exports them.
#pragma once

#include "../wideText.h"

#if defined(_WIN32)
#define WINAPI __stdcall
#define VESKARD_IMPORT __declspec(dllimport)
typedef unsigned long DWORD;
#else
#define WINAPI
#define VESKARD_IMPORT
// On 64-bit Linux unsigned long has 64 bits; unsigned int keeps DWORD at the 32 bits it has on
// Windows.
typedef unsigned int DWORD;
#endif

typedef int BOOL;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef WideChar WCHAR;

const DWORD DLL_PROCESS_ATTACH = 1;
const int MAX_PATH = 260;

extern "C" {
VESKARD_IMPORT DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size);
VESKARD_IMPORT int WINAPI lstrlenW(const WCHAR* text);
// Neither lstrcpyW nor lstrcatW knows the target's size, so the caller's buffer must hold the
// longest result.
VESKARD_IMPORT WCHAR* WINAPI lstrcpyW(WCHAR* target, const WCHAR* source);
VESKARD_IMPORT WCHAR* WINAPI lstrcatW(WCHAR* target, const WCHAR* source);
}
