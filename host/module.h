#pragma once

#include "windowsApi.h"

// Recorded when Windows attaches the module; null until then.
extern HINSTANCE moduleHandle;
