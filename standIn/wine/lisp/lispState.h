// Where an evaluation stands (lispState.cpp), for the evaluator and the
// values below it: the failure that stops it, how often what a loop may test
// has changed, and the rest the evaluator keeps, all in one structure.
// fail, reachLimit, stopLoad, failWith, hasFailed and changedState are
// declared with the rest in lisp.h.
#pragma once

#include "lisp.h"

#include "../events.h"

struct AlreadyTold;
struct VariableSlot;
struct Frame;
struct Touched;
struct FileName;
typedef decltype(sizeof 0) Address;

// Everything the evaluator keeps between calls, in its one instance,
// evaluator (lispState.cpp); the evaluator's files (lispEval.h) keep the rest.
struct Evaluator {
    bool failed;
    // The failure names its file and line; where, as data.
    bool located;
    Place failurePlace;
    // (exit) or (quit) stopped it, not an error.
    bool stopping;
    // What was guessed grew past what can be followed.
    bool beyondTelling;
    // A limit of the stand-in's own stopped it (reachLimit).
    bool ownLimit;
    Line failure;
    // The application's *error* was called for it, or is not to be.
    bool errorHandled;
    // Where the message begins in failure, after its heading ("error: " or
    // "stopped: "), and where it ends, before the place.
    int messageStart;
    int messageEnd;
    // What a loop tests and does can change: a variable set to another value,
    // a definition, the blackboard, a file, a call of the module or of the
    // host. A step of a loop that changes none of them leaves it where it
    // began, and so does every step after it.
    unsigned stateChanges;

    // Within a branch an unknown value chose: how many deep.
    int guessing;
    // What was said of what the stand-in does not model, each once.
    AlreadyTold* alreadyTold;
    // Every drawing's variables by name.
    VariableSlot** variableBuckets;
    // The functions running now, innermost first, and how many.
    Frame* frames;
    int frameDepth;
    // Within the outermost branch an unknown value chose: what it set that
    // outlives its functions is unknown after it.
    const WCHAR* guessCause;
    int guessFrameDepth;
    int guessSteps;
    Touched* touched;
    // The form evaluateCall evaluates, for a special form that names its own place.
    const Value* callingForm;
    // Where the call being applied stands, for what a function says of its own call.
    Place callingPlace;
    // What a result the stand-in could not know gives to a built-in function
    // is unknown as well: the host's answer might have suited it.
    Value* unknownCompared;
    // What vl-catch-all-apply catches reaches no *error*.
    int catching;
    // How deep calls are nested, and the shallowest place a text was
    // evaluated from: the stack grows down from it.
    int evaluationDepth;
    Address stackStart;
    // The time a text evaluated on its own may take, counted from its start.
    long long deadline;
    int stepsToClock;
    // The files read, each name once, as long as the host: what their forms name.
    FileName* fileNames;
    // Texts being evaluated, one within another.
    int textsOpen;
};
extern Evaluator evaluator;

// The current drawing's variable of a name, or null; variableOf makes it
// where there is none (lispVariables.cpp).
Variable* findVariable(const WCHAR* name);
Variable* variableOf(const WCHAR* name);
// Every drawing's variables' values, for a reclaim.
void eachVariable(void (*visit)(Value** place));
// The failure told: evaluation goes on.
void clearFailure();
// The failure without its heading: "bad argument type: numberp: nil", and the place.
const WCHAR* failureMessage();
// The message alone, without its heading and place: "bad argument type: numberp: nil".
const WCHAR* failureAlone();
