// What a C runtime would give the setup: memset and memcpy for the code the
// compiler writes, the stack cookie and its check, and the default of the
// guard pointer that Windows replaces when it enforces Control Flow Guard.
#include "../host/stackCookie.h"

typedef decltype(sizeof 0) size_t;

extern "C" void* memset(void* target, int value, size_t size) {
    void* at = target;
    __asm__ volatile("rep stosb" : "+D"(at), "+c"(size) : "a"(value) : "memory");
    return target;
}

extern "C" void* memcpy(void* target, const void* source, size_t size) {
    void* at = target;
    __asm__ volatile("rep movsb" : "+D"(at), "+S"(source), "+c"(size) : : "memory");
    return target;
}

extern "C" size_t __security_cookie = kSecurityCookieDefault;

const unsigned kFastFailStackCookieCheckFailure = 2;

extern "C" void __fastcall __security_check_cookie(size_t cookie) {
    // A smashed stack must end the process at once, without unwinding.
    if (cookie != __security_cookie)
        __fastfail(kFastFailStackCookieCheckFailure);
}

extern "C" void __fastcall guardCheckNothing(void*) {}
extern "C" __attribute__((section(".00cfg"))) void(__fastcall* const __guard_check_icall_fptr)(void*) =
    guardCheckNothing;
