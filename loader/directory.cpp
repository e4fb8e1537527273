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
#ifdef VESKARD_TEST_DROP_SEPARATOR
        // A test build, never shipped, that breaks the promise for the check
        // kit (script/fieldcheck) to catch: C:\Cad\Tools rather than C:\Cad\Tools\ .
        if (moduleDirectory[0] != 0)
            moduleDirectory[lstrlenW(moduleDirectory) - 1] = 0;
#endif
    }
    acedRetStr(moduleDirectory);
}
