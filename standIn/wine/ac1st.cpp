// ac1stNN.dll: the run-time classes and the class test.
#include "rx.h"

// Filled in one go by the first rxClass call and indexed by the class constants. A class is known
// by its address, so each must be made only once.
static AcRxClass* classes[3];

static AcRxClass* makeClass(const WCHAR* name, const AcRxClass* parent) {
    return new (hostAllocate(sizeof(StandInClass))) StandInClass(name, parent);
}

// The base class is made first because the other two take its pointer as their parent. The id
// indexes the array directly, so it must be one of the three constants.
extern "C" AcRxClass* rxClass(int id) {
    if (classes[kObjectClass] == nullptr) {
        classes[kObjectClass] = makeClass(L"AcRxObject", nullptr);
        classes[kDictionaryClass] = makeClass(L"AcRxDictionary", classes[kObjectClass]);
        classes[kLinkerClass] = makeClass(L"AcRxDynamicLinker", classes[kObjectClass]);
    }
    return classes[id];
}

// A class counts as derived from itself, since the walk starts at the child. A null parent matches
// nothing, as the loop ends before comparing null.
static bool derives(const AcRxClass* child, const AcRxClass* parent) {
    for (const AcRxClass* c = child; c != nullptr; c = static_cast<const StandInClass*>(c)->parent) {
        if (c == parent)
            return true;
    }
    return false;
}

// The form brings the opening text up to the child's name; the closing parenthesis is added here.
static bool logDerives(const WCHAR* form, const AcRxClass* child, const AcRxClass* parent) {
    bool result = child != nullptr && derives(child, parent);
    Line line;
    startLine(line, form);
    add(line, className(child));
    add(line, L", ");
    add(line, className(parent));
    add(line, L") -> ");
    addBool(line, result);
    writeLine(line);
    return result;
}

AcRxClass* AcRxDynamicLinker::desc() {
    hostFault(L"desc");
    AcRxClass* result = rxClass(kLinkerClass);
    Line line;
    startLine(line, L"AcRxDynamicLinker::desc() -> ");
    add(line, className(result));
    writeLine(line);
    return result;
}

bool AcRxClass::isDerivedFrom(const AcRxClass* other) const {
    hostFault(L"isDerivedFrom");
    return logDerives(L"AcRxClass::isDerivedFrom(this ", this, other);
}

bool AcRxClass::isDerivedFrom(const AcRxClass* child, const AcRxClass* parent) {
    hostFault(L"isDerivedFrom");
    return logDerives(L"AcRxClass::isDerivedFrom(", child, parent);
}
