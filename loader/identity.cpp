#include "identity.h"

#include "loader.h"
#include "pathRules.h"

// Room for the longer prefix and the longest base name a read can give.
const int kFunctionNameCapacity = 276;

static WideChar baseNameCache[kModulePathCapacity];
static WideChar loaderFunctionName[kFunctionNameCapacity] = WIDE("Veskard-");
static bool loaderNameBuilt;
static WideChar pathFunctionName[kFunctionNameCapacity] = WIDE("GetPathOf");
static bool pathNameBuilt;

void readModulePath(WideChar* path) {
    DWORD length = GetModuleFileNameW(moduleHandle, path, kModulePathCapacity);
    // Some Windows versions fill the whole buffer without a zero when the path
    // does not fit; a cut path would name the wrong application.
    if (length == 0 || length >= kModulePathCapacity)
        path[0] = 0;
}

const WideChar* moduleBaseName() {
    if (baseNameCache[0] != 0)
        return baseNameCache;
    WideChar path[kModulePathCapacity];
    readModulePath(path);
    lstrcpyW(baseNameCache, baseNameFromPath(path, lstrlenW(path)));
    return baseNameCache;
}

static const WideChar* completeName(WideChar* name, bool* built) {
    if (!*built) {
        lstrcatW(name, moduleBaseName());
        *built = true;
    }
    return name;
}

const WideChar* getLoaderFunctionName() {
    return completeName(loaderFunctionName, &loaderNameBuilt);
}

const WideChar* getPathFunctionName() {
    return completeName(pathFunctionName, &pathNameBuilt);
}
