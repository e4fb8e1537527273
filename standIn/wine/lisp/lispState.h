// Where an evaluation stands (lispState.cpp), for the evaluator and the
// values below it: the failure that stops it, and how often what a loop may
// test has changed. fail, reachLimit, stopLoad, failWith, hasFailed and
// changedState are declared with the rest in lisp.h.
#pragma once

#include "lisp.h"

#include "../events.h"

extern bool failed;
// The failure names its file and line; where, as data.
extern bool located;
extern Place failurePlace;
// (exit) or (quit) stopped it, not an error.
extern bool stopping;
// What was guessed grew past what can be followed.
extern bool beyondTelling;
// A limit of the stand-in's own stopped it (reachLimit).
extern bool ownLimit;
extern Line failure;
// The application's *error* was called for it, or is not to be.
extern bool errorHandled;
// Where the message begins in failure, after its heading ("error: " or
// "stopped: "), and where it ends, before the place.
extern int messageStart;
extern int messageEnd;
// The failure told: evaluation goes on.
void clearFailure();
// The failure without its heading: "bad argument type: numberp: nil", and the place.
const WCHAR* failureMessage();
// The message alone, without its heading and place: "bad argument type: numberp: nil".
const WCHAR* failureAlone();
// What a loop tests and does can change: a variable set to another value,
// a definition, the blackboard, a file, a call of the module or of the
// host. A step of a loop that changes none of them leaves it where it
// began, and so does every step after it.
extern unsigned stateChanges;
