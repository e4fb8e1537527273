// The demand-load entries the host program reads at its start as a product
// (startup.cpp), as events: {"event": "demandLoad", "drawing": null, "hive":
// "HKEY_CURRENT_USER", "name": "Tools", "loadControls": 2, "loader":
// "C:\\Cad\\Tools\\Tools.ARX.24.x64.arx", "loading": true}.
#define ACCORE_EXPORT __declspec(dllexport)
#include "hostCore.h"
#include "events.h"

extern "C" ACCORE_EXPORT void demandLoadEvent(const WCHAR* hive, const WCHAR* name, int controls, const WCHAR* loader,
                                          bool loading) {
    Event event;
    startEvent(event, L"demandLoad");
    eventText(event, L"hive", hive);
    eventText(event, L"name", name);
    if (controls >= 0)
        eventNumber(event, L"loadControls", controls);
    else
        eventText(event, L"loadControls", nullptr);
    eventText(event, L"loader", loader);
    eventBool(event, L"loading", loading);
    endEvent(event);
}
