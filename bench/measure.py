#!/usr/bin/env python3
"""Measures what the module costs its host and writes bench/results.md
(through veskard.benchTables) with a picture of the files beside it
(bench/drawSections.py): the deliverables on disk, the instructions each
operation runs inside the module (callgrind, native build), the path reads
and heap allocations of a day of work, and the wall time per message under
Wine when the Windows stand-in host can time it. Every figure comes from a
run on this machine; the tables say how each was taken and set it beside what
the design allows at best."""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

from veskard import benchTables as tables, imports, readobj, releases, tryRun, tryTargets, wineHost

# The native builds, and the deliverables that run every test: [(release, architecture)].
RELEASES = [int(release) for release in releases.nativeReleases()]
EVERY_TEST = releases.everyTest()
DRAWINGS = 1000
DIRECTORY_CALLS = 100000
SESSION_PATHS = (
    ("module named as deployed", r"C:\Cad\Apps\Tools.ARX.24.x64.arx",
     "3: the base name, the loader call, the first directory call"),
    ("empty base name", r"C:\Cad\Apps\.Tools.ARX.24.x64.arx",
     "4: once for each name, as an empty base name is no cache; the loader call; the first directory call"),
)

ALLOCATORS = re.compile(r"^(malloc|calloc|realloc|reallocarray|memalign|aligned_alloc|posix_memalign|valloc|"
                        r"pvalloc|operator new.*|__libc_\w+)$")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


# -- On disk ------------------------------------------------------------------

MS_DOS_HEADER = 64


def stored_data(map_path):
    """What the file stores of .data, from the linker's map: its initialised
    part, before the zero-filled .bss that follows it."""
    try:
        text = open(map_path).read()
    except OSError:
        return None
    return readobj.mapStoredData(text)


def deliverable_name(release, architecture):
    return f"Veskard.ARX.{releases.tag(release, architecture)}.arx"


def every_deliverable(dist):
    """Every module of the table that lies in dist/, in the table's order."""
    return [(m.release, m.architecture) for m in releases.modules()
            if os.path.exists(os.path.join(dist, deliverable_name(m.release, m.architecture)))]


def imports_best(release, arch):
    """14: the functions the module calls (4 kernel32, 6 accore, 2 acdbNN, 2
    ac1stNN), from the .def files its import libraries are made from."""
    imported = imports.imports(release, arch)
    counts = [(len(imported[imports.dllName(library, release)]),
               library + ("NN" if library in imports.kReleaseLibraries else "")) for library in imports.kLibraries]
    return (f"{sum(count for count, _ in counts)}: the functions the module calls ("
            + ", ".join(f"{count} {library}" for count, library in counts) + ")")


def deliverables(readobj, root, dist):
    """Each file on disk: its size and digest, its headers and sections (what
    each must hold, and what the file gives it), its imported functions."""
    modules = []
    for release, arch in every_deliverable(dist):
        name = deliverable_name(release, arch)
        path = os.path.join(dist, name)
        text = run([readobj, "--file-headers", "--coff-imports", "--sections", "--coff-resources", path])
        imported = len(re.findall(r"^\s*Symbol: ", text, re.M))
        names = re.findall(r"^\s*Name: (\.\w+)", text, re.M)
        virtual = [int(v, 16) for v in re.findall(r"^\s*VirtualSize: 0x([0-9A-Fa-f]+)", text, re.M)]
        raw = [int(v) for v in re.findall(r"^\s*RawDataSize: (\d+)", text, re.M)]
        headers = int(re.search(r"SizeOfHeaders: (\d+)", text).group(1))
        optional = int(re.search(r"OptionalHeaderSize: (\d+)", text).group(1))
        digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
        data_stored = stored_data(os.path.join(root, "build", f"windows-{arch}", name[:-len(".arx")] + ".map"))
        resource = re.search(r"^\s*DataSize: (\d+)", text, re.M)
        # What each part must hold: the MS-DOS header and the PE headers with
        # their section table; each section's contents, of .data only what
        # starts with a value.
        sections = []
        for n, v, r in zip(names, virtual, raw):
            stored = data_stored if n == ".data" else None
            sections.append({"name": n, "raw": r, "virtual": v, "stored": stored,
                             "bytes": stored if stored is not None else min(v, r)})
        modules.append({
            "name": name, "release": release, "architecture": arch, "size": os.path.getsize(path),
            "sha256": digest, "imported": imported, "importsBest": imports_best(release, arch),
            "versionInfo": int(resource.group(1)) if resource and ".rsrc" in names else None,
            "headers": {"bytes": MS_DOS_HEADER + 4 + 20 + optional + 40 * len(names), "raw": headers},
            "sections": sections})
    return modules


