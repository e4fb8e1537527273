// The load configuration the Windows loader reads: where the stack cookie
// lives, the safe exception handlers (none), and the Control Flow Guard
// pointer and table, which the linker fills in. It ends with the guard
// flags; the loader reads the fields past its size as zero.

        // This object holds no exception handlers: it is safe for SafeSEH.
        .def    @feat.00
        .scl    3
        .type   0
        .endef
        .globl  @feat.00
        .set    @feat.00, 1

        .section .rdata,"dr"
        .globl  __load_config_used
        .p2align 3
__load_config_used:
        .long   .LloadConfigEnd - __load_config_used  // Size
        .long   0                       // TimeDateStamp
        .short  0, 0                    // MajorVersion, MinorVersion
        .long   0, 0, 0                 // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
        .long   0, 0, 0, 0, 0, 0        // DeCommitFreeBlockThreshold .. ProcessAffinityMask
        .long   0                       // ProcessHeapFlags
        .short  0, 0                    // CSDVersion, DependentLoadFlags
        .long   0                       // EditList
        .long   ___security_cookie      // SecurityCookie
        .long   ___safe_se_handler_table
        .long   ___safe_se_handler_count
        .long   ___guard_check_icall_fptr
        .long   0                       // GuardCFDispatchFunctionPointer
        .long   ___guard_fids_table     // GuardCFFunctionTable
        .long   ___guard_fids_count
        .long   ___guard_flags
.LloadConfigEnd:
