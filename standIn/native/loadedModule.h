// One build of the module, loaded afresh so that its static state is as at
// load, and attached with the stand-in host's module handle.
#pragma once

#include <string>
#include <vector>

#include "../../host/windows/moduleCalls.h"

class LoadedModule {
public:
    // Loads the native build of a release of nativeReleases().
    explicit LoadedModule(int release);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    BOOL dllMain(HINSTANCE instance, DWORD reason);
    int entryPoint(int msg, void* appId);
    unsigned apiVersion(unsigned query);

    // Process attach with the stand-in host's instance handle.
    void attach();

    // Where the library is mapped.
    const void* address() const;

private:
    std::string path;
    void* library;
    BOOL (*dllMainEntry)(HINSTANCE, DWORD, void*);
    int (*acrxEntryPoint)(int, void*);
    unsigned (*acrxGetApiVersion)(unsigned);
};

// A fresh stand-in host and a fresh module, attached, at the given path.
class ModuleSession {
public:
    // The stand-in host as new, giving the module this path.
    struct FreshHost {
        explicit FreshHost(const std::u16string& modulePath);
    } freshHost;

    ModuleSession(int release, const std::u16string& modulePath);
    LoadedModule module;

    int initApp();
    int loadDrawing();
    int invoke(int funCode);
};

// The releases the native build makes a module for (cmake/releases.txt).
std::vector<int> nativeReleases();
