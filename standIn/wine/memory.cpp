// accore.dll's memory for what lives as long as the host (drawings,
// variables, definitions, names): chunks that are never freed. AutoLISP
// values have a region of their own (lisp/values.cpp).
#define ACCORE_EXPORT __declspec(dllexport)
#include "hostCore.h"

#include "events.h"

const int kKeptChunk = 16 << 20;

static char* keptChunk;
static int keptUsed;
static int keptRoom;

static void outOfMemory() {
    tellUntold(L"the stand-in ran out of memory");
    ExitProcess(4);
}

extern "C" ACCORE_EXPORT void* hostAllocate(int size) {
    size = (size + 15) & ~15;
    if (size < 0)
        outOfMemory();
    if (size > keptRoom - keptUsed) {
        int room = size > kKeptChunk ? size : kKeptChunk;
        keptChunk = static_cast<char*>(allocatePages(static_cast<ULONG_PTR>(room)));
        if (keptChunk == nullptr)
            outOfMemory();
        keptUsed = 0;
        keptRoom = room;
    }
    void* place = keptChunk + keptUsed;
    keptUsed += size;
    return place;
}
