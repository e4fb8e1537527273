"""Runs each module of a deployment folder in the stand-in host for two
drawings and reports what happened: script/try [--transcript] [--command NAME]
FOLDER."""
import argparse
import contextlib
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile

kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [os.path.join(kRoot, "standIn"), os.path.join(kRoot, "cmake")]
import releases  # noqa: E402
import wineHost  # noqa: E402

kDrawings = ("Drawing1.dwg", "Drawing2.dwg")
# What load and vl-load-all choose among for a name without extension, in
# their order on equal times.
kApplicationKinds = (".vlx", ".fas", ".lsp")
kArchitectures = {"IMAGE_FILE_MACHINE_AMD64": "x64", "IMAGE_FILE_MACHINE_I386": "x86"}
kArchitectureNames = {"x64": "x86-64", "x86": "i386"}
# What script/try keeps apart from every test run, shared by the runs of
# script/try: its own build trees, its Wine prefix, and a folder per run.
kTryRoot = os.path.join(kRoot, "build", "try")
kPrefix = os.path.join(kTryRoot, "wineprefix")


class Refusal(Exception):
    """Why a module cannot be tried, in one line."""


def readobj(path, option):
    return subprocess.run(["llvm-readobj", option, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def moduleTarget(modulePath):
    """(host release, architecture) the module is built for: the release from
    the ObjectARX runtime it imports (acdbNN.dll)."""
    found = re.search(r"Name: acdb(\d+)\.dll", readobj(modulePath, "--coff-imports"), re.IGNORECASE)
    machine = re.search(r"Machine: (\w+)", readobj(modulePath, "--file-headers"))
    return (found and found.group(1)), kArchitectures.get(machine and machine.group(1))


def builtReleases():
    """{(release, architecture)} of the modules the project builds (cmake/releases.txt)."""
    return {(module.release, module.architecture) for module in releases.modules()}


@contextlib.contextmanager
def locked(path, mode):
    """A lock on a file in build/try that other runs of script/try see."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a") as file:
        fcntl.flock(file, mode)
        try:
            yield file
        finally:
            fcntl.flock(file, fcntl.LOCK_UN)


# The trees configured in this run: each once, whatever the number of its modules.
configured = set()


def standInHost(release, architecture, build):
    """The preset whose configuration builds the stand-in host of a release
    and architecture, and that host's path. Built first when asked, in a tree
    of script/try's own that no test run uses; otherwise the one in the
    preset's tree, as the tests build it."""
    if (release, architecture) not in builtReleases():
        raise Refusal(f"this project builds no stand-in host for release {release} ({architecture}).")
    preset = f"windows-{architecture}"
    tag = releases.tag(release, architecture)
    tree = os.path.join(kTryRoot, preset) if build else os.path.join(kRoot, "build", preset)
    host = os.path.join(tree, "standIn", tag, "standInHost.exe")
    if build:
        # Every release, also in a tree narrowed with VESKARD_RELEASES; one
        # run at a time configures and builds it.
        commands = [] if tree in configured else [["cmake", "--preset", preset, "-B", tree, "-DVESKARD_RELEASES="]]
        commands.append(["cmake", "--build", tree, "--target", f"standInHost_{release}"])
        with locked(tree + ".lock", fcntl.LOCK_EX):
            for command in commands:
                done = subprocess.run(command, cwd=kRoot, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                if done.returncode != 0:
                    raise Refusal(f"building the stand-in host ({' '.join(command)}) failed:\n{done.stdout}")
        configured.add(tree)
    if not os.path.exists(host):
        raise Refusal(f"the stand-in host for release {release} is not built: "
                      f"cmake --preset {preset} && cmake --build --preset {preset}.")
    return preset, host


@contextlib.contextmanager
def wineServer():
    """A Wine server for script/try's prefix while this run needs it. The
    first run to come starts one that stays; the last to go stops it. A
    server left to stop by itself would, now and then, go while another
    run's program connects (standIn/wineHost.py)."""
    users = os.path.join(kTryRoot, "wine.users")
    with locked(os.path.join(kTryRoot, "wine.lock"), fcntl.LOCK_EX):
        wineHost.makePrefix(kPrefix)
        wineHost.wineserver(kPrefix, "-p")
        using = open(users, "a")
        fcntl.flock(using, fcntl.LOCK_SH)
    try:
        yield
    finally:
        with locked(os.path.join(kTryRoot, "wine.lock"), fcntl.LOCK_EX):
            using.close()
            if lastUser(users):
                wineHost.wineserver(kPrefix, "-k")
                wineHost.wineserver(kPrefix, "-w")


def lastUser(users):
    with open(users, "a") as probe:
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(probe, fcntl.LOCK_UN)
        return True


def symbolProblem(baseName):
    """Why AutoLISP's reader would not read the base name as one symbol, if it would not."""
    if baseName == "":
        return "it is empty (the file name begins with a full stop)"
    odd = [c for c in baseName if c.isspace() or c in "()\";'"]
    if odd:
        return f"it holds {''.join(sorted(set(odd)))!r}"
    return None


def applicationFiles(folder, baseName):
    """The files vl-load-all chooses among beside the module: NAME.vlx,
    NAME.fas and NAME.lsp, in any letter case, as the host's file system
    ignores case (Tools.LSP is Tools.lsp). Which one it loads is the stand-in
    host's to say (its load event)."""
    names = sorted(os.listdir(folder))
    return [name for extension in kApplicationKinds for name in names
            if name.lower() == (baseName + extension).lower() and os.path.isfile(os.path.join(folder, name))][:3]


def asNamed(path, present):
    """The file name of a path the host gave, as the folder spells it."""
    name = re.split(r"[\\/]", path)[-1]
    return next((found for found in present if found.lower() == name.lower()), name)


def listed(names):
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else names[0]


def wrapped(items):
    """Items after one another, in lines that break only between them."""
    lines = [""]
    for item in items:
        if lines[-1] and len(lines[-1]) + len(item) > 94:
            lines[-1] += ","
            lines.append("")
        lines[-1] += (", " if lines[-1] else "") + item
    return "".join(f"    {line}\n" for line in lines)


class Drawing:
    def __init__(self, name):
        self.name = name
        self.loaded = []   # the application's files, the first loaded by vl-load-all
        self.compiled = False
        self.printed = ""
        self.functions = []
        self.errors = []
        self.untold = []   # what failed in a branch a value unknown here chose
        self.stopped = []  # (exit) or (quit), where
        self.choice = None  # the load event of vl-load-all's file


def functionText(event):
    """TOOLS-POINT (X Y / LOCAL), as the host lists a function."""
    if event["module"]:
        return event["name"] + ", the module's"
    parameters, names = " ".join(event["parameters"]), " ".join(event["locals"])
    return f"{event['name']} ({parameters}{(' / ' if parameters else '/ ') + names if names else ''})"


def readEvents(events):
    """What happened in each drawing, and what the stand-in did not model,
    from the stand-in host's events: a command typed after the drawings
    opened counts apart from them, as what it does is its own."""
    drawings = {}
    notModelled = []
    written = []
    typed = None
    for event in events:
        kind = event["event"]
        if kind == "typed":
            command = re.match(r"\(c:(.*)\)$", event["text"])
            typed = drawings.setdefault("typed", Drawing(f"the command {command.group(1) if command else '?'}"))
            continue
        name = event.get("into") or event["drawing"] or ""
        drawing = typed if event.get("typed") else drawings.setdefault(name, Drawing(name))
        if kind == "wrote":
            written.append(event["file"])
        elif kind == "load":
            drawing.loaded.append(event["file"])
            if "into" in event:
                drawing.choice = event
        elif kind == "function":
            drawing.functions.append(functionText(event))
        elif kind == "notModelled":
            notModelled.append(event["what"])
        elif kind == "compiled":
            drawing.compiled = True
        elif kind == "printed":
            drawing.printed += "\u2039perhaps: " + event["text"] + "\u203a" if event["perhaps"] else event["text"]
        elif kind in ("error", "untold", "stopped"):
            getattr(drawing, {"error": "errors", "untold": "untold", "stopped": "stopped"}[kind]).append(event["text"])
    return drawings, notModelled, written


def indented(text):
    return "".join(f"    {line}\n" for line in text.strip("\n").split("\n"))


def moduleFunctions(events):
    defined = list(dict.fromkeys(e["name"] for e in events if e["event"] == "defun" and e["done"]))
    removed = {e["name"] for e in events if e["event"] == "undef" and e["done"]}
    return [name + (" (removed again once it had queued the load)" if name in removed else "") for name in defined]


def report(release, architecture, preset, drawings, notModelled, written, events, code):
    """The summary of one run; gives the reason the deployment does not work, or None."""
    print(f"Host release {release} ({kArchitectureNames[architecture]}), in the stand-in host of preset {preset}.")
    defined = moduleFunctions(events)
    print("The module defined " + (", ".join(defined) if defined else "no function") + ".")
    loaded = [drawings[name] for name in kDrawings if name in drawings and drawings[name].loaded]
    if loaded:
        folder, name = loaded[0].loaded[0].replace("/", "\\").rsplit("\\", 1)
        print(f"Loaded {name} from {folder}\\ into {' and '.join(drawing.name for drawing in loaded)}.")
        others = list(dict.fromkeys(other for drawing in loaded for other in drawing.loaded[1:]))
        if others:
            print("Which loaded in turn:\n" + indented("\n".join(others)), end="")
        if any(drawing.compiled for drawing in loaded):
            print("A compiled file counts as loaded and is not evaluated here: what it prints and defines"
                  " does not show.")
    for drawing in loaded:
        if drawing.compiled and not drawing.printed:
            continue
        if not drawing.printed.strip("\n"):
            print(f"Printed in {drawing.name}: nothing.")
        elif drawing is not loaded[0] and drawing.printed == loaded[0].printed:
            print(f"Printed in {drawing.name}: the same.")
        else:
            print(f"Printed in {drawing.name}:\n" + indented(drawing.printed), end="")
    final = next((drawing for drawing in reversed(loaded) if drawing.functions), None)
    if final:
        own = [f for f in final.functions if not f.endswith(", the module's")]
        functions = [f for f in own if not f.upper().startswith("C:")]
        commands = [f[2:].split(" ")[0] for f in own if f.upper().startswith("C:")]
        print(f"Functions in {final.name}:\n" + (wrapped(functions) if functions else "    none\n"), end="")
        print("Commands:\n" + (wrapped(commands) if commands else "    none\n"), end="")
    if "typed" in drawings:
        typed = drawings["typed"]
        print(f"In {kDrawings[-1]}, {typed.name} printed" +
              (":\n" + indented(typed.printed) if typed.printed.strip("\n") else " nothing.\n"), end="")
    if written:
        print("Files it wrote:\n" + indented("\n".join(dict.fromkeys(written))), end="")
    if notModelled:
        print("Not modelled by the stand-in (each gives a value unknown here, printed as \u2039name\u203a, and\n"
              "evaluation goes on; code that depends on these values may behave otherwise in the host):\n"
              + indented("\n".join(notModelled)), end="")
    stopped = [(drawing.name, where) for drawing in drawings.values() for where in drawing.stopped]
    if stopped:
        print("The application stopped its own load, and what follows was not evaluated:\n"
              + byDrawing(stopped), end="")
    untold = [(drawing.name, what) for drawing in drawings.values() for what in drawing.untold]
    if untold:
        print("Could not tell (these fail only in a branch that a value unknown here chose; the host may never\n"
              "take it):\n" + byDrawing(untold), end="")
    errors = [(drawing.name, error) for drawing in drawings.values() for error in drawing.errors]
    if errors:
        print("Errors:\n" + byDrawing(errors), end="")
    if code != 0:
        return f"the stand-in host stopped with exit code {code}"
    missing = [name for name in kDrawings if not (name in drawings and drawings[name].loaded)]
    if missing:
        return f"no LISP application was loaded into {' and '.join(missing)}"
    if errors:
        return f"the application stops with an AutoLISP error in {errors[0][0] or 'the host'}: {errors[0][1]}"
    return None


def byDrawing(items):
    return indented("\n".join(f"{name + ': ' if name else ''}{what}" for name, what in items))


def tryModule(folder, fileName, args):
    """Gives True when the deployment works."""
    modulePath = os.path.join(folder, fileName)
    baseName = fileName.split(".")[0]
    print(f"== {fileName}")
    try:
        problem = symbolProblem(baseName)
        if problem:
            raise Refusal(f"the base name {baseName!r} cannot name AutoLISP functions: {problem}.")
        present = applicationFiles(folder, baseName)
        if not present:
            raise Refusal(f"there is no LISP application {baseName}.lsp (nor {baseName}.fas or {baseName}.vlx) "
                          f"beside {fileName}.")
        release, architecture = moduleTarget(modulePath)
        if release is None or architecture is None:
            raise Refusal(f"{fileName} is not a module for any host release: it imports no acdbNN.dll.")
        preset, host = standInHost(release, architecture, args.build)
    except Refusal as refusal:
        print(f"error: {refusal}")
        return False
    steps = [f"break {function}" for function in args.break_promise] + \
        [step for drawing in kDrawings for step in (f"open {drawing}", "functions")]
    os.makedirs(kTryRoot, exist_ok=True)
    work = tempfile.mkdtemp(prefix="run-", dir=kTryRoot)
    if args.command:
        steps.append(f"eval (c:{args.command})")
    try:
        with wineServer():
            events = []
            code, transcript, wineSaid = wineHost.runSession(host, kPrefix, os.path.join(work, "session"), steps,
                                                             modulePath, events=events)
    except subprocess.TimeoutExpired:
        print(f"error: {fileName} does not work: the stand-in host did not finish (does the application loop"
              " for ever at load?).")
        return False
    finally:
        shutil.rmtree(work, ignore_errors=True)
    drawings, notModelled, written = readEvents(events)
    choice = next((drawings[name].choice for name in kDrawings if name in drawings and drawings[name].choice), None)
    chosen = asNamed(choice["file"], present) if choice else present[0]
    if choice and len(choice["among"]) > 1:
        among = [asNamed(path, present) for path in choice["among"]]
        newest = [asNamed(path, present) for path in choice["newest"]]
        reason = ", the most recently modified" if len(newest) == 1 else \
            f": {listed(newest)} have the same modification time, and then VLX comes before FAS before LSP"
        print(f"warning: {listed(among)} {'both' if len(among) == 2 else 'all'} lie beside the module; the host"
              f" loads {chosen}{reason}. Copying files can change which is newer: ship one.")
    problem = report(release, architecture, preset, drawings, notModelled, written, events, code)
    if args.transcript:
        print("-- transcript:\n" + transcript, end="")
    if code != 0 and wineSaid:
        print(f"Wine said (exit code {code}):\n{wineSaid}", end="")
    if problem:
        print(f"error: {fileName} does not work: {problem}.")
        return False
    untold = sum(1 for event in events if event["event"] == "untold")
    if untold:
        print(f"could not tell: {fileName} loads {chosen} into {' and '.join(kDrawings)} without an AutoLISP error"
              f" of its own; the stand-in could not tell {untold} outcome{'s' if untold > 1 else ''} above.")
        return True
    print(f"ok: {fileName} loads {chosen} into {' and '.join(kDrawings)} without an AutoLISP error.")
    return True


def hostFunctionName(name):
    """A host function's name, one word: it goes into the session as it is."""
    if not re.fullmatch(r"[A-Za-z_]\w*", name, re.ASCII):
        raise argparse.ArgumentTypeError(f"not the name of a host function: {name!r}")
    return name


def main():
    parser = argparse.ArgumentParser(prog="script/try", description="Try a deployment folder's modules.")
    parser.add_argument("--transcript", action="store_true", help="show the whole transcript after the summary")
    parser.add_argument("--build", action="store_true", help="build the stand-in hosts the modules need")
    parser.add_argument("--command", help="type this command in the second drawing once both are open")
    # For the check kit's tests, not offered by script/try: a host that breaks
    # a promise (the stand-in's break step), acedUndef or acedRetStr.
    parser.add_argument("--break-promise", action="append", default=[], metavar="FUNCTION", help=argparse.SUPPRESS,
                        type=hostFunctionName)
    parser.add_argument("folder")
    args = parser.parse_args()
    if args.command is not None and symbolProblem(args.command):
        print(f"error: the command {args.command!r} cannot be typed: {symbolProblem(args.command)}.")
        return 2
    # script/try's own prefix, whatever the caller's environment names.
    os.environ["WINEPREFIX"] = kPrefix
    if not os.path.isdir(args.folder):
        print(f"error: {args.folder} is not a folder.")
        return 2
    modules = sorted(name for name in os.listdir(args.folder) if name.lower().endswith(".arx"))
    if not modules:
        print(f"error: there is no module (a file ending in .arx) in {args.folder}.")
        return 1
    results = [tryModule(args.folder, name, args) for name in modules]
    if not args.transcript:
        print("(script/try --transcript FOLDER shows each run's whole transcript.)")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
