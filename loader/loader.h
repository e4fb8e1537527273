// What the message dispatch runs, each operation taking and giving nothing,
// the codes the host calls the module's AutoLISP functions with, and the one
// value the entry points hand to the loader.
#pragma once

#include "../host/windows/moduleCalls.h"

const int kLoaderFunctionCode = 1;
const int kPathFunctionCode = 2;

// The loader's: DllMain sets it when Windows attaches the module; null until then.
extern HINSTANCE moduleHandle;

void defineLoaderFunction();
void runLoaderFunction();
void definePathFunction();
void returnModuleDirectory();
