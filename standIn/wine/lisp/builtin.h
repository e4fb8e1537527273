// What the files of the built-in functions share (builtinLists.cpp,
// builtinTests.cpp, builtinNumbers.cpp, builtinStrings.cpp,
// builtinPrinting.cpp, builtinLoading.cpp, builtinEvaluating.cpp): each holds
// its rows beside its functions, and lispNames.cpp joins the tables. These
// read the arguments a row's function is given.
#pragma once

#include "lisp.h"

inline Value* second(Value* arguments) {
    return arguments->rest->first;
}

inline Value* third(Value* arguments) {
    return arguments->rest->rest ? arguments->rest->rest->first : nullptr;
}

inline bool hasThird(Value* arguments) {
    return arguments->rest != nullptr && arguments->rest->rest != nullptr;
}

inline double realOf(const Value* value) {
    return value->kind == kInteger ? value->number : value->real;
}

inline Value* truth(bool value) {
    return value ? trueValue() : nullptr;
}

inline Value* copyLine(Line& line) {
    return makeString(line.text);
}

// equal's rule, which member and assoc share: numbers alike to within fuzz,
// the rest alike in kind and content (builtinLists.cpp).
bool same(const Value* a, const Value* b, double fuzz);
