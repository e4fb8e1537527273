"""A Wine prefix is taken as made only after a whole boot: two processes
making one prefix boot it once, a prefix of the project's own that a boot
cut short is made again and works, a made one is used without a boot, and a
user's prefix that lacks a part is refused in one line and left as it was.
A prefix below build/ is a copy of the booted one, made without a boot:
it shares Wine's images with it and has a registry of its own.
Every boot goes through a wineboot that counts its starts."""
import contextlib
import glob
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from veskard import kRoot, wineHost
from veskard.checks import Checks

kRegistry = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"

# A user's prefix that lacks a part: each row's files, and the part the
# refusal names.
kUserPrefixes = (
    ("no reg.exe", {"system.reg": kRegistry, "user.reg": kRegistry}, "drive_c/windows/system32/reg.exe"),
    ("no 32-bit half", {"system.reg": kRegistry, "user.reg": kRegistry, "drive_c/windows/system32/reg.exe": "MZ"},
     "drive_c/windows/syswow64/reg.exe"),
    ("system.reg cut short", {"system.reg": kRegistry[:30], "user.reg": kRegistry,
                              "drive_c/windows/system32/reg.exe": "MZ", "drive_c/windows/syswow64/reg.exe": "MZ"},
     "system.reg"),
    ("system.reg cut within a line", {"system.reg": kRegistry + "[Software\\\\Wine] 1", "user.reg": kRegistry,
                                      "drive_c/windows/system32/reg.exe": "MZ",
                                      "drive_c/windows/syswow64/reg.exe": "MZ"}, "system.reg"),
)


def snapshot(folder):
    """Every path below the folder with its mode, size, time and bytes."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            status = os.lstat(path)
            digest = None
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as file:
                    digest = hashlib.sha256(file.read()).hexdigest()
            found[os.path.relpath(path, folder)] = (status.st_mode, status.st_size, status.st_mtime_ns, digest)
    return found


class Boots:
    """A wineboot first on PATH that counts its starts, then runs Wine's."""

    def __init__(self, folder):
        real = shutil.which("wineboot")
        self.count = os.path.join(folder, "boots")
        self.bin = os.path.join(folder, "bin")
        os.makedirs(self.bin)
        script = os.path.join(self.bin, "wineboot")
        with open(script, "w") as file:
            file.write(f"#!/bin/sh\necho boot >> '{self.count}'\nexec '{real}' \"$@\"\n")
        os.chmod(script, 0o755)
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"])

    def started(self):
        if not os.path.exists(self.count):
            return 0
        with open(self.count) as file:
            return len(file.readlines())

    def make(self, prefix):
        return subprocess.Popen([sys.executable, "-m", "veskard.wineHost", "make-prefix", prefix], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def regQuery(prefix):
    done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(os.path.join(
        prefix, "drive_c/windows/system32/reg.exe")), "reg", "query", "HKLM\\System\\CurrentControlSet\\Control"],
        env=wineHost.wineEnvironment(prefix), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True, timeout=120)
    return done.returncode == 0, f"exit {done.returncode}: {(done.stdout + done.stderr)[-300:]!r}"


def copies(checks, boots):
    """Two copies in the build tree: at most one boot (the booted prefix,
    when no test made it yet) for both, and what one copy writes reaches
    neither the booted prefix nor the other copy."""
    booted = wineHost.bootedPrefix(kRoot)
    folder = tempfile.mkdtemp(prefix="prefix copies ", dir=os.path.join(kRoot, "build"))
    try:
        first, second = (os.path.join(folder, name) for name in ("first", "second"))
        before = boots.started()
        for copy in (first, second):
            made = boots.make(copy)
            out, err = made.communicate(timeout=300)
            checks.expect(f"{os.path.basename(copy)} copy: made", made.returncode == 0, f"exit {made.returncode}, {err!r}")
        checks.expect("two copies: at most the booted prefix booted", boots.started() - before <= 1,
                      f"{boots.started() - before} boots")
        image = "drive_c/windows/system32/kernel32.dll"
        checks.expect("a copy shares Wine's images", os.stat(os.path.join(first, image)).st_ino
                      == os.stat(os.path.join(booted, image)).st_ino, image)
        with open(os.path.join(first, ".update-timestamp")) as stamp:
            checks.expect("a copy is never updated in place", stamp.read() == "disable\n", stamp.name)
        registries = {path: snapshot(path) for path in (booted, second)}
        done = subprocess.run(wineHost.kFixedLayout + ["wine", "reg", "add", "HKLM\\Software\\Veskard probe", "/f"],
                              env=wineHost.wineEnvironment(first), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=120)
        wineHost.wineserver(first, "-w")
        with open(os.path.join(first, "system.reg"), encoding="utf-8", errors="replace") as registry:
            written = "Veskard probe" in registry.read()
        checks.expect("a copy's registry is its own", done.returncode == 0 and written,
                      f"exit {done.returncode}: {done.stdout[-300:]!r}")
        for path, found in registries.items():
            checks.expect(f"a write in one copy leaves {os.path.basename(path)} as it was", snapshot(path) == found,
                          sorted(set(snapshot(path).items()) ^ set(found.items()))[:4])
    finally:
        for copy in glob.glob(os.path.join(glob.escape(folder), "*")):
            wineHost.wineserver(copy, "-k")
        shutil.rmtree(folder, ignore_errors=True)


