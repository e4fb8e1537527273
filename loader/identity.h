// The module's identity: its path, its base name and the names of its two
// AutoLISP functions.
#pragma once

#include "capacities.h"

// Reads the module path into kModulePathCapacity characters; a read that
// fails or does not fit leaves the empty path.
void readModulePath(WideChar* path);

const WideChar* moduleBaseName();
const WideChar* getLoaderFunctionName();
const WideChar* getPathFunctionName();