# -- Inside the module, under callgrind ---------------------------------------

def module_cost(dump, module, host):
    """Instructions run by the module's own functions in one callgrind dump,
    plus what the code they call outside both the module and the stand-in
    host runs (the C library, were the build to call it), and the calls they
    make to a heap allocator."""
    trigger, own, outside, allocator_calls = None, 0, 0, 0
    ob = fn = None
    call_target = None  # (object, function) of the call whose cost comes next
    cfn = None
    cob = None
    for line in open(dump):
        line = line.rstrip("\n")
        if line.startswith("desc: Trigger: Client Request: "):
            trigger = line[len("desc: Trigger: Client Request: "):]
        elif line.startswith("ob="):
            ob, cob = line[3:], None
        elif line.startswith("fn="):
            fn, cfn, cob = line[3:], None, None
        elif line.startswith("cob="):
            cob = line[4:]
        elif line.startswith("cfn="):
            cfn = line[4:]
        elif line.startswith("calls="):
            call_target = (cob or ob, cfn)
            if ob == module and cfn and ALLOCATORS.match(cfn.split("(")[0].strip()):
                allocator_calls += int(line[6:].split()[0])
            cob = None
        elif line and (line[0].isdigit() or line[0] in "+-*"):
            cost = int(line.split()[1]) if len(line.split()) > 1 else 0
            if call_target is not None:
                target_object = call_target[0]
                if ob == module and target_object not in (module, host):
                    outside += cost
                call_target = None
            elif ob == module:
                own += cost
    return trigger, own + outside, allocator_calls


def operations(root, driver, work):
    """Each operation of the driver: its instructions in the module per
    native release, and the host calls, path reads and string calls of the
    last release, per operation (the mean over its repeats)."""
    figures = {}  # operation -> release -> (instructions per operation, counts, calls)
    order = []
    repeats_of = {}
    allocator_calls = 0
    for release in RELEASES:
        module = os.path.join(root, "build", "native", f"veskard{release}.so")
        out = os.path.join(work, f"callgrind.{release}")
        listing = run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--compress-strings=no",
                       "--compress-pos=no", driver, "operations", str(release)])
        lines = [line.split("\t") for line in listing.splitlines()]
        dumps = {}
        for index in range(1, len(lines) + 1):
            trigger, instructions, allocs = module_cost(f"{out}.{index}", module, driver)
            dumps[trigger] = instructions
            allocator_calls += allocs
        for name, repeats, reads, strings, allocations, calls in lines:
            repeats = repeats_of[name] = int(repeats)
            if name not in order:
                order.append(name)
            figures.setdefault(name, {})[release] = (
                dumps[name] / repeats, int(reads) / repeats, int(strings) / repeats, int(allocations), calls)
    operations = []
    for name in order:
        per_release = figures[name]
        _, reads, strings, _, calls = per_release[RELEASES[-1]]
        operations.append({"name": name, "repeats": repeats_of[name],
                           "instructions": [per_release[r][0] for r in RELEASES],
                           "hostCalls": calls.split(";") if calls else [], "pathReads": reads,
                           "stringCalls": strings})
    return operations, allocator_calls


# -- A day of work ----------------------------------------------------------

def day_of_work(driver):
    """The path reads and heap allocations of a day of work, per native release."""
    rows = []
    for label, path, why in SESSION_PATHS:
        reads, allocations = [], []
        for release in RELEASES:
            counts = dict(line.split("\t") for line in run(
                [driver, "session", str(release), path, str(DRAWINGS), str(DIRECTORY_CALLS)]).splitlines())
            reads.append(int(counts["path reads"]))
            allocations.append(int(counts["allocations"]))
        rows.append({"label": label, "pathReads": reads, "allocations": allocations, "bestReads": why})
    return {"drawings": DRAWINGS, "calls": DIRECTORY_CALLS, "rows": rows}


# -- Under Wine -------------------------------------------------------------