def main():
    checks = Checks()
    folder = tempfile.mkdtemp(prefix="veskard prefix ")
    prefix = os.path.join(folder, "own prefix")
    try:
        boots = Boots(folder)
        # Two processes at once, as tests side by side.
        makers = [boots.make(prefix) for _ in range(2)]
        said = [maker.communicate(timeout=300) + (maker.returncode,) for maker in makers]
        checks.expect("two makers at once boot once", boots.started() == 1 and all(s[2] == 0 for s in said),
                      f"{boots.started()} boots, {said}")
        checks.expect("a made prefix names its Wine version", wineHost.readyVersion(prefix) == wineHost.wineVersion(),
                      wineHost.readyVersion(prefix))

        before, began = boots.started(), time.monotonic()
        again = boots.make(prefix)
        out, err = again.communicate(timeout=300)
        checks.expect("a made prefix is used without a boot", boots.started() == before and again.returncode == 0
                      and err == "", f"{boots.started() - before} boots in {time.monotonic() - began:.1f} s, {err!r}")

        # A boot cut short: its registry half written, a system program
        # missing, no mark of a whole boot.
        with open(os.path.join(prefix, "system.reg"), "r+b") as registry:
            registry.truncate(30)
        os.remove(os.path.join(prefix, "drive_c/windows/syswow64/reg.exe"))
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(prefix, wineHost.kReady))
        before = boots.started()
        again = boots.make(prefix)
        out, err = again.communicate(timeout=300)
        checks.expect("a prefix cut short is made again, saying so in one line", boots.started() == before + 1
                      and again.returncode == 0 and err.count("\n") == 1 and prefix in err,
                      f"{boots.started() - before} boots, exit {again.returncode}, {err!r}")
        checks.expect("a prefix made again has its 32-bit half", os.path.isfile(
            os.path.join(prefix, "drive_c/windows/syswow64/reg.exe")), os.listdir(folder))
        checks.expect("a prefix made again runs reg query", *regQuery(prefix))
        wineHost.wineserver(prefix, "-k")

        for name, files, part in kUserPrefixes:
            user = os.path.join(folder, "user", name)
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(user, path)), exist_ok=True)
                with open(os.path.join(user, path), "w") as file:
                    file.write(text)
            around = snapshot(os.path.dirname(user))
            before = boots.started()
            refused = boots.make(user)
            out, err = refused.communicate(timeout=60)
            checks.expect(f"{name}: refused in one line naming it and the part", refused.returncode != 0
                          and err.count("\n") == 1 and user in err and part in err and boots.started() == before,
                          f"exit {refused.returncode}, {boots.started() - before} boots, {err!r}")
            checks.expect(f"{name}: left as it was", snapshot(os.path.dirname(user)) == around,
                          sorted(set(snapshot(os.path.dirname(user)).items()) ^ set(around.items())))
        copies(checks, boots)
    finally:
        if os.path.isdir(prefix):
            wineHost.wineserver(prefix, "-k")
        shutil.rmtree(folder, ignore_errors=True)
    return checks.summary("wine.prefixes", "a prefix is made once, whole, and a user's is never changed")


if __name__ == "__main__":
    sys.exit(main())
