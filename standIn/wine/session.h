// What the parts of accore.dll share: the transcript's depth, the drawings,
// the call of a module function being served, the queue, the arena and the
// applications vl-load-all took.
#pragma once

#include "lisp/lisp.h"
#include "rx.h"

const int RTNORM = 5100;
const int RTERROR = -5001;
const int kDrawingCapacity = 16;

// transcript.cpp: how deep the host is, and whether the transcript is quiet.
extern int depth;
extern bool quiet;

// values.cpp: a mark to go back to, dropping what was allocated since.
int arenaMark();
void arenaRelease(int mark);

// drawings.cpp: the call being served, and what it returned.
extern bool serving;
extern int servingCode;
extern Value* returned;
bool undefineFunction(const WCHAR* name, int code);
// A text the host evaluates once the message that queued it is over.
void queueText(const WCHAR* text);
void eachDrawing(void (*visit)(Drawing* drawing, const WCHAR* path), const WCHAR* path);

// loading.cpp
void loadApplication(const WCHAR* path, Drawing* drawing);
int applicationsTaken();
// Loads the first count applications vl-load-all took into a new drawing.
void loadEarlierApplications(int count, Drawing* drawing);
void forgetApplications();
