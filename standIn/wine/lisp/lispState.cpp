// Where an evaluation stands: the failure that stops it, and how often what
// a loop may test has changed.
#include "lispState.h"

// Keeps the one Evaluator and records the failure that ends an evaluation. The first failure wins:
// while failed is set, fail, reachLimit, stopLoad and failWith change nothing, until clearFailure.
// The failure line is built as heading, message and, later, place, with messageStart and
// messageEnd marking off the message.
Evaluator evaluator;

static void startFailure(const WCHAR* heading, const WCHAR* message) {
    evaluator.failed = true;
    evaluator.located = false;
    evaluator.failurePlace = Place{nullptr, 0, 0};
    evaluator.stopping = false;
    evaluator.beyondTelling = false;
    evaluator.ownLimit = false;
    evaluator.errorHandled = false;
    startLine(evaluator.failure, heading);
    // After the heading "error: " the message begins at 7.
    evaluator.messageStart = evaluator.failure.length;
    add(evaluator.failure, message);
    evaluator.messageEnd = evaluator.failure.length;
}

// Only flags are dropped; the text, its offsets and the place stay until the next failure
// overwrites them.
void clearFailure() {
    evaluator.failed = false;
    evaluator.stopping = false;
    evaluator.beyondTelling = false;
    evaluator.ownLimit = false;
}

const WCHAR* failureMessage() {
    return evaluator.failure.text + evaluator.messageStart;
}

const WCHAR* failureAlone() {
    // One buffer serves every call, so a later call overwrites the text returned earlier.
    static Line alone;
    alone.length = evaluator.messageEnd - evaluator.messageStart;
    for (int i = 0; i < alone.length; i++)
        alone.text[i] = evaluator.failure.text[evaluator.messageStart + i];
    alone.text[alone.length] = 0;
    return alone.text;
}

void fail(const WCHAR* message) {
    if (!evaluator.failed)
        startFailure(L"error: ", message);
}

void reachLimit(const WCHAR* message) {
    if (evaluator.failed)
        return;
    startFailure(L"error: ", message);
    // Set after startFailure, which clears it.
    evaluator.ownLimit = true;
}

void stopLoad(const WCHAR* how) {
    if (evaluator.failed)
        return;
    startFailure(L"stopped: ", how);
    evaluator.stopping = true;
}

bool hasFailed() {
    return evaluator.failed;
}

void failWith(const WCHAR* message, const Value* value) {
    if (evaluator.failed)
        return;
    fail(message);
    addValue(evaluator.failure, value, true);
    // startFailure ended the message before the value was added; without this, failureAlone would
    // leave the value out.
    evaluator.messageEnd = evaluator.failure.length;
}

void changedState() {
    evaluator.stateChanges++;
}