def wine_host(root, release, arch):
    configured = os.environ.get("VESKARD_WINE_HOST")
    if configured:
        return configured
    return os.path.join(root, "build", f"windows-{arch}", "standIn", releases.tag(release, arch), "standInHost.exe")


def wine_timings(root, dist, work):
    """The Windows stand-in host times a day of work itself:
        standInHost.exe --time DRAWINGS CALLS MODULE
    runs DRAWINGS drawing loads and CALLS directory calls with the module, with
    a stand-in entry point that does nothing, and with one that makes only the
    host calls each message needs at least, taking turns for a number of
    rounds, and prints in nanoseconds per message, measured with
    QueryPerformanceCounter, each one's fastest and median round, an event a
    line: {"event": "timing", "entry": "module", "rounds": 21, "minNs": 12.3,
    "medianNs": 14.1}, and the same for the entries idle and least."""
    rows = []
    for release, arch in EVERY_TEST:
        name = deliverable_name(release, arch)
        host = wine_host(root, release, arch)
        for label_path, base in (("as deployed", "Tools"), ("empty base name", ".Tools")):
            row = {"module": name, "base": label_path}
            rows.append(row)
            if not os.path.exists(host):
                row["missing"] = f"no Windows stand-in host at {os.path.relpath(host, root)}"
                continue
            folder = os.path.join(work, f"wine-{release}")
            os.makedirs(folder, exist_ok=True)
            module = os.path.join(folder, base + name[len("Veskard"):])
            shutil.copy(os.path.join(dist, name), module)
            env = wineHost.wineEnvironment(wineHost.projectPrefix(root))
            windows_path = run(["winepath", "-w", module], env=env).strip()
            try:
                # Address randomisation off, as the tests run Wine.
                output = run(wineHost.kFixedLayout + ["wine", host, "--time", str(DRAWINGS), str(DIRECTORY_CALLS),
                                                      windows_path], env=env, timeout=600)
                timings = {event["entry"]: event for event in map(json.loads, (
                    line for line in output.splitlines() if line.startswith("{"))) if event["event"] == "timing"}
                row["rounds"] = timings["module"]["rounds"]
                row["ns"] = {entry: {statistic: float(timings[entry][f"{statistic}Ns"])
                                     for statistic in ("min", "median")} for entry in ("module", "idle", "least")}
            except (OSError, subprocess.SubprocessError, KeyError, ValueError) as error:
                row.pop("ns", None)
                row["missing"] = f"standInHost.exe gave no timing ({type(error).__name__})"
    return rows


# -- The stand-in's AutoLISP under Wine ----------------------------------------

LISP_FILE_BYTES = 50 << 20
LISP_LOOP_STEPS = 1000000


def setq_file(size, names=None):
    """setq's of so many variables in turn (None: each its own) to the size,
    and the first printed at the end."""
    lines, length, i = [], 0, 0
    while length < size:
        line = f"(setq counter{i % names if names else i} (+ {i} 1))\n"
        lines.append(line)
        length += len(line)
        i += 1
    return "".join(lines) + "(princ counter0)\n", i


