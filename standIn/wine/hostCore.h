// What accore.dll offers the rest of the stand-in host: the transcript, its
// memory, the module's binding and the drawings with their AutoLISP.
#pragma once

#include "win32.h"

#ifndef HOST_CORE
// Plain declarations: calls from the other binaries go through the import
// library's thunks, and text.cpp serves accore.dll itself as well.
#define HOST_CORE
#endif

typedef int (*EntryPoint)(int msg, void* appId);

extern "C" {
// One transcript line, indented by how deep the host is in messages and evaluation.
HOST_CORE void transcriptLine(const WCHAR* text);
// Memory that lives as long as the host; nothing is freed.
HOST_CORE void* hostAllocate(int size);
HOST_CORE const void* applicationHandle();
HOST_CORE void attachModule(EntryPoint entry, void* appId);
// What the host program knows and accore's code, compiled once per
// architecture, does not: the release it is built for, and the module file
// it loaded (null for none).
HOST_CORE void setHostRelease(int release);
// How long a text evaluated on its own may run before the stand-in stops it
// as a limit of its own (20 seconds unless set).
HOST_CORE void setTimeLimit(int seconds);
HOST_CORE void nameModule(const WCHAR* path);
// Each of these acts, then evaluates what the module queued meanwhile.
HOST_CORE void sendMessage(int msg);
HOST_CORE void openDrawing(const WCHAR* name);
HOST_CORE void evaluateTyped(const WCHAR* text);
HOST_CORE void invokeFunction(int code);
// The current drawing's AutoLISP functions, with their arguments and locals.
HOST_CORE void listFunctions();
// The host's trouble on request: the count-th call of a host function from
// now raises (raise: the host's managed exception, throw: a C++ exception,
// fault: an access violation); false for another kind. Every host function
// the module calls asks hostFault first, under its own name.
HOST_CORE bool armFault(const WCHAR* function, int count, const WCHAR* kind);
// A promise broken from now on, for every call: acedUndef removes nothing
// (and says RTNORM), acedRetStr returns its text without the last
// character; false for another function.
HOST_CORE bool breakPromise(const WCHAR* function);
// No fault armed and no promise broken.
HOST_CORE void disarmFault();
HOST_CORE void hostFault(const WCHAR* function);
// A heading for the steps that follow, in the transcript and the events.
HOST_CORE void startCase(const WCHAR* name);
// A new session in the same process: no module, no drawings, nothing
// queued or loaded, no fault armed and no promise broken.
HOST_CORE void resetHost();
// Writes every event from now on to the file at path as well (events.h);
// false when it cannot be written.
HOST_CORE bool openEvents(const WCHAR* path);
// A demand-load entry read at the host's start (startup.h), as an event;
// controls -1 and loader null where the entry has none, loading whether the
// host loads it.
HOST_CORE void demandLoadEvent(const WCHAR* hive, const WCHAR* name, int controls, const WCHAR* loader,
                               bool loading);
// A day of work with the transcript quiet, for timing: a drawing opened,
// drawings - 1 more drawing loads in it, then calls directory calls.
HOST_CORE void runQuietSession(int drawings, int calls);
// One entry point's timing, in tenths of a nanosecond per message, as an
// event on standard output (events.h): {"event": "timing", ..., "entry":
// "module", "rounds": 21, "minNs": 12.3, "medianNs": 14.1}.
HOST_CORE void reportTiming(const WCHAR* entry, int rounds, int minTenths, int medianTenths);
}

// Placement in the host's arena.
inline void* operator new(decltype(sizeof 0), void* place) noexcept {
    return place;
}
