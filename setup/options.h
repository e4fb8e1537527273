// The command line: /all-users /trust /per-machine /uninstall /replace /quiet
// /norestart /log FILE /?, each also as -x or --x and in any letter case,
// with msiexec's /qn, /q and /s taken as /quiet.
#pragma once

#include "boundedText.h"

struct Options {
    bool quiet;
    bool allUsers;
    bool uninstall;
    bool replace;
    bool help;
    bool trust;
    bool perMachine;
    // The first word that is no option, or /log without a file.
    const WCHAR* unknown;
    int unknownLength;
    const WCHAR* log;
    int logLength;
};

Options readOptions(const WCHAR* commandLine);
