// What holds each text the loader builds, the zero included: the longest
// module path a read can give, and the texts around it.
#pragma once

#include "../host/windows/moduleCalls.h"

// Every read of the module path goes into this many characters, the zero
// included: a read that fits gives at most 259.
const int kModulePathCapacity = MAX_PATH;

// Aligned as the character type, as a literal is: left alone the compiler
// would align a longer array to 16 bytes.
alignas(2) const WideChar kLoaderFunctionPrefix[] = WIDE("Veskard-");
alignas(2) const WideChar kPathFunctionPrefix[] = WIDE("GetPathOf");

// What the load expression puts around the load path, (vl-load-all
// "C:/Cad/Tools")(princ): literals, which take less room in the file than
// arrays of their own.
#define VESKARD_LOAD_OPENING WIDE("(vl-load-all \"")
#define VESKARD_LOAD_CLOSING WIDE("\")(princ)\n")

// The characters of a text, without its zero.
template <int size>
constexpr int lengthOf(const WideChar (&)[size]) {
    return size - 1;
}

constexpr int larger(int a, int b) {
    return a > b ? a : b;
}

// The longer prefix, the longest base name a read can give and the zero: 9 + 259 + 1.
const int kFunctionNameCapacity =
    larger(lengthOf(kLoaderFunctionPrefix), lengthOf(kPathFunctionPrefix)) + kModulePathCapacity;
// (Veskard-Tools): 1 + 8 + 259 + 1 + 1.
const int kCallExpressionCapacity = 1 + lengthOf(kLoaderFunctionPrefix) + kModulePathCapacity + 1;
// The opening, the longest load path a read can give, the closing and the zero: 14 + 259 + 10 + 1.
const int kLoadExpressionCapacity =
    lengthOf(VESKARD_LOAD_OPENING) + kModulePathCapacity + lengthOf(VESKARD_LOAD_CLOSING);
