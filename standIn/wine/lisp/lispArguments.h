// The checks of a function's arguments that AutoLISP's built-in functions
// and special forms share: each gives whether the value passes, and fails
// with the host's message where it does not:
// (strlen 1) gives "bad argument type: stringp 1".
#pragma once

#include "lisp.h"

bool need(bool good, const WCHAR* message, const Value* value);
bool needNumber(const Value* value);
bool needInteger(const Value* value);
bool needString(const Value* value);
bool needList(const Value* value);
bool needSymbol(const Value* value);
// An integer or a real, failing nothing.
bool isNumber(const Value* value);
