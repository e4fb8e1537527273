#!/usr/bin/env python3
"""Reads a built deliverable with llvm-readobj and checks what it is: a DLL
without a C runtime that exports exactly the host's two entry points, imports
exactly what the module calls, and is built the way the most careful Windows
binaries are (ASLR, NX, Control Flow Guard, stack cookies, CET), and says
in its version resource which version it is and what it is for."""

import argparse
import functools
import re
import struct
import subprocess
import sys

from veskard import imports, moduleFacts, version
from veskard.checks import Checks
from veskard.readobj import (fileBytesAt, functions, mapAddress, mapStoredData, mapSymbols, number, parse,
                             resourceBytes, sectionName, sectionOf)
from veskard.versionResource import fixedFileInfo, versionNodes, versionStringRules, versionStrings

READOBJ_FLAGS = ["--file-headers", "--coff-exports", "--coff-imports", "--coff-load-config",
                 "--sections", "--coff-debug-directory", "--coff-basereloc", "--coff-resources"]


# x86-64 registers by their number in unwind codes.
X64_REGISTERS = ("rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                 "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
NONVOLATILE = r"%(rbx|rbp|rdi|rsi|r1[2-5]|xmm[6-9]|xmm1[0-5])\b"


def prologue(body):
    """What a function's first instructions do to the stack: the registers
    it pushes, in order, and the bytes it then allocates."""
    pushed, allocated = [], 0
    for _, insn in body:
        push = re.match(r"^pushq\s+%(\w+)$", insn)
        sub = re.match(r"^subq\s+\$(\d+), %rsp$", insn)
        if push and not allocated:
            pushed.append(push.group(1))
        elif sub:
            allocated += int(sub.group(1))
        else:
            break
    return pushed, allocated


def needs_unwind_data(body):
    """A function that moves the stack pointer or saves a register that its
    callers keep: what the x64 calling convention requires a function table
    entry for."""
    return any(re.match(r"^(push|pop)\w*\s", insn) or re.search(r",\s*%rsp$", insn)
               or re.match(rf"^mov\w*\s+{NONVOLATILE}, -?(0x)?[0-9a-f]*\(%rsp\)", insn) for _, insn in body)


def decode_unwind_info(info):
    """(version, flags, prologue size, pushed registers, bytes allocated)
    from an UNWIND_INFO: codes in reverse order of the prologue."""
    version, flags = info[0] & 7, info[0] >> 3
    size, count = info[1], info[2]
    slots = [struct.unpack_from("<H", info, 4 + 2 * i)[0] for i in range(count)]
    pushed, allocated, i = [], 0, 0
    while i < len(slots):
        op, op_info = (slots[i] >> 8) & 15, slots[i] >> 12
        if op == 0:  # UWOP_PUSH_NONVOL
            pushed.insert(0, X64_REGISTERS[op_info])
            i += 1
        elif op == 1:  # UWOP_ALLOC_LARGE
            allocated += slots[i + 1] * 8 if op_info == 0 else slots[i + 1] | slots[i + 2] << 16
            i += 2 if op_info == 0 else 3
        elif op == 2:  # UWOP_ALLOC_SMALL
            allocated += op_info * 8 + 8
            i += 1
        else:
            return version, flags, size, None, None
    return version, flags, size, pushed, allocated


# What the file's headers must say, by architecture. A rule of this kind is
# one more row.
BOTH = ("x64", "x86")

# Sections: exactly these, none shared, none writable and executable
# (BA2019, BA2021); only .text executes.
SECTIONS = {
    ".text": ["IMAGE_SCN_CNT_CODE", "IMAGE_SCN_MEM_EXECUTE", "IMAGE_SCN_MEM_READ"],
    ".rdata": ["IMAGE_SCN_CNT_INITIALIZED_DATA", "IMAGE_SCN_MEM_READ"],
    ".data": ["IMAGE_SCN_CNT_INITIALIZED_DATA", "IMAGE_SCN_MEM_READ", "IMAGE_SCN_MEM_WRITE"],
    ".rsrc": ["IMAGE_SCN_CNT_INITIALIZED_DATA", "IMAGE_SCN_MEM_READ"],
    ".reloc": ["IMAGE_SCN_CNT_INITIALIZED_DATA", "IMAGE_SCN_MEM_DISCARDABLE", "IMAGE_SCN_MEM_READ"],
}

# Optional header flags: ASLR, NX, CFG; high-entropy VA on x86-64; NO_SEH on
# i386, whose code has no exception handlers (BA2018).
DLL_CHARACTERISTICS = (
    ("IMAGE_DLL_CHARACTERISTICS_DYNAMIC_BASE", BOTH),
    ("IMAGE_DLL_CHARACTERISTICS_NX_COMPAT", BOTH),
    ("IMAGE_DLL_CHARACTERISTICS_GUARD_CF", BOTH),
    ("IMAGE_DLL_CHARACTERISTICS_HIGH_ENTROPY_VA", ("x64",)),
    ("IMAGE_DLL_CHARACTERISTICS_NO_SEH", ("x86",)),
)

# Data directories: the section each lies in (the import tables outside
# executable code, BA2010), or None for one the file must not have: no delay
# loads, TLS, runtime header or bound imports; a certificate only when signed
# (its own rule). A directory past NumberOfRvaAndSizes is none.
DIRECTORIES = (
    ("ImportTableRVA", BOTH, ".rdata"),
    ("IATRVA", BOTH, ".rdata"),
    ("DelayImportDescriptorRVA", BOTH, None),
    ("ResourceTableRVA", BOTH, ".rsrc"),
    ("TLSTableRVA", BOTH, None),
    ("CLRRuntimeHeaderRVA", BOTH, None),
    ("BoundImportRVA", BOTH, None),
    # i386 exceptions follow the chain of handler records, of which the
    # module registers none; x86-64 has its table (unwind_data).
    ("ExceptionTableRVA", ("x86",), None),
)

# The module's own load configuration: the stack cookie in writable data, the
# guard check pointer (and on x86-64 the dispatch pointer) in read-only data.
LOAD_CONFIG_POINTERS = (
    ("SecurityCookie", BOTH, ".data"),
    ("GuardCFCheckFunction", BOTH, ".rdata"),
    ("GuardCFCheckDispatch", ("x64",), ".rdata"),
)


class Deliverable:
    """The file as llvm-readobj and the linker's map show it."""

    def __init__(self, args):
        self.args = args
        self.path = args.deliverable
        text = subprocess.run([args.readobj, *READOBJ_FLAGS, args.deliverable],
                              check=True, capture_output=True, text=True).stdout
        self.tree = parse(text)
        self.data = open(args.deliverable, "rb").read()
        self.header = self.tree.one("ImageFileHeader")
        self.optional = self.tree.one("ImageOptionalHeader")
        self.directories = self.optional.one("DataDirectory")
        self.sections = self.tree.one("Sections").all("Section")
        self.x64 = self.header.get("Machine").startswith("IMAGE_FILE_MACHINE_AMD64")
        # The rules follow the file's own architecture, so that a file of the
        # other one fails on its machine rather than on what it lacks.
        self.arch = "x64" if self.x64 else "x86"
        self.release = args.release
        self.base = number(self.optional.get("ImageBase"))
        self.map_text = open(args.map).read() if args.map else None
        self.symbols = mapSymbols(self.map_text) if args.map else {}
        self.exports = {e.get("Name"): number(e.get("RVA")) for e in self.tree.all("Export")
                        if number(e.get("RVA")) != 0}

    @functools.cached_property
    def code(self):
        """The functions the map places in .text, as functions() gives them."""
        return functions(self.args.objdump, self.path, {name: address for name, address in self.symbols.items()
                                                        if self.section_name_at(address - self.base) == ".text"})

    def code_of(self, prefix):
        """The instructions of the function whose name begins with prefix."""
        return "\n".join(insn for name, body in self.code.values() if name.startswith(prefix) for _, insn in body)

    def directory(self, name):
        found = self.directories.all(name)
        return number(found[0].value) if found else 0

    def section_name_at(self, rva):
        return sectionName(sectionOf(self.sections, rva))


def machine(d, expect):
    expected = {"x64": "IMAGE_FILE_MACHINE_AMD64", "x86": "IMAGE_FILE_MACHINE_I386"}[d.args.arch or d.arch]
    expect("machine", d.header.get("Machine").split()[0] == expected, d.header.get("Machine"))
    expect("a DLL", "IMAGE_FILE_DLL" in d.header.flags("Characteristics"), d.header.flags("Characteristics"))


def exports(d, expect):
    """The host's two entry points under their plain names, nothing else (lld
    leaves ordinal 0 as an empty slot)."""
    expect("exports", sorted(d.exports) == ["acrxEntryPoint", "acrxGetApiVersion"], sorted(d.exports))


def imports_of_the_def_files(d, expect):
    """Exactly the functions of the .def files the import libraries are made
    from, of the release's libraries."""
    found = {}
    for entry in d.tree.all("Import"):
        found[entry.get("Name")] = sorted(re.sub(r" \(\d+\)$", "", s.value) for s in entry.all("Symbol"))
    expect("imports", found == imports.imports(d.release, d.arch), found)


def entry_point(d, expect):
    """DllMain, as the linker's map places it."""
    if not d.map_text:
        return
    dll_main = mapAddress(d.symbols, ["DllMain", "_DllMain@12"])
    entry = d.base + number(d.optional.get("AddressOfEntryPoint"))
    expect("entry point DllMain", dll_main is not None and entry == dll_main, f"entry {entry:#x}, DllMain {dll_main}")


# A frame that can hold a module path, MAX_PATH wide characters, holds a
# buffer; the module's other frames take at most 40 bytes.
kPathBytes = 2 * 260


def frame_bytes(body):
    """What a function's code takes of the stack: subq $560, %rsp -> 560."""
    return sum(int(found.group(1), 0) for _, insn in body
               for found in [re.match(r"^sub[lq]\s+\$(0x[0-9a-f]+|\d+), %[re]sp$", insn)] if found)


def stack_cookies(d, expect):
    """Every function with a path or expression buffer on its stack (a frame
    that can hold a module path) checks its cookie on the way out, with the
    module's own check, which fails fast (int 0x29) rather than returning."""
    if not d.map_text:
        return
    check_cookie = mapAddress(d.symbols, ["__security_check_cookie", "@__security_check_cookie@4"])
    expect("the module's own cookie check", check_cookie is not None, "none in the map")
    if check_cookie is None:
        return
    buffered = [(name, body) for name, body in d.code.values() if frame_bytes(body) >= kPathBytes]
    expect("functions with a path or expression buffer on their stack", buffered, "none")
    for name, body in buffered:
        code = "\n".join(insn for _, insn in body)
        expect(f"{name} checks its stack cookie", re.search(rf"call\w*\s+0x{check_cookie:x}\b", code),
               code.strip().splitlines()[-3:])
    code = d.code_of("__security_check_cookie" if d.x64 else "@__security_check_cookie@4")
    expect("cookie check fails fast", re.search(r"\bint\s+\$(0x29|41)\b", code), code)


def version_copy(d, expect):
    """The version copy a host may read: a short jump over the 32-bit version
    code, on i386 after the frame prologue."""
    stub = fileBytesAt(d.data, d.sections, d.exports.get("acrxGetApiVersion", 0), 9)
    expected = (b"" if d.x64 else b"\x55\x89\xe5") + b"\xeb\x04" + struct.pack("<I", moduleFacts.apiVersionCode(d.release))
    expect("acrxGetApiVersion starts with jmp over the version code", stub.startswith(expected), stub.hex(" "))


def sections(d, expect):
    found = {sectionName(s): s.flags("Characteristics") for s in d.sections}
    expect("sections", found == SECTIONS, found)


def size(d, expect):
    """The headers fit the first 512 bytes (no MS-DOS program before them),
    and the file stores nothing of .data but what must start with a value; the
    name buffers and caches start zero and take no file bytes."""
    alignment = number(d.optional.get("FileAlignment"))
    header_bytes = number(d.optional.get("SizeOfHeaders"))
    certificate = d.directory("CertificateTableSize")
    expect("file alignment", alignment == 512, alignment)
    expect("headers in one file-alignment block", header_bytes == alignment, header_bytes)
    raw = {sectionName(s): number(s.get("RawDataSize")) for s in d.sections}
    expect(".data stores one block", raw.get(".data") == alignment, raw.get(".data"))
    expect("file holds the headers and the sections, nothing more",
           len(d.data) == header_bytes + sum(raw.values()) + (certificate if d.args.signed else 0), len(d.data))
    # The version resource takes up to 856 bytes of .rsrc, two blocks: 4,608 bytes
    # for the code, data and headers on x86-64 and 4,096 on i386, and 1,024.
    limit = 5632 if d.x64 else 5120
    expect(f"file at most {limit:,} bytes", len(d.data) - certificate <= limit, len(d.data))
    if not d.map_text:
        return
    data_section = next((s for s in d.sections if sectionName(s) == ".data"), None)
    stored = mapStoredData(d.map_text)
    expect("the map gives the stored part of .data", stored is not None, "no .data line")
    if data_section is None or stored is None:
        return
    # Of .data only the stack cookie starts with a value; every buffer, cache
    # and flag after it starts zero, in no file byte.
    data_start = d.base + number(data_section.get("VirtualAddress"))
    zero_start = data_start + stored
    cookie = 8 if d.x64 else 4
    in_stored = [name for name, address in d.symbols.items() if data_start <= address < zero_start]
    expect(".data stores the stack cookie alone", stored == cookie and
           in_stored in (["__security_cookie"], ["___security_cookie"]), f"{stored} bytes: {in_stored}")


def directories(d, expect):
    for name, architectures, where in DIRECTORIES:
        if d.arch not in architectures:
            continue
        rva = d.directory(name)
        if where is None:
            expect(f"no {name}", rva == 0, rva)
        else:
            expect(f"{name} in {where}", d.section_name_at(rva) == where, d.section_name_at(rva))


def dll_characteristics(d, expect):
    expected = sorted(flag for flag, architectures in DLL_CHARACTERISTICS if d.arch in architectures)
    expect("DLL characteristics", d.optional.flags("Characteristics") == expected, d.optional.flags("Characteristics"))


def relocations(d, expect):
    """BA2009: the relocations that ASLR needs are there."""
    expect("relocation section", d.directory("BaseRelocationTableSize") > 0
           and d.section_name_at(d.directory("BaseRelocationTableRVA")) == ".reloc",
           d.directories.get("BaseRelocationTableRVA"))
    expect("relocations", len(d.tree.one("BaseReloc").all("Entry")) > 0, "no relocation entries")


def image_base(d, expect):
    """BA2001: on x86-64 the image lives above 4 GB."""
    if d.x64:
        expect("image base above 4 GB", d.base > 0xFFFFFFFF, d.optional.get("ImageBase"))


def debug_entries(d, expect):
    """BA2025: CET shadow-stack compatible; and no debug information."""
    debug = d.tree.one("DebugDirectory").all("DebugEntry")
    ex_flags = [e.flags("ExtendedCharacteristics") for e in debug
                if e.get("Type").startswith("ExtendedDLLCharacteristics")]
    expect("CET compatible", ex_flags == [["IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT"]], ex_flags)
    expect("no debug information", all(not e.get("Type").startswith("CodeView") for e in debug),
           [e.get("Type") for e in debug])


def load_configuration(d, expect):
    """The pointers of LOAD_CONFIG_POINTERS, the cookie's default, and the table
    of valid call targets (BA2008)."""
    config = d.tree.one("LoadConfig")
    expect("load configuration directory", d.directory("LoadConfigTableSize") == number(config.get("Size")),
           d.directories.get("LoadConfigTableSize"))
    for field, architectures, where in LOAD_CONFIG_POINTERS:
        if d.arch not in architectures:
            continue
        address = number(config.get(field))
        expect(f"{field} in {where}", address != 0 and d.section_name_at(address - d.base) == where,
               config.get(field))
    cookie = fileBytesAt(d.data, d.sections, number(config.get("SecurityCookie")) - d.base, 8 if d.x64 else 4)
    default_cookie = struct.pack("<Q" if d.x64 else "<I", moduleFacts.securityCookieDefault(d.arch))
    expect("stack cookie holds the default the loader replaces", cookie == default_cookie, cookie.hex())
    targets = [number(t) for t in d.tree.one("GuardFidTable").items] if d.tree.all("GuardFidTable") else []
    expect("guard table", number(config.get("GuardCFFunctionCount")) == len(targets) and targets,
           config.get("GuardCFFunctionCount"))
    for name, rva in d.exports.items():
        expect(f"{name} is a valid call target", d.base + rva in targets, [hex(t) for t in targets])
    # CF_INSTRUMENTED | CF_FUNCTION_TABLE_PRESENT
    expect("guard flags", number(config.get("GuardFlags")) & 0x500 == 0x500, config.get("GuardFlags"))
    # The configuration ends with the guard flags, and no flag names a table
    # past that end (long-jump targets, EH continuation targets).
    expect("load configuration ends with the guard flags", number(config.get("Size")) == (0x94 if d.x64 else 0x5C),
           config.get("Size"))
    expect("no guard table past the configuration", number(config.get("GuardFlags")) & 0x410000 == 0,
           config.get("GuardFlags"))
    if not d.x64:
        expect("no SEH handler table", number(config.get("SEHandlerCount")) == 0, config.get("SEHandlerCount"))


def unwind_data(d, expect):
    """x86-64: an exception directory inside .rdata whose entries cover
    exactly the functions that need one, each with unwind codes that undo
    its prologue, so that an exception the host raises below the module's
    frames and catches above them unwinds through them."""
    if not d.x64 or not d.map_text:
        return
    rva, size = d.directory("ExceptionTableRVA"), d.directory("ExceptionTableSize")
    expect("exception directory in .rdata", size > 0 and size % 12 == 0 and d.section_name_at(rva) == ".rdata"
           and d.section_name_at(rva + size - 1) == ".rdata", f"{rva:#x}, {size} bytes")
    if size == 0 or size % 12 or sectionOf(d.sections, rva) is None:
        return
    entries = [struct.unpack("<III", fileBytesAt(d.data, d.sections, rva + 12 * i, 12)) for i in range(size // 12)]
    code = d.code
    needing = {start - d.base: name for start, (name, body) in code.items() if needs_unwind_data(body)}
    covered = {begin: (end, info) for begin, end, info in entries}
    names = {start - d.base: name for start, (name, _) in code.items()}
    expect("unwind data for exactly the functions that need it", sorted(covered) == sorted(needing),
           f"entries without need {sorted(names.get(b, hex(b)) for b in covered if b not in needing)}, "
           f"functions without an entry {sorted(n for b, n in needing.items() if b not in covered)}")
    for begin, (end, info_rva) in sorted(covered.items()):
        if begin + d.base not in code:
            continue
        name, body = code[begin + d.base]
        last = body[-1][0] - d.base if body else begin
        expect(f"{name}: its entry ends with its code", last < end <= last + 16,
               f"entry {begin:#x}-{end:#x}, last instruction at {last:#x}")
        expect(f"{name}: unwind info in .rdata", d.section_name_at(info_rva) == ".rdata", hex(info_rva))
        if d.section_name_at(info_rva) != ".rdata":
            continue
        info = fileBytesAt(d.data, d.sections, info_rva, 4 + 2 * 32)
        version, flags, _, pushed, allocated = decode_unwind_info(info)
        expect(f"{name}: unwind info version 1, no handler", version == 1 and flags == 0, (version, flags))
        expect(f"{name}: unwind codes undo its prologue", (pushed, allocated) == prologue(body),
               f"codes push {pushed} and allocate {allocated}; the code pushes and allocates {prologue(body)}")


def version_resource(d, expect):
    """One version resource (VERSIONINFO, US English), which Windows shows in
    the file's properties and inventories read: the project's version and name,
    the copyright line of LICENSE, the deliverable's name in dist/, and a
    description naming the release's products and the architecture."""
    resources = d.tree.all("Resources")
    types = resources[0].all("Type: VERSIONINFO (ID 16)") if resources else []
    expect("version resource", len(types) == 1 and number(resources[0].get("Total Number of Resources")) == 1,
           [c.name for c in resources[0].children] if resources else "no resources")
    if len(types) != 1:
        return
    languages = [language for name in types[0].children for language in name.all("Language: (ID 1033)")]
    expect("version resource in US English", len(languages) == 1,
           [c.name for name in types[0].children for c in name.children])
    if len(languages) != 1:
        return
    data = resourceBytes(languages[0])
    expect("version resource holds its size", len(data) == number(languages[0].one("Data").get("DataSize")),
           len(data))
    try:
        tree, _ = versionNodes(data)
    except (struct.error, UnicodeDecodeError) as error:
        expect("version resource decodes", False, error)
        return
    expect("version resource is VS_VERSION_INFO", tree[0] == "VS_VERSION_INFO", tree[0])
    fixed = fixedFileInfo(tree)
    expect("fixed file information", fixed[0] == 0xFEEF04BD, tree[1].hex())
    numbers = version.numbers()
    packed = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
    expect("fixed file version the project's", fixed[2:4] == packed,
           ".".join(str(n) for n in (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)))
    expect("fixed product version the project's", fixed[4:6] == packed,
           ".".join(str(n) for n in (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)))
    expect("fixed file type a DLL", fixed[9] == 2, fixed[9])
    strings, tables = versionStrings(tree)
    expect("one string table, US English in Unicode", tables == ["040904b0"], tables)
    for rule, holds, found in versionStringRules(strings, str(d.release), d.args.arch or d.arch):
        expect(rule, holds, found)


def certificate(d, expect):
    size = d.directory("CertificateTableSize")
    expect("certificate table only when signed", (size != 0) == d.args.signed, size)


# Every rule, in the order the failures print.
RULES = (machine, exports, imports_of_the_def_files, entry_point, stack_cookies, version_copy, sections, size,
         directories, dll_characteristics, relocations, image_base, debug_entries, load_configuration, unwind_data,
         version_resource, certificate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("deliverable")
    parser.add_argument("--release", type=int, required=True)
    parser.add_argument("--arch", choices=("x64", "x86"), help="the architecture the release is built for")
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--objdump", default="llvm-objdump")
    parser.add_argument("--map", help="the linker's map, to find DllMain and the stack cookie check")
    parser.add_argument("--signed", action="store_true", help="an Authenticode certificate table is expected")
    args = parser.parse_args()

    deliverable = Deliverable(args)
    checks = Checks(before="found ")
    for rule in RULES:
        rule(deliverable, checks.expect)
    return checks.summary(args.deliverable, "every structure check holds")


if __name__ == "__main__":
    sys.exit(main())
