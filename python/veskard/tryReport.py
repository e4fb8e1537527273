"""The report of one module's run, for people (Run.lines), and its record
for programs (Run.record), from what its session gave (Outcome); the
verdict of each module and the run's exit code."""
import os

from veskard import tryRecords
from veskard.tryCopy import asNamed, guessedWrites, kPlace
from veskard.tryEvents import Drawing, endedText, functionText, kDrawings, moduleFunctions, readEvents
from veskard.tryTargets import kArchitectureNames

# The verdicts of a record (exitCode gives the run's exit code).
kWorks, kUntold, kFails, kRefused, kCommandRefused = "works", "could not tell", "does not work", "refused", \
    "command refused"
kShortVerdicts = {kWorks: "ok", kRefused: "refused"}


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


class Outcome:
    """What one module's session gave, and what the report makes of it on
    the way (the drawings loaded, the commands defined, the findings)."""

    def __init__(self, copy, preset, session, commands):
        self.copy = copy
        self.preset = preset
        # None for a host stopped as it did not finish in time.
        self.code, self.transcript, self.wineSaid, self.events = session
        self.drawings, self.notModelled = readEvents(self.events, commands)
        self.written = []    # [(name, size, whether it replaces a file of the folder tried)]
        self.unread = []     # [(file, why)]
        self.chosen = None   # the application's file the host loads
        self.loaded = []     # the drawings the application was loaded into
        self.commands = []   # the commands it defines
        self.stopped, self.untold, self.errors = [], [], []  # [(drawing's name, text)]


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


def warnChoice(run, outcome, present):
    """The application's file vl-load-all chose (the record's application),
    with a warning where several lie beside the module."""
    drawings = outcome.drawings
    choice = next((drawings[name].choice for name in kDrawings if name in drawings and drawings[name].choice), None)
    outcome.chosen = asNamed(choice["file"], present) if choice else present[0]
    run.record["application"] = outcome.chosen
    if choice and len(choice["among"]) > 1:
        among = [asNamed(path, present) for path in choice["among"]]
        newest = [asNamed(path, present) for path in choice["newest"]]
        reason = ", the most recently modified" if len(newest) == 1 else \
            f": {listed(newest)} have the same modification time, and then VLX comes before FAS before LSP"
        run.warn(f"{listed(among)} {'both' if len(among) == 2 else 'all'} lie beside the module; the host"
                 f" loads {outcome.chosen}{reason}. Copying files can change which is newer: ship one.")


def warnEvents(run, outcome):
    """The stand-in's warning events, each place and text once."""
    copy = outcome.copy
    seen = set()
    for event in outcome.events:
        if event.get("event") == "warning":
            file = copy.relative(event["file"]) if event.get("file") else None
            key = (file, event.get("line"), event.get("text"))
            if key not in seen:
                seen.add(key)
                where = f"{file}{', line ' + str(event['line']) if event.get('line') else ''}: " if file else ""
                run.warn(f"{where}{copy.placed(event.get('text', ''))}", file, event.get("line"), event.get("column"),
                         event.get("message"))


def sayLoaded(run, outcome):
    copy, drawings = outcome.copy, outcome.drawings
    release, architecture = run.record["release"], run.record["architecture"]
    run.say(f"Host release {release} ({kArchitectureNames[architecture]}), in the stand-in host of preset"
            f" {outcome.preset}.")
    defined = moduleFunctions(outcome.events)
    run.say("The module defined " + (", ".join(defined) if defined else "no function") + ".")
    loaded = outcome.loaded = [drawings[name] for name in kDrawings if name in drawings and drawings[name].loaded]
    if loaded:
        first = copy.relative(loaded[0].loaded[0])
        where = f"the folder tried ({copy.folder}{os.sep})" if not os.path.isabs(first) else os.path.dirname(first)
        into = " and ".join(drawing.name for drawing in loaded)
        run.say(f"Loaded {asNamed(first, os.listdir(copy.folder))} from {where} into {into}.")
        others = list(dict.fromkeys(copy.relative(other) for drawing in loaded for other in drawing.loaded[1:]))
        run.record["loaded"] = list(dict.fromkeys([copy.relative(loaded[0].loaded[0])] + others))
        if others:
            run.say("Which loaded in turn:\n" + indented("\n".join(others)))
        if any(drawing.compiled for drawing in loaded):
            run.say("A compiled file counts as loaded and is not evaluated here: what it prints and defines"
                    " does not show.")


