#!/usr/bin/env python3
"""Reads the built setup with llvm-readobj and checks what it is: an i386
console program without a C runtime that imports exactly what
setup/imports/*.def lists, asks Windows for no elevation (asInvoker), and is
built as the modules are (ASLR, NX, Control Flow Guard, stack cookies, CET)."""

import argparse
import os
import re
import struct
import subprocess
import sys

from veskard import kRoot, moduleFacts, version
from veskard.checks import Checks
from veskard.readobj import (fileBytesAt, functions, mapAddress, mapSymbols, number, parse, resourceBytes,
                             sectionName, sectionOf)
from veskard.versionResource import fixedFileInfo, versionNodes, versionStrings


kReadobjFlags = ["--file-headers", "--coff-imports", "--coff-load-config", "--sections", "--coff-debug-directory",
                 "--coff-basereloc", "--coff-resources"]
kImports = os.path.join(kRoot, "setup", "imports")


def declaredImports():
    """{dll: [function, ...]} of the .def files, without i386's argument bytes."""
    found = {}
    for fileName in sorted(os.listdir(kImports)):
        with open(os.path.join(kImports, fileName), encoding="utf-8") as file:
            names = [line.split(";")[0].strip() for line in file]
        found[fileName.replace(".def", ".dll")] = sorted(n.rsplit("@", 1)[0] for n in names if n and n != "EXPORTS")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--objdump", default="llvm-objdump")
    parser.add_argument("--map", help="the linker's map, to find the stack cookie check")
    args = parser.parse_args()
    tree = parse(subprocess.run([args.readobj, *kReadobjFlags, args.program], check=True, capture_output=True,
                                text=True).stdout)
    data = open(args.program, "rb").read()
    header = tree.one("ImageFileHeader")
    optional = tree.one("ImageOptionalHeader")
    sections = tree.one("Sections").all("Section")
    base = number(optional.get("ImageBase"))
    checks = Checks(before="found ")
    expect = checks.expect

    expect("machine", header.get("Machine").split()[0] == "IMAGE_FILE_MACHINE_I386", header.get("Machine"))
    expect("a program, not a DLL", "IMAGE_FILE_DLL" not in header.flags("Characteristics")
           and "IMAGE_FILE_EXECUTABLE_IMAGE" in header.flags("Characteristics"), header.flags("Characteristics"))
    expect("a console program", optional.get("Subsystem").startswith("IMAGE_SUBSYSTEM_WINDOWS_CUI"),
           optional.get("Subsystem"))
    found = {entry.get("Name").lower(): sorted(re.sub(r" \(\d+\)$", "", s.value) for s in entry.all("Symbol"))
             for entry in tree.all("Import")}
    expect("imports", found == declaredImports(), found)
    characteristics = optional.flags("Characteristics")
    for flag in ("DYNAMIC_BASE", "NX_COMPAT", "GUARD_CF"):
        expect(flag, f"IMAGE_DLL_CHARACTERISTICS_{flag}" in characteristics, characteristics)
    expect("relocations", len(tree.one("BaseReloc").all("Entry")) > 0, "no relocation entries")
    debug = tree.one("DebugDirectory").all("DebugEntry")
    exFlags = [e.flags("ExtendedCharacteristics") for e in debug if e.get("Type").startswith("ExtendedDLL")]
    expect("CET compatible", exFlags == [["IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT"]], exFlags)
    expect("no debug information", all(not e.get("Type").startswith("CodeView") for e in debug),
           [e.get("Type") for e in debug])

    configs = tree.all("LoadConfig")
    config = configs[0] if configs else None
    expect("load configuration", config is not None, "none")
    if config is not None:
        cookieAddress = number(config.get("SecurityCookie"))
        cookie = fileBytesAt(data, sections, cookieAddress - base, 4) if cookieAddress else b""
        expect("stack cookie holds the default the loader replaces", cookie == struct.pack("<I", moduleFacts.securityCookieDefault("x86")),
               cookie.hex())
        guard = number(config.get("GuardCFCheckFunction"))
        expect("guard check pointer in .rdata", guard != 0 and sectionName(sectionOf(sections, guard - base))
               == ".rdata", config.get("GuardCFCheckFunction"))
        expect("guard flags", number(config.get("GuardFlags")) & 0x500 == 0x500, config.get("GuardFlags"))
        expect("no SEH handler table", number(config.get("SEHandlerCount")) == 0, config.get("SEHandlerCount"))

    # The manifest: no elevation asked, none given by Windows's guess from
    # the name "Setup", and no virtual store for writes it may not make.
    manifests = [node for node in tree.all("Resources")[0].children if node.name.startswith("Type: MANIFEST")] \
        if tree.all("Resources") else []
    expect("a manifest", len(manifests) == 1, [n.name for n in (tree.all("Resources") or [None])[0].children]
           if tree.all("Resources") else "no resources")
    expect("asInvoker", re.search(rb"<requestedExecutionLevel level=['\"]asInvoker['\"] uiAccess=['\"]false['\"]",
                                  data) is not None, "no requestedExecutionLevel asInvoker")

    # The version resource, as every program the project ships carries it.
    versions = [node for node in tree.all("Resources")[0].children if node.name.startswith("Type: VERSIONINFO")] \
        if tree.all("Resources") else []
    languages = [language for node in versions for name in node.children
                 for language in name.all("Language: (ID 1033)")]
    expect("a version resource in US English", len(languages) == 1, [n.name for n in versions])
    if len(languages) == 1:
        info, _ = versionNodes(resourceBytes(languages[0]))
        fixed = fixedFileInfo(info)
        expect("version resource: a program's", info[0] == "VS_VERSION_INFO" and fixed[9] == 1, (info[0], fixed[9]))
        strings, _ = versionStrings(info)
        for key, value in (("FileVersion", version.version()), ("ProductVersion", version.version()),
                           ("ProductName", version.name()), ("LegalCopyright", version.copyright()),
                           ("OriginalFilename", "Veskard.Setup.exe")):
            expect(f"version resource {key}", strings.get(key) == value, strings.get(key))
        expect("version resource FileDescription says what it does", "AutoCAD" in strings.get("FileDescription", ""),
               strings.get("FileDescription"))

    if args.map:
        symbols = mapSymbols(open(args.map).read())
        check = mapAddress(symbols, ["@__security_check_cookie@4"])
        expect("the setup's own cookie check", check is not None, "none in the map")
        if check is not None:
            code = functions(args.objdump, args.program, {name: address for name, address in symbols.items()
                                                          if sectionName(sectionOf(sections, address - base))
                                                          == ".text"})
            bodies = {name: "\n".join(insn for _, insn in body) for name, body in code.values()}
            for function in ("?collect@@", "?addNumber@@", "?runSetup@@", "?registerAt@@"):
                body = "\n".join(text for name, text in bodies.items() if name.startswith(function))
                expect(f"{function} checks its stack cookie", re.search(rf"call\w*\s+0x{check:x}\b", body),
                       body.strip().splitlines()[-3:])
            body = bodies.get("@__security_check_cookie@4", "")
            expect("cookie check fails fast", re.search(r"\bint\s+\$(0x29|41)\b", body), body)

    return checks.summary(args.program, "every structure check holds")


if __name__ == "__main__":
    sys.exit(main())
