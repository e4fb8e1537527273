// The host's trouble, on request: a host function the module calls raises an
// exception or faults, as a cancelled command, an out-of-memory condition or
// the host's own C++ code would. The host calls the module's entry point
// inside a handler of its own, from a frame that checks every register the
// calling convention says a callee keeps.
#define ACCORE_EXPORT __declspec(dllexport)
#include "faults.h"

#include "lines.h"

const DWORD EXCEPTION_NONCONTINUABLE = 1;
// The code the host's managed code raises, the code of a C++ throw, and an
// access violation.
const unsigned kManagedException = 0xE0434352;
const unsigned kCxxException = 0xE06D7363;
const unsigned kAccessViolation = 0xC0000005;
// The magic number a C++ throw passes first.
const ULONG_PTR kCxxMagic = 0x19930520;

static const WCHAR* armedFunction;
static int armedCount;
static int armedKind;
// An address that no code may write to, hidden from the optimiser.
static int* volatile nowhere;

extern "C" ACCORE_EXPORT bool armFault(const WCHAR* function, int count, const WCHAR* kind) {
    const WCHAR* const kKinds[] = {L"raise", L"throw", L"fault"};
    for (int i = 0; i < 3; i++) {
        if (sameText(kind, kKinds[i])) {
            armedFunction = function;
            armedCount = count;
            armedKind = i;
            return true;
        }
    }
    return false;
}

// The promises a host function can be made to break, each from the step on
// for every call: acedUndef removes nothing and reports success, acedRetStr
// returns its text without the last character.
static const WCHAR* const kBreakable[] = {L"acedUndef", L"acedRetStr"};
const int kBreakableCount = sizeof kBreakable / sizeof kBreakable[0];
static bool broken[kBreakableCount];

extern "C" ACCORE_EXPORT bool breakPromise(const WCHAR* function) {
    for (int i = 0; i < kBreakableCount; i++) {
        if (sameText(function, kBreakable[i])) {
            broken[i] = true;
            return true;
        }
    }
    return false;
}

bool promiseBroken(const WCHAR* function) {
    for (int i = 0; i < kBreakableCount; i++) {
        if (sameText(function, kBreakable[i]))
            return broken[i];
    }
    return false;
}

extern "C" ACCORE_EXPORT void disarmFault() {
    armedFunction = nullptr;
    for (int i = 0; i < kBreakableCount; i++)
        broken[i] = false;
}

static void announce(const WCHAR* function, const WCHAR* verb, unsigned code) {
    Line line;
    startLine(line, function);
    add(line, verb);
    addHex(line, code);
    writeLine(line);
}

extern "C" ACCORE_EXPORT void hostFault(const WCHAR* function) {
    if (armedFunction == nullptr || !sameText(function, armedFunction) || --armedCount > 0)
        return;
    armedFunction = nullptr;
    if (armedKind == 0) {
        announce(function, L" raises ", kManagedException);
        RaiseException(kManagedException, 0, 0, nullptr);
    } else if (armedKind == 1) {
        // What a C++ throw passes: the magic number, the object, its type
        // information and, on x86-64, the base its addresses are relative to.
        announce(function, L" throws ", kCxxException);
        ULONG_PTR arguments[4] = {kCxxMagic, 0, 0, 0};
        RaiseException(kCxxException, EXCEPTION_NONCONTINUABLE, sizeof(void*) == 8 ? 4 : 3, arguments);
    } else {
        announce(function, L" faults ", kAccessViolation);
        *nowhere = 1;
    }
}

struct EntryCall {
    EntryPoint entry;
    int msg;
    void* appId;
    EntryOutcome outcome;
};

extern "C" void guardedCall(EntryCall* call) {
    __try {
        call->outcome.result = call->entry(call->msg, call->appId);
    } __except (call->outcome.code = _exception_code(), 1) {
        call->outcome.caught = true;
    }
}

