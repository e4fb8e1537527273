// The module's entry points: the DLL notification and the two exports the
// host calls, acrxEntryPoint and acrxGetApiVersion.
#include "../host/codes.h"
#include "../host/hostApi.h"
#include "../loader/loader.h"

#if defined(_WIN32)
#define VESKARD_EXPORT extern "C" __declspec(dllexport)
#define VESKARD_ENTRY extern "C"
#else
#define VESKARD_EXPORT extern "C" __attribute__((visibility("default")))
#define VESKARD_ENTRY VESKARD_EXPORT
#endif

const unsigned kApiVersionCode = apiVersionCode(VESKARD_RELEASE);

static unsigned apiVersionState;

VESKARD_ENTRY BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH)
        moduleHandle = instance;
    return 1;
}

static AcRxDynamicLinker* dynamicLinker() {
    AcRxObject* entry = acrxSysRegistry()->at(WIDE("DynamicLinker"));
    if (entry == nullptr)
        return nullptr;
    AcRxClass* entryClass = entry->isA();
    if constexpr (testsClassAsMember(VESKARD_RELEASE)) {
        if (entryClass == nullptr || !entryClass->isDerivedFrom(AcRxDynamicLinker::desc()))
            return nullptr;
    } else if (!AcRxClass::isDerivedFrom(entryClass, AcRxDynamicLinker::desc())) {
        return nullptr;
    }
    return static_cast<AcRxDynamicLinker*>(entry);
}

static void onInitApp(void* appId) {
    acrxUnlockApplication(appId);
    if (AcRxDynamicLinker* linker = dynamicLinker())
        linker->registerAppMDIAware(appId);
}

static void onLoadDwg() {
    defineLoaderFunction();
    definePathFunction();
}

static void onInvkSubr() {
    if (acedGetFunCode() == kLoaderFunctionCode)
        runLoaderFunction();
    else
        returnModuleDirectory();
}

VESKARD_EXPORT int acrxEntryPoint(int msg, void* appId) {
    switch (msg) {
    case kInitAppMsg:
        onInitApp(appId);
        break;
    case kLoadDwgMsg:
        onLoadDwg();
        break;
    case kInvkSubrMsg:
        onInvkSubr();
        break;
    }
    return kRetOK;
}

// The first query, and the first after a zero query or a running value of
// zero, is answered with the version code; each later one with the running
// exclusive-or of the version code and every query since.
extern "C" unsigned apiVersionHandshake(unsigned query) {
    unsigned result;
    if (apiVersionState == 0) {
        result = kApiVersionCode;
        apiVersionState = query ^ kApiVersionCode;
    } else {
        apiVersionState ^= query;
        result = apiVersionState;
    }
    if (query == 0)
        apiVersionState = 0;
    return result;
}

#if defined(_WIN32)
// The code begins with a short jump over a copy of the version code, where a
// host may read it; on i386 the jump follows the frame prologue.
VESKARD_EXPORT __attribute__((naked)) unsigned acrxGetApiVersion(unsigned) {
#if defined(__i386__)
    __asm__("pushl %%ebp\n\t"
            "movl %%esp, %%ebp\n\t"
            ".byte 0xeb, 0x04\n\t"
            ".long %c0\n\t"
            "popl %%ebp\n\t"
            "jmp _apiVersionHandshake" ::"i"(kApiVersionCode));
#else
    __asm__(".byte 0xeb, 0x04\n\t"
            ".long %c0\n\t"
            "jmp apiVersionHandshake" ::"i"(kApiVersionCode));
#endif
}
#else
VESKARD_EXPORT unsigned acrxGetApiVersion(unsigned query) {
    return apiVersionHandshake(query);
}
#endif
