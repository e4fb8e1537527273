#include "identity.h"

#include "loader.h"
#include "pathRules.h"

HINSTANCE moduleHandle;

// Zero at load, so that the file stores no bytes for them: each name gets
// its prefix and the base name together, at its first use.
static WideChar baseNameCache[kModulePathCapacity];
static WideChar loaderFunctionName[kFunctionNameCapacity];
static bool loaderNameBuilt;
static WideChar pathFunctionName[kFunctionNameCapacity];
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

// Prefix and base name, once. The prefix is copied by hand, not with
// lstrcpyW: a name costs the host only the base name's calls and one lstrcatW.
static void completeName(WideChar* name, const WideChar* prefix) {
    WideChar* end = name;
    do
        *end++ = *prefix;
    while (*prefix++ != 0);
    lstrcatW(name, moduleBaseName());
}

const WideChar* getLoaderFunctionName() {
    if (!loaderNameBuilt) {
        completeName(loaderFunctionName, kLoaderFunctionPrefix);
        loaderNameBuilt = true;
    }
    return loaderFunctionName;
}

const WideChar* getPathFunctionName() {
    if (!pathNameBuilt) {
        completeName(pathFunctionName, kPathFunctionPrefix);
        pathNameBuilt = true;
    }
    return pathFunctionName;
}