// checkedCall(call): puts a known value into each register a callee must
// keep, runs guardedCall(call), and sets a bit in call->outcome.changed for
// each register that came back with another value.
#if defined(__x86_64__)
#define KEEP(reg, value, bit) "movabsq $" #value ", %%rdx\n\tcmpq %%rdx, %%" #reg "\n\tje 1f\n\torl $" #bit ", %%eax\n1:\n\t"
extern "C" __attribute__((naked)) void checkedCall(EntryCall*) {
    __asm__("pushq %%rbx\n\tpushq %%rbp\n\tpushq %%rdi\n\tpushq %%rsi\n\t"
            "pushq %%r12\n\tpushq %%r13\n\tpushq %%r14\n\tpushq %%r15\n\t"
            // The callee's home space and a slot for the call, 16-byte aligned.
            "subq $40, %%rsp\n\t"
            "movq %%rcx, 32(%%rsp)\n\t"
            "movabsq $0x1111111111111111, %%rbx\n\tmovabsq $0x2222222222222222, %%rbp\n\t"
            "movabsq $0x3333333333333333, %%rdi\n\tmovabsq $0x4444444444444444, %%rsi\n\t"
            "movabsq $0x5555555555555555, %%r12\n\tmovabsq $0x6666666666666666, %%r13\n\t"
            "movabsq $0x7777777777777777, %%r14\n\tmovabsq $0x0888888888888888, %%r15\n\t"
            "callq guardedCall\n\t"
            "xorl %%eax, %%eax\n\t"
            KEEP(rbx, 0x1111111111111111, 1) KEEP(rbp, 0x2222222222222222, 2)
            KEEP(rdi, 0x3333333333333333, 4) KEEP(rsi, 0x4444444444444444, 8)
            KEEP(r12, 0x5555555555555555, 16) KEEP(r13, 0x6666666666666666, 32)
            KEEP(r14, 0x7777777777777777, 64) KEEP(r15, 0x0888888888888888, 128)
            "movq 32(%%rsp), %%rcx\n\t"
            "movl %%eax, %c0(%%rcx)\n\t"
            "addq $40, %%rsp\n\t"
            "popq %%r15\n\tpopq %%r14\n\tpopq %%r13\n\tpopq %%r12\n\t"
            "popq %%rsi\n\tpopq %%rdi\n\tpopq %%rbp\n\tpopq %%rbx\n\t"
            "retq" ::"i"(__builtin_offsetof(EntryCall, outcome.changed)));
}
static const WCHAR* const kKeptRegisters[] = {L"rbx", L"rbp", L"rdi", L"rsi", L"r12", L"r13", L"r14", L"r15"};
#else
#define KEEP(reg, value, bit) "cmpl $" #value ", %%" #reg "\n\tje 1f\n\torl $" #bit ", %%eax\n1:\n\t"
extern "C" __attribute__((naked)) void checkedCall(EntryCall*) {
    __asm__("pushl %%ebx\n\tpushl %%ebp\n\tpushl %%esi\n\tpushl %%edi\n\t"
            "movl 20(%%esp), %%eax\n\t"
            "movl $0x11111111, %%ebx\n\tmovl $0x22222222, %%ebp\n\t"
            "movl $0x33333333, %%esi\n\tmovl $0x44444444, %%edi\n\t"
            "pushl %%eax\n\t"
            "calll _guardedCall\n\t"
            "addl $4, %%esp\n\t"
            "xorl %%eax, %%eax\n\t"
            KEEP(ebx, 0x11111111, 1) KEEP(ebp, 0x22222222, 2) KEEP(esi, 0x33333333, 4) KEEP(edi, 0x44444444, 8)
            "movl 20(%%esp), %%ecx\n\t"
            "movl %%eax, %c0(%%ecx)\n\t"
            "popl %%edi\n\tpopl %%esi\n\tpopl %%ebp\n\tpopl %%ebx\n\t"
            "retl" ::"i"(__builtin_offsetof(EntryCall, outcome.changed)));
}
static const WCHAR* const kKeptRegisters[] = {L"ebx", L"ebp", L"esi", L"edi"};
#endif

EntryOutcome callEntryChecked(EntryPoint entry, int msg, void* appId) {
    EntryCall call = {entry, msg, appId, {0, false, 0, 0}};
    checkedCall(&call);
    return call.outcome;
}

void addChangedRegisters(Line& line, unsigned changed) {
    bool first = true;
    for (unsigned i = 0; i < sizeof kKeptRegisters / sizeof kKeptRegisters[0]; i++) {
        if (changed & (1u << i)) {
            add(line, first ? L"" : L", ");
            add(line, kKeptRegisters[i]);
            first = false;
        }
    }
}
