// The C runtime's functions the stand-in calls by name, as msvcrt.dll
// exports them; CMakeLists.txt lists them for the import library. They are
// called as crt::sqrt and so on, which leaves the plain names to AutoLISP's
// functions of the same names (lisp/builtinNumbers.cpp).
#pragma once

#include "win32.h"

namespace crt {
extern "C" {
void* memcpy(void* target, const void* source, decltype(sizeof 0) size);
double wcstod(const WCHAR* text, WCHAR** end);
int _snwprintf(WCHAR* buffer, decltype(sizeof 0) size, const WCHAR* format, ...);
double sqrt(double x);
double log(double x);
double exp(double x);
double pow(double x, double y);
double fmod(double x, double y);
double sin(double x);
double cos(double x);
double atan2(double y, double x);
}
}  // namespace crt
