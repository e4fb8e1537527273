// What the parts of accore.dll share: the transcript's depth, the drawings,
// the call of a module function being served, the queue, the arena and the
// applications vl-load-all took.
#pragma once

#include "lisp/lisp.h"
#include "lisp/lispHost.h"
#include "rx.h"
#include "transcript.h"

const int RTNORM = 5100;
const int RTERROR = -5001;
const int kDrawingCapacity = 16;

// drawings.cpp: the drawing whose AutoLISP runs now, the call being served,
// and what it returned.
extern Drawing* currentDrawing;
extern bool serving;
extern int servingCode;
extern Value* returned;
bool undefineFunction(const WCHAR* name, int code);
// A text the host evaluates once the message that queued it is over.
void queueText(const WCHAR* text);
// Sends kInvkSubrMsg under the function code and gives what the module returned.
Value* callModuleFunction(int code);

// loading.cpp: loading into a drawing that is current.
void loadApplication(const WCHAR* path, Drawing* drawing);
// What vl-load-all took, for the folders it may write and the drawings opened later.
void takeApplication(const WCHAR* path);
int applicationsTaken();
// Loads the first count applications vl-load-all took into a new drawing.
void loadEarlierApplications(int count, Drawing* drawing);
void forgetApplications();
// load of an absolute path; false when there is no such file.
bool loadInto(const WCHAR* path, Drawing* drawing, Value** value);
bool fileExists(const WCHAR* path);
// lispHost's findOnPath.
const WCHAR* findOnPath(const WCHAR* name, bool chooseKind, bool* besideOnly);
// S::STARTUP, where the current drawing defines it, as the host calls it once a drawing has opened.
void runStartup();
// Whether a path names a file right in the folder of an application that
// vl-load-all took, the only place the stand-in writes files.
bool inApplicationFolder(const WCHAR* path);
