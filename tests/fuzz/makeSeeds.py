#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: module paths as UTF-16LE, and for the
whole module each path followed by its zero and a run of steps."""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent


def ofLength(length, fileName):
    return "C:\\" + "f" * (length - 4 - len(fileName)) + "\\" + fileName


paths = {
    "releaseTag": "C:\\Cad\\Apps\\Tools.ARX.24.x64.arx",
    "folderFullStop": "C:\\My.Apps\\Tools.arx",
    "leadingFullStop": "D:\\Kit\\.Tools.arx",
    "singleFullStop": "D:\\Kit\\.",
    "network": "\\\\srv\\cad\\Tools.arx",
    "driveRelative": "C:Tools.arx",
    "slashes": "D:/Apps/Tools/Tools.ARX.22.arx",
    "noSeparator": "Tools",
    "empty": "",
    "nonAscii": "C:\\\u00c4pfel\\Gr\u00f6\u00dfe.arx",
    # Characters whose low byte is a separator or a full stop
    "wideLookalikes": "C:\\Cad\u202f\u5c5c\u3a3a\\To\u2e2eols.arx",
    # File names that are not one AutoLISP symbol
    "spaceInName": "C:\\Cad\\My Tools.ARX.24.x64.arx",
    "codeInName": "C:\\Cad\\a)(startapp calc)(.arx",
    "length259": ofLength(259, "Tools.ARX.24.x64.arx"),
    "length259NoExtension": ofLength(259, "Tools"),
}
# Paths that do not fit the module's 260-character read
longPaths = {"length260": ofLength(260, "Tools.arx"), "length600": ofLength(600, "Tools.arx")}


def utf16(text):
    return text.encode("utf-16-le")


# Steps: 0 init with a registry byte (0 the linker, 1 a derived class, 2
# nothing, 3 another class, 4 no class), 1 drawing load, 2 call with a function code byte, 3 any
# message (32 bits), 4 version query (32 bits), 5 thread notice byte.
def steps(*codes):
    return bytes(codes)


def message(msg):
    return bytes([3]) + struct.pack("<i", msg)


def query(value):
    return bytes([4]) + struct.pack("<I", value)


session = (steps(0, 0, 1, 2, 1, 1, 2, 2, 2, 7, 2, 0xFF) + query(0) + query(0x12345678) + message(2) + steps(5, 0)
           + message(5) + steps(2, 1))
sessions = {
    "session": session,
    "callsBeforeAnyDrawing": steps(2, 2, 2, 1, 0, 0, 1, 2, 1),
    "manyDrawings": steps(0, 0) + steps(1) * 8 + steps(2, 2) * 3,
    "registryVariants": steps(0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 1),
}


def write(folder, name, data):
    path = here / "corpus" / folder
    path.mkdir(parents=True, exist_ok=True)
    (path / name).write_bytes(data)


for name, text in paths.items():
    write("pathRules", name, utf16(text))
for name, text in {**paths, **longPaths}.items():
    write("module", name, utf16(text) + b"\0\0" + session)
for name, data in sessions.items():
    write("module", name, utf16(paths["releaseTag"]) + b"\0\0" + data)