def lisp_rows(root, dist, work):
    """The stand-in host loads an application beside the module, as script/try
    does: the 50 MB files of setq's and the loop of a million steps, each timed
    from the start of the host to its end with the Wine server already up, on
    x86-64 and on i386, beside the same for an application of one line."""
    prefix = wineHost.projectPrefix(root)
    big, count = setq_file(LISP_FILE_BYTES, 10000)
    distinct, distinctCount = setq_file(LISP_FILE_BYTES)
    applications = (
        (f"a file of {tables.number(LISP_FILE_BYTES >> 20)} MB: {tables.number(count)} setq's of 10,000 variables", big),
        (f"a file of {tables.number(LISP_FILE_BYTES >> 20)} MB: {tables.number(distinctCount)} setq's, each of its own variable",
         distinct),
        (f"a loop of {tables.number(LISP_LOOP_STEPS)} steps, (repeat {LISP_LOOP_STEPS} (setq i (1+ i)))",
         f"(setq i 0)\n(repeat {LISP_LOOP_STEPS} (setq i (1+ i)))\n(princ i)\n"),
    )
    wineHost.startServer(prefix)

    def timed(host, folder, module, source):
        with open(os.path.join(folder, "Tools.lsp"), "w") as file:
            file.write(source)
        started = datetime.datetime.now()
        code, transcript, _ = wineHost.runSession(host, prefix, os.path.join(folder, "session"),
                                                  ["open Drawing1.dwg"], module)
        seconds = (datetime.datetime.now() - started).total_seconds()
        trouble = [line.strip() for line in transcript.splitlines()
                   if line.strip().startswith(("error:", "could not tell:"))]
        return seconds, trouble[0] if trouble else (f"exit code {code}" if code else None)

    rows = []
    for label, source in applications:
        figures = []
        for release, arch in ((24, "x64"), (22, "x86")):
            name = deliverable_name(release, arch)
            host = wine_host(root, release, arch)
            if not os.path.exists(host):
                figures.append(f"{name}: not measured, no stand-in host")
                continue
            folder = os.path.join(work, f"lisp-{release}-{arch}")
            os.makedirs(folder, exist_ok=True)
            module = os.path.join(folder, "Tools" + name[len("Veskard"):])
            shutil.copy(os.path.join(dist, name), module)
            least, _ = timed(host, folder, module, "(princ)\n")
            seconds, trouble = timed(host, folder, module, source)
            figures.append(f"{name}: {seconds:.1f} s" + (f", but {trouble}" if trouble else "") +
                           f" ({least:.1f} s with an application of one line)")
        rows.append((f"Wall time of the stand-in host under Wine loading {label}", "; ".join(figures),
                     "seconds, not minutes: what a finished form or loop step no longer holds is given back",
                     "`standInHost.exe` with a session that loads the module and opens a drawing, so that the "
                     "module has the application loaded; the whole run, the Wine server already started"))
    return rows
# -- script/try on a folder of many modules -----------------------------------

TRY_MODULES = 100


def try_rows(root, dist, work):
    """script/try's runner on a folder of TRY_MODULES modules, each beside an
    application of its own, once the stand-in hosts and the Wine prefix are
    built (a first run of one module builds them): the wall time of the whole
    run over the number of modules. Against it, the stand-in host's own run
    for one module under a Wine server that stays up, the fastest of ten."""
    release, arch = EVERY_TEST[0]
    name = deliverable_name(release, arch)
    label = (f"script/try, seconds per module: a folder of {TRY_MODULES} copies of {name}, each beside its own"
             " application")
    runner = [sys.executable, "-P", "-m", "veskard.tryFolder"]
    folder = os.path.join(work, "try-folder")
    os.makedirs(folder)
    for number in range(TRY_MODULES):
        shutil.copy(os.path.join(dist, name), os.path.join(folder, f"App{number}{name[len('Veskard'):]}"))
        with open(os.path.join(folder, f"App{number}.lsp"), "w") as application:
            application.write(f'(princ "App {number}")\n(defun c:App{number} () (princ))\n')
    first = os.path.join(work, "try-first")
    os.makedirs(first)
    for kind in (name[len("Veskard"):], ".lsp"):
        shutil.copy(os.path.join(folder, "App0" + kind), first)
    try:
        subprocess.run(runner + [first], check=True, capture_output=True, timeout=600)
        start = datetime.datetime.now()
        done = subprocess.run(runner + [folder], capture_output=True, text=True, timeout=3600)
        seconds = (datetime.datetime.now() - start).total_seconds()
        works = done.stdout.count("\nok: ")
        figure = (f"{seconds / TRY_MODULES:.2f} s ({seconds:.1f} s for the folder; {works} of {TRY_MODULES} "
                  "modules work)")
    except (OSError, subprocess.SubprocessError) as error:
        figure = f"not measured: {type(error).__name__}"
    best = "the stand-in host's own run for each module; not measured"
    try:
        # The host program script/bench built, in script/try's prefix under
        # its Wine server, which a script/try beside the bench shares.
        host = tryTargets.hostPath(None, release, arch)[1]
        times = []
        with tryRun.tryServer():
            for round_ in range(10):
                start = datetime.datetime.now()
                wineHost.runSession(host, tryRun.kPrefix, os.path.join(work, f"try-session-{round_}"),
                                    ["open Drawing1.dwg", "functions", "open Drawing2.dwg", "functions"],
                                    os.path.join(first, "App0" + name[len("Veskard"):]), events=[])
                times.append((datetime.datetime.now() - start).total_seconds())
        best = (f"{min(times):.2f} s: the stand-in host's own run for one module, two drawings, under a Wine server "
                "that stays up, the fastest of ten")
    except (OSError, subprocess.SubprocessError) as error:
        best += f" ({type(error).__name__})"
    return [(label, figure, best, "`python3 -m veskard.tryFolder FOLDER`, wall time of the whole run, after a first run"
             " that built the stand-in host and the Wine prefix")]


