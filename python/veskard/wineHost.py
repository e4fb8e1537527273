"""Runs sessions of the stand-in host under Wine: a fresh folder with the
module and its LISP application, a session file, and the transcript with the
folder's path put back as <folder>."""
import contextlib
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys

from veskard import moduleFacts, peFile


# Wine's 64-bit loader, as Debian builds it, is a program at the fixed
# address 0x7d000000 with no preloader, and Linux starts the heap of a 64-bit
# program anywhere in the gigabyte above it. Now and then the heap then
# covers 0x7ffe0000, where Wine must map the data Windows shares with every
# process, and the program ends before it starts ("failed to map the shared
# user data: c0000018"; started through start.exe, "ShellExecuteEx failed:
# Internal error"). Every Wine program runs with Linux's address
# randomisation off, which leaves the heap right after the loader.
kFixedLayout = ["setarch", "-R"]


def wineEnvironment(prefix):
    env = dict(os.environ)
    # The prefix asked for, whatever the caller's environment names: a test
    # with a prefix of its own never reaches the one the other tests share.
    env["WINEPREFIX"] = os.path.abspath(prefix)
    # Wine's errors, not its warnings or notes of what it lacks: they go to
    # standard error, apart from the transcript, and are shown when a run
    # fails, so that a failure names its own cause.
    env["WINEDEBUG"] = "fixme-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    # File names are UTF-8 whatever the caller's locale.
    env["LC_ALL"] = "C.UTF-8"
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def makePrefix(prefix):
    env = wineEnvironment(prefix)
    registry = os.path.join(env["WINEPREFIX"], "system.reg")
    if not os.path.exists(registry):
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        # Into a file: the programs wineboot starts would hold a pipe open.
        with open(env["WINEPREFIX"].rstrip("/") + ".log", "w+b") as log:
            boot = subprocess.run(kFixedLayout + ["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=log)
            wineserver(prefix, "-w")
            if not os.path.exists(registry):
                log.seek(0)
                raise SystemExit(f"Wine could not make its prefix {env['WINEPREFIX']}: wineboot exited with "
                                 f"{boot.returncode} and said:\n{log.read().decode('utf-8', 'replace')}")


def wineserver(prefix, *options, **run):
    """Runs wineserver for the prefix, quietly: a server it starts keeps no
    run's output open."""
    return subprocess.run(["wineserver", *options], env=wineEnvironment(prefix), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **run)


def holdServer(prefix):
    """Starts a Wine server that stays until stopServer, for a whole test run.
    A server that has lost its last program shuts down: it closes its socket
    and exits a few seconds later, whoever connected in between, and a
    program that started in that moment lost its server ("wine client
    error:0: recvmsg: Connection reset by peer"). A server a program starts
    itself, through Debian's wineserver wrapper, shuts down as soon as no
    program is left, between one session and the next. A server left by
    an earlier run is waited for, or ended if it stays."""
    try:
        wineserver(prefix, "-w", timeout=30)
    except subprocess.TimeoutExpired:
        wineserver(prefix, "-k")
    wineserver(prefix, "-p")


def stopServer(prefix):
    wineserver(prefix, "-k")


@contextlib.contextmanager
def locked(path, mode):
    """A lock on a file that the other processes sharing it see."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "a") as file:
        fcntl.flock(file, mode)
        try:
            yield file
        finally:
            fcntl.flock(file, fcntl.LOCK_UN)


@contextlib.contextmanager
def sharedServer(folder, prefix, making=lambda: None):
    """A Wine server for a prefix that runs side by side share, while this
    run needs it, with its locks in FOLDER. The first run to come makes the
    prefix (calling MAKING first when it must) and starts a server that
    stays; the last to go stops it, and with it every Wine program of the
    prefix. A server left to stop by itself would, now and then, go while
    another run's program connects (holdServer)."""
    users = os.path.join(folder, "wine.users")
    with locked(os.path.join(folder, "wine.lock"), fcntl.LOCK_EX):
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            making()
        makePrefix(prefix)
        wineserver(prefix, "-p")
        using = open(users, "a")
        fcntl.flock(using, fcntl.LOCK_SH)
    try:
        yield
    finally:
        with locked(os.path.join(folder, "wine.lock"), fcntl.LOCK_EX):
            using.close()
            if lastUser(users):
                wineserver(prefix, "-k")
                wineserver(prefix, "-w")


def lastUser(users):
    with open(users, "a") as probe:
        try:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(probe, fcntl.LOCK_UN)
        return True


def startServer(prefix):
    """Starts the Wine server apart from any run; it stays ten seconds after
    its last program. Under CTest the server holdServer started is already
    there and stays."""
    wineserver(prefix, "-p10")


def machineOf(program):
    """The machine field of a Windows program's PE header: 0x8664 for
    x86-64, 0x14c for i386."""
    with open(program, "rb") as file:
        return peFile.PeFile(file.read(4096)).machine


def wineFor(program):
    """The Wine loader that runs the program in this process. Debian's wine
    starts the 32-bit loader, which hands an x86-64 program to start.exe and
    ShellExecuteEx in a second process; a start that fails there reaches us
    only as "ShellExecuteEx failed: Internal error". The 64-bit loader runs it
    itself, and says why when it cannot."""
    if machineOf(program) == peFile.kMachineX64:
        for loader in (shutil.which("wine64"), "/usr/lib/wine/wine64", "/usr/lib64/wine/wine64"):
            if loader and os.access(loader, os.X_OK):
                return loader
    return "wine"


def windowsPath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def runSession(host, prefix, sessionFile, steps, modulePath, linker=None, events=None):
    """Writes the session, loading the module first unless modulePath is
    None, runs the host and gives (exit code, transcript, what Wine wrote to
    standard error). Given a list as events, the host writes its events too,
    and the list gets them, each a dict (standIn/wine/events.h)."""
    eventsFile = sessionFile + ".events"
    lines = ([f"events {windowsPath(eventsFile)}"] if events is not None else []) + \
        ([f"linker {linker}"] if linker else []) + ([f"load {windowsPath(modulePath)}"] if modulePath else []) + steps
    with open(sessionFile, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    # Into files: Wine's helper processes would hold a pipe open for seconds.
    with open(sessionFile + ".out", "w+b") as output, open(sessionFile + ".err", "w+b") as errors:
        done = subprocess.run(kFixedLayout + [wineFor(host), host, windowsPath(sessionFile)],
                              env=wineEnvironment(prefix),
                              stdin=subprocess.DEVNULL, stdout=output, stderr=errors, timeout=120)
        output.seek(0)
        errors.seek(0)
        if events is not None and os.path.exists(eventsFile):
            with open(eventsFile, encoding="utf-8") as written:
                events.extend(json.loads(line) for line in written)
        return (done.returncode, output.read().decode("utf-8", "replace"),
                errors.read().decode("utf-8", "replace"))


def placeFolder(transcript, folder):
    """Puts <folder> for the folder's Windows path as the transcript spells it:
    quoted (backslashes doubled), and with slashes as in a load path."""
    windows = windowsPath(folder)
    for spelling in (windows.replace("\\", "\\\\"), windows.replace("\\", "/"), windows):
        transcript = transcript.replace(spelling, "<folder>")
    return transcript


def placeVersion(transcript, release):
    """Puts <version> for the release's version code where the module answers
    with it, and <handshake> for its exclusive-or with the stand-in's first
    query, read from the transcript (acrxGetApiVersion(0x5a17c0de) -> ...)."""
    code = moduleFacts.apiVersionCode(release)
    transcript = transcript.replace(f"-> {code:#x}\n", "-> <version>\n")
    query = re.search(r"^acrxGetApiVersion\((0x[0-9a-f]+)\) -> ", transcript, re.M)
    if query:
        transcript = transcript.replace(f"-> {code ^ int(query.group(1), 16):#x}\n", "-> <handshake>\n")
    return transcript


def freshFolder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def main(argv):
    """python3 -m veskard.wineHost make-prefix PREFIX: the prefix, made once,
    as every Wine program the project runs finds it."""
    if len(argv) != 2 or argv[0] != "make-prefix":
        sys.stderr.write("usage: python3 -m veskard.wineHost make-prefix PREFIX\n")
        return 2
    makePrefix(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
