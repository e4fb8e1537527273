"""The folder tried, copied for each run: the copy a module's application
runs on, put back as the folder is after each module, the files the
application wrote in it, and the run's temporary folder that holds it."""
import contextlib
import fcntl
import os
import re
import shutil
import tempfile
import time

from veskard import wineHost
from veskard.tryTargets import Refusal

# What load and vl-load-all choose among for a name without extension, in
# their order on equal times.
kApplicationKinds = (".vlx", ".fas", ".lsp")
# An error's place, as the stand-in writes it: (file "Z:/f/Tools.lsp", line 3).
kPlace = re.compile(r' ?\(file "(.*?)", line (\d+)\)')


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


# In each run's temporary folder: a file its run holds locked while it lives.
kAlive = "alive.lock"


def temporaryFolder(base):
    """The run's folder in the temporary folder BASE, which it holds locked;
    the folders of runs that died (killed, or a machine that stopped) are
    removed first. Only folders of this user's runs of script/try, named and
    locked as this one, and only those whose lock no process holds."""
    with contextlib.suppress(OSError):
        for entry in os.scandir(base):
            if entry.name.startswith("veskard-try-") and entry.is_dir(follow_symlinks=False) and \
                    entry.stat(follow_symlinks=False).st_uid == os.getuid():
                removeIfDead(entry.path)
    work = tempfile.mkdtemp(prefix="veskard-try-", dir=base)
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
