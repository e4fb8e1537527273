// The host program's timed day of work (timingBench.cpp).
#pragma once

#include "win32.h"

// Times DRAWINGS CALLS MODULE, the rest of the command line.
void timeSession(const WCHAR* at);
