/*
 * Plays the host application and a few Windows functions for the module. The host functions log
 * each call as a line of text in the shared theHost and take their answers from its settings, so a
 * test sets fields, runs the module and compares the log; the string functions only raise a
 * counter. They hold HostWorking from their first line, because building the log allocates and
 * would otherwise be charged to the module. Classes, linkers and registry are static objects
 * outside theHost, so pointers to them outlive reset().
 */
#include "recordingHost.h"

#include <algorithm>
#include <cstdio>

#include "allocationCounter.h"

namespace standIn {

static Host theHost;

Host& host() {
    return theHost;
}

// Assigns over the same object, so a reference taken from host() earlier stays valid and sees the
// defaults.
void reset() {
    theHost = Host();
}

std::string narrow(const std::u16string& text) {
    std::string result;
    for (char16_t c : text) {
        if (c == '\n') {
            result += "\\n";
        } else if (c >= 0x20 && c < 0x7f) {
            result += static_cast<char>(c);
        } else {
            // Seven places are used: the backslash, the u, four digits (a char16_t never takes
            // more) and the zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            result += escape;
        }
    }
    return result;
}

std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

static std::string quoted(const ACHAR* text) {
    if (text == nullptr)
        return "null";
    return "\"" + narrow(text) + "\"";
}

// Logs the raw text with its operation and code, and returns the quoted form for the call line.
// For the name GO and code 3, acedDefun adds the entry {acedDefun, 3, GO} to texts and the call
// reads acedDefun("GO", 3). A null text adds no entry and shows as null.
static std::string handed(const char* operation, int code, const ACHAR* text) {
    if (text != nullptr && theHost.recording)
        theHost.texts.push_back({operation, code, text});
    return quoted(text);
}

static std::string handleName(const void* appId) {
    return appId == theHost.appId ? "appId" : "other";
}

static void record(std::string call) {
    if (theHost.recording)
        theHost.calls.push_back(std::move(call));
}

const int RTNORM = 5100;
const int RTERROR = -5001;

// The functions record their call before asking for the answer, so a call set to fail appears in
// the log too.
static int answer(const char* operation) {
    return theHost.failing.count(operation) ? RTERROR : RTNORM;
}

// A run-time class with an optional parent class.
class StandInClass : public AcRxClass {
public:
    explicit StandInClass(const StandInClass* parent) : parent(parent) {}
    AcRxObject* queryX(const AcRxClass*) const override { return nullptr; }
    AcRxObject* x(const AcRxClass*) const override { return nullptr; }
    AcRxClass* isA() const override { return nullptr; }

    // Starts at the class itself, so a class derives from itself. Asked for linkerClass,
    // derivedLinkerClass finds it on the second step, while otherClass runs out of parents and
    // gives false.
    bool derivesFrom(const AcRxClass* other) const {
        for (const StandInClass* c = this; c != nullptr; c = c->parent) {
            if (c == other)
                return true;
        }
        return false;
    }

private:
    const StandInClass* parent;
};

static StandInClass linkerClass(nullptr);
static StandInClass derivedLinkerClass(&linkerClass);
static StandInClass otherClass(nullptr);

class StandInLinker : public AcRxDynamicLinker {
public:
    explicit StandInLinker(AcRxClass* runTimeClass) : runTimeClass(runTimeClass) {}
    AcRxObject* queryX(const AcRxClass*) const override { return nullptr; }
    AcRxObject* x(const AcRxClass*) const override { return nullptr; }
    AcRxClass* isA() const override {
        allocations::HostWorking working;
        record("isA()");
        return runTimeClass;
    }
    bool registerAppMDIAware(void* appId) const override {
        allocations::HostWorking working;
        record("registerAppMDIAware(" + handleName(appId) + ")");
        return theHost.failing.count("registerAppMDIAware") == 0;
    }

private:
    AcRxClass* runTimeClass;
};

// A caller that checks isA() against AcRxDynamicLinker::desc() accepts the first two objects,
// refuses otherObject, and gets a null class from nullClassObject.
static StandInLinker theLinker(&linkerClass);
static StandInLinker derivedLinker(&derivedLinkerClass);
static StandInLinker otherObject(&otherClass);
static StandInLinker nullClassObject(nullptr);

class StandInRegistry : public AcRxDictionary {
public:
    AcRxObject* queryX(const AcRxClass*) const override { return nullptr; }
    AcRxObject* x(const AcRxClass*) const override { return nullptr; }
    AcRxClass* isA() const override { return nullptr; }
    AcRxObject* at(const ACHAR* key) const override {
        allocations::HostWorking working;
        record("AcRxDictionary::at(" + quoted(key) + ")");
        if (std::u16string(key) != u"DynamicLinker")
            return nullptr;
        switch (theHost.linkerEntry) {
        case LinkerEntry::kLinker:
            return &theLinker;
        case LinkerEntry::kDerivedLinker:
            return &derivedLinker;
        case LinkerEntry::kMissing:
            return nullptr;
        case LinkerEntry::kOtherClass:
            return &otherObject;
        case LinkerEntry::kNullClass:
            return &nullClassObject;
        }
        return nullptr;
    }
};

static StandInRegistry registry;

} // namespace standIn

