// What clang's code expects of a C runtime beyond what msvcrt.dll exports.
typedef decltype(sizeof 0) size_t;

// The mark of code that uses floating point, which Microsoft's runtime
// defines in its static part.
extern "C" int _fltused = 0;

// Objects live in the host's arena and are never deleted.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}

extern "C" int _purecall() {
    return 0;
}

#include "rx.h"

// The one definition of the host's declared virtual destructor.
AcRxObject::~AcRxObject() {}
