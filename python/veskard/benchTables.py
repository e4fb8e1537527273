"""Writes bench/results.md from the bench's measurements: one row per module
on disk, one table per message of the instructions and host calls it costs,
a day of work, one table of the wall-time ratios under Wine, and the other
wall times. Computes nothing it could measure; it only arranges, adds up
blocks and divides.

    text = tables.results(measurements)

measurements is a dict of plain values (it goes through JSON unchanged):
    when, machine           the run's date and the machine line
    releases                the native builds' releases, [21, 22, 24]
    modules                 per file in dist/: name, size, sha256, imported,
                            importsBest, versionInfo (VS_VERSIONINFO's bytes,
                            or None), headers {bytes, raw}, sections
                            [{name, raw, virtual, bytes, stored}], where bytes
                            is what the file must hold of it and stored, for
                            .data, its initialised part (or None)
    operations              name, repeats, instructions (per release),
                            hostCalls, pathReads, stringCalls
    allocatorCalls          calls from module code to a heap allocator
    day                     drawings, calls, and rows of label, pathReads and
                            allocations (per release), bestReads
    wine                    rows of module, base, and rounds with ns
                            {module|idle|least: {min, median}}, or missing
    other                   rows of (measure, figure, best, how) as written
"""

kFileAlignment = 512

# Each operation the driver measures: the message (or export) the host sends
# for it, and what it must do at the least, by the module's design.
kOperations = {
    "initialisation": ("kInitAppMsg", "unlock, registry look-up, class test, registerAppMDIAware; no path read"),
    "first drawing load": ("kLoadDwgMsg", "1 path read; acedDefun twice, ads_queueexpr once; 7 string calls"),
    "later drawing load": ("kLoadDwgMsg", "acedDefun once; no path read, no string call"),
    "loader call": ("kInvkSubrMsg",
                    "acedGetFunCode, acedUndef, 1 path read, ads_queueexpr, acedRetList; 4 string calls"),
    "loader call again": ("kInvkSubrMsg", "the same: nothing keeps the host from calling it again"),
    "first directory call": ("kInvkSubrMsg", "acedGetFunCode, 1 path read, acedRetStr; 1 string call"),
    "later directory call": ("kInvkSubrMsg", "acedGetFunCode, acedRetStr; no path read, no string call"),
    "first version query": ("acrxGetApiVersion", "no host call"),
    "later version query": ("acrxGetApiVersion", "no host call"),
}
kMessages = {
    "kInitAppMsg": "the module is loaded",
    "kLoadDwgMsg": "a drawing opens",
    "kInvkSubrMsg": "AutoLISP calls one of the module's functions",
    "acrxGetApiVersion": "the host asks the module's version before it loads it",
}
kOtherMessage = "other operations"


def number(value):
    if isinstance(value, float) and not value.is_integer():
        return f"{value:,.1f}"
    return f"{int(value):,}"


def counted(value, noun):
    return f"{number(value)} {noun}" + ("" if value == 1 else "s")


