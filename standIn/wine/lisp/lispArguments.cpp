/*
 * Tests a value's kind and, through need, raises the AutoLISP error that names the value, so a
 * caller has only to return on false.
 */
#include "lispArguments.h"

bool isNumber(const Value* value) {
    return value != nullptr && (value->kind == kInteger || value->kind == kReal);
}

bool need(bool good, const WCHAR* message, const Value* value) {
    if (!good)
        failWith(message, value);
    return good;
}

bool needNumber(const Value* value) {
    return need(isNumber(value), L"bad argument type: numberp: ", value);
}

bool needInteger(const Value* value) {
    return need(value != nullptr && value->kind == kInteger, L"bad argument type: fixnump: ", value);
}

bool needString(const Value* value) {
    return need(value != nullptr && value->kind == kString, L"bad argument type: stringp ", value);
}

// The null pointer passes, being nil, the empty list. Only the first pair is looked at, so a
// dotted list passes too.
bool needList(const Value* value) {
    return need(value == nullptr || value->kind == kPair, L"bad argument type: listp ", value);
}

bool needSymbol(const Value* value) {
    return need(value != nullptr && value->kind == kSymbol, L"bad argument type: symbolp ", value);
}
