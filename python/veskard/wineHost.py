"""Runs sessions of the stand-in host under Wine: a fresh folder with the
module and its LISP application, a session file, and the transcript with the
folder's path put back as <folder>."""
import contextlib
import fcntl
import functools
import json
import os
import re
import shutil
import subprocess
import sys
import threading

from veskard import kRoot, moduleFacts, peFile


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


# What a prefix needs before the project's programs run in it: Wine's
# registry, and the system programs of both halves, 64-bit and 32-bit.
kNeeded = ("system.reg", "user.reg", "drive_c/windows/system32/reg.exe", "drive_c/windows/syswow64/reg.exe")
# Written into a prefix the project makes before wineboot starts, and kept:
# a prefix with it is the project's own, to remove and make again.
kMaking = ".veskard-making"
# Written after a whole boot, with the Wine version that made it.
kReady = ".veskard-ready"


def projectPrefix(root):
    """The Wine prefix the tests, the scripts and the bench share."""
    return os.path.join(root, "build", "wineprefix")


def bootedPrefix(root):
    """The prefix wineboot makes once for the build tree, in which nothing
    runs: every other prefix below build/ is a copy of it."""
    return os.path.join(root, "build", "wineprefix.booted")


# What wineboot writes of Wine's own images, 1.2 GB of a 1.3 GB prefix. A
# copy links them rather than copying them, and Wine never writes to them
# after the boot: a copy's .update-timestamp says "disable", so a start never
# updates the prefix in place. Everything else, the registry among it, is
# copied: programs write to it.
kSharedImages = tuple(os.path.join("drive_c", "windows", part) + os.sep for part in ("system32", "syswow64", "winsxs"))


