// What clang's code expects of a C runtime that the stand-in host lacks.
typedef decltype(sizeof 0) size_t;

extern "C" __attribute__((no_builtin("memset"))) void* memset(void* target, int value, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(target);
    while (size-- > 0)
        *bytes++ = static_cast<unsigned char>(value);
    return target;
}

extern "C" __attribute__((no_builtin("memcpy"))) void* memcpy(void* target, const void* source, size_t size) {
    unsigned char* to = static_cast<unsigned char*>(target);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (size-- > 0)
        *to++ = *from++;
    return target;
}

// The timing's floating point needs no runtime support, only this mark.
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
