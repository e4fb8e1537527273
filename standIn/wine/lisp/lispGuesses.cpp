// Unknowns and guesses. A value the stand-in cannot know stays unknown
// through everything made of it. A test that gives one chooses no branch:
// each branch the host might take runs as a guess, and what fails in a
// guess, the stand-in could not tell; it is said apart from the
// application's own errors.
#include "lispEval.h"

bool isUnknown(const Value* value) {
    return value != nullptr && value->kind == kUnknown;
}

bool isHoledString(const Value* value) {
    return isUnknown(value) && value->holes;
}

// A string with holes is a string whatever fills them, and so true.
bool isTrue(const Value* value) {
    return value != nullptr && (value->kind != kUnknown || isHoledString(value));
}

bool choosesNoBranch(const Value* value) {
    return isUnknown(value) && !isHoledString(value);
}

Value* unknownText(const WCHAR* shown, const Value* from, bool isString) {
    Value* unknown = makeValue(kUnknown);
    unknown->shown = copyText(shown, textLength(shown));
    unknown->holes = isString;
    unknown->cause = from != nullptr ? from->cause : L"the host";
    return unknown;
}

// ‹getenv›: the hole a host function's value leaves.
Value* unknownValue(const WCHAR* cause) {
    Line shown;
    startLine(shown, L"\u2039");
    add(shown, cause);
    add(shown, L"\u203a");
    Value* unknown = unknownText(shown.text, nullptr, false);
    unknown->cause = copyText(cause, textLength(cause));
    return unknown;
}

struct Touched {
    Variable* variable;
    Touched* next;
};

void touch(Variable* variable) {
    if (evaluator.guessing == 0)
        return;
    Frame* frame = evaluator.frames;
    for (int depth = evaluator.frameDepth; depth > evaluator.guessFrameDepth; depth--, frame = frame->next) {
        if (binds(frame->function, variable->name))
            return;
    }
    for (Touched* item = evaluator.touched; item != nullptr; item = item->next) {
        if (item->variable == variable)
            return;
    }
    Touched* item = static_cast<Touched*>(valueAllocate(sizeof(Touched)));
    *item = Touched{variable, evaluator.touched};
    evaluator.touched = item;
}

// What failed in a guess, said as what the stand-in could not tell.
static void couldNotTell() {
    Line told;
    startLine(told, failureMessage());
    if (evaluator.stopping)
        add(told, L" may stop the load");
    add(told, L", in a branch that depends on `");
    add(told, evaluator.guessCause);
    add(told, L"`");
    Line alone;
    startLine(alone, failureAlone());
    add(alone, told.text + textLength(failureMessage()));
    tellUntoldAt(told.text, alone.text, evaluator.failurePlace, false);
    clearFailure();
}

// Runs what the host might or might not run, as the test allows; gives what
// such a test gives: unknown.
Value* guessed(const Value* test, Value* (*run)(Value*), Value* what) {
    bool outermost = evaluator.guessing == 0;
    if (outermost) {
        evaluator.guessCause = test->cause;
        evaluator.guessFrameDepth = evaluator.frameDepth;
        evaluator.guessSteps = 0;
        evaluator.touched = nullptr;
    }
    evaluator.guessing++;
    run(what);
    evaluator.guessing--;
    changedState();
    if (outermost) {
        if (evaluator.failed)
            couldNotTell();
        for (Touched* item = evaluator.touched; item != nullptr; item = item->next)
            item->variable->value = unknownValue(evaluator.guessCause);
        evaluator.touched = nullptr;
    }
    return unknownValue(test->cause);
}

bool guessingNow() {
    return evaluator.guessing > 0;
}

// A function applied as (function . arguments).
static Value* applyListed(Value* listed) {
    return applyFunction(listed->first, listed->rest);
}

Value* guessCall(const Value* cause, Value* function, Value* arguments) {
    return guessed(cause, applyListed, makePair(function, arguments));
}

Value* guessLoad(const Value* cause, Value* (*load)(Value*), Value* path) {
    return guessed(cause, load, path);
}
