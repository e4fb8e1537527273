// The host operations the module calls: the ObjectARX runtime (acdbNN.dll,
// ac1stNN.dll) and the AutoLISP interface (accore.dll).
#pragma once

#include "windows/moduleCalls.h"

// Text for the host is the loader's own WideChar, so names and expressions built there pass to
// acedDefun and ads_queueexpr without conversion.
typedef WideChar ACHAR;

struct resbuf;
class AcRxClass;

// The module calls isA, at and registerAppMDIAware through vtables the host built, so the order of
// the virtual functions here is part of the interface. queryX and x stay declared to keep isA in
// its slot.
class AcRxObject {
public:
    virtual ~AcRxObject();
    virtual AcRxObject* queryX(const AcRxClass* protocolClass) const = 0;
    virtual AcRxObject* x(const AcRxClass* protocolClass) const = 0;
    virtual AcRxClass* isA() const = 0;
};

class AcRxClass : public AcRxObject {
public:
    // Which of the two a release asks: testsClassAsMember (codes.h).
    VESKARD_IMPORT bool isDerivedFrom(const AcRxClass* other) const;
    // Static and member forms have different exported names. entry.cpp chooses with if constexpr,
    // so the module refers to just the one its release asks for.
    VESKARD_IMPORT static bool isDerivedFrom(const AcRxClass* child, const AcRxClass* parent);
};

class AcRxDictionary : public AcRxObject {
public:
    virtual AcRxObject* at(const ACHAR* key) const = 0;
};

class AcRxDynamicLinker : public AcRxObject {
public:
    VESKARD_IMPORT static AcRxClass* desc();
    virtual bool registerAppMDIAware(void* appId) const = 0;
};

VESKARD_IMPORT bool acrxUnlockApplication(void* appId);
VESKARD_IMPORT AcRxDictionary* acrxSysRegistry();

extern "C" {
VESKARD_IMPORT int acedDefun(const ACHAR* name, int code);
VESKARD_IMPORT int acedUndef(const ACHAR* name, int code);
VESKARD_IMPORT int acedGetFunCode();
VESKARD_IMPORT int acedRetStr(const ACHAR* text);
VESKARD_IMPORT int acedRetList(const struct resbuf* list);
VESKARD_IMPORT int ads_queueexpr(const ACHAR* expression);
}
