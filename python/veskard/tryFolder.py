"""Runs each module of a deployment folder in the stand-in host for two
drawings and reports what happened; see kUsage. The folder tried is never
changed: each module runs on a copy of it, and what the application writes
there is kept in build/try/runs/."""
import contextlib
import fcntl
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from veskard import kRoot, peFile, releases, seatTrust, tryRecords, wineHost
from veskard.symbolRule import symbolProblem

kUsage = ("usage: script/try [--transcript] [--command \"NAME [ARG...]\"]... [--json[=FILE]] [--format FORMAT] "
          "[--junit FILE] [--strict] [--support-path DIR]... [--assume PART]... FOLDER")
# What a seat may have beside the host, for --assume (kHelp says what each is).
kSeatParts = ("express-tools", "activex")
kHelp = """  FOLDER          a folder that holds the modules and their LISP application
  --transcript    show each run's whole transcript after its summary
  --command "NAME [ARG...]"
                  type the command NAME in the second drawing once both are open, which calls
                  (c:NAME ARG...); each ARG a number or a "string"; repeat it for several, typed in turn
  --json          the run's JSON document on standard output, the report on standard error
  --json FILE     the JSON document in FILE (also --json=FILE), the report on standard output
  --format FORMAT after the report, each finding in one line: github (workflow commands that
                  annotate a pull request) or plain (FILE:LINE:COLUMN: error: ...); text, the default, adds none
  --junit FILE    a JUnit XML file of the run, a testcase per module, for CI dashboards
  --strict        make "could not tell" fail (exit code 3)
  --support-path DIR
                  a folder on the host's search path, where it finds what the application loads by a
                  relative name (repeatable, searched in order; FOLDER itself only when given here)
  --assume PART   the seat has PART (repeatable): express-tools, the Express Tools' acet-... and bns_...;
                  activex, the vla-, vlax- and vlr- functions loaded at start, as (vl-load-com) loads them
Exit codes: 0 every module works, 1 a module does not work or is refused, 2 usage (also a command the
application does not define), 3 with --strict: something could not be told, 130 interrupted."""
kDrawings = ("Drawing1.dwg", "Drawing2.dwg")
# What load and vl-load-all choose among for a name without extension, in
# their order on equal times.
kApplicationKinds = (".vlx", ".fas", ".lsp")
kArchitectures = {peFile.kMachineX64: "x64", peFile.kMachineI386: "x86"}
kArchitectureNames = {"x64": "x86-64", "x86": "i386"}
# What script/try keeps apart from every test run, shared by the runs of
# script/try: its own build trees, its Wine prefix, and what each run's
# applications wrote (runs/).
kTryRoot = os.path.join(kRoot, "build", "try")
kPrefix = os.path.join(kTryRoot, "wineprefix")
kRuns = os.path.join(kTryRoot, "runs")
# The verdicts of a record (exitCode gives the run's exit code).
kWorks, kUntold, kFails, kRefused, kCommandRefused = "works", "could not tell", "does not work", "refused", \
    "command refused"
# An error's place, as the stand-in writes it: (file "Z:/f/Tools.lsp", line 3).
kPlace = re.compile(r' ?\(file "(.*?)", line (\d+)\)')
# An argument of --command: a number, or a string without quote, backslash or
# control character (a line end would start another step of the session).
kCommandArgument = re.compile(r'[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|"[^"\\\x00-\x1f\x7f]*"')
# The runs of build/try/runs/ kept: the newest, and all of the last ten minutes.
kRunsKept = 10
kRunsYoung = 600


class Refusal(Exception):
    """Why a module cannot be tried, in one line."""


class Usage(Exception):
    """A command line script/try cannot follow, in one line."""


