// The host's run-time classes as the stand-in libraries define them: the
// declarations of host/hostApi.h, exported here instead of imported.
#pragma once

#include "win32.h"
#undef VESKARD_IMPORT
#define VESKARD_IMPORT __declspec(dllexport)
#include "../../host/hostApi.h"

#include "hostCore.h"
#include "lines.h"

enum RxClassId { kObjectClass, kDictionaryClass, kLinkerClass };

// ac1stNN.dll's classes by id; the registry in acdbNN.dll takes its
// classes from there.
extern "C" VESKARD_IMPORT AcRxClass* rxClass(int id);

// What the registry holds under "DynamicLinker".
enum LinkerEntry { kLinkerPresent, kLinkerMissing, kLinkerOtherClass, kLinkerNullClass };
extern "C" VESKARD_IMPORT void chooseLinkerEntry(int entry);

// A stand-in for one of the declared classes; the module never asks for
// protocol extensions, so there are none.
template <typename Declared>
class StandIn : public Declared {
public:
    AcRxObject* queryX(const AcRxClass*) const override { return nullptr; }
    AcRxObject* x(const AcRxClass*) const override { return nullptr; }
};

class StandInClass : public StandIn<AcRxClass> {
public:
    StandInClass(const WCHAR* name, const AcRxClass* parent) : name(name), parent(parent) {}
    AcRxClass* isA() const override { return nullptr; }

    const WCHAR* name;
    const AcRxClass* parent;
};

inline const WCHAR* className(const AcRxClass* rxClass) {
    return rxClass ? static_cast<const StandInClass*>(rxClass)->name : L"null";
}