def aligned(size):
    return -(-size // kFileAlignment) * kFileAlignment


def table(header, rows):
    """A Markdown table; a | inside a cell is escaped."""
    def line(cells):
        return "| " + " | ".join(str(cell).replace("|", "\\|") for cell in cells) + " |"
    return "\n".join([line(header), "|" + "---|" * len(header)] + [line(row) for row in rows])


# -- On disk ------------------------------------------------------------------

def parts(module):
    """(name, bytes the file must hold, bytes it gives them) for the headers
    and each section, in the file's order."""
    return [("headers", module["headers"]["bytes"], module["headers"]["raw"])] + [
        (section["name"], section["bytes"], section["raw"]) for section in module["sections"]]


def floor(module):
    """The least the file can be: each part in whole blocks, holding what it holds."""
    return sum(aligned(need) for _, need, _ in parts(module))


def sectionNames(modules):
    names = []
    for module in modules:
        names += [section["name"] for section in module["sections"] if section["name"] not in names]
    return names


def sectionCell(module, section):
    cell = f"{number(section['bytes'])} in {number(section['raw'])}"
    if section.get("stored") is not None:
        cell = f"{number(section['stored'])} stored in {number(section['raw'])}"
    if section["virtual"] != section["bytes"]:
        cell += f", {number(section['virtual'])} in memory"
    if section["name"] == ".rsrc" and module.get("versionInfo") is not None:
        cell += f", VS_VERSIONINFO {number(module['versionInfo'])}"
    return cell


def diskTable(modules):
    names = sectionNames(modules)
    rows = []
    for module in modules:
        sections = {section["name"]: section for section in module["sections"]}
        rows.append([module["name"], number(module["size"]), number(floor(module)),
                     f"{number(module['headers']['bytes'])} in {number(module['headers']['raw'])}"] +
                    [sectionCell(module, sections[name]) if name in sections else "none" for name in names] +
                    [number(module["imported"]), f"`{module['sha256']}`"])
    return table(["Module", "Bytes", "Floor", "Headers"] + names + ["Imported functions", "SHA-256"], rows)


def overTable(modules):
    """For each file, the parts that would have to lose bytes for it to lose
    a block: those over one block, and how far over the block below."""
    over = []
    for module in modules:
        for part, need, _ in parts(module):
            if need > kFileAlignment and part not in over:
                over.append(part)
    if not over:
        return f"No part of any file is over one block of {kFileAlignment} bytes."
    rows = []
    for module in modules:
        found = {part: need for part, need, _ in parts(module)}
        cells = []
        for part in over:
            need = found.get(part, 0)
            below = aligned(need) - kFileAlignment
            cells.append(f"{number(need - below)} over {number(below)}" if need > kFileAlignment else
                         "one block or less")
        rows.append([module["name"], number(module["size"])] + cells)
    return table(["Module", "Bytes"] + over, rows)


def diskNotes(modules):
    best = sorted({module["importsBest"] for module in modules})
    imported = best[0] if len(best) == 1 else "; ".join(
        f"{module['name']}: {module['importsBest']}" for module in modules)
    resourceBest = " or ".join(number(blocks) for blocks in sorted(
        {aligned(section["bytes"]) for module in modules for section in module["sections"]
         if section["name"] == ".rsrc"})) or "none"
    return "\n".join([
        f"- Floor: what the design allows at best, each part at the {kFileAlignment}-byte file alignment holding "
        "what it holds (the MS-DOS header and the PE headers with their section table; each section's contents, "
        "of .data only what starts with a value). A cell `A in B` is a part's A bytes in the B bytes the file "
        "gives it; `in memory` is its size once loaded, where that is not A.",
        "- Sections, best 5: code; read-only data, which holds the import tables and must not execute; writable "
        "state; the version resource; base relocations.",
        f"- .rsrc, best {resourceBest}: the resource directory and VS_VERSIONINFO, whose six strings in UTF-16 "
        "and the tables around them take more than one block before the description; lld-link keeps .rsrc a "
        "section of its own.",
        f"- Imported functions, best {imported}.",
        "- SHA-256, best: the same from any clone of these sources, wherever it lies (CTest "
        "`structure.reproducible`); `script/build` prints it too.",
        "- How: the file's size; `llvm-readobj --file-headers --coff-imports --sections --coff-resources`; the "
        "stored part of .data from the linker's map; `sha256sum`.",
    ])


# -- Instructions and host calls ------------------------------------------------

def operationTables(operations, releases):
    """One table per message, in the order the operations were measured."""
    shown = " / ".join(str(release) for release in releases)
    byMessage = {}
    for operation in operations:
        message, best = kOperations.get(operation["name"], (kOtherMessage, "not stated"))
        label = operation["name"] if operation["repeats"] == 1 else \
            f"{operation['name']} (mean of {number(operation['repeats'])})"
        calls = ", ".join(operation["hostCalls"]) or "none"
        byMessage.setdefault(message, []).append(
            [label] + [number(value) for value in operation["instructions"]] +
            [calls, number(operation["pathReads"]), number(operation["stringCalls"]), best])
    header = ["Operation"] + [f"Instructions, {release}" for release in releases] + [
        f"Host calls ({releases[-1]})", "Path reads", "String calls", "Best the design allows"]
    sections = []
    for message, rows in byMessage.items():
        title = f"### {message}: {kMessages[message]}" if message in kMessages else f"### {message}"
        sections.append(f"{title}\n\n{table(header, rows)}")
    how = (f"Instructions run in the module's own functions under callgrind, native builds {shown}; host calls, "
           "path reads and string calls as the stand-in host recorded them.")
    return how + "\n\n" + "\n\n".join(sections)


def dayTable(day, allocatorCalls, releases):
    shown = " / ".join(str(release) for release in releases)
    rows = [[row["label"], " / ".join(number(n) for n in row["pathReads"]), row["bestReads"],
             " / ".join(number(n) for n in row["allocations"]), "0"] for row in day["rows"]]
    return (f"{number(day['drawings'])} drawing loads and {number(day['calls'])} directory calls, native "
            f"{shown}.\n\n" +
            table(["Module", "Path reads", "Best", "Heap allocations", "Best"], rows) +
            f"\n\nCalls to a heap allocator from module code over every operation of the tables above, their "
            f"repeats included: {number(allocatorCalls)}; best 0.\n\n"
            "- Path reads: `GetModuleFileNameW` calls counted by the stand-in host.\n"
            "- Heap allocations: malloc and its kin replaced in the driver, counted while the module runs, the "
            "stand-in host's own left out; calls to a heap allocator: callgrind's call graph, from the module's "
            "functions to malloc and its kin.")


# -- Wall time under Wine -------------------------------------------------------

def ratio(ns, entry, other, statistic):
    return f"{ns[entry][statistic] / ns[other][statistic]:.2f}"


def wineTable(wine):
    rows, rounds = [], set()
    for row in wine:
        if "missing" in row:
            rows.append([row["module"], row["base"], f"not measured: {row['missing']}"] + [""] * 7)
            continue
        ns = row["ns"]
        rounds.add(row["rounds"])
        rows.append([row["module"], row["base"]] + [
            ratio(ns, entry, other, statistic)
            for entry, other in (("module", "idle"), ("least", "idle"), ("module", "least"))
            for statistic in ("min", "median")] + [
            " / ".join(f"{ns[entry][statistic]:.1f}" for entry in ("module", "least", "idle"))
            for statistic in ("min", "median")])
    counted = " or ".join(str(n) for n in sorted(rounds)) or "no"
    header = ["Module", "Base name", "Module : idle, fastest", "Module : idle, median", "Least : idle, fastest",
              "Least : idle, median", "Module : least, fastest", "Module : least, median",
              "ns fastest: module / least / idle", "ns median: module / least / idle"]
    return (f"Nanoseconds per message over a day of work as above, and their ratios: the module; **idle**, an "
            f"entry point that does nothing; **least**, one that makes only the host calls each message needs (a "
            f"definition per drawing, the code and the result per call). Best the design allows: module : least "
            f"1.00. `standInHost.exe --time`, QueryPerformanceCounter, the three in turn for {counted} rounds, "
            "each one's fastest and median round.\n\n" + table(header, rows))


# -- The whole ------------------------------------------------------------------

def results(measurements, picture="sections.svg"):
    modules = measurements["modules"]
    return "\n".join([
        "# Measured cost",
        "",
        f"Run of `script/bench` on {measurements['when']}.",
        "",
        f"Machine: {measurements['machine']}",
        "",
        "## On disk",
        "",
        f"![Each module's bytes by section against its {kFileAlignment}-byte blocks]({picture})",
        "",
        diskTable(modules),
        "",
        diskNotes(modules),
        "",
        f"### What holds each file above the next smaller multiple of {kFileAlignment} bytes",
        "",
        "For each part over one block, the bytes it holds beyond the block below: what it would have to lose for "
        "the file to lose a block.",
        "",
        overTable(modules),
        "",
        "## Instructions and host calls, per message",
        "",
        operationTables(measurements["operations"], measurements["releases"]),
        "",
        "## A day of work",
        "",
        dayTable(measurements["day"], measurements["allocatorCalls"], measurements["releases"]),
        "",
        "## Wall time per message under Wine",
        "",
        wineTable(measurements["wine"]),
        "",
        "## The stand-in's AutoLISP and script/try under Wine",
        "",
        table(["Measure", "Figure", "Best the design allows", "How measured"], measurements["other"]),
        "",
        "How each figure is taken and what bounds it: README.md, Measuring the cost.",
        "",
    ])


def pictureData(modules):
    """What the drawing of the files needs: each file's parts, with the bytes
    each holds and the bytes the file gives it."""
    return {"alignment": kFileAlignment, "modules": [
        {"name": module["name"], "parts": [{"name": name, "bytes": need, "raw": raw}
                                           for name, need, raw in parts(module)]} for module in modules]}
