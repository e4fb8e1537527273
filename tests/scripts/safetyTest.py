#!/usr/bin/env python3
"""script/package, script/sign, script/fieldcheck and the scripts that build,
run as a CAD manager runs them on their only copy of a deployment: several
at once on a fresh tree, interrupted at any moment, on a full disk, and with
names and folders they must refuse. After each, the user's folder holds all
of the run or none of it, byte for byte, with nothing of the script's
beside it, and the script says what happened in one line.

usage: safetyTest.py CASE...   (CASE: builds, interrupts, fullDisk, refusals)"""
import argparse
import hashlib
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


from veskard import kRoot, releases, wineHost
from veskard.checks import expect, fakeTools, pathFirst, run, snapshot, summary

kTags = releases.tags()
kModules = sorted([f"Tools.ARX.{tag}.arx" for tag in kTags] + ["Tools.Setup.exe"])
kPackaged = ["Tools.bundle", "Tools.msi"]
kKitFiles = sorted(["README.txt", "VeskardCheck.lsp", "VeskardCheck.Setup.exe", "VeskardCheck.bundle",
                    "VeskardCheck.msi"] +
                   [f"VeskardCheck.ARX.{tag}.arx" for tag in kTags])
kLisp = b'(princ "Tools")\n'


def script(name, root=kRoot):
    return os.path.join(root, "script", name)


def withoutPackaged(found):
    """A snapshot without the bundle and the package, which the tests of the bundle check."""
    return {name: value for name, value in (found or {}).items()
            if name.split(os.sep)[0] not in kPackaged}


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def oneLine(text):
    """One line, beside the warning that signatures without a timestamp expire."""
    lines = [line for line in text.strip().splitlines() if "no timestamp server given" not in line]
    return len(lines) == 1 and "Traceback" not in text


def makeSigner(folder, name="signer", uses="codeSigning", days=2):
    """A self-signed certificate with its key in one PEM file, no password."""
    os.makedirs(folder, exist_ok=True)
    pem = os.path.join(folder, f"{name}.pem")
    key = os.path.join(folder, f"{name}.key")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-noenc", "-keyout", key, "-out", pem,
                "-days", str(days), "-subj", f"/CN=Veskard safety {name}", "-addext", f"extendedKeyUsage={uses}"])
    assert made.returncode == 0, made.stderr
    with open(pem, "ab") as both:
        both.write(open(key, "rb").read())
    return pem


def deployment(folder, old=None):
    """A folder as a user has it: their application, a file of theirs and,
    when given, an older module under one of the names the run writes."""
    os.makedirs(folder)
    open(os.path.join(folder, "Tools.lsp"), "wb").write(kLisp)
    open(os.path.join(folder, "notes.txt"), "wb").write(b"the user's own file\n")
    if old:
        shutil.copyfile(old, os.path.join(folder, "Tools.ARX.24.x64.arx"))
    return folder


def copySources(target):
    """The sources alone, as a fresh clone has them: no build tree, no dist/."""
    os.makedirs(target)
    for entry in os.listdir(kRoot):
        if entry in ("build", "dist", ".git"):
            continue
        source = os.path.join(kRoot, entry)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target, entry), symlinks=True)
        else:
            shutil.copy2(source, target)
    return target