# -- script/try as a CI job runs it -------------------------------------------

CI_FILES = 30
CI_MODULES = 20
CI_ROUNDS = 3


def ci_application(folder, base, files):
    """An application of so many files: BASE.lsp loads the others, each of
    which defines ten functions and a command and prints a line."""
    with open(os.path.join(folder, f"{base}.lsp"), "w") as main:
        main.write(f'(princ "{base} loading")\n')
        for number in range(1, files):
            main.write(f'(load (strcat (GetPathOf{base}) "{base}Part{number}"))\n')
            with open(os.path.join(folder, f"{base}Part{number}.lsp"), "w") as part:
                for function in range(10):
                    part.write(f"(defun {base.lower()}:f{number}x{function} (a b / c)\n"
                               f"  (setq c (mapcar '(lambda (x) (* x a)) (list 1 2 3 b)))\n  (apply '+ c))\n")
                part.write(f'(defun c:{base}Cmd{number} () (princ ({base.lower()}:f{number}x0 2 3)) (princ))\n'
                           f'(princ "\\npart {number}: ")\n(princ ({base.lower()}:f{number}x9 {number} 4))\n')


def ci_rows(root, dist, work):
    """script/try's runner as a CI job runs it (--json, --format github,
    --junit), warm: on an application of CI_FILES files beside one module,
    and on a folder of CI_MODULES modules against a folder of one; the
    median of CI_ROUNDS runs each, after a first run that built what it
    needs."""
    release, arch = EVERY_TEST[0]
    name = deliverable_name(release, arch)
    suffix = name[len("Veskard"):]
    runner = [sys.executable, "-P", "-m", "veskard.tryFolder"]

    def median(folder):
        times, done = [], None
        for round_ in range(CI_ROUNDS + 1):
            start = datetime.datetime.now()
            done = subprocess.run(runner + ["--json", os.path.join(work, "ci.json"), "--format", "github",
                                            "--junit", os.path.join(work, "ci.xml"), folder],
                                  capture_output=True, text=True, timeout=1200)
            if round_:
                times.append((datetime.datetime.now() - start).total_seconds())
        return sorted(times)[len(times) // 2], done

    folders = {}
    for label, modules, files in (("one", 1, CI_FILES), ("many", CI_MODULES, 1), ("single", 1, 1)):
        folder = folders[label] = os.path.join(work, f"ci-{label}")
        os.makedirs(folder)
        for number in range(modules):
            shutil.copy(os.path.join(dist, name), os.path.join(folder, f"App{number}{suffix}"))
            ci_application(folder, f"App{number}", files)
    rows = []
    try:
        seconds, done = median(folders["one"])
        verdict = (done.stdout.strip().splitlines() or ["no report"])[-1]
        rows.append((f"script/try as a CI job runs it (--json, --format github, --junit): one module beside an "
                     f"application of {CI_FILES} files, {CI_FILES * 10 + CI_FILES - 1} functions", f"{seconds:.1f} s"
                     f" ({verdict})", "1.5 to 3.5 s, as a run warm before the records for CI",
                     f"`python3 -m veskard.tryFolder`, the median wall time of {CI_ROUNDS} runs after a first"))
        many, done = median(folders["many"])
        single, _ = median(folders["single"])
        verdict = (done.stdout.strip().splitlines() or ["no report"])[-1]
        rows.append((f"script/try as a CI job runs it: a folder of {CI_MODULES} modules, each beside an application"
                     " of its own, against a folder of one", f"{many:.1f} s against {single:.1f} s, "
                     f"{many / single:.1f} times ({verdict})", "at most twice one",
                     f"as above, the median of {CI_ROUNDS} runs of each folder"))
    except (OSError, subprocess.SubprocessError) as error:
        rows.append(("script/try as a CI job runs it", f"not measured: {type(error).__name__}", "", ""))
    return rows


# -- The table ----------------------------------------------------------------

def machine_line():
    cpu = platform.processor() or platform.machine()
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    os_name = platform.system()
    if os.path.exists("/etc/os-release"):
        fields = dict(line.rstrip("\n").split("=", 1) for line in open("/etc/os-release") if "=" in line)
        os_name = fields.get("PRETTY_NAME", os_name).strip('"')

    def first_line(command):
        try:
            return run(command).splitlines()[0].strip()
        except (OSError, subprocess.CalledProcessError, IndexError):
            return f"{command[0]}: not found"

    return (f"{cpu}, {os.cpu_count()} cores; {os_name}, Linux {platform.release()}; "
            f"native: {first_line(['c++', '--version'])}; deliverables: {first_line(['clang++', '--version'])}, "
            f"{first_line(['lld-link', '--version'])}; {first_line(['valgrind', '--version'])}; "
            f"{first_line(['wine', '--version'])}")


def plotter_problem(plotter):
    """Why PLOTTER cannot draw the picture (None when it can)."""
    try:
        found = subprocess.run([plotter, "-c", "import matplotlib"], capture_output=True, timeout=120)
    except (OSError, subprocess.SubprocessError) as error:
        return f"{plotter} does not run ({type(error).__name__})"
    return None if found.returncode == 0 else f"{plotter} cannot import matplotlib (Debian: python3-matplotlib)"


def replace_together(files):
    """Writes each (path, bytes) beside its place, then moves them all in."""
    made = []
    try:
        for path, data in files:
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)),
                                                 prefix="." + os.path.basename(path) + ".")
            made.append((temporary, path))
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o644)
        for temporary, path in made:
            os.replace(temporary, path)
    finally:
        for temporary, _ in made:
            if os.path.exists(temporary):
                os.remove(temporary)


