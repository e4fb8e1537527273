"""Runs each module of the folder tried in its stand-in host, on the copy of
the folder, one after another under one Wine server, and gives each run
with its report (tryReport.Run)."""
import contextlib
import os
import shutil
import signal
import subprocess
import sys

from veskard import kRoot, seatTrust, tryTargets, wineHost
from veskard.symbolRule import symbolProblem
from veskard.tryCopy import Copy, applicationFiles, guessedWrites, temporaryFolder, writtenFiles
from veskard.tryEvents import kDrawings, readEvent, readText
from veskard.tryReport import Outcome, Run, concluded, kRefused, report, warnChoice, warnEvents
from veskard.tryTargets import Refusal, kArchitectureNames, targetText

# What script/try keeps apart from every test run, shared by the runs of
# script/try: its own build trees, its Wine prefix, and what each run's
# applications wrote (runs/).
kTryRoot = os.path.join(kRoot, "build", "try")
kPrefix = os.path.join(kTryRoot, "wineprefix")
kRuns = os.path.join(kTryRoot, "runs")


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


def tryServer():
    """The Wine server of script/try's prefix, which every run of script/try
    shares (wineHost.sharedServer)."""
    return wineHost.sharedServer(kTryRoot, kPrefix, lambda: note(
        f"Making script/try's Wine prefix in {os.path.relpath(kPrefix, kRoot)}, once: about fifteen seconds."))


class Trial:
    """What the modules of one run of script/try share: its options, its
    temporary folder (work) and what it keeps, and the Wine server and the
    copy of the folder, made for the first module that runs."""

    def __init__(self, options, kept):
        self.options = options
        self.folder = os.path.abspath(options.folder)
        self.kept = kept
        self.work = None
        self.stack = None
        self.serving = False
        self.copy = None

    def server(self):
        if not self.serving:
            self.stack.enter_context(tryServer())
            self.serving = True

    def copied(self):
        if self.copy is None:
            self.copy = Copy(self.folder, os.path.join(self.work, "folder"))
        return self.copy


def tryModules(trial, out, temporary):
    """Every module of the folder, in one Wine server, with the run's folder
    in TEMPORARY; gives the runs."""
    options = trial.options
    modules = tryTargets.modulesIn(trial.folder)
    if not modules:
        why = f"there is no module (a file ending in .arx) in {options.folder}"
        print(f"error: {why}.", file=out)
        return [Run(None).verdict(kRefused, "", why)]
    runs = []
    with contextlib.ExitStack() as stack:
        trial.stack = stack
        trial.work, alive = temporaryFolder(temporary)
        stack.callback(shutil.rmtree, trial.work, ignore_errors=True)
        stack.callback(alive.close)
        for fileName in modules:
            try:
                run = tryModule(trial, fileName)
            except Interrupted:
                trial.kept.forget(fileName)
                raise
            out.write("".join(run.lines))
            out.flush()
            runs.append(run)
    if not options.transcript:
        print("(script/try --transcript FOLDER shows each run's whole transcript.)", file=out)
    return runs


def tryModule(trial, fileName):
    """A run of one module on the copy of the folder, which it leaves as the
    folder is."""
    run = Run(fileName)
    run.say(f"== {fileName}")
    try:
        present, preset, host = refusalOrHost(trial, run)
        trial.server()
        copy = trial.copied()
    except Refusal as refusal:
        return run.verdict(kRefused, f"error: {refusal}", str(refusal).split("\n")[0].rstrip("."))
    outcome = Outcome(copy, preset, runSession(trial, run, host), trial.options.commands)
    keepWritten(trial, run, outcome)
    copy.reset()
    outcome.unread = list(dict.fromkeys((copy.relative(file), copy.asTried(why))
                                        for drawing in outcome.drawings.values() for file, why in drawing.unread))
    run.record["unread"] = [{"file": file, "why": why} for file, why in outcome.unread]
    warnChoice(run, outcome, present)
    warnEvents(run, outcome)
    verdict, why = report(run, outcome)
    sayClosing(trial, run, outcome)
    return concluded(run, outcome, verdict, why)