def builds(work):
    """Four script/package at once on a fresh tree all succeed, and so does
    script/build beside script/bench; the trees build afterwards."""
    tree = copySources(os.path.join(work, "fresh tree"))
    folders = [os.path.join(work, f"at once {index}") for index in range(4)]
    runs = [subprocess.Popen([script("package", tree), "Tools", folder], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True) for folder in folders]
    results = [(process.returncode, *process.communicate()) for process in runs]
    results = [(process.returncode, out, err) for process, (_, out, err) in zip(runs, results)]
    dist = {name: digest(os.path.join(tree, "dist", name.replace("Tools.", "Veskard.", 1)))
            if os.path.exists(os.path.join(tree, "dist", name.replace("Tools.", "Veskard.", 1))) else None
            for name in kModules}
    for index, (folder, (code, out, err)) in enumerate(zip(folders, results)):
        expect(f"package {index + 1} of four at once", code == 0 and withoutPackaged(snapshot(folder)) == dist
               and all(name in snapshot(folder) for name in kPackaged),
               f"exit {code}, {sorted(snapshot(folder) or {})}, {err.strip()[-800:]!r}")
    waited = sum("waiting for another run that builds" in err for _, _, err in results)
    expect("the packages that found a build under way said they waited", waited >= 1,
           [err.strip()[-300:] for _, _, err in results])
    for preset, system in (("windows-x64", "Windows"), ("windows-x86", "Windows")):
        recorded = [open(os.path.join(parent, name)).read() for parent, _, names in
                    os.walk(os.path.join(tree, "build", preset, "CMakeFiles")) for name in names
                    if name == "CMakeSystem.cmake"]
        expect(f"build/{preset} records the {system} system it was configured for",
               len(recorded) == 1 and f'set(CMAKE_SYSTEM_NAME "{system}")' in recorded[0], recorded)
    built = run([script("build", tree)])
    expect("the tree builds after four packages at once", built.returncode == 0, built.stderr[-800:])

    # What a configure stopped halfway leaves: a tree that took this machine
    # for its system. The next build notices and makes it anew.
    shutil.rmtree(os.path.join(tree, "build", "windows-x86"))
    half = run(["cmake", "-S", tree, "-B", os.path.join(tree, "build", "windows-x86"), "-G", "Ninja"])
    expect("a tree configured for this machine, as a configure cut short leaves it", half.returncode == 0, half.stderr)
    built = run([script("build", tree)])
    expect("a half-made tree is made anew, and says so", built.returncode == 0 and
           "build/windows-x86 was left half configured; configuring it anew" in built.stderr,
           f"exit {built.returncode}, {built.stderr[-800:]!r}")

    # A build that fails says why: the compiler's own words and the log.
    entry = os.path.join(tree, "module", "entry.cpp")
    source = open(entry).read()
    open(entry, "a").write("\nint brokenOnPurpose = undeclaredName;\n")
    broken = run([script("build", tree)])
    open(entry, "w").write(source)
    expect("a failed build shows the compiler's error and where the log is", broken.returncode != 0 and
           "building build/windows-x64 failed; the last lines of its output:" in broken.stderr and
           "undeclaredName" in broken.stderr and "The whole output is in " in broken.stderr,
           f"exit {broken.returncode}, {broken.stderr[-1200:]!r}")

    # script/build beside script/bench, on a fresh tree again. The bench is
    # stopped once its builds are done and it starts to measure.
    shutil.rmtree(os.path.join(tree, "build"))
    shutil.rmtree(os.path.join(tree, "dist"))
    bench = subprocess.Popen([script("bench", tree)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, text=True, start_new_session=True)
    build = run([script("build", tree)])
    benchOutput = []
    measuring = False
    for line in bench.stdout:
        benchOutput.append(line)
        if line.startswith("Measuring"):
            measuring = True
            break
    os.killpg(bench.pid, signal.SIGINT)
    bench.communicate()
    # A Wine server the bench may have started for its prefix ends with it.
    prefix = wineHost.projectPrefix(tree)
    if os.path.isdir(prefix) and shutil.which("wineserver"):
        wineHost.wineserver(prefix, "-k")
    expect("script/build beside script/bench", build.returncode == 0, build.stderr[-800:])
    expect("script/bench builds beside script/build", measuring, "".join(benchOutput)[-800:])
    again = run([script("build", tree)])
    expect("the tree builds after script/build beside script/bench", again.returncode == 0 and all(
        name.replace("Tools.", "Veskard.", 1) in again.stdout for name in kModules), again.stderr[-800:])


# What bash 5.2 says in place of a trap it could not parse.
kBashTrapDefect = re.compile(r": (interrupt )?trap: line \d+: unexpected EOF while looking for matching")

# Moments to interrupt a run at: fractions of its uninterrupted time.
kMoments = [0.0, 0.02, 0.05] + [step / 10 for step in range(1, 12)]


def interrupts(work):
    """Each run interrupted as a terminal's Ctrl-C does (SIGINT to its process
    group) or as kill PID does (SIGTERM to the script) at many moments: the folder then holds all of the run
    or none of it, with nothing of the script's left in or beside it."""
    dist = os.path.join(kRoot, "dist")
    older = os.path.join(dist, "Veskard.ARX.22.x64.arx")
    signer = makeSigner(os.path.join(work, "signer"))
    cases = (
        # name, command for a folder, how the folder starts, what a whole run leaves there
        ("package", lambda folder: [script("package"), "Tools", folder], lambda folder: deployment(folder, older),
         lambda before: {**before, **{name: digest(os.path.join(dist, name.replace("Tools.", "Veskard.", 1)))
                                      for name in kModules}}),
        ("sign", lambda folder: [script("sign"), signer, folder], lambda folder: deployment(folder, older),
         None),
        ("fieldcheck", lambda folder: [script("fieldcheck"), os.path.join(folder, "kit")], os.makedirs, None),
    )
    for name, command, prepare, whole in cases:
        model = os.path.join(work, name, "uninterrupted")
        prepare(model)
        before = snapshot(model)
        started = time.monotonic()
        result = run(command(model))
        seconds = time.monotonic() - started
        complete = snapshot(model)
        expect(f"{name} uninterrupted", result.returncode == 0 and complete != before and
               (whole is None or (withoutPackaged(complete) == whole(before) and
                                  all(name in complete for name in kPackaged))),
               f"exit {result.returncode}, {result.stderr[-500:]!r}")
        for index, moment in enumerate(kMoments):
            for signalNumber in (signal.SIGINT, signal.SIGTERM):
                row = f"{name} interrupted by {signal.Signals(signalNumber).name} at {moment:.0%} of its run"
                folder = os.path.join(work, name, f"{index}-{signalNumber}")
                prepare(folder)
                parent = sorted(os.listdir(os.path.dirname(folder)))
                process = subprocess.Popen(command(folder), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           stdin=subprocess.DEVNULL, text=True, start_new_session=True)
                time.sleep(seconds * moment)
                try:
                    # Ctrl-C reaches the whole process group; kill PID the script alone.
                    if signalNumber == signal.SIGINT:
                        os.killpg(process.pid, signalNumber)
                    else:
                        os.kill(process.pid, signalNumber)
                except ProcessLookupError:
                    pass
                try:
                    out, err = process.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    out, err = process.communicate()
                    expect(f"{row}: ends", False, "still running a minute later")
                    continue
                after = snapshot(folder)
                # Compared as the uninterrupted run left its folder: the
                # signatures differ from run to run, their names do not.
                same = after == before
                whole_run = (after == complete) if whole else (after is not None and sorted(after) == sorted(complete))
                expect(f"{row}: all or nothing", same or whole_run,
                       f"exit {process.returncode}, {sorted(after or {})}, {err.strip()[-400:]!r}")
                expect(f"{row}: nothing left beside the folder", sorted(os.listdir(os.path.dirname(folder))) == parent,
                       sorted(os.listdir(os.path.dirname(folder))))
                # Ended by the signal itself, the script had not yet set
                # its traps, which it does before it does anything else.
                if process.returncode > 0 and kBashTrapDefect.search(err):
                    # Bash 5.2 may run a trap while it is parsing a command
                    # substitution, and then fails to parse the trap itself;
                    # what the trap would have said is lost, what the exit
                    # handler removes is not.
                    expect(f"{row}: bash's own line, its files whole", oneLine(err) and (same or whole_run),
                           f"{err!r}")
                elif process.returncode > 0:
                    expect(f"{row}: one plain line", oneLine(err) and "interrupted" in err and
                           process.returncode == 128 + signalNumber, f"exit {process.returncode}, {err!r}")
                    expect(f"{row}: says what it left", ("as it was" in err or "nothing" in err) if same else
                           "already" in err, err)
                elif process.returncode == 0:
                    expect(f"{row}: a run that ended well is whole", whole_run, sorted(after or {}))
                else:
                    expect(f"{row}: ended by the signal before it did anything", same, sorted(after or {}))
    madeFolderInterrupted(work)
    stagingInterrupted(work)
    toolKilled(work)


def madeFolderInterrupted(work):
    """kill PID while the script makes the folder it was given: mkdir makes it,
    and the script ends as mkdir is done, before its next line; the folder
    goes again with the rest of the run."""
    # The script's own process group, as the test starts it: the script alone.
    env = pathFirst(fakeTools(os.path.join(work, "interrupting mkdir"), {
        "mkdir": f'{shutil.which("mkdir")} "$@" || exit\n'
                 'case $* in */new) kill -TERM "$(cut -d" " -f5 /proc/$$/stat)" ;; esac\n'}))
    for name, command in (("package", lambda folder: [script("package"), "Tools", folder]),
                          ("fieldcheck", lambda folder: [script("fieldcheck"), folder])):
        parent = os.path.join(work, name, "made")
        os.makedirs(parent)
        done = subprocess.run(command(os.path.join(parent, "new")), capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, start_new_session=True)
        expect(f"{name} interrupted as it makes its folder: the folder goes again",
               done.returncode == 143 and os.listdir(parent) == [] and "interrupted" in done.stderr,
               f"exit {done.returncode}, {os.listdir(parent)}, {done.stderr.strip()[-300:]!r}")


def stagingInterrupted(work):
    """Ctrl-C once the script's staging folder (or script/sign's work
    folder) is made but before the script has its name (a tool that makes it
    and is interrupted before it says so, as one that is slow under load may
    be): the folder goes with the rest of the run."""
    # Ctrl-C reaches the whole process group, this tool with it, before it prints.
    env = pathFirst(fakeTools(os.path.join(work, "interrupting staging"), {
        tool: f'made=$({shutil.which(tool)} "$@") || exit\n'
              'case $* in */.package.*|*/.fieldcheck.*|*/.veskard-sign.*) kill -INT 0; sleep 5 ;; esac\n'
              '[ -z "$made" ] || echo "$made"\n' for tool in ("mkdir", "mktemp")}))
    for name, command in (("package", lambda folder: [script("package"), "Tools", folder]),
                          ("fieldcheck", lambda folder: [script("fieldcheck"), folder])):
        parent = os.path.join(work, name, "staging")
        os.makedirs(parent)
        done = subprocess.run(command(os.path.join(parent, "new")), capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, start_new_session=True, timeout=120)
        left = [os.path.relpath(os.path.join(at, entry), parent) for at, folders, files in os.walk(parent)
                for entry in folders + files]
        expect(f"{name} interrupted as its staging folder is made: nothing is left",
               done.returncode == 130 and left == [] and "interrupted" in done.stderr,
               f"exit {done.returncode}, left {left}, {done.stderr.strip()[-300:]!r}")
    folder = deployment(os.path.join(work, "sign", "staging"), os.path.join(kRoot, "dist", "Veskard.ARX.24.x64.arx"))
    before = snapshot(folder)
    done = subprocess.run([script("sign"), makeSigner(os.path.join(work, "sign", "signer")), folder],
                          capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, start_new_session=True,
                          timeout=120)
    expect("sign interrupted as its work folder is made: the folder is as it was",
           done.returncode == 130 and snapshot(folder) == before and "interrupted" in done.stderr,
           f"exit {done.returncode}, {sorted(snapshot(folder) or {})}, {done.stderr.strip()[-300:]!r}")


def toolKilled(work):
    """A tool the script runs killed alone (SIGTERM from a deployment tool's
    timeout, the kernel, a kill of its PID), not the script: the script ends
    as an interrupt ends it, 143 and its one line, the folder as it was, never
    a silent exit 1."""
    older = os.path.join(kRoot, "dist", "Veskard.ARX.22.x64.arx")
    signer = makeSigner(os.path.join(work, "killed", "signer"))
    rows = (
        # name, the tool, the arguments it is killed at, command for a folder
        ("package's copy of a module", "cp", "*.arx*", lambda folder: [script("package"), "Tools", folder]),
        ("fieldcheck's copy of a module", "cp", "*.arx*",
         lambda folder: [script("fieldcheck"), os.path.join(folder, "kit")]),
        ("sign's signing", "osslsigncode", "sign*", lambda folder: [script("sign"), signer, folder]),
    )
    for index, (name, tool, pattern, command) in enumerate(rows):
        env = pathFirst(fakeTools(os.path.join(work, "killed", f"tools{index}"), {
            tool: f'case "$*" in {pattern}) kill -TERM $$ ;; esac\nexec {shutil.which(tool)} "$@"\n'}))
        folder = deployment(os.path.join(work, "killed", f"folder{index}"), older)
        before, parent = snapshot(folder), sorted(os.listdir(os.path.dirname(folder)))
        done = subprocess.run(command(folder), capture_output=True, text=True, stdin=subprocess.DEVNULL,
                              env=env, start_new_session=True, timeout=300)
        expect(f"{name} killed: 143 and one line", done.returncode == 143 and oneLine(done.stderr) and
               "interrupted" in done.stderr and ("as it was" in done.stderr or "nothing" in done.stderr),
               f"exit {done.returncode}, {done.stderr.strip()[-300:]!r}")
        expect(f"{name} killed: the folder as it was, nothing beside it", snapshot(folder) == before and
               sorted(os.listdir(os.path.dirname(folder))) == parent, sorted(snapshot(folder) or {}))


def insideSmallDisk(arguments):
    """Inside a mount namespace of its own: a small tmpfs, a folder on it as
    the row makes it, the disk filled but for a few kilobytes, then the script.
    Prints what the folder held before and after, and what the script said."""
    mount, name = arguments
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount], check=True)
    folder = os.path.join(mount, "Tools")
    row = dict(kFullDiskRows)[name]
    row["prepare"](folder)
    before = snapshot(mount)
    free = os.statvfs(mount)
    with open(os.path.join(mount, "filler"), "wb") as filler:
        filler.write(bytes(max(free.f_bavail * free.f_frsize - 8192, 0)))
    before = snapshot(mount)
    result = run(row["command"](folder))
    print(json.dumps({"before": before, "after": snapshot(mount), "code": result.returncode,
                      "stderr": result.stderr}))