def sayPrinted(run, outcome):
    copy, loaded = outcome.copy, outcome.loaded
    for drawing in loaded:
        run.record["printed"][drawing.name] = copy.asTried(drawing.printed)
        run.record["ended"][drawing.name] = endedText(drawing)
        if drawing.compiled and not drawing.printed:
            continue
        if not drawing.printed.strip("\n"):
            run.say(f"Printed in {drawing.name}: nothing.")
        elif drawing is not loaded[0] and drawing.printed == loaded[0].printed:
            run.say(f"Printed in {drawing.name}: the same.")
        else:
            run.say(f"Printed in {drawing.name}:\n" + indented(copy.asTried(drawing.printed)))


def sayFunctions(run, outcome):
    """The functions and commands of the last drawing that has any."""
    copy = outcome.copy
    final = next((drawing for drawing in reversed(outcome.loaded) if drawing.functions), None)
    commands = []
    if final:
        own = [f for f in final.functions if not f.endswith(", the module's")]
        functions = [f for f in own if not f.upper().startswith("C:")]
        commands = [f[2:].split(" ")[0] for f in own if f.upper().startswith("C:")]
        run.say(f"Functions in {final.name}:\n" + (wrapped(functions) if functions else "    none\n"))
        run.say("Commands:\n" + (wrapped(commands) if commands else "    none\n"))
        run.record["functions"] = [
            {"name": event["name"], "parameters": event.get("parameters", []), "locals": event.get("locals", []),
             "file": copy.relative(event["file"]) if event.get("file") else None, "line": event.get("line"),
             "column": event.get("column")} for event in final.definitions.values() if not event["module"]]
    run.record["commands"] = outcome.commands = commands


def sayTyped(run, outcome):
    """What each command typed printed; one the application does not define
    is refused, or could not be told of a compiled application."""
    copy, drawings = outcome.copy, outcome.drawings
    for key in [key for key in drawings if key.startswith("typed ")]:
        typed = drawings[key]
        name, arguments = typed.command
        if name.upper() not in (defined.upper() for defined in outcome.commands):
            # Typed all the same: what typing it gave is left out.
            drawings.pop(key)
            if any(drawing.compiled for drawing in outcome.loaded):
                drawings.setdefault(kDrawings[-1], Drawing(kDrawings[-1])).untold.append(
                    f"whether the compiled application defines the command {name.upper()}")
            else:
                run.refusedCommands.append(name)
            continue
        run.record["typed"].append({"command": name.upper(), "arguments": arguments,
                                    "printed": copy.asTried(typed.printed), "ended": endedText(typed)})
        run.say(f"In {kDrawings[-1]}, {typed.name} printed" +
                (":\n" + indented(copy.asTried(typed.printed)) if typed.printed.strip("\n") else " nothing.\n"))


def sayWritten(run, outcome):
    copy, notModelled = outcome.copy, outcome.notModelled
    perhaps = guessedWrites(copy, outcome.events)
    if outcome.written:
        run.say(f"Files it wrote, kept in {run.record['keptIn']}{os.sep} (the folder tried is left as it was):\n" +
                indented("\n".join(f"{name}, {size:,} byte{'' if size == 1 else 's'}"
                                   + (f" (in place of the folder's own {name}, which is unchanged)" if replaces else "")
                                   + (", perhaps: in a branch that a value unknown here chose" if name in perhaps
                                      else "")
                                   for name, size, replaces in outcome.written)))
    run.record["notModelled"] = list(dict.fromkeys(name for _, name in notModelled))
    if notModelled:
        run.say("Not modelled by the stand-in (each gives a value unknown here, printed as \u2039name\u203a, and\n"
                "evaluation goes on; code that depends on these values may behave otherwise in the host):\n"
                + indented(copy.asTried("\n".join(what for what, _ in notModelled))))