def refusalOrHost(trial, run):
    """The application's files beside the module, and the preset and path of
    the stand-in host that runs it; raises Refusal for a module that cannot
    be tried."""
    fileName = run.fileName
    baseName = fileName.split(".")[0]
    problem = symbolProblem(baseName)
    if problem:
        raise Refusal(f"the base name {baseName!r} cannot name AutoLISP functions: {problem}.")
    present = applicationFiles(trial.folder, baseName)
    if not present:
        raise Refusal(f"there is no LISP application {baseName}.lsp (nor {baseName}.fas or {baseName}.vlx) "
                      f"beside {fileName}.")
    release, architecture = tryTargets.moduleTarget(os.path.join(trial.folder, fileName))
    if release is None or architecture is None:
        raise Refusal(f"{fileName} is not a module for any host release: it imports no acdbNN.dll.")
    run.record.update(release=release, architecture=architecture)
    promised = tryTargets.promisedTarget(fileName)
    if promised and promised != (release, architecture):
        run.warn(f"the name {fileName} promises a module for {targetText(*promised)}, but the file is one for "
                 f"{targetText(release, architecture)} (it imports acdb{release}.dll, its header says "
                 f"{kArchitectureNames[architecture]}): an AutoCAD of {targetText(*promised)} will not load it.")
    preset, host = tryTargets.host(trial.options.hosts, release, architecture)
    return present, preset, host


def sessionSteps(options, copy):
    """The session's steps after the module's load: the seat, both drawings,
    then each command typed."""
    steps = [f"break {function}" for function in options.breakPromise] + \
        [f"support {copy.onPath(folder)}" for folder in options.supportPath] + \
        [f"assume {part}" for part in options.assume] + \
        [step for drawing in kDrawings for step in (f"open {drawing}", "functions")]
    return steps + [f"eval (c:{name}{''.join(' ' + argument for argument in arguments)})"
                    for name, arguments in options.commands]


def runSession(trial, run, host):
    """(exit code, transcript, what Wine said, events) of the module's
    session; the exit code None for a host stopped as it did not finish."""
    copy = trial.copy
    session = os.path.join(trial.work, "session")
    # What an earlier module's run left; a host that stops before it writes
    # its events must not be read as having written those.
    for suffix in ("", ".events", ".out", ".err"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(session + suffix)
    events = []
    try:
        code, transcript, wineSaid = wineHost.runSession(host, kPrefix, session, sessionSteps(trial.options, copy),
                                                         os.path.join(copy.path, run.fileName), events=events)
    except subprocess.TimeoutExpired as timeout:
        # What it did until then.
        code, transcript, wineSaid = None, readText(session + ".out"), ""
        events = [event for event in map(readEvent, readText(session + ".events").splitlines()) if event]
        run.timeout = timeout.timeout
    return code, transcript, wineSaid, events


def keepWritten(trial, run, outcome):
    """Moves what the application wrote out of the copy, to build/try/runs/."""
    copy = outcome.copy
    outcome.written = writtenFiles(copy, outcome.events)
    if outcome.written:
        run.record["keptIn"] = trial.kept.keep(copy, outcome.written, run.fileName)
        perhaps = guessedWrites(copy, outcome.events)
        run.record["written"] = [{"file": name, "size": size, "replaces": replaces, "perhaps": name in perhaps}
                                 for name, size, replaces in outcome.written]


def sayClosing(trial, run, outcome):
    """The trust of the folder, and the transcript and Wine's errors where asked or failed."""
    copy = outcome.copy
    trust = seatTrust.outcome(trial.folder, run.record["release"], outcome.chosen)
    run.record["trust"] = trust
    run.say(trust["text"])
    if trial.options.transcript:
        run.say("-- transcript:\n" + copy.asTried(outcome.transcript))
    if outcome.code != 0 and outcome.wineSaid:
        run.say(f"Wine said (exit code {outcome.code}):\n{copy.asTried(outcome.wineSaid)}")