kSigner = None
kFullDiskRows = (
    ("package", {"prepare": lambda folder: deployment(folder),
                 "command": lambda folder: [script("package"), "Tools", folder]}),
    ("package over older modules", {
        "prepare": lambda folder: deployment(folder, os.path.join(kRoot, "dist", "Veskard.ARX.22.x64.arx")),
        "command": lambda folder: [script("package"), "Tools", folder]}),
    ("sign", {"prepare": lambda folder: [deployment(folder), shutil.copyfile(
        os.path.join(kRoot, "dist", "Veskard.ARX.24.x64.arx"), os.path.join(folder, "Tools.ARX.24.x64.arx")),
        shutil.copyfile(os.path.join(kRoot, "dist", "Veskard.ARX.22.arx"), os.path.join(folder, "Tools.ARX.22.arx"))],
              "command": lambda folder: [script("sign"), os.environ["SAFETY_SIGNER"], folder]}),
    ("fieldcheck", {"prepare": lambda folder: os.makedirs(folder),
                    "command": lambda folder: [script("fieldcheck"), os.path.join(folder, "kit")]}),
)


def fullDisk(work):
    """On a disk that fills up during the run: one line that says so, and the
    user's files as they were, byte for byte."""
    signer = makeSigner(os.path.join(work, "signer"))
    mount = os.path.join(work, "small disk")
    os.makedirs(mount)
    inside = [sys.executable, os.path.abspath(__file__), "--inside-small-disk", mount]
    # A mount namespace of the test's own: as any user where user namespaces
    # are allowed, else as root.
    for wrapper in (["unshare", "--user", "--map-root-user", "--mount"], ["unshare", "--mount"]):
        probe = run(wrapper + ["sh", "-c", f"mount -t tmpfs tmpfs '{mount}'"])
        if probe.returncode == 0:
            break
    else:
        expect("a small disk can be mounted for the test (user namespaces, or root)", False, probe.stderr)
        return
    for name, _ in kFullDiskRows:
        result = run(wrapper + inside + [name], env={**os.environ, "SAFETY_SIGNER": signer})
        try:
            found = json.loads(result.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            expect(f"{name} on a full disk: runs", False, result.stdout[-500:] + result.stderr[-800:])
            continue
        expect(f"{name} on a full disk: refused", found["code"] == 1, f"exit {found['code']}, {found['stderr']!r}")
        expect(f"{name} on a full disk: one line that says so", oneLine(found["stderr"]) and
               "the disk is full" in found["stderr"], found["stderr"])
        expect(f"{name} on a full disk: the user's files byte for byte, nothing left", found["after"] ==
               found["before"], f"before {found['before']}, after {found['after']}")


def refusals(work):
    """What the scripts refuse, each in one line, leaving everything as it was;
    and what they take once it is said plainly."""
    dist = os.path.join(kRoot, "dist")
    signer = makeSigner(os.path.join(work, "signer"))
    signedModule = os.path.join(work, "signed")
    deployment(signedModule, os.path.join(dist, "Veskard.ARX.24.x64.arx"))
    signed = run([script("sign"), signer, signedModule])
    assert signed.returncode == 0, signed.stderr

    def withFile(name, make):
        def prepare(folder):
            deployment(folder)
            make(os.path.join(folder, name))
        return prepare

    def signedCopy(folder):
        shutil.copytree(signedModule, folder)

    rows = (
        # row, arguments (FOLDER for the folder), how the folder starts, exit code, words of the one line
        ("a folder with a leading dash before --", ["package", "Tools", "-dir"], None, 2,
         "a name or folder that begins with a dash goes after --"),
        ("a name with a leading dash before --", ["package", "-Tools", "FOLDER"], None, 2,
         "unknown option -Tools"),
        ("fieldcheck's folder with a leading dash before --", ["fieldcheck", "-l"], None, 2,
         "goes after --"),
        ("sign's folder with a leading dash before --", ["sign", signer, "-dir"], None, 2, "goes after --"),
        *[(f"the name {name!r}", ["package", name, "FOLDER"], None, 1, words) for name, words in (
            ("CON", "device name"), ("nul", "device name"), ("Com1", "device name"), ("lpt9", "device name"),
            ("aux", "device name"), ("Prn", "device name"), ("*", "Windows allows in no file name"),
            ("a<b", "no file name"), ("a>b", "no file name"), ("a|b", "no file name"), ("a?b", "no file name"),
            ("a\x01b", "control character"), ("Tools.", "full stop"), ("Tools ", "space"))],
        ("a folder where a module goes", ["package", "--release", "24", "Tools", "FOLDER"],
         withFile("Tools.ARX.24.x64.arx", os.makedirs), 1, "is not a file"),
        ("a link where a module goes", ["package", "--release", "24", "Tools", "FOLDER"],
         withFile("Tools.ARX.24.x64.arx", lambda path: os.symlink(os.path.join(dist, "Veskard.ARX.24.x64.arx"), path)),
         1, "is a symbolic link"),
        ("a signed module replaced by an unsigned copy", ["package", "--release", "24", "Tools", "FOLDER"],
         signedCopy, 1, "is signed, and its copy would not be"),
    )
    for row, arguments, prepare, code, words in rows:
        folder = os.path.join(work, "refused", row.replace("/", "-"))
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        if prepare:
            prepare(folder)
        before = snapshot(folder)
        beside = sorted(os.listdir(os.path.dirname(folder)))
        command = [script(arguments[0])] + [folder if word == "FOLDER" else word for word in arguments[1:]]
        result = run(command, cwd=os.path.dirname(folder))
        expect(f"refuses {row}", result.returncode == code and oneLine(result.stderr) and words in result.stderr,
               f"exit {result.returncode}, {result.stderr!r}")
        expect(f"refuses {row}: nothing changed", snapshot(folder) == before and
               sorted(os.listdir(os.path.dirname(folder))) == beside, f"{snapshot(folder)}")

    # Said plainly, the same is taken.
    place = os.path.join(work, "taken")
    os.makedirs(place)
    os.makedirs(os.path.join(place, "-l"))
    for row, arguments, made, files in (
            ("a folder with a leading dash after --", ["package", "Tools", "--", "-dir"], "-dir",
             sorted(kModules + kPackaged)),
            ("a name with a leading dash after --", ["package", "--release", "26", "--", "-Tools", "dashed"],
             "dashed", ["-Tools.ARX.26.x64.arx", "-Tools.Setup.exe", "-Tools.bundle", "-Tools.msi"]),
            ("fieldcheck's empty folder -l after --", ["fieldcheck", "--", "-l"], "-l", kKitFiles)):
        result = run([script(arguments[0]), *arguments[1:]], cwd=place)
        expect(f"takes {row}", result.returncode == 0 and sorted(os.listdir(os.path.join(place, made))) == files,
               f"exit {result.returncode}, {result.stderr!r}")

    folder = os.path.join(work, "replaced")
    shutil.copytree(signedModule, folder)
    old = digest(os.path.join(folder, "Tools.ARX.24.x64.arx"))
    new = digest(os.path.join(dist, "Veskard.ARX.24.x64.arx"))
    result = run([script("package"), "--replace-signed", "--release", "24", "Tools", folder])
    expect("--replace-signed replaces a signed module and says so, with both SHA-256s",
           result.returncode == 0 and digest(os.path.join(folder, "Tools.ARX.24.x64.arx")) == new and
           f"replaced: Tools.ARX.24.x64.arx (SHA-256 {old}, now {new})" in result.stderr,
           f"exit {result.returncode}, {result.stderr!r}")
    result = run([script("package"), "--release", "24", "Tools", folder])
    expect("the same module again is said to be unchanged", result.returncode == 0 and
           "unchanged: Tools.ARX.24.x64.arx" in result.stderr, result.stderr)

    kit = os.path.join(work, "signed kit")
    result = run([script("fieldcheck"), "--cert", signer, kit])
    readme = open(os.path.join(kit, "README.txt"), encoding="utf-8").read() if result.returncode == 0 else ""
    expect("a signed kit's README.txt says the modules are signed, and by whom",
           "digitally signed by" in readme and "CN=Veskard safety signer" in readme and "not digitally" not in readme,
           f"exit {result.returncode}, {result.stderr!r}, {readme[:1200]!r}")


def main():
    if sys.argv[1:2] == ["--inside-small-disk"]:
        insideSmallDisk(sys.argv[2:])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("cases", nargs="+", choices=["builds", "interrupts", "fullDisk", "refusals"])
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="veskard-safety ")
    try:
        for case in args.cases:
            globals()[case](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return summary(f"script safety, {' '.join(args.cases)}", "every run kept the user's files whole")


if __name__ == "__main__":
    sys.exit(main())
