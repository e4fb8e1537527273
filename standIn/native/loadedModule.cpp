/*
 * Loads one build of the module through dlopen, resolves its three entry points and calls them.
 * Each call goes through a wrapper that holds ModuleRunning, so the module's allocations are
 * counted; loading and symbol lookup happen outside those wrappers. ModuleSession fixes the order:
 * reset the host, load the library, attach, and only then send messages.
 */
#include "loadedModule.h"

#include <dlfcn.h>

#include <stdexcept>

#include "../../host/codes.h"
#include "allocationCounter.h"
#include "nativeModules.h"
#include "recordingHost.h"

static const char* modulePathFor(int release) {
    for (const NativeModule& module : kNativeModules) {
        if (module.release == release)
            return module.path;
    }
    throw std::invalid_argument("no module for release " + std::to_string(release));
}

std::vector<int> nativeReleases() {
    std::vector<int> releases;
    for (const NativeModule& module : kNativeModules)
        releases.push_back(module.release);
    return releases;
}

// dlsym gives an untyped address, so Function must match the exported signature exactly; a
// mismatch compiles and goes wrong only at the call.
template <typename Function>
static Function symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("module does not export ") + name);
    return reinterpret_cast<Function>(address);
}

LoadedModule::LoadedModule(int release) : path(modulePathFor(release)) {
    // A module still loaded from an earlier test would keep its state.
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
        throw std::logic_error(path + " is still loaded");
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a test. RTLD_LOCAL
    // keeps this build's exports out of the global symbol scope, where another release's would
    // have the same names.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error(dlerror());
    dllMainEntry = symbol<BOOL (*)(HINSTANCE, DWORD, void*)>(library, "DllMain");
    acrxEntryPoint = symbol<int (*)(int, void*)>(library, "acrxEntryPoint");
    acrxGetApiVersion = symbol<unsigned (*)(unsigned)>(library, "acrxGetApiVersion");
}

LoadedModule::~LoadedModule() {
    dlclose(library);
}

BOOL LoadedModule::dllMain(HINSTANCE instance, DWORD reason) {
    allocations::ModuleRunning running;
    return dllMainEntry(instance, reason, nullptr);
}

int LoadedModule::entryPoint(int msg, void* appId) {
    allocations::ModuleRunning running;
    return acrxEntryPoint(msg, appId);
}

unsigned LoadedModule::apiVersion(unsigned query) {
    allocations::ModuleRunning running;
    return acrxGetApiVersion(query);
}

const void* LoadedModule::address() const {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(acrxEntryPoint), &info) == 0)
        throw std::runtime_error("no mapping for " + path);
    return info.dli_fbase;
}

void LoadedModule::attach() {
    dllMain(standIn::host().moduleInstance, DLL_PROCESS_ATTACH);
}

ModuleSession::FreshHost::FreshHost(const std::u16string& modulePath) {
    standIn::reset();
    standIn::host().modulePath = modulePath;
    standIn::host().moduleInstance = reinterpret_cast<HINSTANCE>(0x5ee0000);
    standIn::host().appId = reinterpret_cast<void*>(0xa990000);
}

// freshHost is declared before module and so is built first: the library's static initialisers
// already meet the reset host.
ModuleSession::ModuleSession(int release, const std::u16string& modulePath)
    : freshHost(modulePath), module(release) {
    module.attach();
}

int ModuleSession::initApp() {
    return module.entryPoint(kInitAppMsg, standIn::host().appId);
}

int ModuleSession::loadDrawing() {
    return module.entryPoint(kLoadDwgMsg, nullptr);
}

int ModuleSession::invoke(int funCode) {
    // acedGetFunCode answers from this field, so it has to be set before the message is sent.
    standIn::host().funCode = funCode;
    return module.entryPoint(kInvkSubrMsg, nullptr);
}
