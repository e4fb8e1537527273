#!/usr/bin/env python3
"""The scripts' bash library, script/lib/*.sh, a file a job: every file of it
is sourced by one that a script sources; the interrupt statuses and their
traps are spelled in interrupts.sh alone; cleaning up is one list that every
file adds to, run last added first whatever the order of source; and
veskard_fail/veskard_ensure say one line with the script's name."""
import os
import re
import subprocess
import sys
import tempfile

from veskard import kRoot
from veskard.checks import expect, summary

kLibrary = os.path.join(kRoot, "script", "lib")
# What the scripts source of the library; every other file is sourced from these.
kEntries = ("common.sh", "sign.sh")


def bashFiles():
    """Every bash file of script/ and script/lib/, by its name under script/."""
    found = {}
    for folder in (os.path.join(kRoot, "script"), kLibrary):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8") as file:
                text = file.read()
            if name.endswith(".sh") or text.startswith("#!/usr/bin/env bash"):
                found[os.path.relpath(path, os.path.join(kRoot, "script"))] = text
    return found


def sourcedBy(text):
    """The library files a bash text sources, by their names."""
    return set(re.findall(r'^\s*source\s+".*/([A-Za-z]+\.sh)"\s*$', text, re.MULTILINE))


def everyFileSourced(files):
    library = {name[len("lib/"):] for name in files if name.startswith("lib/") and name.endswith(".sh")}
    expect("the library reader finds its files", {"common.sh", "interrupts.sh", "sign.sh"} <= library, sorted(library))
    sourced = set()
    for name in files:
        sourced |= sourcedBy(files[name])
    for name in sorted(sourced - library):
        expect(f"{name} is a file of the library", False, "sourced, and no such file")
    for name in sorted(library - sourced):
        expect(f"lib/{name} is sourced", False, "no script or library file sources it")
    scripts = [name for name in files if not name.startswith("lib/")]
    for name in scripts:
        wanted = sourcedBy(files[name])
        expect(f"{name} sources the library through {' or '.join(kEntries)}", not wanted - set(kEntries),
               sorted(wanted - set(kEntries)))


def interruptsInOnePlace(files):
    for name, text in sorted(files.items()):
        if name == "lib/interrupts.sh":
            continue
        spelled = []
        for number, line in enumerate(text.splitlines(), 1):
            code = line.split("#", 1)[0]
            if re.search(r"\b(129|130|143)\b", code) or re.search(r"\btrap\s+'(exit|')", code):
                spelled.append(f"line {number}: {line.strip()}")
        expect(f"{name} leaves the interrupt statuses and traps to interrupts.sh", not spelled, "; ".join(spelled))


def oneCleanupList(files):
    for name, text in sorted(files.items()):
        expect(f"{name} adds to the cleanup list (veskard_on_cleanup) and defines no cleanup of its own",
               not re.search(r"\bveskard_cleanup\b", text), "veskard_cleanup")
        for function in re.findall(r"^veskard_on_cleanup\s+(\S+)\s*$", text, re.MULTILINE):
            expect(f"{name} defines {function}, the cleanup it adds", re.search(rf"^{function}\(\)", text, re.MULTILINE),
                   "no such function in it")


# Each row: a probe script run with bash, what it prints, what it says on
# stderr, and its exit status.
kProbes = (
    ("cleanups run last added first, each once, and the interrupt's line follows",
     'veskard_on_interrupt script/probe\n'
     'first() { echo first; }\nsecond() { echo second; }\n'
     'veskard_on_cleanup first\nveskard_on_cleanup second\nveskard_on_cleanup first\n'
     'kill -INT $$\nsleep 10\necho not reached\n',
     "second\nfirst\n", "script/probe: interrupted; nothing was changed\n", 130),
    ("a failure's end runs the cleanups without the interrupt's line",
     'veskard_on_interrupt script/probe\nlast() { echo last; }\nveskard_on_cleanup last\nexit 1\n',
     "last\n", "", 1),
    ("a command that ended with SIGTERM's status is an interrupt",
     'veskard_on_interrupt script/probe\nveskard_interrupted_state="FOLDER is as it was"\n'
     'sh -c \'exit 143\' || exit $?\n',
     "", "script/probe: interrupted; FOLDER is as it was\n", 143),
    ("veskard_ensure says its message in one line with the script's name when the command fails",
     'veskard_ensure "the folder is missing" test -d /nonexistent/folder || exit $?\n',
     "", "script/probe: the folder is missing\n", 1),
    ("veskard_ensure is silent when the command holds",
     'veskard_ensure "never said" true\nveskard_fail "what went wrong" || echo "status $?"\n',
     "status 1\n", "script/probe: what went wrong\n", 0),
)


def probes(work):
    for row, body, out, err, status in kProbes:
        path = os.path.join(work, "probe")
        with open(path, "w", encoding="utf-8") as file:
            file.write(f'set -euo pipefail\nsource "{os.path.join(kLibrary, "common.sh")}"\n{body}')
        done = subprocess.run(["bash", path], capture_output=True, text=True, timeout=60, cwd=work,
                              stdin=subprocess.DEVNULL)
        expect(row, (done.stdout, done.stderr, done.returncode) == (out, err, status),
               f"stdout {done.stdout!r}, stderr {done.stderr!r}, exit {done.returncode}")


def main():
    files = bashFiles()
    everyFileSourced(files)
    interruptsInOnePlace(files)
    oneCleanupList(files)
    with tempfile.TemporaryDirectory(prefix="veskard-library-") as work:
        probes(work)
    return summary("script/lib", "the library holds its rules")


if __name__ == "__main__":
    sys.exit(main())
