"""What llvm-readobj, llvm-objdump and the linker's map say of a built file,
for the checks that read it:

    tree = readobj.parse(subprocess.run([readobj, "--sections", path], ...).stdout)
    [readobj.sectionName(s) for s in tree.one("Sections").all("Section")]
"""
import re
import subprocess


class Node:
    def __init__(self, name, value=None):
        self.name = name
        self.value = value
        self.children = []
        self.items = []  # flag lines inside [ ... ]

    def all(self, name):
        return [c for c in self.children if c.name == name]

    def one(self, name):
        found = self.all(name)
        if len(found) != 1:
            raise KeyError(f"{self.name}: {len(found)} '{name}' entries")
        return found[0]

    def get(self, name):
        return self.one(name).value

    def flags(self, name):
        return sorted(re.sub(r" \(0x[0-9A-Fa-f]+\)$", "", item) for item in self.one(name).items)


def parse(text):
    """llvm-readobj's output as a tree: 'Key {' and 'Key [' open a node,
    'Key: value' is a leaf, a bare line inside [ ] is a flag."""
    root = Node("file")
    stack = [root]
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith("File:"):
            continue
        if line in ("}", "]", ")"):
            stack.pop()
            continue
        opening = re.match(r"^(.*?)\s*([\[{(])(?: \((0x[0-9A-Fa-f]+)\))?$", line)
        if opening and not re.match(r"^[0-9A-Fa-f]{4}: ", line):
            node = Node(opening.group(1), opening.group(3))
            stack[-1].children.append(node)
            stack.append(node)
            continue
        leaf = re.match(r"^([A-Za-z][A-Za-z0-9 ]*?): (.*)$", line)
        if leaf and stack[-1].name not in ("RawData", "GuardFidTable"):
            stack[-1].children.append(Node(leaf.group(1), leaf.group(2)))
        else:
            stack[-1].items.append(line)
    return root


def number(text):
    return int(text.split()[0], 0)


def sectionOf(sections, rva):
    for s in sections:
        start = number(s.get("VirtualAddress"))
        if start <= rva < start + number(s.get("VirtualSize")):
            return s
    return None


def sectionName(section):
    return section.get("Name").split()[0] if section else None


def fileBytesAt(data, sections, rva, count):
    s = sectionOf(sections, rva)
    offset = rva - number(s.get("VirtualAddress")) + number(s.get("PointerToRawData"))
    return data[offset:offset + count]


def mapSymbols(mapText):
    """The linker map's public symbols: {name: address}, in address order."""
    symbols = {}
    for line in mapText.splitlines():
        fields = line.split()
        if len(fields) >= 4 and re.match(r"^000[1-9]:[0-9a-f]{8}$", fields[0]) and re.match(r"^[0-9a-f]{16}$", fields[2]):
            symbols.setdefault(fields[1], int(fields[2], 16))
    return dict(sorted(symbols.items(), key=lambda item: item[1]))


def mapStoredData(mapText):
    """What the file stores of .data, from the linker's map: the length of its
    initialised part, the .data line of the map's sections, before the
    zero-filled .bss that follows it; None where the map has no such line.

         0003:00000000 00000008H .data                   DATA
    """
    found = re.search(r"^ 000[1-9]:00000000 ([0-9a-f]{8})H \.data\s", mapText, re.M)
    return int(found.group(1), 16) if found else None


def mapAddress(symbols, names):
    return next((symbols[n] for n in names if n in symbols), None)


def functions(objdump, path, symbols):
    """{start address: (name, [(address, instruction)])} of every function
    of symbols, each up to the next, the padding after its last instruction
    left out; from one disassembly of the file."""
    starts = sorted((address, name) for name, address in symbols.items())
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True, capture_output=True,
                             text=True).stdout
    code = []
    for line in listing.splitlines():
        found = re.match(r"^\s*([0-9a-f]+):\s+(.*?)\s*(#.*)?$", line)
        if found:
            code.append((int(found.group(1), 16), found.group(2)))
    result = {}
    for i, (start, name) in enumerate(starts):
        stop = starts[i + 1][0] if i + 1 < len(starts) else float("inf")
        body = [(a, insn) for a, insn in code if start <= a < stop]
        while body and re.match(r"^(int3|nop\w*)\b", body[-1][1]):
            body.pop()
        result[start] = (name, body)
    return result


def resourceBytes(language):
    """The bytes of one resource, from the hex dump llvm-readobj
    --coff-resources prints under its language node."""
    return bytes.fromhex("".join(re.sub(r"^[0-9A-Fa-f]+: ", "", item).split("|")[0].replace(" ", "")
                                 for item in language.one("Data").one("Data").items))