using namespace standIn;

AcRxObject::~AcRxObject() {}

bool AcRxClass::isDerivedFrom(const AcRxClass* other) const {
    allocations::HostWorking working;
    record("AcRxClass::isDerivedFrom(other)");
    // The downcast holds because the class objects handed out here, by the linkers' isA() and by
    // desc(), are StandInClass; with another AcRxClass implementation it would be undefined.
    return static_cast<const StandInClass*>(this)->derivesFrom(other);
}

bool AcRxClass::isDerivedFrom(const AcRxClass* child, const AcRxClass* parent) {
    allocations::HostWorking working;
    record(std::string("AcRxClass::isDerivedFrom(") + (child ? "child" : "null") + ", parent)");
    return child != nullptr && static_cast<const StandInClass*>(child)->derivesFrom(parent);
}

AcRxClass* AcRxDynamicLinker::desc() {
    allocations::HostWorking working;
    record("AcRxDynamicLinker::desc()");
    return &linkerClass;
}

bool acrxUnlockApplication(void* appId) {
    allocations::HostWorking working;
    record("acrxUnlockApplication(" + handleName(appId) + ")");
    return true;
}

AcRxDictionary* acrxSysRegistry() {
    allocations::HostWorking working;
    record("acrxSysRegistry()");
    return &registry;
}

extern "C" {

int acedDefun(const ACHAR* name, int code) {
    allocations::HostWorking working;
    record("acedDefun(" + handed("acedDefun", code, name) + ", " + std::to_string(code) + ")");
    return answer("acedDefun");
}

int acedUndef(const ACHAR* name, int code) {
    allocations::HostWorking working;
    record("acedUndef(" + handed("acedUndef", code, name) + ", " + std::to_string(code) + ")");
    return answer("acedUndef");
}

int acedGetFunCode() {
    allocations::HostWorking working;
    record("acedGetFunCode()");
    return theHost.funCode;
}

int acedRetStr(const ACHAR* text) {
    allocations::HostWorking working;
    record("acedRetStr(" + handed("acedRetStr", 0, text) + ")");
    return answer("acedRetStr");
}

int acedRetList(const struct resbuf* list) {
    allocations::HostWorking working;
    record(std::string("acedRetList(") + (list ? "list" : "null") + ")");
    return answer("acedRetList");
}

int ads_queueexpr(const ACHAR* expression) {
    allocations::HostWorking working;
    record("ads_queueexpr(" + handed("ads_queueexpr", 0, expression) + ")");
    return answer("ads_queueexpr");
}

// Windows' own semantics, down to a path that does not fit: then the whole
// buffer is filled, with no zero, and the size is returned (as Wine and
// Windows XP do).
DWORD GetModuleFileNameW(HMODULE module, WCHAR* fileName, DWORD size) {
    allocations::HostWorking working;
    // Counted even while recording is off, unlike the line below.
    theHost.pathReads++;
    record((module == theHost.moduleInstance ? "GetModuleFileNameW(module, " : "GetModuleFileNameW(other, ") +
           std::to_string(size) + ")");
    if (module != theHost.moduleInstance)
        return 0;
    if (theHost.pathReadFails) {
        const std::u16string& stale = theHost.failedReadLeaves;
        // Puts leftover text in the buffer although the call fails, so a caller that ignores the
        // returned 0 would read it as a path. The zero is added only where there is room.
        stale.copy(fileName, std::min<size_t>(stale.size(), size));
        if (stale.size() < size)
            fileName[stale.size()] = 0;
        return 0;
    }
    const std::u16string& path = theHost.modulePath;
    // Strictly less, since the zero needs a place: with size 260, a path of 259 characters fits
    // and returns 259, while one of 260 is left without its zero and returns 260.
    if (path.size() < size) {
        path.copy(fileName, path.size());
        fileName[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    path.copy(fileName, size);
    return size;
}

int lstrlenW(const WCHAR* text) {
    allocations::HostWorking working;
    theHost.stringCalls++;
    int length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

WCHAR* lstrcpyW(WCHAR* target, const WCHAR* source) {
    allocations::HostWorking working;
    theHost.stringCalls++;
    WCHAR* out = target;
    // The copy is part of the condition, so the zero is written before the loop ends.
    while ((*out++ = *source++) != 0) {
    }
    return target;
}

WCHAR* lstrcatW(WCHAR* target, const WCHAR* source) {
    allocations::HostWorking working;
    theHost.stringCalls++;
    WCHAR* out = target;
    // Stops on the target's zero, which the first copied character then overwrites.
    while (*out != 0)
        out++;
    while ((*out++ = *source++) != 0) {
    }
    return target;
}

} // extern "C"
