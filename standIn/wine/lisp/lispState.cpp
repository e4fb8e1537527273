// Where an evaluation stands: the failure that stops it, and how often what
// a loop may test has changed.
#include "lispState.h"

bool failed;
bool located;
Place failurePlace;
bool stopping;
bool beyondTelling;
bool ownLimit;
bool errorHandled;
Line failure;
int messageStart;
int messageEnd;

static void startFailure(const WCHAR* heading, const WCHAR* message) {
    failed = true;
    located = false;
    failurePlace = Place{nullptr, 0, 0};
    stopping = false;
    beyondTelling = false;
    ownLimit = false;
    errorHandled = false;
    startLine(failure, heading);
    messageStart = failure.length;
    add(failure, message);
    messageEnd = failure.length;
}

void clearFailure() {
    failed = false;
    stopping = false;
    beyondTelling = false;
    ownLimit = false;
}

const WCHAR* failureMessage() {
    return failure.text + messageStart;
}

const WCHAR* failureAlone() {
    static Line alone;
    alone.length = messageEnd - messageStart;
    for (int i = 0; i < alone.length; i++)
        alone.text[i] = failure.text[messageStart + i];
    alone.text[alone.length] = 0;
    return alone.text;
}

void fail(const WCHAR* message) {
    if (!failed)
        startFailure(L"error: ", message);
}

void reachLimit(const WCHAR* message) {
    if (failed)
        return;
    startFailure(L"error: ", message);
    ownLimit = true;
}

void stopLoad(const WCHAR* how) {
    if (failed)
        return;
    startFailure(L"stopped: ", how);
    stopping = true;
}

bool hasFailed() {
    return failed;
}

void failWith(const WCHAR* message, const Value* value) {
    if (failed)
        return;
    fail(message);
    addValue(failure, value, true);
    messageEnd = failure.length;
}

unsigned stateChanges;

void changedState() {
    stateChanges++;
}
