#!/usr/bin/env python3
"""veskard.benchTables, which writes bench/results.md, on a small fixture of
measurements (no build, no Wine): one row per module with its parts against
their blocks, one table per message, the ratios of the wall times, and a
figure that was not measured said so in its row."""
import sys

from veskard import benchTables as tables
from veskard.checks import Checks


def section(name, raw, virtual, stored=None):
    return {"name": name, "raw": raw, "virtual": virtual, "stored": stored,
            "bytes": stored if stored is not None else min(raw, virtual)}


# Two files: one at its floor; one whose .text is given a block more than it
# needs and which has no .reloc.
kMeasurements = {
    "when": "2026-01-02 03:04 UTC", "machine": "a test machine", "releases": [21, 22, 24],
    "modules": [
        {"name": "Veskard.ARX.24.x64.arx", "size": 5632, "sha256": "ab" * 32, "imported": 14,
         "importsBest": "14: the functions the module calls", "versionInfo": 756,
         "headers": {"bytes": 512, "raw": 512},
         "sections": [section(".text", 1536, 1512), section(".rdata", 1536, 1500),
                      section(".data", 512, 2168, stored=8), section(".rsrc", 1024, 856),
                      section(".reloc", 512, 20)]},
        {"name": "Veskard.ARX.22.arx", "size": 5120, "sha256": "cd" * 32, "imported": 13,
         "importsBest": "14: the functions the module calls", "versionInfo": None,
         "headers": {"bytes": 400, "raw": 512},
         "sections": [section(".text", 2048, 1336), section(".rdata", 1024, 1019),
                      section(".data", 512, 2136, stored=4), section(".rsrc", 1024, 832)]},
    ],
    "operations": [
        {"name": "initialisation", "repeats": 1, "instructions": [45, 43, 43],
         "hostCalls": ["acrxUnlockApplication", "registerAppMDIAware"], "pathReads": 0, "stringCalls": 0},
        {"name": "first drawing load", "repeats": 1, "instructions": [656, 656, 657],
         "hostCalls": ["GetModuleFileNameW", "acedDefun"], "pathReads": 1, "stringCalls": 7},
        {"name": "later drawing load", "repeats": 1000, "instructions": [29.5, 29, 29],
         "hostCalls": ["acedDefun"], "pathReads": 0, "stringCalls": 0},
        {"name": "first version query", "repeats": 1, "instructions": [14, 14, 14],
         "hostCalls": [], "pathReads": 0, "stringCalls": 0},
        {"name": "a new operation", "repeats": 1, "instructions": [1, 2, 3],
         "hostCalls": [], "pathReads": 0, "stringCalls": 0},
    ],
    "allocatorCalls": 0,
    "day": {"drawings": 1000, "calls": 100000, "rows": [
        {"label": "module named as deployed", "pathReads": [3, 3, 3], "allocations": [0, 0, 1],
         "bestReads": "3: the base name"}]},
    "wine": [
        {"module": "Veskard.ARX.24.x64.arx", "base": "as deployed", "rounds": 21,
         "ns": {"module": {"min": 159.8, "median": 164.6}, "idle": {"min": 32.8, "median": 38.1},
                "least": {"min": 158.3, "median": 164.3}}},
        {"module": "Veskard.ARX.22.arx", "base": "as deployed", "missing": "no Windows stand-in host at x"},
    ],
    "other": [("Wall time of a | loop", "0.4 s", "seconds", "`standInHost.exe`")],
}


def cells(line):
    """A Markdown table row's cells, with \\| read back as |."""
    return [cell.strip().replace("\\|", "|")
            for cell in line.strip().strip("|").replace("\\|", "\0").split("|")]


def tablesOf(text):
    """{heading: [header, rows]} for each table, under the last heading above it."""
    found, heading, current = {}, None, None
    for line in text.splitlines():
        if line.startswith("#"):
            heading, current = line.lstrip("#").strip(), None
        elif line.startswith("|"):
            if current is None:
                # A second table under one heading is told apart.
                while heading in found:
                    heading += " (again)"
                current = found.setdefault(heading, [])
                current.append(cells(line).copy())
                current.append([])
            elif not set(line) <= set("|-"):
                current[1].append([cell.replace("\0", "|") for cell in cells(line)])
        else:
            current = None
    return {heading: (table[0], table[1]) for heading, table in found.items()}


def cell(found, heading, row, column):
    """The cell of the row whose first cell is ROW (or the ROW-th row) under COLUMN."""
    if heading not in found:
        return f"no table under {heading!r}"
    header, rows = found[heading]
    chosen = [r for r in rows if r[0] == row] if isinstance(row, str) else rows[row:row + 1]
    if not chosen or column not in header:
        return f"no row {row!r} or column {column!r}: rows {[r[0] for r in rows]}, columns {header}"
    return chosen[0][header.index(column)]