def draw(plotter, modules, work):
    """The picture of the files' parts, drawn by bench/drawSections.py under
    PLOTTER, as bytes."""
    out = os.path.join(work, "sections.svg")
    subprocess.run([plotter, os.path.join(os.path.dirname(os.path.abspath(__file__)), "drawSections.py"), out],
                   input=json.dumps(tables.pictureData(modules)).encode(), check=True)
    return open(out, "rb").read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--out", required=True, help="the table, bench/results.md")
    parser.add_argument("--picture", help="the drawing of the files' parts beside it (default: sections.svg "
                        "in the table's folder)")
    parser.add_argument("--plotter", default="/usr/bin/python3",
                        help="a Python that can import matplotlib, to draw the picture (default: /usr/bin/python3)")
    parser.add_argument("--lisp-only", action="store_true",
                        help="print only the stand-in's AutoLISP rows, and write nothing")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    dist = os.path.join(root, "dist")
    if args.lisp_only:
        with tempfile.TemporaryDirectory(prefix="veskard-bench-") as work:
            print(tables.table(["Measure", "Figure", "Best the design allows", "How measured"],
                               lisp_rows(root, dist, work)))
        return 0
    picture = args.picture or os.path.join(os.path.dirname(os.path.abspath(args.out)), "sections.svg")
    problem = plotter_problem(args.plotter)
    if problem:
        sys.stderr.write(f"measure.py: cannot draw {os.path.basename(picture)}: {problem}; nothing measured\n")
        return 1
    if not every_deliverable(dist):
        sys.stderr.write(f"measure.py: no module in {dist} to measure (script/bench builds them); nothing measured\n")
        return 1
    driver = os.path.join(root, "build", "native", "bench", "veskard_module_cost")

    with tempfile.TemporaryDirectory(prefix="veskard-bench-") as work:
        modules = deliverables(args.readobj, root, dist)
        measured, allocator_calls = operations(root, driver, work)
        measurements = {
            "releases": RELEASES, "modules": modules, "operations": measured, "allocatorCalls": allocator_calls,
            "day": day_of_work(driver), "wine": wine_timings(root, dist, work),
            "other": lisp_rows(root, dist, work) + try_rows(root, dist, work) + ci_rows(root, dist, work)}
        drawing = draw(args.plotter, modules, work)

    measurements["when"] = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    measurements["machine"] = machine_line()
    text = tables.results(measurements, os.path.relpath(picture, os.path.dirname(os.path.abspath(args.out))))
    replace_together([(args.out, text.encode()), (picture, drawing)])
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