def sayFindings(run, outcome):
    """The stops, what could not be told and the errors of every drawing,
    as findings and in the report."""
    copy, drawings = outcome.copy, outcome.drawings
    for kind, texts in (("stopped", "stopped"), ("couldNotTell", "untold"), ("error", "errors")):
        run.findings += [(placedFinding(copy, drawing, kind, text), kDrawings[-1] if drawing.command else
                          drawing.name or None) for drawing in drawings.values() for text in getattr(drawing, texts)]
    stopped = outcome.stopped = [(drawing.name, copy.placed(where)) for drawing in drawings.values()
                                 for where in drawing.stopped]
    if stopped:
        run.say("The application cut its own load short, as the host does (\"quit / exit abort\"), and nothing after"
                " it was loaded:\n" + byDrawing(stopped))
    untold = outcome.untold = [(drawing.name, what) for drawing in drawings.values() for what in drawing.untold]
    if untold:
        run.say("Could not tell (these fail only in a branch that a value unknown here chose, or where the stand-in\n"
                "reached a limit of its own; the host may never take it):\n"
                + byDrawing((name, copy.placed(what)) for name, what in untold))
    errors = outcome.errors = [
        (drawing.name, error if drawing.places.get(error, {}).get("file") or not drawing.command else
         placedText(placedFinding(copy, drawing, "error", error))) for drawing in drawings.values()
        for error in drawing.errors]
    if errors:
        run.say("Errors:\n" + byDrawing((name, copy.placed(error)) for name, error in errors))


def report(run, outcome):
    """The summary of one run, and its record; gives the verdict and the
    reason the deployment does not work, or None."""
    sayLoaded(run, outcome)
    sayPrinted(run, outcome)
    sayFunctions(run, outcome)
    sayTyped(run, outcome)
    sayWritten(run, outcome)
    sayFindings(run, outcome)
    return verdictOf(run, outcome)


def verdictOf(run, outcome):
    copy, code, drawings = outcome.copy, outcome.code, outcome.drawings
    stopped, untold, errors = outcome.stopped, outcome.untold, outcome.errors
    if code is None:
        return kUntold, (f"the stand-in host did not finish within {round(run.timeout)} s, so whether the load"
                         " ends could not be told (does the application loop for ever at load?)")
    if code != 0:
        said = [line.strip() for line in outcome.transcript.splitlines() if line.strip().startswith("error: ")]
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
    if run.refusedCommands:
        return kCommandRefused, ("the application defines " + " and ".join(
            f"no command {name.upper()}" for name in run.refusedCommands) + "; its commands: "
            + (", ".join(outcome.commands) if outcome.commands else "none"))
    if untold:
        return kUntold, f"the stand-in could not tell {len(untold)} outcome{'s' if len(untold) > 1 else ''} above"
    return kWorks, None


def concluded(run, outcome, verdict, why):
    """The module's last line, which gives its verdict."""
    fileName, chosen, unread, code = run.fileName, outcome.chosen, outcome.unread, outcome.code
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


def exitCode(records, strict):
    verdicts = {record["verdict"] for record in records}
    if verdicts & {kFails, kRefused}:
        return 1
    if kCommandRefused in verdicts:
        return 2
    if strict and kUntold in verdicts:
        return 3
    return 0


def summaryLine(runs, code):
    """One line across the modules: 3 modules: 1 ok, 1 could not tell, 1 does not work; exit code 1."""
    counted = {}
    for run in runs:
        verdict = run.record["verdict"]
        counted[kShortVerdicts.get(verdict, verdict)] = counted.get(kShortVerdicts.get(verdict, verdict), 0) + 1
    return (f"{len(runs)} module{'s' if len(runs) != 1 else ''}: "
            + ", ".join(f"{count} {verdict}" for verdict, count in counted.items()) + f"; exit code {code}")
