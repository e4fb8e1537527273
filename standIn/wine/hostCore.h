// What accore.dll offers the rest of the stand-in host: the transcript, its
// memory, the module's binding and the drawings with their AutoLISP.
#pragma once

#include "win32.h"

// accore.dll's own files define ACCORE_EXPORT as __declspec(dllexport)
// before they include this. Elsewhere, plain declarations: calls from the
// other binaries go through the import library's thunks, and lines.cpp serves
// accore.dll itself as well.
#ifndef ACCORE_EXPORT
#define ACCORE_EXPORT
#endif

typedef int (*EntryPoint)(int msg, void* appId);

extern "C" {
// One transcript line, indented by how deep the host is in messages and evaluation.
ACCORE_EXPORT void transcriptLine(const WCHAR* text);
// Memory that lives as long as the host; nothing is freed.
ACCORE_EXPORT void* hostAllocate(int size);
ACCORE_EXPORT const void* applicationHandle();
ACCORE_EXPORT void attachModule(EntryPoint entry, void* appId);
// What the host program knows and accore's code, compiled once per
// architecture, does not: the release it is built for, and the module file
// it loaded (null for none).
ACCORE_EXPORT void setHostRelease(int release);
// How long a text evaluated on its own may run before the stand-in stops it
// as a limit of its own (20 seconds unless set).
ACCORE_EXPORT void setTimeLimit(int seconds);
ACCORE_EXPORT void nameModule(const WCHAR* path);
// A folder of the host's support path, searched for relative names in the
// order given; false when there is no room for more.
ACCORE_EXPORT bool addSupportFolder(const WCHAR* path);
// A part of the seat the host may have (express-tools, activex); false for another name.
ACCORE_EXPORT bool assumeSeatPart(const WCHAR* name);
// Each of these acts, then evaluates what the module queued meanwhile.
ACCORE_EXPORT void sendMessage(int msg);
ACCORE_EXPORT void openDrawing(const WCHAR* name);
ACCORE_EXPORT void evaluateTyped(const WCHAR* text);
ACCORE_EXPORT void invokeFunction(int code);
// The current drawing's AutoLISP functions, with their arguments and locals.
ACCORE_EXPORT void listFunctions();
// The host's trouble on request: the count-th call of a host function from
// now raises (raise: the host's managed exception, throw: a C++ exception,
// fault: an access violation); false for another kind. Every host function
// the module calls asks hostFault first, under its own name.
ACCORE_EXPORT bool armFault(const WCHAR* function, int count, const WCHAR* kind);
// A promise broken from now on, for every call: acedUndef removes nothing
// (and says RTNORM), acedRetStr returns its text without the last
// character; false for another function.
ACCORE_EXPORT bool breakPromise(const WCHAR* function);
// No fault armed and no promise broken.
ACCORE_EXPORT void disarmFault();
ACCORE_EXPORT void hostFault(const WCHAR* function);
// A heading for the steps that follow, in the transcript and the events.
ACCORE_EXPORT void startCase(const WCHAR* name);
// A new session in the same process: no module, no drawings, nothing
// queued or loaded, no fault armed and no promise broken.
ACCORE_EXPORT void resetHost();
// Writes every event from now on to the file at path as well (events.h);
// false when it cannot be written.
ACCORE_EXPORT bool openEvents(const WCHAR* path);
// A demand-load entry read at the host's start (startup.h), as an event;
// controls -1 and loader null where the entry has none, loading whether the
// host loads it.
ACCORE_EXPORT void demandLoadEvent(const WCHAR* hive, const WCHAR* name, int controls, const WCHAR* loader,
                               bool loading);
// A day of work with the transcript quiet, for timing: a drawing opened,
// drawings - 1 more drawing loads in it, then calls directory calls.
ACCORE_EXPORT void runQuietSession(int drawings, int calls);
// One entry point's timing, in tenths of a nanosecond per message, as an
// event on standard output (events.h): {"event": "timing", ..., "entry":
// "module", "rounds": 21, "minNs": 12.3, "medianNs": 14.1}.
ACCORE_EXPORT void reportTiming(const WCHAR* entry, int rounds, int minTenths, int medianTenths);
}

// Placement in the host's arena.
inline void* operator new(decltype(sizeof 0), void* place) noexcept {
    return place;
}
