// The stand-in host program, standInHost.exe: the choice between a session
// (standInHost SESSION-FILE, sessionSteps.cpp) and the timed day of work
// (standInHost --time DRAWINGS CALLS MODULE, timingBench.cpp).
#include "hostModule.h"
#include "sessionSteps.h"
#include "lines.h"
#include "timingBench.h"

// The command line after the program's name.
static const WCHAR* arguments() {
    const WCHAR* at = GetCommandLineW();
    if (*at == '"') {
        for (at++; *at != 0 && *at != '"'; at++) {
        }
        if (*at == '"')
            at++;
    } else {
        while (*at != 0 && *at != ' ')
            at++;
    }
    while (*at == ' ')
        at++;
    if (*at == 0)
        stop(L"usage: standInHost SESSION-FILE | standInHost --time DRAWINGS CALLS MODULE", 2);
    return at;
}

extern "C" void hostMain() {
    setHostRelease(VESKARD_RELEASE);
    const WCHAR* at = arguments();
    const WCHAR kTime[] = L"--time ";
    bool timing = true;
    for (int i = 0; kTime[i] != 0 && timing; i++)
        timing = at[i] == kTime[i];
    if (timing)
        timeSession(at + textLength(kTime));
    else
        runSession(pathArgument(at));
    ExitProcess(0);
}
