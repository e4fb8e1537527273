// The directory function: GetPathOf<base name> returns the module's folder
// with its final separator.
#include "../host/hostApi.h"
#include "identity.h"
#include "loader.h"
#include "pathRules.h"

// Empty until a read finds a separator.
static WideChar moduleDirectory[kModulePathCapacity];

void definePathFunction() {
    acedDefun(getPathFunctionName(), kPathFunctionCode);
}

void returnModuleDirectory() {
    if (moduleDirectory[0] == 0) {
        readModulePath(moduleDirectory);
        directoryFromPath(moduleDirectory, lstrlenW(moduleDirectory));
    }
    acedRetStr(moduleDirectory);
}