kDisk = "On disk"
kInit = "kInitAppMsg: the module is loaded"
kDrawing = "kLoadDwgMsg: a drawing opens"
kWine = "Wall time per message under Wine"
kOver = "What holds each file above the next smaller multiple of 512 bytes"
# (heading, row, column, expected)
kCells = (
    (kDisk, "Veskard.ARX.24.x64.arx", "Bytes", "5,632"),
    (kDisk, "Veskard.ARX.24.x64.arx", "Floor", "5,632"),
    (kDisk, "Veskard.ARX.24.x64.arx", ".text", "1,512 in 1,536"),
    (kDisk, "Veskard.ARX.24.x64.arx", ".data", "8 stored in 512, 2,168 in memory"),
    (kDisk, "Veskard.ARX.24.x64.arx", ".rsrc", "856 in 1,024, VS_VERSIONINFO 756"),
    (kDisk, "Veskard.ARX.24.x64.arx", "SHA-256", "`" + "ab" * 32 + "`"),
    (kDisk, "Veskard.ARX.22.arx", "Floor", "4,608"),
    (kDisk, "Veskard.ARX.22.arx", "Headers", "400 in 512"),
    (kDisk, "Veskard.ARX.22.arx", ".rsrc", "832 in 1,024"),
    (kDisk, "Veskard.ARX.22.arx", ".reloc", "none"),
    (kDisk, "Veskard.ARX.22.arx", "Imported functions", "13"),
    (kOver, "Veskard.ARX.24.x64.arx", ".text", "488 over 1,024"),
    (kOver, "Veskard.ARX.22.arx", ".rdata", "507 over 512"),
    (kOver, "Veskard.ARX.22.arx", ".rsrc", "320 over 512"),
    (kOver, "Veskard.ARX.24.x64.arx", ".rdata", "476 over 1,024"),
    (kInit, "initialisation", "Instructions, 21", "45"),
    (kInit, "initialisation", "Host calls (24)", "acrxUnlockApplication, registerAppMDIAware"),
    (kDrawing, "first drawing load", "Instructions, 24", "657"),
    (kDrawing, "first drawing load", "String calls", "7"),
    (kDrawing, "later drawing load (mean of 1,000)", "Instructions, 21", "29.5"),
    (kDrawing, "later drawing load (mean of 1,000)", "Best the design allows",
     "acedDefun once; no path read, no string call"),
    ("acrxGetApiVersion: the host asks the module's version before it loads it", "first version query",
     "Host calls (24)", "none"),
    ("other operations", "a new operation", "Instructions, 22", "2"),
    ("A day of work", "module named as deployed", "Heap allocations", "0 / 0 / 1"),
    ("A day of work", "module named as deployed", "Path reads", "3 / 3 / 3"),
    (kWine, "Veskard.ARX.24.x64.arx", "Module : idle, fastest", "4.87"),
    (kWine, "Veskard.ARX.24.x64.arx", "Module : idle, median", "4.32"),
    (kWine, "Veskard.ARX.24.x64.arx", "Least : idle, fastest", "4.83"),
    (kWine, "Veskard.ARX.24.x64.arx", "Module : least, fastest", "1.01"),
    (kWine, "Veskard.ARX.24.x64.arx", "Module : least, median", "1.00"),
    (kWine, "Veskard.ARX.24.x64.arx", "ns fastest: module / least / idle", "159.8 / 158.3 / 32.8"),
    (kWine, "Veskard.ARX.22.arx", "Module : idle, fastest", "not measured: no Windows stand-in host at x"),
    ("The stand-in's AutoLISP and script/try under Wine", "Wall time of a | loop", "Figure", "0.4 s"),
)
# (heading, the first cells of its rows, in order)
kRows = (
    (kDisk, ["Veskard.ARX.24.x64.arx", "Veskard.ARX.22.arx"]),
    (kDrawing, ["first drawing load", "later drawing load (mean of 1,000)"]),
    (kWine, ["Veskard.ARX.24.x64.arx", "Veskard.ARX.22.arx"]),
)


def main():
    checks = Checks("found ")
    text = tables.results(kMeasurements, "sections.svg")
    found = tablesOf(text)
    for heading, row, column, expected in kCells:
        got = cell(found, heading, row, column)
        checks.expect(f"{heading} / {row} / {column}", got == expected, f"{got!r}, not {expected!r}")
    for heading, expected in kRows:
        got = [row[0] for row in found.get(heading, ([], []))[1]]
        checks.expect(f"rows of {heading}", got == expected, got)
    checks.expect("one table per message", [h for h in found if h.startswith(("k", "acrx", "other"))] == [
        kInit, kDrawing, "acrxGetApiVersion: the host asks the module's version before it loads it",
        "other operations"], list(found))
    checks.expect("the picture referenced", "](sections.svg)" in text, text.split("\n## ")[1][:200])
    checks.expect("the best of .rsrc, from its bytes", "- .rsrc, best 1,024: " in text,
                  [line for line in text.splitlines() if line.startswith("- .rsrc")])
    checks.expect("the run's date", "2026-01-02 03:04 UTC" in text, text[:200])
    picture = tables.pictureData(kMeasurements["modules"])
    checks.expect("picture: the parts of the second file",
                  picture["modules"][1]["parts"] == [
                      {"name": "headers", "bytes": 400, "raw": 512}, {"name": ".text", "bytes": 1336, "raw": 2048},
                      {"name": ".rdata", "bytes": 1019, "raw": 1024}, {"name": ".data", "bytes": 4, "raw": 512},
                      {"name": ".rsrc", "bytes": 832, "raw": 1024}], picture["modules"][1]["parts"])
    if checks.failures:
        print(text)
    return checks.summary("bench tables", "every table holds its rows")


if __name__ == "__main__":
    sys.exit(main())
