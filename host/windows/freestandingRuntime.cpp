// What a C runtime would give the module and the setup: memset for
// zero-filled buffers, memcpy for the copies the compiler writes (the
// setup's only, VESKARD_RUNTIME_MEMCPY: the module makes none, and the
// function would cost it bytes), the stack cookie and its check, and the
// defaults of the guard pointers that Windows replaces when it enforces
// Control Flow Guard.
#include "../stackCookie.h"

typedef decltype(sizeof 0) size_t;

extern "C" void* memset(void* target, int value, size_t size) {
    void* at = target;
    __asm__ volatile("rep stosb" : "+D"(at), "+c"(size) : "a"(value) : "memory");
    return target;
}

#if defined(VESKARD_RUNTIME_MEMCPY)
extern "C" void* memcpy(void* target, const void* source, size_t size) {
    void* at = target;
    __asm__ volatile("rep movsb" : "+D"(at), "+S"(source), "+c"(size) : : "memory");
    return target;
}
#endif

extern "C" size_t __security_cookie = kSecurityCookieDefault;

const unsigned kFastFailStackCookieCheckFailure = 2;

#if defined(__i386__)
extern "C" void __fastcall __security_check_cookie(size_t cookie) {
#else
extern "C" void __security_check_cookie(size_t cookie) {
#endif
    // A smashed stack must end the process at once, without unwinding.
    if (cookie != __security_cookie)
        __fastfail(kFastFailStackCookieCheckFailure);
}

#if defined(__i386__)
extern "C" void __fastcall guardCheckNothing(void*) {}
extern "C" __attribute__((section(".00cfg"))) void(__fastcall* const __guard_check_icall_fptr)(void*) =
    guardCheckNothing;
#else
extern "C" void guardCheckNothing(void*) {}
// Called with the target in rax; goes straight on to it.
extern "C" __attribute__((naked)) void guardDispatchNothing() {
    __asm__("jmp *%rax");
}
extern "C" __attribute__((section(".00cfg"))) void (*const __guard_check_icall_fptr)(void*) = guardCheckNothing;
extern "C" __attribute__((section(".00cfg"))) void (*const __guard_dispatch_icall_fptr)() = guardDispatchNothing;
#endif