class Interrupted(Exception):
    """SIGINT or SIGTERM: the run stops and cleans up."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def stopOnSignal(number, frame):
    # A second Ctrl-C while cleaning up would leave the clean-up half done.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise Interrupted(number)


def note(text):
    """A line on what script/try is doing, apart from the report."""
    print(text, file=sys.stderr, flush=True)


def importedDlls(image):
    """The names of the DLLs a Windows module's import table names, in
    lower case; [] for a file that is none."""
    try:
        return [name.lower() for name in peFile.PeFile(image).importedDlls()]
    except (struct.error, ValueError, IndexError):
        return []


def moduleTarget(modulePath):
    """(host release, architecture) the module is built for: the release from
    the ObjectARX runtime it imports (acdbNN.dll), the architecture from its
    header."""
    with open(modulePath, "rb") as file:
        image = file.read(64 << 20)
    release = next((found.group(1) for found in map(re.compile(r"acdb(\d+)\.dll$").match, importedDlls(image))
                    if found), None)
    try:
        machine = peFile.PeFile(image).machine
    except (struct.error, ValueError):
        machine = None
    return release, kArchitectures.get(machine) if release else None


def promisedTarget(fileName):
    """(release, architecture) the file name promises, as script/package names
    modules (Tools.ARX.24.x64.arx, Tools.ARX.22.arx), or None when the name
    holds no release number."""
    return releases.targetIn([part.lower() for part in fileName.split(".")[1:-1]])


def targetText(release, architecture):
    return f"release {release} ({kArchitectureNames.get(architecture, architecture)})"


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


class Hosts:
    """The stand-in hosts of this run, each configured and built at most once."""

    def __init__(self, build):
        self.build = build
        self.built = {}

    def host(self, release, architecture):
        """The preset whose configuration builds the stand-in host of a
        release and architecture, and that host's path. Built first when
        asked, in a tree of script/try's own that no test run uses; otherwise
        the one in the preset's tree, as the tests build it."""
        if (release, architecture) not in builtReleases():
            raise Refusal(f"this project builds no stand-in host for {targetText(release, architecture)}.")
        preset = f"windows-{architecture}"
        tag = releases.tag(release, architecture)
        tree = os.path.join(kTryRoot, preset) if self.build else os.path.join(kRoot, "build", preset)
        host = os.path.join(tree, "standIn", tag, "standInHost.exe")
        if self.build and (release, architecture) not in self.built:
            self.built[release, architecture] = self.make(tree, preset, release, architecture, host)
        if not os.path.exists(host):
            raise Refusal(f"the stand-in host for {targetText(release, architecture)} is not built: "
                          f"cmake --preset {preset} && cmake --build --preset {preset}.")
        return preset, host

    def make(self, tree, preset, release, architecture, host):
        # Every release, also in a tree narrowed with VESKARD_RELEASES, built
        # as every script builds a tree: under its lock, one run at a time,
        # and made anew when a configure was cut short or the tree is another
        # copy's. Configured once: the build configures again when the
        # build's own files change.
        if not os.path.exists(host):
            first = not os.path.exists(os.path.join(tree, "build.ninja"))
            note(f"Building the stand-in host for {targetText(release, architecture)} in "
                 f"{os.path.relpath(tree, kRoot)}, once for every later run: "
                 + ("about ten seconds on many cores, more on few." if first else "a few seconds."))
        done = subprocess.run([os.path.join(kRoot, "script", "lib", "buildTree"), preset, "-B", tree,
                               "--configure-once", "--target", f"standInHost_{release}", "-DVESKARD_RELEASES="],
                              cwd=kRoot, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            raise Refusal(f"building the stand-in host failed:\n{done.stderr.rstrip()}")
        return host


@contextlib.contextmanager
def wineServer():
    """A Wine server for script/try's prefix while this run needs it. The
    first run to come starts one that stays; the last to go stops it, and
    with it every Wine program of the prefix. A server left to stop by
    itself would, now and then, go while another run's program connects
    (veskard.wineHost)."""
    users = os.path.join(kTryRoot, "wine.users")
    with locked(os.path.join(kTryRoot, "wine.lock"), fcntl.LOCK_EX):
        if not os.path.exists(os.path.join(kPrefix, "system.reg")):
            note(f"Making script/try's Wine prefix in {os.path.relpath(kPrefix, kRoot)}, once: about fifteen seconds.")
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


def indented(text):
    return "".join(f"    {line}\n" for line in text.strip("\n").split("\n"))


class Copy:
    """The folder tried, copied for the run: each module's application runs
    there in turn, on the copy as the folder is, and every path the stand-in
    gives is put back in terms of the folder tried."""

    def __init__(self, folder, work):
        self.folder = folder
        # Named as the folder tried, for an application that looks at its
        # folder's name.
        self.path = os.path.join(work, os.path.basename(folder) or "folder")
        copyFolder(folder, self.path)
        self.windows = wineHost.windowsPath(self.path)
        self.folderWindows = wineHost.windowsPath(folder)

    def reset(self):
        """Makes the copy the folder's again after a module's run: the
        stand-in writes only files right in the application's folder, so
        those are all that can differ."""
        ours, theirs = set(os.listdir(self.path)), set(os.listdir(self.folder))
        for name in ours - theirs:
            os.unlink(os.path.join(self.path, name))
        for name in theirs:
            source, target = os.path.join(self.folder, name), os.path.join(self.path, name)
            if os.path.isfile(source) and not os.path.isdir(target) and not sameFile(target, source):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(target)
                shutil.copy2(source, target)

    def onPath(self, folder):
        """The Windows path the host searches for a folder of --support-path:
        the copy's own where the folder lies in the folder tried."""
        inside = os.path.relpath(os.path.realpath(folder), os.path.realpath(self.folder))
        if inside == "." or not inside.startswith(".."):
            return wineHost.windowsPath(os.path.normpath(os.path.join(self.path, inside)))
        return wineHost.windowsPath(os.path.realpath(folder))

    def relative(self, winePath):
        """A path the stand-in gave (Z:\\...\\Tools.lsp or Z:/.../Tools.lsp):
        relative to the folder tried when inside the copy (Tools.lsp,
        lib/More.lsp), else the path on this machine."""
        if not re.match(r"[zZ]:", winePath):
            return winePath
        path = os.path.normpath(winePath[2:].replace("\\", "/"))
        inside = os.path.relpath(path, self.path)
        if inside != "." and not inside.startswith(".."):
            return inside
        return path

    def placed(self, text):
        """Text of the stand-in with each (file "...", line N) in terms of the
        folder tried."""
        return kPlace.sub(lambda found: f' (file "{self.relative(found.group(1))}", line {found.group(2)})', text)

    def asTried(self, text):
        """What the application printed, with the copy's path in every
        spelling the host gives it put back as the folder tried's."""
        for old, new in ((self.windows.replace("\\", "\\\\"), self.folderWindows.replace("\\", "\\\\")),
                         (self.windows.replace("\\", "/"), self.folderWindows.replace("\\", "/")),
                         (self.windows, self.folderWindows), (self.path, self.folder)):
            text = text.replace(old, new)
        return text


# Folders of version control, which no application loads from: not copied.
kVersionControl = {".git", ".hg", ".svn"}


def copyFolder(source, target):
    """Copies the folder's files and subfolders with their modification times
    (which decide between Tools.fas and Tools.lsp). A link to a file becomes
    a copy of the file, so that a write never reaches through it; a link to
    a folder stays a link to it, as the stand-in writes nothing below the
    application's folder. What is neither file nor folder (a pipe) is left
    out."""
    os.makedirs(target)
    for entry in os.scandir(source):
        if entry.name in kVersionControl and entry.is_dir():
            continue
        into = os.path.join(target, entry.name)
        try:
            if entry.is_dir(follow_symlinks=False):
                copyFolder(entry.path, into)
            elif entry.is_symlink() and entry.is_dir():
                os.symlink(os.path.realpath(entry.path), into)
            elif entry.is_file():
                shutil.copy2(entry.path, into)
        except OSError as error:
            raise Refusal(f"script/try could not copy {entry.path} to run on a copy of the folder: "
                          f"{error.strerror}.") from None
    shutil.copystat(source, target)


def writtenFiles(copy, events):
    """The files the application wrote in the copy: [(name, size, whether it
    replaces a file of the folder tried)], each named once, in the order
    written. A file the stand-in wrote counts even when its bytes did not
    change; a new or changed file of the copy counts too."""
    named = [copy.relative(event["file"]) for event in events if event.get("event") == "wrote"]
    changed = []
    for name in sorted(os.listdir(copy.path)):
        ours, theirs = os.path.join(copy.path, name), os.path.join(copy.folder, name)
        if os.path.isfile(ours) and not os.path.islink(ours) and not sameFile(ours, theirs):
            changed.append(name)
    names = [name for name in dict.fromkeys(named + changed)
             if not os.path.isabs(name) and os.path.isfile(os.path.join(copy.path, name))]
    return [(name, os.path.getsize(os.path.join(copy.path, name)), os.path.lexists(os.path.join(copy.folder, name)))
            for name in names]


def guessedWrites(copy, events):
    """The files written only in a branch that a value unknown here chose."""
    writes = [(copy.relative(event["file"]), event.get("perhaps")) for event in events if event.get("event") == "wrote"]
    return {name for name, perhaps in writes if perhaps} - {name for name, perhaps in writes if not perhaps}


def sameFile(ours, theirs):
    """Whether the copy's file is still the folder's: copied with its size and
    modification time, which a write changes."""
    try:
        one, other = os.stat(ours), os.stat(theirs)
    except FileNotFoundError:
        return False
    return (one.st_size, one.st_mtime_ns) == (other.st_size, other.st_mtime_ns)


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
        self.unread = []   # (file, why) of what the stand-in did not read whole
        self.places = {}   # text: the event, for the message and place it gives apart from its text
        self.choice = None  # the load event of vl-load-all's file
        self.ended = None  # the event that ended its load
        self.definitions = {}  # NAME: the function event
        self.command = None  # for a typed command: (name as given, arguments)


def functionText(event):
    """TOOLS-POINT (X Y / LOCAL), as the host lists a function."""
    if event["module"]:
        return event["name"] + ", the module's"
    parameters, names = " ".join(event["parameters"]), " ".join(event["locals"])
    return f"{event['name']} ({parameters}{(' / ' if parameters else '/ ') + names if names else ''})"


def notModelledName(event):
    """The host function a notModelled event names: its name, or for an
    event without one the first word of its text (OPEN of "(open ...)")."""
    name = event.get("name") or re.match(r"\(?([^\s(),]*)", event["what"]).group(1)
    return name.upper()


def readEvents(events, commands=()):
    """What happened in each drawing, and what the stand-in did not model
    (the text of each, and the names of the functions), from the stand-in
    host's events: each command typed after the drawings opened counts apart
    from them, as what it does is its own (drawings "typed 1", "typed 2",
    ..., in the order of commands). Events of kinds not known here are left
    out."""
    drawings = {}
    notModelled = []
    typed = None
    for event in events:
        kind = event.get("event")
        if kind == "typed":
            number = sum(1 for name in drawings if name.startswith("typed ")) + 1
            command = commands[number - 1] if number <= len(commands) else (event["text"], [])
            typed = drawings[f"typed {number}"] = Drawing(f"the command {command[0].upper()}")
            typed.command = command
            # What it calls was defined in the drawing it is typed in.
            typed.definitions = drawings.setdefault(event.get("drawing") or "", Drawing(event.get("drawing") or "")
                                                    ).definitions
            continue
        name = event.get("into") or event.get("drawing") or ""
        drawing = typed if event.get("typed") and typed else drawings.setdefault(name, Drawing(name))
        if kind == "load":
            drawing.loaded.append(event["file"])
            if "into" in event:
                drawing.choice = event
        elif kind == "function":
            drawing.functions.append(functionText(event))
            drawing.definitions[event["name"].upper()] = event
        elif kind == "notModelled":
            notModelled.append((event["what"], notModelledName(event)))
        elif kind == "compiled":
            drawing.compiled = True
        elif kind == "unread":
            drawing.unread.append((event["file"], event["why"]))
        elif kind == "printed":
            drawing.printed += "\u2039perhaps: " + event["text"] + "\u203a" if event["perhaps"] else event["text"]
        elif kind in ("error", "untold", "stopped"):
            getattr(drawing, {"error": "errors", "untold": "untold", "stopped": "stopped"}[kind]).append(event["text"])
            drawing.places.setdefault(event["text"], event)
            if drawing.ended is None and event.get("stops", kind != "untold"):
                drawing.ended = event
    return drawings, list(dict.fromkeys(notModelled))


def moduleFunctions(events):
    defined = list(dict.fromkeys(e["name"] for e in events if e.get("event") == "defun" and e["done"]))
    removed = {e["name"] for e in events if e.get("event") == "undef" and e["done"]}
    return [name + (" (removed again once it had queued the load)" if name in removed else "") for name in defined]


def byDrawing(items):
    return indented("\n".join(f"{name + ': ' if name else ''}{what}" for name, what in items))


def placedFinding(copy, drawing, kind, text):
    """The finding of an error, a stop or what could not be told, its place a
    path inside the folder tried, from the event's own fields; a typed
    command's error of its arguments (too many, too few) has the place of the
    command's defun."""
    event = drawing.places.get(text, {})
    found = tryRecords.finding(kind, event.get("message") or kPlace.sub("", text, count=1),
                               command=drawing.command[0].upper() if drawing.command else None)
    if event.get("file"):
        found.update(file=copy.relative(event["file"]), line=event.get("line"), column=event.get("column"))
    elif drawing.command and found["text"] in ("too many arguments", "too few arguments"):
        defined = drawing.definitions.get("C:" + drawing.command[0].upper(), {})
        if defined.get("file"):
            found.update(file=copy.relative(defined["file"]), line=defined.get("line"), column=defined.get("column"),
                         text=f"{found['text']}: (c:{drawing.command[0].upper()}"
                              f"{''.join(' ' + argument for argument in drawing.command[1])}), where its defun"
                              f" takes {functionText(defined).split(' ', 1)[1]}")
    return found


def placedText(found):
    """A finding's text with its place, as the report shows an error's."""
    return found["text"] + (f' (file "{found["file"]}", line {found["line"]})' if found["file"] else "")


def endedText(drawing):
    """How the load into a drawing (or a typed command) ended."""
    if drawing.ended is None:
        return "completed"
    return {"error": "error", "stopped": "stopped", "untold": "could not tell"}.get(drawing.ended["event"], "error")


class Run:
    """One module's run: the report for people (lines) and the record for
    programs (record)."""

    def __init__(self, fileName):
        self.fileName = fileName
        self.timeout = None
        self.lines = []
        self.record = {"module": fileName, "verdict": None, "why": None, "release": None, "architecture": None,
                       "application": None, "loaded": [], "functions": [], "commands": None, "printed": {},
                       "ended": {}, "typed": [], "unread": [], "written": [], "keptIn": None,
                       "notModelled": []}
        # [(finding, drawing)] (tryRecords.finding).
        self.findings = []
        self.refusedCommands = []

    def say(self, text):
        self.lines.append(text if text.endswith("\n") else text + "\n")

    def warn(self, text, file=None, line=None, column=None, message=None):
        self.say(f"warning: {text}")
        self.findings.append((tryRecords.finding("warning", message or text, file, line, column), None))

    def verdict(self, verdict, line, why):
        self.record.update(verdict=verdict, why=why)
        self.say(line)
        # A verdict no finding tells (the host stopped, a refusal, a time out)
        # is one; an (exit) that cut the load short tells one of error.
        kind = tryRecords.kVerdictKinds.get(verdict)
        tells = {kind, "stopped"} if kind == "error" else {kind}
        if kind and not any(found["kind"] in tells for found, _ in self.findings):
            self.findings.append((tryRecords.finding(kind, why), None))
        return self


def report(run, copy, release, architecture, preset, drawings, notModelled, written, events, code, transcript,
           typedCommands):
    """The summary of one run, and its record; gives the reason the
    deployment does not work, or None."""
    say = run.say
    say(f"Host release {release} ({kArchitectureNames[architecture]}), in the stand-in host of preset {preset}.")
    defined = moduleFunctions(events)
    say("The module defined " + (", ".join(defined) if defined else "no function") + ".")
    loaded = [drawings[name] for name in kDrawings if name in drawings and drawings[name].loaded]
    if loaded:
        first = copy.relative(loaded[0].loaded[0])
        where = f"the folder tried ({copy.folder}{os.sep})" if not os.path.isabs(first) else os.path.dirname(first)
        into = " and ".join(drawing.name for drawing in loaded)
        say(f"Loaded {asNamed(first, os.listdir(copy.folder))} from {where} into {into}.")
        others = list(dict.fromkeys(copy.relative(other) for drawing in loaded for other in drawing.loaded[1:]))
        run.record["loaded"] = list(dict.fromkeys([copy.relative(loaded[0].loaded[0])] + others))
        if others:
            say("Which loaded in turn:\n" + indented("\n".join(others)))
        if any(drawing.compiled for drawing in loaded):
            say("A compiled file counts as loaded and is not evaluated here: what it prints and defines"
                " does not show.")
    for drawing in loaded:
        run.record["printed"][drawing.name] = copy.asTried(drawing.printed)
        run.record["ended"][drawing.name] = endedText(drawing)
        if drawing.compiled and not drawing.printed:
            continue
        if not drawing.printed.strip("\n"):
            say(f"Printed in {drawing.name}: nothing.")
        elif drawing is not loaded[0] and drawing.printed == loaded[0].printed:
            say(f"Printed in {drawing.name}: the same.")
        else:
            say(f"Printed in {drawing.name}:\n" + indented(copy.asTried(drawing.printed)))
    final = next((drawing for drawing in reversed(loaded) if drawing.functions), None)
    commands = []
    if final:
        own = [f for f in final.functions if not f.endswith(", the module's")]
        functions = [f for f in own if not f.upper().startswith("C:")]
        commands = [f[2:].split(" ")[0] for f in own if f.upper().startswith("C:")]
        say(f"Functions in {final.name}:\n" + (wrapped(functions) if functions else "    none\n"))
        say("Commands:\n" + (wrapped(commands) if commands else "    none\n"))
        run.record["functions"] = [
            {"name": event["name"], "parameters": event.get("parameters", []), "locals": event.get("locals", []),
             "file": copy.relative(event["file"]) if event.get("file") else None, "line": event.get("line"),
             "column": event.get("column")} for event in final.definitions.values() if not event["module"]]
    run.record["commands"] = commands
    for key in [key for key in drawings if key.startswith("typed ")]:
        typed = drawings[key]
        name, arguments = typed.command
        if name.upper() not in (defined.upper() for defined in commands):
            # Typed all the same: what typing it gave is left out.
            drawings.pop(key)
            if any(drawing.compiled for drawing in loaded):
                drawings.setdefault(kDrawings[-1], Drawing(kDrawings[-1])).untold.append(
                    f"whether the compiled application defines the command {name.upper()}")
            else:
                run.refusedCommands.append(name)
            continue
        run.record["typed"].append({"command": name.upper(), "arguments": arguments,
                                    "printed": copy.asTried(typed.printed), "ended": endedText(typed)})
        say(f"In {kDrawings[-1]}, {typed.name} printed" +
            (":\n" + indented(copy.asTried(typed.printed)) if typed.printed.strip("\n") else " nothing.\n"))
    perhaps = guessedWrites(copy, events)
    refused = bool(run.refusedCommands)
    if written:
        say(f"Files it wrote, kept in {run.record['keptIn']}{os.sep} (the folder tried is left as it was):\n" +
            indented("\n".join(f"{name}, {size:,} byte{'' if size == 1 else 's'}"
                               + (f" (in place of the folder's own {name}, which is unchanged)" if replaces else "")
                               + (", perhaps: in a branch that a value unknown here chose" if name in perhaps else "")
                               for name, size, replaces in written)))
    run.record["notModelled"] = list(dict.fromkeys(name for _, name in notModelled))
    if notModelled:
        say("Not modelled by the stand-in (each gives a value unknown here, printed as \u2039name\u203a, and\n"
            "evaluation goes on; code that depends on these values may behave otherwise in the host):\n"
            + indented(copy.asTried("\n".join(what for what, _ in notModelled))))
    for kind, texts in (("stopped", "stopped"), ("couldNotTell", "untold"), ("error", "errors")):
        run.findings += [(placedFinding(copy, drawing, kind, text), kDrawings[-1] if drawing.command else
                          drawing.name or None) for drawing in drawings.values() for text in getattr(drawing, texts)]
    stopped = [(drawing.name, copy.placed(where)) for drawing in drawings.values() for where in drawing.stopped]
    if stopped:
        say("The application cut its own load short, as the host does (\"quit / exit abort\"), and nothing after"
            " it was loaded:\n" + byDrawing(stopped))
    untold = [(drawing.name, what) for drawing in drawings.values() for what in drawing.untold]
    if untold:
        say("Could not tell (these fail only in a branch that a value unknown here chose, or where the stand-in\n"
            "reached a limit of its own; the host may never take it):\n"
            + byDrawing((name, copy.placed(what)) for name, what in untold))
    errors = [(drawing.name, error if drawing.places.get(error, {}).get("file") or not drawing.command else
               placedText(placedFinding(copy, drawing, "error", error))) for drawing in drawings.values()
              for error in drawing.errors]
    if errors:
        say("Errors:\n" + byDrawing((name, copy.placed(error)) for name, error in errors))
    if code is None:
        return kUntold, (f"the stand-in host did not finish within {round(run.timeout)} s, so whether the load"
                         " ends could not be told (does the application loop for ever at load?)")
    if code != 0:
        said = [line.strip() for line in transcript.splitlines() if line.strip().startswith("error: ")]
        cause = f" ({copy.placed(copy.asTried(said[-1]))})" if said else ""
        if untold and not errors:
            # Where the stand-in stopped after what it could not tell, the
            # fault is its own, not the application's.
            return kUntold, f"the stand-in host stopped with exit code {code}{cause} where it could not tell"
        return kFails, f"the stand-in host stopped with exit code {code}{cause}"
    missing = [name for name in kDrawings if not (name in drawings and drawings[name].loaded)]
    if missing:
        return kFails, f"no LISP application was loaded into {' and '.join(missing)}"
    if errors:
        return kFails, (f"the application stops with an AutoLISP error in {errors[0][0] or 'the host'}: "
                        f"{copy.placed(errors[0][1])}")
    if stopped:
        return kFails, f"the application's load was cut short in {stopped[0][0]}: {stopped[0][1]}"
    if refused:
        return kCommandRefused, ("the application defines " + " and ".join(
            f"no command {name.upper()}" for name in run.refusedCommands) + "; its commands: "
            + (", ".join(commands) if commands else "none"))
    if untold:
        return kUntold, f"the stand-in could not tell {len(untold)} outcome{'s' if len(untold) > 1 else ''} above"
    return kWorks, None


def tryModule(folder, fileName, options, hosts, server, copied, work):
    """A run of one module on the copy of the folder, which it leaves as the
    folder is."""
    run = Run(fileName)
    modulePath = os.path.join(folder, fileName)
    baseName = fileName.split(".")[0]
    run.say(f"== {fileName}")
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
        run.record.update(release=release, architecture=architecture)
        promised = promisedTarget(fileName)
        if promised and promised != (release, architecture):
            run.warn(f"the name {fileName} promises a module for {targetText(*promised)}, but the file is one for "
                     f"{targetText(release, architecture)} (it imports acdb{release}.dll, its header says "
                     f"{kArchitectureNames[architecture]}): an AutoCAD of {targetText(*promised)} will not load it.")
        preset, host = hosts.host(release, architecture)
        server()
        copy = copied()
    except Refusal as refusal:
        return run.verdict(kRefused, f"error: {refusal}", str(refusal).split("\n")[0].rstrip("."))
    steps = [f"break {function}" for function in options.breakPromise] + \
        [f"support {copy.onPath(folder)}" for folder in options.supportPath] + \
        [f"assume {part}" for part in options.assume] + \
        [step for drawing in kDrawings for step in (f"open {drawing}", "functions")]
    steps += [f"eval (c:{name}{''.join(' ' + argument for argument in arguments)})"
              for name, arguments in options.commands]
    session = os.path.join(work, "session")
    # What an earlier module's run left; a host that stops before it writes
    # its events must not be read as having written those.
    for suffix in ("", ".events", ".out", ".err"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(session + suffix)
    events = []
    try:
        code, transcript, wineSaid = wineHost.runSession(host, kPrefix, session, steps,
                                                         os.path.join(copy.path, fileName), events=events)
    except subprocess.TimeoutExpired as timeout:
        # What it did until then; None for the exit code of a host stopped here.
        code, transcript, wineSaid = None, readText(session + ".out"), ""
        events = [event for event in map(readEvent, readText(session + ".events").splitlines()) if event]
        run.timeout = timeout.timeout
    written = writtenFiles(copy, events)
    if written:
        run.record["keptIn"] = keep(copy, written, fileName)
        perhaps = guessedWrites(copy, events)
        run.record["written"] = [{"file": name, "size": size, "replaces": replaces, "perhaps": name in perhaps}
                                 for name, size, replaces in written]
    copy.reset()
    drawings, notModelled = readEvents(events, options.commands)
    unread = list(dict.fromkeys((copy.relative(file), copy.asTried(why)) for drawing in drawings.values()
                                for file, why in drawing.unread))
    run.record["unread"] = [{"file": file, "why": why} for file, why in unread]
    choice = next((drawings[name].choice for name in kDrawings if name in drawings and drawings[name].choice), None)
    chosen = asNamed(choice["file"], present) if choice else present[0]
    run.record["application"] = chosen
    if choice and len(choice["among"]) > 1:
        among = [asNamed(path, present) for path in choice["among"]]
        newest = [asNamed(path, present) for path in choice["newest"]]
        reason = ", the most recently modified" if len(newest) == 1 else \
            f": {listed(newest)} have the same modification time, and then VLX comes before FAS before LSP"
        run.warn(f"{listed(among)} {'both' if len(among) == 2 else 'all'} lie beside the module; the host"
                 f" loads {chosen}{reason}. Copying files can change which is newer: ship one.")
    seen = set()
    for event in events:
        if event.get("event") == "warning":
            file = copy.relative(event["file"]) if event.get("file") else None
            key = (file, event.get("line"), event.get("text"))
            if key not in seen:
                seen.add(key)
                where = f"{file}{', line ' + str(event['line']) if event.get('line') else ''}: " if file else ""
                run.warn(f"{where}{copy.placed(event.get('text', ''))}", file, event.get("line"), event.get("column"),
                         event.get("message"))
    verdict, why = report(run, copy, release, architecture, preset, drawings, notModelled, written, events, code,
                          transcript, options.commands)
    trust = seatTrust.outcome(folder, release, chosen)
    run.record["trust"] = trust
    run.say(trust["text"])
    if options.transcript:
        run.say("-- transcript:\n" + copy.asTried(transcript))
    if code != 0 and wineSaid:
        run.say(f"Wine said (exit code {code}):\n{copy.asTried(wineSaid)}")
    places = " and ".join(kDrawings)
    if verdict == kFails:
        return run.verdict(verdict, f"error: {fileName} does not work: {why}.", why)
    if verdict == kCommandRefused:
        return run.verdict(verdict, f"error: --command {' --command '.join(run.refusedCommands)}: {why}.", why)
    if verdict == kUntold and code != 0:  # also None: stopped, as it did not finish
        return run.verdict(verdict, f"could not tell: {fileName}: {why}.", why)
    if verdict == kUntold and unread:
        # Of what it did not read, it cannot say that it loads without error.
        return run.verdict(verdict, f"could not tell: {fileName} loads {chosen} into {places}, but the stand-in did"
                           f" not read or run all of it ({unread[0][0]}: {unread[0][1]}); {why}.", why)
    if verdict == kUntold:
        return run.verdict(verdict, f"could not tell: {fileName} loads {chosen} into {places} without an AutoLISP"
                           f" error of its own; {why}.", why)
    return run.verdict(verdict, f"ok: {fileName} loads {chosen} into {places} without an AutoLISP error.", None)


kRunId = []


def readText(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except FileNotFoundError:
        return ""


def readEvent(line):
    """An event of a host stopped half way: None for its last line, cut off."""
    try:
        return json.loads(line)
    except ValueError:
        return None


def keep(copy, written, fileName):
    """Moves what the application wrote out of the copy, into a folder of
    build/try/runs/ that stays after the run, one for each run and in it one
    for each module; gives the module's."""
    if not kRunId:
        os.makedirs(kRuns, exist_ok=True)
        # Named before it is made, so that an interrupt in between leaves no folder unnamed.
        kRunId.append(os.path.join(kRuns, time.strftime("%Y%m%d-%H%M%S-") + str(os.getpid())))
        os.mkdir(kRunId[0])
        pruneRuns(kRunId[0])
    kept = os.path.join(kRunId[0], fileName)
    os.makedirs(kept)
    for name, _, _ in written:
        shutil.move(os.path.join(copy.path, name), os.path.join(kept, name))
    return kept


def pruneRuns(ours):
    """Removes the runs of build/try/runs/ but the kRunsKept newest, this
    one among them, and but those of the last kRunsYoung seconds, which a
    run beside this one may still be reporting."""
    now = time.time()
    runs = sorted(((entry.stat(follow_symlinks=False).st_mtime, entry.path) for entry in os.scandir(kRuns)
                   if entry.is_dir(follow_symlinks=False)), reverse=True)
    for made, path in runs[kRunsKept:]:
        if path != ours and now - made > kRunsYoung:
            shutil.rmtree(path, ignore_errors=True)


# In each run's temporary folder: a file its run holds locked while it lives.
kAlive = "alive.lock"


def temporaryFolder():
    """The run's folder in the temporary folder, which it holds locked; the
    folders of runs that died (killed, or a machine that stopped) are
    removed first. Only folders of this user's runs of script/try, named and
    locked as this one, and only those whose lock no process holds."""
    base = tempfile.gettempdir()
    with contextlib.suppress(OSError):
        for entry in os.scandir(base):
            if entry.name.startswith("veskard-try-") and entry.is_dir(follow_symlinks=False) and \
                    entry.stat(follow_symlinks=False).st_uid == os.getuid():
                removeIfDead(entry.path)
    work = tempfile.mkdtemp(prefix="veskard-try-")
    # Locked before it takes its name: no run sees it unlocked.
    alive = open(os.path.join(work, kAlive + ".new"), "w")
    fcntl.flock(alive, fcntl.LOCK_EX)
    os.rename(alive.name, os.path.join(work, kAlive))
    return work, alive


# A folder without a lock older than this is one of a script/try before the
# locks: no run lasts a day.
kUnlockedAge = 24 * 3600


def removeIfDead(path):
    try:
        probe = os.open(os.path.join(path, kAlive), os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        # None yet: a run that is making its folder, or one of before the locks.
        with contextlib.suppress(OSError):
            if time.time() - os.lstat(path).st_mtime > kUnlockedAge:
                shutil.rmtree(path, ignore_errors=True)
        return
    try:
        fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return
    finally:
        os.close(probe)
    shutil.rmtree(path, ignore_errors=True)


class Options:
    def __init__(self):
        self.transcript = False
        self.build = False
        self.strict = False
        self.commands = []  # [(name as given, [argument, ...])], typed in turn
        self.json = None    # "-" for standard output, or a file
        self.format = "text"
        self.junit = None
        self.folder = None
        # For the check kit's tests, not offered by script/try: host functions
        # that break their promise (the stand-in's break step).
        self.breakPromise = []
        self.supportPath = []  # folders, as given
        self.assume = []       # of kSeatParts


def parse(arguments):
    """The options of kUsage. --json takes the next argument as its FILE
    only when a FOLDER follows it: script/try --json FOLDER writes to
    standard output."""
    options = Options()
    rest = list(arguments)
    positional = []
    while rest:
        argument = rest.pop(0)
        if argument in ("-h", "--help"):
            return None
        if argument == "--transcript":
            options.transcript = True
        elif argument == "--build":
            options.build = True
        elif argument == "--strict":
            options.strict = True
        elif argument == "--command" or argument.startswith("--command="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            options.commands.append(commandTyped(value))
        elif argument in ("--format", "--junit") or argument.startswith(("--format=", "--junit=")):
            name, value = argument.split("=", 1) if "=" in argument else (argument, rest.pop(0) if rest else "")
            if not value:
                raise Usage(f"{name} needs " + ("a format: " + ", ".join(tryRecords.kFormats) if name == "--format"
                                                  else "a file name"))
            if name == "--format" and value not in tryRecords.kFormats:
                raise Usage(f"unknown format {value!r}: {', '.join(tryRecords.kFormats)}")
            setattr(options, name[2:], value)
        elif argument == "--json":
            options.json = rest.pop(0) if len(rest) > 1 and not rest[0].startswith("-") else "-"
        elif argument.startswith("--json="):
            options.json = argument.split("=", 1)[1]
            if not options.json:
                raise Usage("--json= needs a file name")
        elif argument == "--break-promise" or argument.startswith("--break-promise="):
            function = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if not re.fullmatch(r"[A-Za-z_]\w*", function, re.ASCII):
                raise Usage(f"not the name of a host function: {function!r}")
            options.breakPromise.append(function)
        elif argument == "--support-path" or argument.startswith("--support-path="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if not value:
                raise Usage("--support-path needs a folder")
            # The stand-in's session takes it as one line.
            if any(mark in path for path in (value, os.path.realpath(value)) for mark in "\r\n"):
                raise Usage(f"--support-path {value!r}: a folder name that holds a line break cannot be searched")
            if not os.path.isdir(value):
                raise Usage(f"--support-path {value}: there is no folder {value}")
            options.supportPath.append(value)
        elif argument == "--assume" or argument.startswith("--assume="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if value not in kSeatParts:
                raise Usage(f"--assume takes {' or '.join(kSeatParts)}, not {value!r}")
            options.assume.append(value)
        elif argument == "--":
            positional += rest
            rest = []
        elif argument.startswith("-") and argument != "-":
            raise Usage(f"unknown option {argument}")
        else:
            positional.append(argument)
    if len(positional) != 1:
        raise Usage("name one folder" if not positional else f"name one folder, not {len(positional)}")
    options.folder = positional[0]
    if not os.path.exists(options.folder):
        raise Usage(f"there is no folder {options.folder}")
    if not os.path.isdir(options.folder):
        raise Usage(f"{options.folder} is a file, not a folder")
    return options


def commandTyped(value):
    """(name, [argument, ...]) of a --command: a name that can be typed and
    arguments each a number or a "string", which can only be read as
    themselves."""
    words = re.findall(r'"[^"]*"?|[^\s"]+', value)
    if not words:
        raise Usage("--command needs the name of a command")
    problem = symbolProblem(words[0])
    if problem:
        raise Usage(f"the command {words[0]!r} cannot be typed: {problem}")
    for word in words[1:]:
        if not kCommandArgument.fullmatch(word):
            raise Usage(f"--command {words[0]}: the argument {word!r} is neither a number nor a string in double"
                        " quotes (without a quote, backslash or control character in it)")
    return words[0], words[1:]


def exitCode(records, strict):
    verdicts = {record["verdict"] for record in records}
    if verdicts & {kFails, kRefused}:
        return 1
    if kCommandRefused in verdicts:
        return 2
    if strict and kUntold in verdicts:
        return 3
    return 0


def tryFolder(options, out):
    """Every module of the folder, in one Wine server; gives the records."""
    folder = os.path.abspath(options.folder)
    modules = sorted(name for name in os.listdir(folder) if name.lower().endswith(".arx")
                     and os.path.isfile(os.path.join(folder, name)))
    if not modules:
        why = f"there is no module (a file ending in .arx) in {options.folder}"
        print(f"error: {why}.", file=out)
        return [Run(None).verdict(kRefused, "", why)]
    hosts = Hosts(options.build)
    runs = []
    with contextlib.ExitStack() as stack:
        work, alive = temporaryFolder()
        stack.callback(shutil.rmtree, work, ignore_errors=True)
        stack.callback(alive.close)
        started = []
        copies = []

        # Started for the first module that runs, and kept for the rest.
        def server():
            if not started:
                stack.enter_context(wineServer())
                started.append(True)

        def copied():
            if not copies:
                copies.append(Copy(folder, os.path.join(work, "folder")))
            return copies[0]
        for fileName in modules:
            try:
                run = tryModule(folder, fileName, options, hosts, server, copied, work)
            except Interrupted:
                # What the interrupted module wrote was never reported.
                if kRunId:
                    shutil.rmtree(os.path.join(kRunId[0], fileName), ignore_errors=True)
                    with contextlib.suppress(OSError):
                        os.rmdir(kRunId[0])
                raise
            out.write("".join(run.lines))
            out.flush()
            runs.append(run)
    if not options.transcript:
        print("(script/try --transcript FOLDER shows each run's whole transcript.)", file=out)
    return runs


def summaryLine(runs, code):
    """One line across the modules: 3 modules: 1 ok, 1 could not tell, 1 does not work; exit code 1."""
    counted = {}
    for run in runs:
        verdict = run.record["verdict"]
        counted[kShortVerdicts.get(verdict, verdict)] = counted.get(kShortVerdicts.get(verdict, verdict), 0) + 1
    return (f"{len(runs)} module{'s' if len(runs) != 1 else ''}: "
            + ", ".join(f"{count} {verdict}" for verdict, count in counted.items()) + f"; exit code {code}")


kShortVerdicts = {kWorks: "ok", kRefused: "refused"}


def main(arguments):
    signal.signal(signal.SIGINT, stopOnSignal)
    signal.signal(signal.SIGTERM, stopOnSignal)
    try:
        options = parse(arguments)
        if options is None:
            print(kUsage + "\n" + kHelp)
            return 0
        if options.json not in (None, "-") and not os.path.isdir(os.path.dirname(os.path.abspath(options.json))):
            raise Usage(f"there is no folder for the JSON file {options.json}")
        # script/try's own prefix, whatever the caller's environment names,
        # and one Wine server for it: Wine keeps its server's socket below
        # TMPDIR, so that runs with another TMPDIR would start a second.
        os.environ["WINEPREFIX"] = kPrefix
        tempfile.gettempdir()
        os.environ["TMPDIR"] = "/tmp"
        if options.junit and not os.path.isdir(os.path.dirname(os.path.abspath(options.junit))):
            raise Usage(f"there is no folder for the JUnit file {options.junit}")
        out = sys.stderr if options.json == "-" else sys.stdout
        runs = tryFolder(options, out)
        code = exitCode([run.record for run in runs], options.strict)
        summary = summaryLine(runs, code) if runs[0].fileName else None
        if options.format != "text":
            out.write(tryRecords.annotations(options.folder, tryRecords.findings(runs), options.format))
        if summary:
            print(f"script/try: {summary}.", file=out)
        if options.json:
            text = tryRecords.documentText(tryRecords.document(options.folder, runs, code, summary))
            if options.json == "-":
                sys.stdout.write(text)
            else:
                tryRecords.writeWhole(text, options.json)
        if options.junit:
            tryRecords.writeWhole(tryRecords.junit(options.folder, runs, options.strict), options.junit)
        return code
    except Usage as usage:
        print(f"script/try: {usage} ({kUsage})", file=sys.stderr)
        return 2
    except Interrupted as interrupted:
        sys.stdout.flush()
        kept = kRunId and os.path.isdir(kRunId[0])
        print("script/try: " + ("interrupted" if interrupted.number == signal.SIGINT else "stopped") +
              "; the folder tried is as it was, and " +
              (f"what the modules reported above wrote is kept in {kRunId[0]}{os.sep}; nothing else of the run is"
               " left behind." if kept else "nothing of the run is left behind."), file=sys.stderr)
        return 128 + interrupted.number


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
