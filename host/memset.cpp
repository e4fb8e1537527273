// The compiler zero-fills the module's stack buffers through memset; without
// a C runtime the module brings its own.
typedef decltype(sizeof 0) size_t;

extern "C" __attribute__((no_builtin("memset"), minsize)) void* memset(void* target, int value, size_t size) {
    unsigned char* bytes = static_cast<unsigned char*>(target);
    while (size-- > 0)
        *bytes++ = static_cast<unsigned char>(value);
    return target;
}
