// What the message dispatch runs, each operation taking and giving nothing,
// and the one value the entry points hand to the loader.
#pragma once

#include "../host/windowsApi.h"

// Recorded when Windows attaches the module; null until then.
extern HINSTANCE moduleHandle;

void defineLoaderFunction();
void runLoaderFunction();
void definePathFunction();
void returnModuleDirectory();
