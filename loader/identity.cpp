#include "identity.h"

#include "loader.h"
#include "pathRules.h"

// Room for the longer prefix and the longest base name a read can give.
const int kFunctionNameCapacity = 276;

static const WideChar kLoaderFunctionPrefix[] = WIDE("Veskard-");
static const WideChar kPathFunctionPrefix[] = WIDE("GetPathOf");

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

static const WideChar* completeName(WideChar* name, const WideChar* prefix, bool* built) {
    if (!*built) {
        // The prefix is copied here rather than with lstrcpyW: the host sees
        // the same calls as when the buffer started with it.
        WideChar* end = name;
        while (*prefix != 0)
            *end++ = *prefix++;
        *end = 0;
        lstrcatW(name, moduleBaseName());
        *built = true;
    }
    return name;
}

const WideChar* getLoaderFunctionName() {
    return completeName(loaderFunctionName, kLoaderFunctionPrefix, &loaderNameBuilt);
}

const WideChar* getPathFunctionName() {
    return completeName(pathFunctionName, kPathFunctionPrefix, &pathNameBuilt);
}
