/*
 * Replaces the C allocation functions: each replacement first lets seen() decide whether to count,
 * then passes the request to glibc's own allocator. free is left alone, since the blocks still
 * come from glibc. The two guard classes raise and lower the depths that seen() reads. Under
 * AddressSanitizer the replacements drop out and the count stays at zero.
 */
#include "allocationCounter.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKARD_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESKARD_SANITIZED_MALLOC 1
#endif

// glibc's own allocator, under the names it keeps for those who replace malloc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace allocations {

// Plain counters: the module is called from one thread at a time.
static int moduleDepth;
// A depth and not a flag, so that a guard nested in another does not end the outer one's span.
static int hostDepth;
static long long counted;

// When the module calls a host function both depths are above zero, so nothing is counted until
// that function returns. Counting comes before the request is made, so a failed allocation counts
// too.
static void seen() {
    if (moduleDepth > 0 && hostDepth == 0)
        counted++;
}

bool counting() {
#if defined(VESKARD_SANITIZED_MALLOC)
    return false;
#else
    return true;
#endif
}

long long byModule() {
    return counted;
}

ModuleRunning::ModuleRunning() {
    moduleDepth++;
}

ModuleRunning::~ModuleRunning() {
    moduleDepth--;
}

HostWorking::HostWorking() {
    hostDepth++;
}

HostWorking::~HostWorking() {
    hostDepth--;
}

} // namespace allocations

#if !defined(VESKARD_SANITIZED_MALLOC)
extern "C" {

void* malloc(size_t size) {
    allocations::seen();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    allocations::seen();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    allocations::seen();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
    allocations::seen();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    allocations::seen();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    allocations::seen();
    *block = __libc_memalign(alignment, size);
    return *block == nullptr ? 12 : 0;  // ENOMEM
}

void* valloc(size_t size) {
    allocations::seen();
    return __libc_memalign(4096, size);
}

} // extern "C"
#endif
