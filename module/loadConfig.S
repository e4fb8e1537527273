// The load configuration the Windows loader reads, the module's and the
// setup's alike: where the stack cookie lives, and the Control Flow Guard
// pointers and table, which the linker fills in. It ends with the guard
// flags, the last field either uses; the loader reads the fields past its
// size as zero.
#if defined(__x86_64__)
#define PTR .quad
#define C(name) name
#else
#define PTR .long
#define C(name) _##name
#endif

#if defined(__i386__)
        // This object holds no exception handlers: it is safe for SafeSEH.
        .def    @feat.00
        .scl    3
        .type   0
        .endef
        .globl  @feat.00
        .set    @feat.00, 1
#endif

        .section .rdata,"dr"
        .globl  C(_load_config_used)
        .p2align 3
C(_load_config_used):
        .long   .LloadConfigEnd - C(_load_config_used)  // Size
        .long   0                       // TimeDateStamp
        .short  0, 0                    // MajorVersion, MinorVersion
        .long   0, 0, 0                 // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
        PTR     0, 0, 0, 0, 0, 0        // DeCommitFreeBlockThreshold .. ProcessAffinityMask
        .long   0                       // ProcessHeapFlags
        .short  0, 0                    // CSDVersion, DependentLoadFlags
        PTR     0                       // EditList
        PTR     C(__security_cookie)    // SecurityCookie
#if defined(__x86_64__)
        PTR     0, 0                    // SEHandlerTable, SEHandlerCount
        PTR     __guard_check_icall_fptr
        PTR     __guard_dispatch_icall_fptr
#else
        PTR     ___safe_se_handler_table
        PTR     ___safe_se_handler_count
        PTR     ___guard_check_icall_fptr
        PTR     0                       // GuardCFDispatchFunctionPointer
#endif
        PTR     C(__guard_fids_table)   // GuardCFFunctionTable
        PTR     C(__guard_fids_count)
        .long   C(__guard_flags)
.LloadConfigEnd:
