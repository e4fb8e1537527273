// The stand-in's own limits: how deep calls nest, how long a text runs,
// how much a guess follows (lispEval.h has the numbers).
#include "lispEval.h"
#include "lispHost.h"

// Apart from evaluate, so that it takes no room in each frame of a recursion.
__attribute__((noinline)) void guessedTooMuch() {
    fail(L"too much depends on it to follow");
    evaluator.beyondTelling = true;
}

const int kStepsBetweenClocks = 1 << 16;

static long long now() {
    long long count = 0;
    QueryPerformanceCounter(&count);
    return count;
}

void startClock() {
    long long frequency = 0;
    QueryPerformanceFrequency(&frequency);
    evaluator.deadline = now() + frequency * lispHost.timeLimit();
    evaluator.stepsToClock = kStepsBetweenClocks;
}

__attribute__((noinline)) void lookAtClock() {
    evaluator.stepsToClock = kStepsBetweenClocks;
    if (now() <= evaluator.deadline)
        return;
    Line line;
    startLine(line, L"it runs past the stand-in's time limit of ");
    addNumber(line, lispHost.timeLimit());
    add(line, L" seconds");
    reachLimit(line.text);
}

// How deep the host's own stack lets a recursion go, the stand-in cannot
// know: at its own limit, or its stack's end, it could not tell.
__attribute__((noinline)) void tooDeep(const Value* form) {
    reachLimit(L"calls nested deeper than the stand-in follows (20000 forms within each other)");
    locate(form->sourceFile, form->line, form->column);
}
