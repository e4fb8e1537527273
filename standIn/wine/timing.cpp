// accore.dll's timed day of work, for standInHost --time.
#define HOST_CORE __declspec(dllexport)
#include "session.h"
#include "../../host/codes.h"
#include "../../loader/loader.h"

extern "C" HOST_CORE void runQuietSession(int drawings, int calls) {
    quiet = true;
    openDrawing(L"Timed.dwg");
    for (int i = 1; i < drawings; i++)
        sendMessage(kLoadDwgMsg);
    for (int i = 0; i < calls; i++) {
        // Each call's result is dropped, and what it took of the arena with it.
        int mark = arenaMark();
        callModuleFunction(kPathFunctionCode);
        arenaRelease(mark);
    }
    quiet = false;
}

