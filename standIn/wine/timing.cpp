// accore.dll's timed day of work, for standInHost --time.
#define ACCORE_EXPORT __declspec(dllexport)
#include "session.h"
#include "../../host/codes.h"
#include "../../loader/loader.h"
#include "events.h"

extern "C" ACCORE_EXPORT void runQuietSession(int drawings, int calls) {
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

extern "C" ACCORE_EXPORT void reportTiming(const WCHAR* entry, int rounds, int minTenths, int medianTenths) {
    eventsToStandardOutput();
    Event event;
    startEvent(event, L"timing");
    eventText(event, L"entry", entry);
    eventNumber(event, L"rounds", rounds);
    eventTenths(event, L"minNs", minTenths);
    eventTenths(event, L"medianNs", medianTenths);
    endEvent(event);
}
