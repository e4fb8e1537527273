// What the evaluator's files share (lisp.cpp, lispForms.cpp, lispCalls.cpp,
// lispGuesses.cpp, lispLimits.cpp, lispTexts.cpp); what the rest of the
// stand-in calls is in lisp.h.
#pragma once

#include "lisp.h"
#include "lispState.h"

// The functions running now, innermost first, for what their return restores.
struct Frame {
    Function* function;
    Frame* next;
};

struct SpecialForm {
    const WCHAR* name;
    Value* (*run)(Value* arguments);
};

inline bool isSymbol(const Value* value) {
    return value != nullptr && value->kind == kSymbol;
}

// lisp.cpp
Value* functionValue(const WCHAR* name, Function* function);

// lispForms.cpp
const SpecialForm* findSpecialForm(const WCHAR* name);
int countOf(const Value* list);
bool arity(Value* arguments, int least, int most);
Value* evaluateBody(Value* body);
bool isDefunQList(const Value* value);
Function* makeLambda(Value* arguments);
void reclaimHere(Reclaim& reclaim, Value** keep);

// lispCalls.cpp
bool binds(const Function* function, const WCHAR* name);
bool boundNow(const WCHAR* name);
void removeFunction(const WCHAR* name);
bool isKnown(const WCHAR* name);

// lispGuesses.cpp
void touch(Variable* variable);
Value* guessed(const Value* test, Value* (*run)(Value*), Value* what);

// lispLimits.cpp
// Calls nested too deep stop as the host's do, at the same depth on every
// architecture, well before standInHost.exe's stack of 64 MB ends; should a
// frame take more than it does today, the stack's own end is a limit of ours.
const int kEvaluationDepth = 20000;
const Address kStackRoom = 56 << 20;
const int kGuessSteps = 2000000;

inline __attribute__((always_inline)) Address stackHere() {
    return reinterpret_cast<Address>(__builtin_frame_address(0));
}

__attribute__((noinline)) void guessedTooMuch();
void startClock();
__attribute__((noinline)) void lookAtClock();
__attribute__((noinline)) void tooDeep(const Value* form);

// lispTexts.cpp
void locate(const WCHAR* fileName, int line, int column);
__attribute__((noinline)) void callErrorHandler();
