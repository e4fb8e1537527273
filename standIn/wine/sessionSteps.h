// The host program's sessions (sessionSteps.cpp).
#pragma once

#include "win32.h"

// Runs the session in the file at path.
void runSession(const WCHAR* path);