@functools.lru_cache(maxsize=None)
def wineVersion():
    return subprocess.run(["wine", "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.strip()


def readyVersion(prefix):
    try:
        with open(os.path.join(prefix, kReady), encoding="utf-8") as marker:
            return marker.read().strip()
    except OSError:
        return None


def missingPart(prefix):
    """The first part of kNeeded the prefix lacks, or None."""
    for part in kNeeded:
        if not os.path.isfile(os.path.join(prefix, part)):
            return part
    # A registry cut short: Wine would take the prefix for a 32-bit one.
    with open(os.path.join(prefix, "system.reg"), "rb") as registry:
        head = registry.read(256)
        if not head.startswith(b"WINE REGISTRY Version 2\n") or b"\n#arch=win64\n" not in head:
            return "system.reg"
        registry.seek(-1, os.SEEK_END)
        return None if registry.read(1) == b"\n" else "system.reg"


def inBuildTree(prefix):
    return os.path.realpath(prefix).startswith(os.path.join(os.path.realpath(kRoot), "build") + os.sep)


def ownPrefix(prefix):
    """Whether the project made the prefix: it lies in the build tree, or
    it holds kMaking."""
    return inBuildTree(prefix) or os.path.exists(os.path.join(prefix, kMaking))


def makePrefix(prefix):
    """Makes the prefix once, as every Wine program the project runs finds
    it. A prefix of the project's own that a boot cut short, or that another
    Wine version made, is made again; a prefix of the user's is used as it
    is, or refused when it lacks what the project needs. A prefix below
    build/ is a copy of bootedPrefix, made in a second rather than booted."""
    prefix = os.path.abspath(prefix)
    version = wineVersion()
    if readyVersion(prefix) == version:
        return
    if os.path.exists(prefix) and not ownPrefix(prefix):
        missing = missingPart(prefix)
        if missing:
            raise SystemExit(f"The Wine prefix {prefix} is incomplete (no whole {missing}); "
                             f"make it with wineboot or name another.")
        return
    # One process boots it; the others wait for it and find it ready.
    with locked(prefix.rstrip("/") + ".lock", fcntl.LOCK_EX):
        found = readyVersion(prefix)
        if found == version:
            return
        if os.path.lexists(prefix):
            sys.stderr.write(f"Making the Wine prefix {prefix} again: "
                             + ("no whole boot made it.\n" if found is None else f"{found} made it.\n"))
            wineserver(prefix, "-k")
            shutil.rmtree(prefix)
        os.makedirs(prefix)
        with open(os.path.join(prefix, kMaking), "w", encoding="utf-8"):
            pass
        booted = bootedPrefix(kRoot)
        if inBuildTree(prefix) and os.path.realpath(prefix) != os.path.realpath(booted):
            copyPrefix(booted, prefix, version)
        else:
            bootPrefix(prefix, version)


def bootPrefix(prefix, version):
    env = wineEnvironment(prefix)
    # Into a file: the programs wineboot starts would hold a pipe open.
    with open(prefix.rstrip("/") + ".log", "w+b") as log:
        boot = subprocess.run(kFixedLayout + ["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=log)
        wineserver(prefix, "-w")
        missing = missingPart(prefix) if boot.returncode == 0 else None
        if boot.returncode != 0 or missing:
            log.seek(0)
            raise SystemExit(f"Wine could not make its prefix {prefix}: wineboot exited with "
                             f"{boot.returncode}" + (f", leaving no {missing}," if missing else "")
                             + f" and said:\n{log.read().decode('utf-8', 'replace')}")
    markReady(prefix, version)


def copyPrefix(booted, prefix, version):
    """PREFIX, an empty folder, as a copy of the booted prefix, which is
    made first when it must be."""
    makePrefix(booted)

    def place(source, target):
        if os.path.relpath(source, booted).startswith(kSharedImages):
            with contextlib.suppress(OSError):
                return os.link(source, target)
        return shutil.copy2(source, target)

    # Shared: a boot of the booted prefix waits until the copy is made.
    with locked(booted.rstrip("/") + ".lock", fcntl.LOCK_SH):
        if readyVersion(booted) != version:
            raise SystemExit(f"The Wine prefix {booted} changed while {prefix} was copied from it; run again.")
        shutil.copytree(booted, prefix, symlinks=True, copy_function=place, dirs_exist_ok=True,
                        ignore=lambda folder, names: [kReady] if folder == booted else [])
    with open(os.path.join(prefix, ".update-timestamp"), "w", encoding="utf-8") as stamp:
        stamp.write("disable\n")
    markReady(prefix, version)


def markReady(prefix, version):
    ready = os.path.join(prefix, kReady)
    with open(ready + ".new", "w", encoding="utf-8") as marker:
        marker.write(version + "\n")
        marker.flush()
        os.fsync(marker.fileno())
    os.replace(ready + ".new", ready)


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
def heldPrefix(prefix):
    """A test's own prefix, made when it must be, with a Wine server held
    for it (holdServer) until the block ends, and every Wine program of the
    prefix with it."""
    makePrefix(prefix)
    holdServer(prefix)
    try:
        yield prefix
    finally:
        stopServer(prefix)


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
        if readyVersion(prefix) != wineVersion():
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


# How long a session may run before it is killed and told as one that stayed.
kSessionSeconds = 120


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
        command = kFixedLayout + [wineFor(host), host, windowsPath(sessionFile)]
        returncode = waitWithin(subprocess.Popen(command, env=wineEnvironment(prefix), stdin=subprocess.DEVNULL,
                                                 stdout=output, stderr=errors), kSessionSeconds, command)
        output.seek(0)
        errors.seek(0)
        if events is not None and os.path.exists(eventsFile):
            with open(eventsFile, encoding="utf-8") as written:
                events.extend(json.loads(line) for line in written)
        return (returncode, output.read().decode("utf-8", "replace"),
                errors.read().decode("utf-8", "replace"))



def waitWithin(process, seconds, command):
    """The process's exit code, or subprocess.TimeoutExpired once it is
    killed after SECONDS. Python's own wait with a timeout polls, and hears
    the end up to 50 ms late: a tenth of a short session. The wait here
    blocks, and a timer kills a process that stays."""
    expired = threading.Event()

    def kill():
        expired.set()
        process.kill()

    timer = threading.Timer(seconds, kill)
    timer.daemon = True
    timer.start()
    try:
        returncode = process.wait()
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        timer.cancel()
    if expired.is_set():
        raise subprocess.TimeoutExpired(command, seconds)
    return returncode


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
    """python3 -m veskard.wineHost make-prefix [PREFIX]: the prefix, made
    once, as every Wine program the project runs finds it; without PREFIX
    the project's own, whose path it prints."""
    if not 1 <= len(argv) <= 2 or argv[0] != "make-prefix":
        sys.stderr.write("usage: python3 -m veskard.wineHost make-prefix [PREFIX]\n")
        return 2
    makePrefix(argv[1] if len(argv) == 2 else projectPrefix(kRoot))
    if len(argv) == 1:
        print(projectPrefix(kRoot))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
