// The built-in functions that read, evaluate and tell types, and those of
// caught errors, exit and quit.
#include "builtin.h"
#include "lispArguments.h"

static Value* read(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Reader reader;
    startReader(reader, arguments->first->string, nullptr);
    Value* form = nullptr;
    // A false answer without an error is no failure: form stays null and the result is nil. One
    // expression is read; text after it is ignored.
    if (!readExpression(reader, &form) && reader.error != nullptr)
        fail(reader.error);
    return form;
}

static Value* eval(Value* arguments) {
    return evaluate(arguments->first);
}

static Value* set(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    // The value has already been evaluated, so quote keeps evaluate from doing it again: (set 'a
    // '(b c)) runs (setq a (quote (b c))), and b is not called.
    Value* setq = makePair(makeSymbol(L"setq"),
                           makePair(arguments->first,
                                    makePair(makePair(makeSymbol(L"quote"), makePair(second(arguments), nullptr)),
                                             nullptr)));
    return evaluate(setq);
}

// (defun-q-list-ref 'f): the list defun-q made, the symbol's value.
static Value* defunQListRef(Value* arguments) {
    return needSymbol(arguments->first) ? evaluate(arguments->first) : nullptr;
}

// (defun-q-list-set 'f '((x) (* x 2))): the symbol, its value the list.
static Value* defunQListSet(Value* arguments) {
    // An unknown value passes without the list check; anything else must satisfy needList before
    // the symbol is changed.
    if (!needSymbol(arguments->first) || (!isUnknown(second(arguments)) && !needList(second(arguments))))
        return nullptr;
    set(arguments);
    // set answers with the value, which is dropped here: this function's result is the symbol, or
    // null after a failure.
    return hasFailed() ? nullptr : arguments->first;
}

static Value* type(Value* arguments) {
    Value* x = arguments->first;
    if (x == nullptr)
        return nullptr;
    // Tested before isUnknown, so that a string with holes answers STR even where isUnknown would
    // hold for it as well.
    if (isHoledString(x))
        return makeSymbol(L"STR");
    if (isUnknown(x))
        return x;
    // Indexed by kind, so the order must follow the kinds' numbering. USUBR stands for a function
    // whose function field is set; the tests below answer SUBR and FILE before the lookup, and a
    // new kind needs an entry or such a test.
    const WCHAR* const kNames[] = {L"INT", L"REAL", L"STR", L"SYM", L"LIST", L"USUBR", L"SYM", L"SYM"};
    if (x->kind == kFunction && x->function == nullptr)
        return makeSymbol(L"SUBR");
    if (x->kind == kFile)
        return makeSymbol(L"FILE");
    return makeSymbol(kNames[x->kind]);
}

// Caught errors, exit and quit

// The host takes a function without its list of arguments: as one of none.
static Value* catchAll(Value* arguments) {
    Value* list = arguments->rest != nullptr ? second(arguments) : nullptr;
    // An unknown list is itself the answer, and the function is not called.
    if (isUnknown(list))
        return list;
    return needList(list) ? applyCatching(arguments->first, list) : nullptr;
}

static Value* caughtError(Value* arguments) {
    return truth(arguments->first != nullptr && arguments->first->kind == kCaught);
}

static Value* caughtMessage(Value* arguments) {
    if (!need(arguments->first != nullptr && arguments->first->kind == kCaught,
              L"bad argument type: VL-CATCH-ALL-APPLY-ERROR: ", arguments->first))
        return nullptr;
    return makeString(arguments->first->message);
}

static Value* quit(Value*) {
    stopLoad(L"quit / exit abort, by (quit)");
    return nullptr;
}

static Value* exit(Value*) {
    stopLoad(L"quit / exit abort, by (exit)");
    return nullptr;
}

// The numbers are the fewest and most arguments. They let set read its second argument untested,
// while catchAll, which may get one, must look at rest first.
static const Builtin kRows[] = {
    {L"vl-catch-all-apply", 1, 2, catchAll, true},
    {L"vl-catch-all-error-p", 1, 1, caughtError},
    {L"vl-catch-all-error-message", 1, 1, caughtMessage},
    {L"exit", 0, 0, exit},
    {L"quit", 0, 0, quit},
    {L"read", 1, 1, read},
    {L"eval", 1, 1, eval, true},
    {L"set", 2, 2, set, true},
    {L"type", 1, 1, type, true},
    {L"defun-q-list-ref", 1, 1, defunQListRef},
    {L"defun-q-list-set", 2, 2, defunQListSet, true},
};

// A const at namespace scope is private to its file by default; extern lets the table be joined
// from another.
extern const Builtins kEvaluatingBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
