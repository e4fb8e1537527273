// acdbNN.dll: unlocking, and the system registry with its "DynamicLinker" entry.
#include "rx.h"

// Read at each lookup, so a change affects the next at() call and not an object already given out.
static int linkerEntry = kLinkerPresent;

extern "C" void chooseLinkerEntry(int entry) {
    linkerEntry = entry;
}

static void logClassQuery(const WCHAR* object, const AcRxClass* result) {
    Line line;
    startLine(line, object);
    add(line, L"->isA() -> ");
    add(line, className(result));
    writeLine(line);
}

// The application handle by name when it is the one the host gave.
static void addAppId(Line& line, const void* appId) {
    // Any other handle is shown in hexadecimal, cut to its low 32 bits by the cast to unsigned.
    if (appId == applicationHandle())
        add(line, L"appId");
    else
        addHex(line, static_cast<unsigned>(reinterpret_cast<decltype(sizeof 0)>(appId)));
}

// Calls that pass the application handle and are answered true.
static bool logAppCall(const WCHAR* call, void* appId) {
    Line line;
    startLine(line, call);
    add(line, L"(");
    addAppId(line, appId);
    add(line, L") -> true");
    writeLine(line);
    return true;
}

class DynamicLinker : public StandIn<AcRxDynamicLinker> {
public:
    AcRxClass* isA() const override {
        hostFault(L"isA");
        AcRxClass* result = rxClass(kLinkerClass);
        logClassQuery(L"linker", result);
        return result;
    }
    bool registerAppMDIAware(void* appId) const override {
        hostFault(L"registerAppMDIAware");
        return logAppCall(L"linker->registerAppMDIAware", appId);
    }
};

// An entry that is no dynamic linker: an empty dictionary, or an object
// without a class.
class OtherEntry : public StandIn<AcRxDictionary> {
public:
    // In the initialiser the outer name is the field and the inner one the parameter.
    explicit OtherEntry(AcRxClass* rxClass) : rxClass(rxClass) {}
    AcRxClass* isA() const override {
        hostFault(L"isA");
        logClassQuery(L"entry", rxClass);
        return rxClass;
    }
    AcRxObject* at(const ACHAR*) const override { return nullptr; }

    // Inside this class the field hides the function rxClass(int), so the caller looks the class
    // up and passes it in. Null makes an entry whose isA() answers null.
    AcRxClass* rxClass;
};

class Registry : public StandIn<AcRxDictionary> {
public:
    AcRxClass* isA() const override { return rxClass(kDictionaryClass); }
    // For any key but DynamicLinker, and for a missing entry, the result stays null and the
    // transcript says so. A hit makes a new object each time, so two lookups give two different
    // pointers.
    AcRxObject* at(const ACHAR* key) const override {
        hostFault(L"at");
        AcRxObject* result = nullptr;
        const WCHAR* shown = L"null";
        if (sameText(key, L"DynamicLinker")) {
            if (linkerEntry == kLinkerPresent) {
                result = new (hostAllocate(sizeof(DynamicLinker))) DynamicLinker();
                shown = L"linker";
            } else if (linkerEntry != kLinkerMissing) {
                // Only kLinkerOtherClass gets the dictionary's class. Any value left over by now,
                // whatever number chooseLinkerEntry was given, becomes an entry with a null class.
                AcRxClass* entryClass = linkerEntry == kLinkerOtherClass ? rxClass(kDictionaryClass) : nullptr;
                result = new (hostAllocate(sizeof(OtherEntry))) OtherEntry(entryClass);
                shown = L"entry";
            }
        }
        Line line;
        startCall(line, L"registry->at", key);
        add(line, L" -> ");
        add(line, shown);
        writeLine(line);
        return result;
    }
};

// Made by the first acrxSysRegistry call and kept, so later calls return the same pointer.
static Registry* registry;

bool acrxUnlockApplication(void* appId) {
    hostFault(L"acrxUnlockApplication");
    return logAppCall(L"acrxUnlockApplication", appId);
}

AcRxDictionary* acrxSysRegistry() {
    hostFault(L"acrxSysRegistry");
    if (registry == nullptr)
        registry = new (hostAllocate(sizeof(Registry))) Registry();
    transcriptLine(L"acrxSysRegistry() -> registry");
    return registry;
}
