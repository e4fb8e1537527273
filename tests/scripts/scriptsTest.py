#!/usr/bin/env python3
"""script/package, script/try and script/fieldcheck as a user runs them: the
names package refuses, what it copies and signs, for every release or those
named with --release, what try says of a deployment folder and of every
module, and the check kit: its files, what it says of every module in the
stand-in host, and of a module we ship in a host that breaks a promise."""
import argparse
import contextlib
import filecmp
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


from veskard import kRoot, moduleFacts, peFile, releases, tryTargets, wineHost
from veskard.checks import expect, listing, run, summary

# script/try's runner, in the stand-in hosts of build/ (no --hosts), without the build script/try runs first.
kTryRunner = (sys.executable, "-P", "-m", "veskard.tryFolder")
kTable = {release: releases.tags(release) for release in releases.releases()}
kReleases = releases.tags()
# What script/package writes beside the modules and the setup.
kPackaged = ["Tools.bundle", "Tools.msi"]


# Names that cannot work, and what the refusal must speak of.
kBadNames = (
    ("empty", "", "empty"),
    ("full stop", "Tools.Beta", "full stop"),
    ("slash", "a/b", "separator"),
    ("backslash", "a\\b", "separator"),
    ("colon", "C:Tools", "separator"),
    ("space", "My Tools", "space"),
    ("tab", "My\tTools", "space"),
    ("parenthesis", "Tools(old)", "parenthesis"),
    ("double quote", 'Tools"', "double quote"),
    ("apostrophe", "Tom's", "apostrophe"),
    ("semicolon", "Tools;x", "semicolon"),
)
# Names the module reads as one symbol, though a reader of Unicode's
# spaces would not (loader/pathRules.cpp refuses only its own few).
kOneSymbolNames = (
    ("a no-break space", "Nb\u00a0Tools"),
    ("an ideographic space", "Cad\u3000Tools"),
)


def packageRefusals(work):
    for row, name, word in kBadNames:
        folder = os.path.join(work, "refused")
        result = run([os.path.join(kRoot, "script", "package"), name, folder])
        expect(f"package refuses a name with {row}", result.returncode == 1 and word in result.stderr
               and listing(folder) is None, f"exit {result.returncode}, {result.stderr.strip()!r}, {listing(folder)}")


def packageTakesOneSymbol(work):
    """In a UTF-8 locale too, where the shell's [[:space:]] is Unicode's."""
    for row, name in kOneSymbolNames:
        folder = os.path.join(work, "one symbol", row)
        result = run([os.path.join(kRoot, "script", "package"), "--release", kReleases[-1].split(".")[0], name, folder],
                     env=dict(os.environ, LC_ALL="C.UTF-8"))
        expect(f"package takes a name with {row}", result.returncode == 0 and listing(folder)
               and all(entry.startswith(name + ".") for entry in listing(folder)),
               f"exit {result.returncode}, {result.stderr.strip()!r}, {listing(folder)}")


def packageCopies(work):
    folder = os.path.join(work, "plain")
    result = run([os.path.join(kRoot, "script", "package"), "Tools", folder])
    names = [f"Tools.ARX.{release}.arx" for release in kReleases] + ["Tools.Setup.exe"]
    expect("package copies every module and the setup under the name, with the bundle and the package",
           result.returncode == 0 and listing(folder) == sorted(names + kPackaged),
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")
    for name in names:
        same = os.path.exists(os.path.join(folder, name)) and filecmp.cmp(
            os.path.join(kRoot, "dist", name.replace("Tools.", "Veskard.", 1)), os.path.join(folder, name),
            shallow=False)
        expect(f"{name} is the deliverable unchanged", same, name)


# --release NN picks the modules of some releases; the rows name releases,
# and the files expected are the tags the table gives them.
kReleaseChoices = (
    ("one release with both architectures", ["--release", "23"], ["23"]),
    ("one release of one architecture", ["--release", "26"], ["26"]),
    ("two releases, one given twice, = form", ["--release=21", "--release", "25", "--release", "21"], ["21", "25"]),
)


def packageReleases(work):
    for row, options, wanted in kReleaseChoices:
        folder = os.path.join(work, "releases", row.replace(" ", "-"))
        result = run([os.path.join(kRoot, "script", "package"), *options, "Tools", folder])
        names = sorted([f"Tools.ARX.{tag}.arx" for release in wanted for tag in kTable[release]] + ["Tools.Setup.exe"]
                       + kPackaged)
        expect(f"package {' '.join(options)}: {row}", result.returncode == 0 and listing(folder) == names
               and sorted(os.path.basename(line) for line in result.stdout.split()) == names,
               f"exit {result.returncode}, {listing(folder)} (expected {names}), {result.stderr.strip()!r}")
    # A release the table does not hold, or none given: one line, nothing copied.
    for row, options, code, words in (
            ("an unknown release", ["--release", "20"], 1, "no module for release '20'"),
            ("an unknown release beside a known one", ["--release", "24", "--release", "2"], 1,
             "no module for release '2'"),
            ("no release number", ["--release="], 2, "--release needs a release number")):
        folder = os.path.join(work, "releases", "refused")
        result = run([os.path.join(kRoot, "script", "package"), *options, "Tools", folder])
        expect(f"package refuses {row}", result.returncode == code and words in (result.stderr.splitlines() or [""])[0]
               and listing(folder) is None, f"exit {result.returncode}, {result.stderr.strip()[:300]!r}, {listing(folder)}")


def packageSigns(work):
    certificate = os.path.join(work, "signer.pem")
    key = os.path.join(work, "signer.key")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", certificate, "-days", "2",
                "-subj", "/CN=Veskard package test", "-addext", "extendedKeyUsage=codeSigning",
                "-passout", "env:KEY_PASSWORD"], env={**os.environ, "KEY_PASSWORD": "right horse"})
    expect("a throwaway certificate", made.returncode == 0, made.stderr)
    package = [os.path.join(kRoot, "script", "package"), "--cert", certificate, "--key", key, "Tools"]

    folder = os.path.join(work, "signed")
    result = run(package + [folder], env={**os.environ, "VESKARD_SIGN_PASSWORD": "right horse"})
    expect("package signs with --cert", result.returncode == 0, result.stderr.strip())
    verify = run([os.path.join(kRoot, "script", "sign"), "--verify", "--key", key, certificate, folder],
                 env={**os.environ, "VESKARD_SIGN_PASSWORD": "right horse"})
    expect("what package signed verifies", verify.returncode == 0 and listing(folder) == sorted(
        [f"Tools.ARX.{release}.arx" for release in kReleases] + ["Tools.Setup.exe"] + kPackaged) and
        "Tools.Setup.exe" in verify.stdout and "Tools.msi" in verify.stdout, f"{verify.stderr.strip()!r}, {listing(folder)}")
    inside = os.path.join(folder, "Tools.bundle", "Contents")
    verify = run(["osslsigncode", "verify", "-CAfile", certificate, "-in", os.path.join(inside, "Tools.ARX.24.x64.arx")])
    expect("the bundle's modules are the signed ones", verify.returncode == 0, verify.stdout[-300:])

    folder = os.path.join(work, "wrongPassword")
    os.makedirs(folder)
    open(os.path.join(folder, "Tools.lsp"), "w").write("(princ)\n")
    result = run(package + [folder], env={**os.environ, "VESKARD_SIGN_PASSWORD": "wrong horse"})
    expect("a wrong password copies nothing", result.returncode != 0 and listing(folder) == ["Tools.lsp"]
           and "wrong horse" not in result.stdout + result.stderr,
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")


# A row's files: (file name, source) with the source a file under tests/wine,
# or ("text", TEXT) or ("bytes", BYTES) for a file written as given.
def placeFiles(folder, files, times):
    os.makedirs(folder)
    for fileName, source in files:
        target = os.path.join(folder, fileName)
        if isinstance(source, tuple) and source[0] == "bytes":
            with open(target, "wb") as file:
                file.write(source[1])
        elif isinstance(source, tuple):
            with open(target, "w", encoding="utf-8") as file:
                file.write(source[1])
        else:
            shutil.copyfile(os.path.join(kRoot, "tests", "wine", source), target)
    # times: seconds from one moment, per file, set to the nanosecond.
    base = 1_700_000_000 * 10**9
    for fileName, seconds in times:
        stamp = base + seconds * 10**9
        os.utime(os.path.join(folder, fileName), ns=(stamp, stamp))


def tryFolders(work, release, tag):
    """What script/try's runner says of deployment folders."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    module = (f"Tools.ARX.{tag}.arx", deliverable)
    sample = (module, ("Tools.lsp", "sampleApp/Tools.lsp"), ("ToolsDraw.lsp", "sampleApp/ToolsDraw.lsp"))
    pair = (module, ("Tools.fas", ("text", "compiled bytes")), ("Tools.lsp", ("text", '(princ "the source")')))
    rows = (
        # name, files, times, options, exit code, words the output must hold, words it must not
        ("no module", (("Tools.lsp", "Tools.lsp"),), (), (), 1, ("error: there is no module",), ()),
        ("no application", (module,), (), (), 1,
         ("error: there is no LISP application Tools.lsp (nor Tools.fas or Tools.vlx) beside",), ()),
        ("base name not one symbol", ((f"My Tools.ARX.{tag}.arx", deliverable), ("My Tools.lsp", "Tools.lsp")),
         (), (), 1, ("cannot name AutoLISP functions",), ()),
        ("leading full stop", ((f".Tools.ARX.{tag}.arx", deliverable), (".Tools.lsp", "Tools.lsp")), (), (), 1,
         ("it is empty",), ()),
        ("a deployment", (module, ("Tools.lsp", "Tools.lsp")), (), (), 0,
         (f"Host release {release} ", "The module defined Veskard-Tools (removed again", ", GetPathOfTools.",
          "into Drawing1.dwg and Drawing2.dwg.", "Printed in Drawing1.dwg:\n    Tools lives in ",
          "Functions in Drawing2.dwg:\n    TOOLSHELLO ()\n",
          "trust: AutoCAD would ask before loading Tools.lsp in every drawing unless this folder is trusted", "ok: "),
         ("Not modelled", "error:", "Errors:", "-- transcript")),
        # The application the README's users ship: several files, host functions
        # the stand-in does not model, commands.
        ("the sample application", sample, (), (), 0,
         ("Loaded Tools.lsp from ", "Which loaded in turn:\n    ToolsDraw.lsp\n",
          "    Tools 3.1 loaded from ", "    Labels: PT-7, LN-8\n", "Printed in Drawing2.dwg: the same.",
          "TOOLS-LABELS (NAMES FIRST / LABELS)", "Commands:\n    TOOLSINFO, TOOLSLINE\n",
          "ok: "),
         ("error:", "Errors:", "warning")),
        ("the whole transcript", sample, (), ("--transcript",), 0,
         ("-- transcript:\n", 'acedDefun("GetPathOfTools", 2) -> RTNORM', "functions of Drawing2.dwg"), ()),
        # What a compiled file does, the stand-in cannot tell.
        ("compiled only", (module, ("Tools.fas", ("text", "compiled bytes"))), (), (), 0,
         ("Loaded Tools.fas from ", "not evaluated", "could not tell: "),
         ("error:", "Errors:", "warning", "Printed", "ok: ")),
        ("FAS newer than LSP", pair, (("Tools.lsp", 0), ("Tools.fas", 60)), (), 0,
         ("warning: Tools.fas and Tools.lsp both lie beside the module; the host loads Tools.fas, the most"
          " recently modified.", "ship one", "Loaded Tools.fas from "), ()),
        ("LSP newer than FAS", pair, (("Tools.lsp", 60), ("Tools.fas", 0)), (), 0,
         ("the host loads Tools.lsp, the most recently modified.", "Loaded Tools.lsp from ",
          'Printed in Drawing1.dwg:\n    the source\n'), ()),
        ("FAS and LSP of one time", pair, (("Tools.lsp", 0), ("Tools.fas", 0)), (), 0,
         ("the host loads Tools.fas: Tools.fas and Tools.lsp have the same modification time",
          "Loaded Tools.fas from "), ()),
        ("an error of the application's", (module, ("Tools.lsp", ("text", '(princ "start")\n\n(setUp 1)\n'))),
         (), (), 1,
         ("Errors:\n    Drawing1.dwg: no function definition: SETUP (file ", ", line 3)\n",
          "error: Tools.ARX." + tag + ".arx does not work: the application stops with an AutoLISP error in "
          "Drawing1.dwg: no function definition: SETUP"), ("ok: ",)),
        ("an unreadable application", (module, ("Tools.lsp", ("text", '(defun a ()\n  (princ "x")\n'))),
         (), (), 1, ("malformed list on input (file ", ", line 1)", "does not work"), ("ok: ",)),
        # A failure only in a branch a host value chose is no error of the application's.
        ("what the stand-in could not tell", (module, ("Tools.lsp", ("text",
            '(if (= (getvar "TILEMODE") 1)\n  (paperOnly))\n(princ (strcat "Kit 1.0 " (menucmd "m=$(edtime,0,yyyy)")))\n'
            '(if (not (getenv "KitHome")) (setq kitHome "C:/Kit"))\n'))), (), (), 0,
         ("Printed in Drawing1.dwg:\n    Kit 1.0 \u2039menucmd\u203a\n",
          "Could not tell (", "    Drawing1.dwg: no function definition: PAPERONLY (file ", ", line 2), in a branch that"
          " depends on `getvar`\n", "could not tell: Tools.ARX." + tag + ".arx loads Tools.lsp into Drawing1.dwg and"
          " Drawing2.dwg without an AutoLISP error of its own; the stand-in could not tell 2 outcomes above."),
         ("ok: ", "Errors:", "error:")),
        # As AutoCAD does: "quit / exit abort", nothing after it loaded, and the load failed.
        ("an application that stops itself", (module, ("Tools.lsp", ("text",
            '(princ "before")\n(defun kept () 1)\n(exit)\n(defun never () 2)\n'))), (), (), 1,
         ("The application cut its own load short, as the host does (\"quit / exit abort\"), and nothing after it"
          " was loaded:\n    Drawing1.dwg: quit / exit abort, by (exit) (file ", ", line 3)\n",
          "Functions in Drawing2.dwg:\n    KEPT ()\n", "does not work: the application's load was cut short"),
         ("NEVER", "ok: ")),
        ("an upper-case extension", (module, ("Tools.LSP", ("text", '(princ "upper")\n'))), (), (), 0,
         ("Printed in Drawing1.dwg:\n    upper\n", "ok: Tools.ARX." + tag + ".arx loads Tools.LSP"), ("error:",)),
        # The error names the innermost form, in the file that defines the function.
        ("an error in a function of another file", (module,
            ("Tools.lsp", ("text", '(load (strcat (GetPathOfTools) "ToolsHelp"))\n(toolsHelp)\n')),
            ("ToolsHelp.lsp", ("text", '(defun toolsHelp ()\n  (princ "help")\n  (toolsMissing))\n'))), (), (), 1,
         ("Drawing1.dwg: no function definition: TOOLSMISSING (file ", 'ToolsHelp.lsp", line 3)\n'), ("ok: ",)),
    )
    # Base names the module takes, whatever Unicode calls a space.
    rows += tuple((f"base name with {row}", ((f"{name}.ARX.{tag}.arx", deliverable),
                                             (f"{name}.lsp", ("text", '(princ "one symbol")\n'))), (), (), 0,
                   ("Printed in Drawing1.dwg:\n    one symbol\n", "ok: "), ("cannot name", "error:"))
                  for row, name in kOneSymbolNames)
    for name, files, times, options, code, words, absent in rows:
        folder = os.path.join(work, "try", name.replace(" ", "-").replace("'", ""))
        placeFiles(folder, files, times)
        result = run([*kTryRunner, *options, folder])
        missing = [word for word in words if word not in result.stdout]
        present = [word for word in absent if word in result.stdout]
        expect(f"try, {name}", result.returncode == code and not missing and not present,
               f"exit {result.returncode} (wanted {code}), missing {missing}, present {present}, output:\n"
               f"{result.stdout}{result.stderr}")


def tryFourAtOnce(work, tag):
    """Four runs of script/try's runner at once in one clone, sharing its Wine
    prefix: each gives its own verdict."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    runs = []
    for number in range(4):
        folder = os.path.join(work, "try", f"at-once-{number}")
        placeFiles(folder, ((f"Tools.ARX.{tag}.arx", deliverable),
                            ("Tools.lsp", ("text", f'(princ "run {number}")\n(defun c:Run{number} () 1)\n'))), ())
        runs.append(subprocess.Popen([*kTryRunner, folder],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     text=True))
    for number, process in enumerate(runs):
        output = process.communicate()[0]
        words = (", GetPathOfTools.", f"Printed in Drawing1.dwg:\n    run {number}\n", f"Commands:\n    RUN{number}\n",
                 "ok: ")
        missing = [word for word in words if word not in output]
        expect(f"try, four at once: run {number}", process.returncode == 0 and not missing,
               f"exit {process.returncode}, missing {missing}, output:\n{output}")


def tryEveryModule(work):
    """script/try on a folder that script/package filled: each module runs in
    the stand-in host of its own release and architecture, answers the
    version query with its release's code and loads the application."""
    folder = os.path.join(work, "try", "every-module")
    packaged = run([os.path.join(kRoot, "script", "package"), "Tools", folder])
    expect("package for try", packaged.returncode == 0, packaged.stderr.strip())
    shutil.copyfile(os.path.join(kRoot, "tests", "wine", "Tools.lsp"), os.path.join(folder, "Tools.lsp"))
    result = run([os.path.join(kRoot, "script", "try"), "--transcript", folder])
    expect("try, every module", result.returncode == 0, f"exit {result.returncode}, {result.stderr.strip()[-400:]!r}")
    sections = {}
    for section in result.stdout.split("== ")[1:]:
        sections[section.split("\n", 1)[0]] = section
    for module in releases.modules():
        name = f"Tools.ARX.{releases.tag(module.release, module.architecture)}.arx"
        section = sections.get(name, "")
        arch = {"x64": "x86-64", "x86": "i386"}[module.architecture]
        for line in (f"-> {moduleFacts.apiVersionCode(module.release):#x}\n", f"Host release {module.release} ({arch})",
                     "The module defined Veskard-Tools", "into Drawing1.dwg and Drawing2.dwg",
                     "\n    Tools lives in ", f"ok: {name} loads Tools.lsp"):
            expect(f"try, every module: {name} {line.strip()!r}", line in section, section[-400:] or "no section")


def runTry(*arguments, **options):
    """script/try's runner, as tryFolders runs it."""
    return run([*kTryRunner, *arguments], **options)


def keptFolders(output):
    """The folders script/try names as keeping what an application wrote."""
    return re.findall(r"^Files it wrote, kept in (.+?)/ \(the folder tried is left as it was\):$", output, re.M)


def forgetKept(folders):
    """Removes the folders of build/try/runs a test run named, and their run's
    folder once it is empty."""
    for folder in folders:
        if os.path.realpath(os.path.dirname(os.path.dirname(folder))) == os.path.realpath(
                os.path.join(kRoot, "build", "try", "runs")):
            shutil.rmtree(folder, ignore_errors=True)
            with contextlib.suppress(OSError):
                os.rmdir(os.path.dirname(folder))


def snapshot(folder):
    """Every file and folder below FOLDER: {relative path: (kind, bytes, mode, modification time)}."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            status = os.lstat(path)
            content = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else \
                (os.readlink(path) if os.path.islink(path) else None)
            found[os.path.relpath(path, folder)] = (status.st_mode, content, status.st_mtime_ns)
    return found


def otherTarget(release, tag):
    """A module tag of another release and architecture than the test's, for
    a name that promises what the file is not: (tag, release, architecture)."""
    architecture = "x64" if tag.endswith(".x64") else "x86"
    for module in releases.modules():
        if module.release != str(release) and module.architecture != architecture:
            return releases.tag(module.release, module.architecture), module.release, module.architecture
    return None


def tryMisnamedModule(work):
    """An i386 module of dist/ renamed to promise an x86-64 one of another
    release (release 22's named Tools.ARX.24.x64.arx): a warning that names
    both, and a run in the stand-in host of what the file is."""
    modules = releases.modules()
    i386 = [m.release for m in modules if m.architecture == "x86"]
    x64 = [m.release for m in modules if m.architecture == "x64" and m.release not in i386[-1:]]
    if not i386 or not x64:
        return
    folder = os.path.join(work, "promises")
    os.makedirs(folder)
    shutil.copyfile(os.path.join(kRoot, "tests", "wine", "Tools.lsp"), os.path.join(folder, "Tools.lsp"))
    name = f"Tools.ARX.{x64[-1]}.x64.arx"
    shutil.copyfile(os.path.join(kRoot, "dist", f"Veskard.ARX.{i386[-1]}.arx"), os.path.join(folder, name))
    result = run([os.path.join(kRoot, "script", "try"), folder])
    line = (f"warning: the name {name} promises a module for release {x64[-1]} (x86-64), but the file is one for"
            f" release {i386[-1]} (i386) (it imports acdb{i386[-1]}.dll, its header says i386): an AutoCAD of release"
            f" {x64[-1]} (x86-64) will not load it.\n")
    expect(f"try, {name} holding release {i386[-1]} (i386)", line in result.stdout
           and f"Host release {i386[-1]} (i386)" in result.stdout and f"ok: {name} loads" in result.stdout,
           f"exit {result.returncode}, output:\n{result.stdout}{result.stderr[-400:]}")


def unmappable(module):
    """The module's bytes with its code section placed beyond the end of the
    file, which Windows refuses to map."""
    image = bytearray(open(module, "rb").read())
    for section in peFile.PeFile(image).sections:
        if section.name.startswith(".text"):
            struct.pack_into("<I", image, section.headerAt + 20, 0x7FFFFFF0)
    return bytes(image)


def tryOddInputs(work, release, tag):
    """What script/try's runner says of odd command lines and folders: each row
    the input, the exit code and the line it must print."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    module = (f"Tools.ARX.{tag}.arx", deliverable)
    names = {"x64": "x86-64", "x86": "i386"}
    own = f"release {release} ({names['x64' if tag.endswith('.x64') else 'x86']})"
    otherTag, otherRelease, otherArchitecture = otherTarget(release, tag)
    other = f"release {otherRelease} ({names[otherArchitecture]})"
    commands = ("Tools.lsp", ("text", '(defun c:Hello () (princ "hi"))\n(defun c:ToolsInfo () 1)\n(princ "loaded")\n'))
    untold = ("Tools.lsp", ("text", '(if (= (getvar "TILEMODE") 1) (paperOnly))\n'))
    argued = ("Tools.lsp", ("text", '(defun c:Hello (a b) (princ (strcat a (itoa b))))\n'
                                    '(defun c:Bye () (princ "bye"))\n'))
    rows = (
        # name, files (None: no folder), arguments before the folder, exit code, where the line is
        # (stdout or the first line of stderr), the line, words the output must not hold
        ("a name that promises another release and architecture",
         ((f"Tools.ARX.{otherTag}.arx", deliverable), ("Tools.lsp", ("text", "(princ)\n"))), (), 0, "stdout",
         f"warning: the name Tools.ARX.{otherTag}.arx promises a module for {other}, but the file is one for {own}"
         f" (it imports acdb{release}.dll, its header says {own.split('(')[1].rstrip(')')}): an AutoCAD of {other}"
         " will not load it.\n", ()),
        ("a name that keeps its promise", (module, ("Tools.lsp", ("text", "(princ)\n"))), (), 0, "stdout",
         f"ok: Tools.ARX.{tag}.arx loads Tools.lsp", ("warning",)),
        ("a command the application does not define", (module, commands), ("--command", "HELO"), 2, "stdout",
         "error: --command HELO: the application defines no command HELO; its commands: HELLO, TOOLSINFO.\n",
         ("does not work", "ok: ", "Errors:")),
        ("a command it defines, in another case", (module, commands), ("--command", "toolsinfo"), 0, "stdout",
         f"ok: Tools.ARX.{tag}.arx loads Tools.lsp", ("error:",)),
        ("a command of an application that defines none", (module, ("Tools.lsp", ("text", "(princ)\n"))),
         ("--command", "HELO"), 2, "stdout",
         "error: --command HELO: the application defines no command HELO; its commands: none.\n", ("does not work",)),
        # What a compiled file defines does not show: whether it defines the command cannot be told.
        ("a command of a compiled application", (module, ("Tools.fas", ("text", "compiled bytes"))),
         ("--command", "HELO"), 0, "stdout",
         "    Drawing2.dwg: whether the compiled application defines the command HELO\n", ("does not work", "ok: ")),
        ("several commands, one with arguments", (module, argued),
         ("--command", 'Hello "n=" 7', "--command=bye"), 0, "stdout",
         "In Drawing2.dwg, the command HELLO printed:\n    n=7\nIn Drawing2.dwg, the command BYE printed:\n    bye\n",
         ("error:",)),
        ("several commands, one the application does not define", (module, argued),
         ("--command", "Bye", "--command", "Helo 1"), 2, "stdout",
         "error: --command Helo: the application defines no command HELO; its commands: HELLO, BYE.\n",
         ("does not work",)),
        # An argument is read as itself, never evaluated.
        ("a command argument that is an expression", (module, argued), ("--command", "Hello (exit) 1"), 2, "stderr",
         "script/try: --command Hello: the argument '(exit)' is neither a number nor a string", ("Traceback",)),
        # A line end would make the rest another step of the stand-in's session.
        ("a command argument with a line end", (module, argued), ("--command", 'Hello "a\nbreak acedUndef" 1'), 2,
         "stderr", "script/try: --command Hello: the argument '\"a\\nbreak acedUndef\"' is neither", ("Traceback",)),
        ("an unknown format", (module, argued), ("--format", "xml"), 2, "stderr",
         "script/try: unknown format 'xml'", ("Traceback",)),
        ("a folder that is not there", None, (), 2, "stderr", "script/try: there is no folder ", ("Traceback",)),
        ("a file for a folder", "file", (), 2, "stderr", "script/try: ", ("Traceback",)),
        ("no folder", (), ("--transcript",), 2, "stderr", "script/try: name one folder", ()),
        ("an unknown option", (module, commands), ("--bogus",), 2, "stderr", "script/try: unknown option --bogus", ()),
        # The stand-in host's own last word says why it stopped.
        ("a module Windows cannot load", ((f"Tools.ARX.{tag}.arx", ("bytes", unmappable(deliverable))),
                                          ("Tools.lsp", ("text", "(princ)\n"))), (), 1, "stdout",
         f"error: Tools.ARX.{tag}.arx does not work: the stand-in host stopped with exit code 2 (error: LoadLibraryW"
         " failed with error ", ("ok: ",)),
        ("errors name the file inside the folder tried",
         (module, ("Tools.lsp", ("text", '(princ "start")\n\n(setUp 1)\n'))), (), 1, "stdout",
         'Drawing1.dwg: no function definition: SETUP (file "Tools.lsp", line 3)\n', ("Z:",)),
        ("could not tell, by default", (module, untold), (), 0, "stdout", "could not tell: ", ("error:",)),
        ("could not tell, with --strict", (module, untold), ("--strict",), 3, "stdout", "could not tell: ",
         ("error:",)),
        ("--strict on what works", (module, commands), ("--strict",), 0, "stdout", "ok: ", ()),
        # The stand-in may reach a limit of its own after what it could not tell: no fault of the application's.
        ("a long loop after what could not be told", (module, ("Tools.lsp", ("text",
            '(if (= (getvar "TILEMODE") 1) (paperOnly))\n(setq i 0)\n(repeat 3000000 (setq i (1+ i)))\n'))),
         (), 0, "stdout", "could not tell: Tools.ARX.", ("does not work",)),
        # What the host does at load, as it does it: no false alarm, no ok where it stops or was not read.
        ("the host's start-up idiom", (module, ("Tools.lsp", ("text",
            '(defun-q tools:startup () (princ "started"))\n(setq S::STARTUP (append S::STARTUP tools:startup))\n'))),
         ("--strict",), 0, "stdout", "Printed in Drawing1.dwg:\n    started\n", ("does not work",)),
        ("(exit) at load", (module, ("Tools.lsp", ("text", '(princ "a")\n(exit)\n(princ "b")\n'))), (), 1, "stdout",
         f"error: Tools.ARX.{tag}.arx does not work: the application's load was cut short in Drawing1.dwg: quit /"
         ' exit abort, by (exit) (file "Tools.lsp", line 2).\n', ("ok: ",)),
        ("a compiled file the host loads", (module, ("Tools.fas", ("bytes", bytes(range(200))))), (), 0, "stdout",
         f"could not tell: Tools.ARX.{tag}.arx loads Tools.fas into Drawing1.dwg and Drawing2.dwg, but the stand-in"
         " did not read or run all of it (Tools.fas: compiled, not read", ("without an AutoLISP error",)),
        ("a compiled file, with --strict", (module, ("Tools.fas", ("bytes", bytes(range(200))))), ("--strict",), 3,
         "stdout", "could not tell: ", ("ok: ",)),
        ("a file read in part", (module, ("Tools.lsp", ("bytes", b'(princ "a")\n\x00(undefinedAfter)\n'))), (), 0,
         "stdout", "but the stand-in did not read or run all of it (Tools.lsp: a byte that is no text",
         ("without an AutoLISP error",)),
        ("a file read up to a limit of the stand-in's own", (module, ("Tools.lsp", ("text",
            "(setq a 1)\n" + "(progn " * 20000 + "1" + ")" * 20000 + "\n"))), (), 0, "stdout",
         "but the stand-in did not read or run all of it (Tools.lsp: nested deeper than the stand-in reads",
         ("without an AutoLISP error",)),
        ("the application's error handler at load", (module, ("Tools.lsp", ("text",
            '(defun *error* (m) (princ (strcat "handled " m)))\n(car 1)\n'))), (), 1, "stdout",
         "handled bad argument type: consp 1", ("ok: ",)),
        ("a misspelt function over a list of the host's", (module, ("Tools.lsp", ("text",
            '(mapcar \'(lambda (x) (strcatt x "-1")) (getenv "NAMES"))\n'))), ("--strict",), 3, "stdout",
         "no function definition: STRCATT (file \"Tools.lsp\", line 1), in a branch that depends on `getenv`",
         ("ok: ",)),
        ("Express Tools the seat may lack", (module, ("Tools.lsp", ("text", '(acet-ui-status "x")\n'))),
         ("--strict",), 3, "stdout", "(--assume express-tools says the seat has them)", ("ok: ",)),
        ("Express Tools the seat has", (module, ("Tools.lsp", ("text", '(acet-ui-status "x")\n'))),
         ("--assume", "express-tools", "--strict"), 0, "stdout", f"ok: Tools.ARX.{tag}.arx loads Tools.lsp",
         ("could not tell",)),
        ("a part of the seat it does not know", (module, commands), ("--assume", "bonus-tools"), 2, "stderr",
         "script/try: --assume takes express-tools or activex, not 'bonus-tools'", ()),
        ("a relative load beside the application", (module, ("Tools.lsp", ("text", '(load "part2")\n(part2)\n')),
                                                   ("part2.lsp", ("text", "(defun part2 () 1)\n"))),
         ("--strict",), 3, "stdout", "beside the application only where the host's search path holds that folder",
         ("does not work",)),
        ("a relative load on the support path given", (module, ("Tools.lsp", ("text", '(load "part2")\n(part2)\n')),
                                                       ("part2.lsp", ("text", "(defun part2 () 1)\n"))),
         ("--strict", "--support-path", "<folder>"), 0, "stdout", f"ok: Tools.ARX.{tag}.arx loads Tools.lsp",
         ("could not tell",)),
        ("a support path that holds a line break", (module, commands), ("--support-path", "lib\neval (exit)"), 2,
         "stderr", "script/try: --support-path 'lib\\neval (exit)': a folder name that holds a line break", ()),
        ("a relative load found nowhere", (module, ("Tools.lsp", ("text", '(load "nosuchfile")\n'))), (), 1,
         "stdout", 'Drawing1.dwg: LOAD failed: "nosuchfile" (file "Tools.lsp", line 1)', ("ok: ",)),
        ("a recursion deeper than the stand-in follows", (module, ("Tools.lsp", ("text",
            "(defun deep (n) (if (> n 0) (1+ (deep (1- n))) 0))\n(deep 6700)\n"))), (), 0, "stdout",
         "could not tell: ", ("stack overflow", "does not work")),
        ("a file that loads itself", (module, ("Tools.lsp", ("text",
            '(load (strcat (GetPathOfTools) "Tools.lsp"))\n'))), (), 1, "stdout",
         'is loaded within its own load, again and again: the host\'s load of it never ends (file "Tools.lsp", line 1)',
         ("ok: ",)),
        ("a file written in a guess", (module, ("Tools.lsp", ("text",
            '(if (getenv "X") (close (open (strcat (GetPathOfTools) "maybe.txt") "w")))\n'))), (), 0, "stdout",
         "    maybe.txt, 0 bytes, perhaps: in a branch that a value unknown here chose\n", ("does not work",)),
        ("names apart in letter case alone", (module, ("Tools.lsp", ("text", "(princ)\n")),
                                               ("tools.lsp", ("text", "(princ)\n"))), (), 0, "stdout",
         "differ only in letter case: a Windows folder holds one of them", ()),
    )
    for name, files, arguments, code, stream, line, absent in rows:
        folder = os.path.join(work, "odd", name.replace(" ", "-"))
        if files == "file":
            os.makedirs(os.path.dirname(folder), exist_ok=True)
            open(folder, "w").write("not a folder\n")
        elif files:
            placeFiles(folder, files, ())
        arguments = tuple(argument.replace("<folder>", folder) for argument in arguments)
        result = runTry(*arguments, *([folder] if files != () else []))
        shown = result.stdout if stream == "stdout" else (result.stderr.splitlines() or [""])[0]
        present = [word for word in absent if word in result.stdout + result.stderr]
        lines = len(result.stderr.splitlines()) if stream == "stderr" else 1
        expect(f"try, {name}", result.returncode == code and line in shown and not present and lines == 1,
               f"exit {result.returncode} (wanted {code}), {line!r} not in {stream}, present {present}, output:\n"
               f"{result.stdout}{result.stderr}")
        forgetKept(keptFolders(result.stdout))
    # The wrapper says the same of a missing folder, in one line.
    result = run([os.path.join(kRoot, "script", "try"), os.path.join(work, "odd", "not there")])
    expect("script/try, a folder that is not there", result.returncode == 2 and len(result.stderr.splitlines()) == 1
           and "there is no folder" in result.stderr and "usage:" in result.stderr,
           f"exit {result.returncode}, {result.stderr!r}")


def tryLeavesTheFolder(work, tag):
    """An application that overwrites a file of its folder with "w", appends
    to another and writes a new one: the folder tried stays as it was, byte
    for byte, and what was written is kept in the folder the report names.
    Two modules load it, each from the folder as it is, not as the other
    left it."""
    folder = os.path.join(work, "untouched", "My Tools")
    application = (
        '(setq here (GetPathOfTools))\n'
        '(setq f (open (strcat here "settings.ini") "w"))\n(write-line "colour=red" f)\n(close f)\n'
        '(setq f (open (strcat here "log.txt") "a"))\n(write-line "loaded" f)\n(close f)\n'
        '(setq f (open (strcat here "new.txt") "w"))\n(write-line "new" f)\n(close f)\n')
    placeFiles(folder, ((f"Tools.ARX.{tag}.arx", os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")),
                        ("Tools.second.arx", os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")),
                        ("Tools.lsp", ("text", application)), ("settings.ini", ("text", "colour=blue\n")),
                        ("log.txt", ("text", "day one\n"))), (("Tools.lsp", 0), ("settings.ini", 0)))
    os.makedirs(os.path.join(folder, "lib"))
    open(os.path.join(folder, "lib", "More.lsp"), "w").write("(princ)\n")
    before = snapshot(folder)
    temporary = os.path.join(work, "untouched", "tmp")
    os.makedirs(temporary)
    result = runTry(folder, env={**os.environ, "TMPDIR": temporary})
    kept = keptFolders(result.stdout)
    expect("try leaves the folder tried as it was, byte for byte",
           snapshot(folder) == before and result.returncode == 0,
           f"exit {result.returncode}, changed: "
           f"{sorted(k for k in set(before) | set(snapshot(folder)) if before.get(k) != snapshot(folder).get(k))}")
    # Each drawing loads the application, and so appends once.
    wanted = {"settings.ini": b"colour=red\r\n", "log.txt": b"day one\nloaded\r\nloaded\r\n", "new.txt": b"new\r\n"}
    expect("try keeps what each module's application wrote apart", [os.path.basename(k) for k in kept] ==
           ["Tools.ARX." + tag + ".arx", "Tools.second.arx"], kept)
    for folder in kept:
        found = {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}
        expect(f"try keeps what the application wrote, in the folder it names: {os.path.basename(folder)}",
               found == wanted, f"{folder}: {found}, output:\n{result.stdout}")
    for line in ("    settings.ini, 12 bytes (in place of the folder's own settings.ini, which is unchanged)\n",
                 "    log.txt, 24 bytes (in place of the folder's own log.txt, which is unchanged)\n",
                 "    new.txt, 5 bytes\n"):
        expect(f"try names what was written: {line.strip()!r}", line in result.stdout, result.stdout)
    expect("try leaves nothing of the run in the temporary folder", os.listdir(temporary) == [],
           os.listdir(temporary))
    forgetKept(kept)


def processesNaming(text):
    """The processes whose command line holds TEXT."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            if text in open(f"/proc/{pid}/cmdline", "rb").read().decode("utf-8", "replace"):
                found.append(pid)
    return found


def tryInterrupted(work, tag):
    """Ctrl-C while the stand-in host runs: SIGINT to script/try's process
    group stops it with one line and exit code 130, and leaves no copy of the
    folder, no kept folder and no program of the run behind."""
    folder = os.path.join(work, "interrupted", "Tools")
    # Long enough for any stand-in: the signal comes as soon as the host starts. What it wrote before is
    # named for this test run alone, to be looked for where script/try keeps what applications wrote.
    early = f"early-{os.path.basename(work)}.txt"
    placeFiles(folder, ((f"Tools.ARX.{tag}.arx", os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")),
                        ("Tools.lsp", ("text", f'(close (open (strcat (GetPathOfTools) "{early}") "w"))\n'
                                               '(setq i 0)\n(repeat 100000000 (setq i (1+ i)))\n'))), ())
    before = snapshot(folder)
    temporary = os.path.join(work, "interrupted", "tmp")
    os.makedirs(temporary)
    process = subprocess.Popen([*kTryRunner, folder],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                               env={**os.environ, "TMPDIR": temporary}, start_new_session=True)
    session = wineHost.windowsPath(temporary)
    deadline = time.monotonic() + 120
    while process.poll() is None and not processesNaming(session) and time.monotonic() < deadline:
        time.sleep(0.02)
    running = bool(processesNaming(session))
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGINT)
    try:
        output, errors = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, errors = process.communicate()
    left = processesNaming(session)
    kept = [parent for parent, _, files in os.walk(os.path.join(kRoot, "build", "try", "runs")) if early in files]
    expect("try, Ctrl-C: one line and exit code 130", running and process.returncode == 130
           and errors.splitlines() == ["script/try: interrupted; the folder tried is as it was, and nothing of the run"
                                       " is left behind."] and "Traceback" not in output + errors,
           f"host seen running: {running}, exit {process.returncode}, {output[-500:]!r}, {errors[-800:]!r}")
    expect("try, Ctrl-C: nothing left behind", os.listdir(temporary) == [] and not left and snapshot(folder) == before
           and not kept, f"temporary folder {os.listdir(temporary)}, processes {left}, kept {kept}")


def readDocument(text):
    """The JSON document of script/try, or {} with a failure when it is none."""
    try:
        found = json.loads(text)
        return found if isinstance(found, dict) else {}
    except ValueError as error:
        expect("try --json: the output is one JSON document", False, f"{error}: {text[:600]!r}")
        return {}


def moduleFindings(document, module, kind):
    return [item for item in document.get("findings", []) if module in item["modules"] and item["kind"] == kind]


def tryRecords(work, tag):
    """--json: the run's document for programs, a record per module with what
    the report says and one per finding, every place a path inside the folder
    tried; on standard output with the report on standard error, or in a
    file."""
    folder = os.path.join(work, "records", "Tools")
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    placeFiles(folder, (
        (f"Tools.ARX.{tag}.arx", deliverable), (f"Broken.ARX.{tag}.arx", deliverable),
        (f"Lone.ARX.{tag}.arx", deliverable),
        ("Tools.lsp", ("text", '(load (strcat (GetPathOfTools) "ToolsHelp"))\n(getenv "TOOLS")\n'
                               '(if (= (getvar "TILEMODE") 1) (paperOnly))\n'
                               '(setq f (open (strcat (GetPathOfTools) "out.txt") "w"))\n(write-line "12" f)\n'
                               '(close f)\n(defun c:Go () 1)\n')),
        ("ToolsHelp.lsp", ("text", "(defun toolsHelp () 1)\n")),
        ("Broken.lsp", ("text", "(princ)\n(load (strcat (GetPathOfBroken) \"ToolsHelp\"))\n\n(missing 1)\n"))), ())
    result = runTry("--json", folder)
    document = readDocument(result.stdout)
    records = {record["module"]: record for record in document.get("modules", [])}
    tools, broken, lone = (records.get(f"{name}.ARX.{tag}.arx", {}) for name in ("Tools", "Broken", "Lone"))
    toolsName, brokenName = f"Tools.ARX.{tag}.arx", f"Broken.ARX.{tag}.arx"
    rows = (
        ("the schema", document.get("schema"), 1),
        ("the verdict of a module that could not be told", tools.get("verdict"), "could not tell"),
        ("the application chosen", tools.get("application"), "Tools.lsp"),
        ("the files loaded", tools.get("loaded"), ["Tools.lsp", "ToolsHelp.lsp"]),
        ("the functions defined, with their place", [(f.get("name"), f.get("file"), f.get("line"))
                                                    for f in tools.get("functions", [])],
         [("TOOLSHELP", "ToolsHelp.lsp", 1), ("C:GO", "Tools.lsp", 7)]),
        ("how each load ended", (tools.get("ended"), broken.get("ended")),
         ({"Drawing1.dwg": "completed", "Drawing2.dwg": "completed"},
          {"Drawing1.dwg": "error", "Drawing2.dwg": "error"})),
        ("what could not be told, once, with its place and drawings",
         [(u.get("file"), u.get("line"), u.get("column"), u.get("drawings"))
          for u in moduleFindings(document, toolsName, "couldNotTell")],
         [("Tools.lsp", 3, 31, ["Drawing1.dwg", "Drawing2.dwg"])]),
        ("what the stand-in did not model, by name", document.get("notModelled"), ["GETENV", "GETVAR"]),
        ("the files written", tools.get("written"),
         [{"file": "out.txt", "size": 4, "replaces": False, "perhaps": False}]),
        ("the files read whole", tools.get("unread"), []),
        ("the commands", tools.get("commands"), ["GO"]),
        ("the trust of the folder tried, which lies on no seat", tools.get("trust"),
         {"outcome": "asks", "folder": None, "text": "trust: AutoCAD would ask before loading Tools.lsp in every "
          "drawing unless this folder is trusted (at SECURELOAD 1, the default; at 2 it loads nothing)."}),
        ("the verdict of one that does not work", broken.get("verdict"), "does not work"),
        ("an error's place: the file inside the folder tried, its line and column",
         [(e.get("file"), e.get("line"), e.get("column"), e.get("text"))
          for e in moduleFindings(document, brokenName, "error")],
         [("Broken.lsp", 4, 1, "no function definition: MISSING")]),
        ("the verdict of a module without its application", lone.get("verdict"), "refused"),
        ("the reason", lone.get("why"), f"there is no LISP application Lone.lsp (nor Lone.fas or Lone.vlx) beside "
                                        f"Lone.ARX.{tag}.arx"),
    )
    for name, found, wanted in rows:
        expect(f"try --json: {name}", found == wanted, f"{found!r} against {wanted!r}")
    expect("try --json: no Wine path in any record", "Z:" not in result.stdout and result.returncode == 1
           and sorted(records) == sorted(f"{name}.ARX.{tag}.arx" for name in ("Tools", "Broken", "Lone")),
           f"exit {result.returncode}, {result.stdout[:800]}")
    expect("try --json: the report on standard error", "== Broken.ARX" in result.stderr
           and "error: Broken.ARX" in result.stderr, result.stderr[:400])
    kept = [record["keptIn"] for record in records.values() if record.get("keptIn")]
    expect("try --json: where the files written are kept", len(kept) == 1 and open(
        os.path.join(kept[0], "out.txt"), "rb").read() == b"12\r\n" if kept else False, kept)
    forgetKept(kept)
    target = os.path.join(work, "records", "records.jsonl")
    result = runTry("--json", target, folder)
    written = readDocument(open(target, encoding="utf-8").read()) if os.path.exists(target) else {}
    expect("try --json FILE: the records in the file, the report on standard output",
           [record["module"] for record in written.get("modules", [])] == sorted(records)
           and "== Broken.ARX" in result.stdout and not result.stdout.startswith("{"),
           f"{str(written)[:300]}, {result.stdout[:300]!r}")
    forgetKept(keptFolders(result.stdout))


# Small applications and the one finding each must give: (kind, text it
# begins with, file, line, column, drawings), with the --command typed.
kPlacedFindings = (
    ("a closing quote left out on line 4", {"Tools.lsp": '(defun c:Go () 1)\n(princ "start")\n\n(princ "two)\n'
                                            '(princ "three")\n(princ "four")\n(princ "x")\n'}, (),
     ("error", "malformed string on input", "Tools.lsp", 4, 8, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("an unknown function inside a defun", {"Tools.lsp": '(defun setUp ()\n  (princ)\n  (noSuch 1))\n(setUp)\n'}, (),
     ("error", "no function definition: NOSUCH", "Tools.lsp", 3, 3, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("an extra right parenthesis", {"Tools.lsp": '(princ "a")\n  (princ "b"))\n'}, (),
     ("error", "extra right paren on input", "Tools.lsp", 2, 14, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("an error in a file another loads", {"Tools.lsp": '(load (strcat (GetPathOfTools) "Help"))\n',
                                          "Help.lsp": '(setq a 1)\n(setq b (+ a "one"))\n'}, (),
     ("error", "bad argument type", "Help.lsp", 2, 9, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a command given more arguments than its defun takes",
     {"Tools.lsp": '(princ "start")\n(defun c:PkInfo (a)\n  (princ a))\n'}, ("PkInfo 1 2",),
     ("error", "too many arguments", "Tools.lsp", 2, 1, ["Drawing2.dwg"])),
    ("a command that fails in its body", {"Tools.lsp": '(defun c:PkInfo ()\n  (princ "x")\n  (car 5))\n'},
     ("PkInfo",), ("error", "bad argument type", "Tools.lsp", 3, 3, ["Drawing2.dwg"])),
    ("a failure in a branch a host value chose", {"Tools.lsp": '(if (getvar "TILEMODE")\n    (paperOnly))\n'}, (),
     ("couldNotTell", "no function definition: PAPERONLY", "Tools.lsp", 2, 5, ["Drawing1.dwg", "Drawing2.dwg"])),
    # What AutoCAD does that the stand-in models, and what it did not read or cannot know of the seat.
    ("(exit) at load", {"Tools.lsp": '(princ "a")\n  (exit)\n(princ "b")\n'}, (),
     ("stopped", "quit / exit abort, by (exit)", "Tools.lsp", 2, 3, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a compiled file", {"Tools.fas": "compiled bytes"}, (),
     ("couldNotTell", "compiled, not read", "Tools.fas", 1, None, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a file read up to a byte that is no text", {"Tools.lsp": '(princ "a")\n  \x00(undefinedAfter)\n'}, (),
     ("couldNotTell", "a byte that is no text", "Tools.lsp", 2, 3, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("an Express Tools function", {"Tools.lsp": '(princ)\n  (acet-ui-status "x")\n'}, (),
     ("couldNotTell", "ACET-UI-STATUS is an Express Tools function", "Tools.lsp", 2, 3,
      ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a relative load beside the application", {"Tools.lsp": '(princ)\n  (load "part2")\n',
                                                "part2.lsp": "(defun part2 () 1)\n"}, (),
     ("couldNotTell", '(load "part2") finds part2.lsp beside the application', "Tools.lsp", 2, 3,
      ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a relative load found nowhere", {"Tools.lsp": '(princ)\n  (load "nosuchfile")\n'}, (),
     ("error", 'LOAD failed: "nosuchfile"', "Tools.lsp", 2, 3, ["Drawing1.dwg", "Drawing2.dwg"])),
    ("a file that loads itself", {"Tools.lsp": '(princ)\n  (load (strcat (GetPathOfTools) "Tools.lsp"))\n'}, (),
     ("error", "LOAD failed: Tools.lsp is loaded within its own load", "Tools.lsp", 2, 3,
      ["Drawing1.dwg", "Drawing2.dwg"])),
    # Where the stand-in's own limit stops it is the same in each drawing, however the host loads it there.
    ("a recursion deeper than the stand-in follows",
     {"Tools.lsp": "(defun deep (n) (if (> n 0) (1+ (deep (1- n))) 0))\n(deep 6700)\n"}, (),
     ("couldNotTell", "calls nested deeper than the stand-in follows", "Tools.lsp", 1, 21,
      ["Drawing1.dwg", "Drawing2.dwg"])),
)


def tryPlacedFindings(work, tag):
    """Each finding's place in the JSON document: the file inside the folder
    tried, the line and the column of the form that failed, once for both
    drawings."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    for name, files, commands, wanted in kPlacedFindings:
        folder = os.path.join(work, "placed", name.replace(" ", "-"))
        placeFiles(folder, ((f"Tools.ARX.{tag}.arx", deliverable),
                            *((file, ("text", text)) for file, text in files.items())), ())
        result = runTry("--json", *(word for command in commands for word in ("--command", command)), folder)
        found = [(item["kind"], item["text"], item["file"], item["line"], item["column"], item["drawings"])
                 for item in readDocument(result.stdout).get("findings", [])]
        expect(f"try --json, a placed finding: {name}", len(found) == 1 and found[0][1].startswith(wanted[1])
               and found[0][:1] + found[0][2:] == wanted[:1] + wanted[2:],
               f"{found} against {wanted}, {result.stderr[-600:]}")


def readAnnotations(text, style):
    """(level, file, line, column, message) of each annotation line in TEXT,
    as GitHub reads workflow commands or a problem matcher reads FILE:L:C:."""
    found = []
    for line in text.splitlines():
        if style == "github":
            command = re.fullmatch(r"::(error|warning)(?: (.*?))?::(.*)", line)
            if command:
                properties = dict(part.split("=", 1) for part in (command.group(2) or "").split(",") if part)
                unescape = lambda value: value.replace("%2C", ",").replace("%3A", ":").replace("%0A", "\n") \
                    .replace("%0D", "\r").replace("%25", "%")
                found.append((command.group(1), unescape(properties.get("file", "")) or None,
                              int(properties["line"]) if "line" in properties else None,
                              int(properties["col"]) if "col" in properties else None, unescape(command.group(3))))
        else:
            # FILE:LINE: for a place without a column.
            place = re.fullmatch(r"(.+?):(\d+)(?::(\d+))?: (error|warning): (.*)", line)
            unplaced = re.fullmatch(r"script/try: (error|warning): (.*)", line)
            if place:
                found.append((place.group(4), place.group(1), int(place.group(2)),
                              int(place.group(3)) if place.group(3) else None, place.group(5)))
            elif unplaced:
                found.append((unplaced.group(1), None, None, None, unplaced.group(2)))
    return found


def tryFormats(work, tag):
    """--format github and plain: a line per finding that CI reads back
    with the file as a path from the current folder (a link in the folder
    followed to its file), the line and the column; --junit a file
    xml.etree reads, a testcase per module; the summary line last."""
    import xml.etree.ElementTree as ElementTree
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    # A folder name the workflow commands must escape.
    repository = os.path.join(work, "formats", "my repo, 100%")
    os.makedirs(repository)
    with open(os.path.join(repository, "Broken.lsp"), "w") as file:
        file.write('(princ "a, b: 100%")\n(defun c:Go ()\n  1)\n  (princ))\n')
    folder = os.path.join(work, "formats", "deploy")
    placeFiles(folder, ((f"Broken.ARX.{tag}.arx", deliverable), (f"Good.ARX.{tag}.arx", deliverable),
                        (f"Lone.ARX.{tag}.arx", deliverable), ("Good.lsp", ("text", '(princ "fine")\n'))), ())
    os.symlink(os.path.join(repository, "Broken.lsp"), os.path.join(folder, "Broken.lsp"))
    junitFile = os.path.join(work, "formats", "try results.xml")
    wanted = [("error", os.path.join("my repo, 100%", "Broken.lsp"), 4, 10)]
    for style in ("github", "plain"):
        result = run([*kTryRunner, "--format", style, "--junit", junitFile, folder],
                     cwd=os.path.join(work, "formats"))
        found = readAnnotations(result.stdout, style)
        expect(f"try --format {style}: the error read back at its place, in the repository's file",
               [item[:4] for item in found if item[1]] == wanted and "Broken.ARX" in found[0][4]
               and "extra right paren" in found[0][4], f"{found} against {wanted}, output:\n{result.stdout[-1500:]}")
        unplaced = [item for item in found if not item[1]]
        expect(f"try --format {style}: the refused module is one too, without a place",
               [item[0] for item in unplaced] == ["error"]
               and "there is no LISP application Lone.lsp" in unplaced[0][4],
               unplaced)
        lines = result.stdout.splitlines()
        expect(f"try --format {style}: the summary line last", result.returncode == 1 and lines[-1:] ==
               ["script/try: 3 modules: 1 does not work, 1 ok, 1 refused; exit code 1."], lines[-3:])
    try:
        root = ElementTree.parse(junitFile).getroot()
        cases = {case.get("name"): case for case in root.iter("testcase")}
    except (OSError, ElementTree.ParseError) as error:
        root, cases = None, {}
        expect("try --junit: a JUnit file", False, error)
    rows = (
        ("the module that does not work fails", [child.tag for child in cases.get(f"Broken.ARX.{tag}.arx", [])],
         ["failure"]),
        ("the module that works passes", [child.tag for child in cases.get(f"Good.ARX.{tag}.arx", [])], []),
        ("the refused module is an error", [child.tag for child in cases.get(f"Lone.ARX.{tag}.arx", [])], ["error"]),
        ("the counts", root is not None and {name: root.get(name) for name in ("tests", "failures", "errors")},
         {"tests": "3", "failures": "1", "errors": "1"}),
    )
    for name, found, wanted in rows:
        expect(f"try --junit: {name}", found == wanted, f"{found!r} against {wanted!r}")
    failure = cases.get(f"Broken.ARX.{tag}.arx")
    text = failure[0].text if failure is not None and len(failure) else ""
    expect("try --junit: the failure names the place and the message",
           "Broken.lsp:4:10: extra right paren on input" in (text or ""), text)


def tryOutcomeRecords(work, tag):
    """The outcomes of AutoLISP as AutoCAD has it in the records: an (exit)
    at load an error in --format and JUnit, a compiled file what could not
    be told at its line and a file not read in the module's unread, a file
    written in a guess written perhaps."""
    import xml.etree.ElementTree as ElementTree
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    folder = os.path.join(work, "outcomes", "deploy")
    placeFiles(folder, ((f"Exit.ARX.{tag}.arx", deliverable), (f"Fas.ARX.{tag}.arx", deliverable),
                        (f"Maybe.ARX.{tag}.arx", deliverable),
                        ("Exit.lsp", ("text", '(princ "a")\n(exit)\n(princ "b")\n')),
                        ("Fas.fas", ("text", "compiled bytes")),
                        ("Maybe.lsp", ("text", '(if (getenv "X") (close (open (strcat (GetPathOfMaybe) "maybe.txt")'
                                               ' "w")))\n(close (open (strcat (GetPathOfMaybe) "sure.txt") "w"))\n'))),
                ())
    output, junitFile = (os.path.join(work, "outcomes", name) for name in ("try.json", "try.xml"))
    result = run([*kTryRunner, "--format", "plain", "--json", output, "--junit", junitFile, "deploy"],
                 cwd=os.path.join(work, "outcomes"))
    document = readDocument(open(output, encoding="utf-8").read()) if os.path.exists(output) else {}
    modules = {record["module"].split(".")[0]: record for record in document.get("modules", [])}
    try:
        cases = {case.get("name").split(".")[0]: [child.tag for child in case]
                 for case in ElementTree.parse(junitFile).getroot().iter("testcase")}
    except (OSError, ElementTree.ParseError) as error:
        cases = {"error": str(error)}
    rows = (
        ("--format plain: (exit) an error at its place, the compiled file a warning at its line",
         [item[:4] for item in readAnnotations(result.stdout, "plain")],
         [("error", os.path.join("deploy", "Exit.lsp"), 2, 1),
          ("warning", os.path.join("deploy", "Fas.fas"), 1, None)]),
        ("--junit: (exit) fails, the compiled file is skipped", cases,
         {"Exit": ["failure"], "Fas": ["skipped"], "Maybe": []}),
        ("--json: the compiled file not read", [(item.get("file"), item.get("why", "")[:18])
                                               for item in modules.get("Fas", {}).get("unread", [])],
         [("Fas.fas", "compiled, not read")]),
        ("--json: a file written in a guess, perhaps", [(item.get("file"), item.get("perhaps"))
                                                      for item in modules.get("Maybe", {}).get("written", [])],
         [("maybe.txt", True), ("sure.txt", False)]),
        ("--json: how the loads ended", [modules.get(name, {}).get("ended", {}).get("Drawing1.dwg")
                                         for name in ("Exit", "Fas", "Maybe")],
         ["stopped", "could not tell", "completed"]),
        ("the exit code", result.returncode, 1),
    )
    for name, found, wanted in rows:
        expect(f"try, AutoLISP's outcomes in the records: {name}", found == wanted,
               f"{found!r} against {wanted!r}, output:\n{result.stdout[-1200:]}")
    forgetKept(keptFolders(result.stdout))


def trySameBytes(work, tag):
    """Two runs of one folder give the same JSON, byte for byte: no path of
    the run's copy, whatever the application names."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    folder = os.path.join(work, "same bytes", "Tools")
    placeFiles(folder, ((f"Tools.ARX.{tag}.arx", deliverable), (f"Other.ARX.{tag}.arx", deliverable),
                        ("Tools.lsp", ("text", '(setq f (open (strcat (GetPathOfTools) "in.txt") "r"))\n'
                                               '(princ (GetPathOfTools))\n(if (getvar "TILEMODE") (paperOnly))\n'
                                               '(noSuch)\n')),
                        ("Other.lsp", ("text", '(defun GetPathOfTools () (GetPathOfOther))\n'
                                               '(load (strcat (GetPathOfOther) "Tools"))\n'))), ())
    outputs = [os.path.join(work, "same bytes", f"run {number}.json") for number in (1, 2)]
    for output in outputs:
        runTry("--json", output, folder)
    texts = [open(output, "rb").read() if os.path.exists(output) else b"" for output in outputs]
    expect("try --json: two runs of one folder give the same bytes", texts[0] == texts[1] and texts[0]
           and b"veskard-try-" not in texts[0],
           "\n".join(f"{a!r} | {b!r}" for a, b in zip(texts[0].splitlines(), texts[1].splitlines()) if a != b)[:1500]
           or texts[0][:300])
    document = readDocument(texts[0].decode("utf-8", "replace"))
    errors = [item for item in document.get("findings", []) if item["kind"] == "error"]
    expect("try --json: the error both modules meet is one record naming both", [
        (item["file"], item["line"], item["modules"], item["drawings"]) for item in errors] ==
        [("Tools.lsp", 4, [f"Other.ARX.{tag}.arx", f"Tools.ARX.{tag}.arx"], ["Drawing1.dwg", "Drawing2.dwg"])],
        errors)
    expect("try --json: notModelled holds names only", document.get("notModelled") == ["OPEN", "GETVAR"],
           document.get("notModelled"))


def tryWriteCap(work, tag):
    """An application that writes more than 64 MiB: the stand-in stops it
    there, could not tell, and keeps no more."""
    folder = os.path.join(work, "write cap", "Tools")
    # A file of its own for each drawing, 80 lines of 1 MiB each.
    application = ('(setq s "0123456789abcdef")\n(repeat 16 (setq s (strcat s s)))\n'
                   '(vl-bb-set (quote n) (1+ (cond ((vl-bb-ref (quote n))) (0))))\n'
                   '(setq f (open (strcat (GetPathOfTools) "big" (itoa (vl-bb-ref (quote n))) ".txt") "w"))\n'
                   '(repeat 80 (write-line s f))\n(close f)\n')
    placeFiles(folder, ((f"Tools.ARX.{tag}.arx", os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")),
                        ("Tools.lsp", ("text", application))), ())
    result = runTry("--json", folder)
    document = readDocument(result.stdout)
    module = (document.get("modules") or [{}])[0]
    sizes = [item["size"] for item in module.get("written", [])]
    expect("try, an application that writes past 64 MiB: could not tell, and no more kept",
           module.get("verdict") == "could not tell" and "64 MiB" in result.stderr and sizes
           and max(sizes) <= 64 << 20, f"{module.get('verdict')}, sizes {sizes}, {result.stderr[-800:]}")
    forgetKept([module["keptIn"]] if module.get("keptIn") else [])


def tryLeavesNoTraces(work, tag):
    """Ctrl-C after a module that wrote: the line names what it kept, which
    is there. script/try killed (SIGKILL) while the host runs: the next run
    removes what it left in the temporary folder, and only that."""
    import glob
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    folder = os.path.join(work, "traces", "Tools")
    placeFiles(folder, ((f"A.ARX.{tag}.arx", deliverable), (f"B.ARX.{tag}.arx", deliverable),
                        ("A.lsp", ("text", '(close (open (strcat (GetPathOfA) "a.txt") "w"))\n')),
                        ("B.lsp", ("text", '(setq i 0)\n(repeat 100000000 (setq i (1+ i)))\n'))), ())
    lone = os.path.join(work, "traces", "lone")
    placeFiles(lone, ((f"A.ARX.{tag}.arx", deliverable),), ())
    temporary = os.path.join(work, "traces", "tmp")
    os.makedirs(temporary)
    # Named as script/try names its folders, without a lock: one just made stays, one of two days ago
    # (made below, once the runs that would remove it are over) goes.
    stranger = os.path.join(temporary, "veskard-try-stranger")
    os.makedirs(stranger)
    session = wineHost.windowsPath(temporary)
    for signalNumber in (signal.SIGINT, signal.SIGKILL):
        process = subprocess.Popen([*kTryRunner, folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, text=True, env={**os.environ, "TMPDIR": temporary},
                                   start_new_session=True)
        # Once A's file is kept, B's host is the one running.
        keptA = os.path.join(glob.escape(kRoot), "build", "try", "runs", f"*-{process.pid}", f"A.ARX.{tag}.arx")
        deadline = time.monotonic() + 120
        while process.poll() is None and not (glob.glob(keptA) and processesNaming(session)) and \
                time.monotonic() < deadline:
            time.sleep(0.02)
        if signalNumber == signal.SIGINT:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGINT)
        else:
            # script/try alone, then the host it ran, as a machine that stops would leave them.
            process.kill()
            process.wait()
            for pid in processesNaming(session):
                with contextlib.suppress(ProcessLookupError):
                    os.kill(int(pid), signal.SIGKILL)
            while processesNaming(session) and time.monotonic() < deadline:
                time.sleep(0.02)
        output, errors = process.communicate(timeout=60)
        kept = glob.glob(keptA)
        if signalNumber == signal.SIGINT:
            line = (errors.splitlines() or [""])[-1]
            named = re.search(r"kept in (.+?)/; nothing else", line)
            expect("try, Ctrl-C after a module that wrote: the line names the folder kept, which holds it",
                   process.returncode == 130 and named and kept and named.group(1) == os.path.dirname(kept[0])
                   and os.path.exists(os.path.join(kept[0], "a.txt")), f"exit {process.returncode}, {errors!r}, {kept}")
        forgetKept(kept)
    unlocked = os.path.join(temporary, "veskard-try-unlocked")
    os.makedirs(os.path.join(unlocked, "folder"))
    stamp = time.time() - 2 * 24 * 3600
    os.utime(unlocked, (stamp, stamp))
    left = sorted(os.listdir(temporary))
    expect("try, SIGKILL: its folder is left in the temporary folder",
           len(left) == 3 and "veskard-try-stranger" in left and "veskard-try-unlocked" in left, left)
    result = runTry(lone, env={**os.environ, "TMPDIR": temporary})
    expect("try, SIGKILL: the next run removes what the killed run left, and only that",
           os.listdir(temporary) == ["veskard-try-stranger"] and result.returncode == 1,
           f"{os.listdir(temporary)}, exit {result.returncode}, {result.stderr[-300:]}")


def tryPrunesRuns(work, tag):
    """A run that keeps files removes the runs of build/try/runs/ beyond the
    ten newest, but never one of the last ten minutes, which a run beside it
    may still be reporting."""
    runs = os.path.join(kRoot, "build", "try", "runs")
    own = f"pruned-{os.path.basename(work)}"
    old = os.path.join(runs, f"{own}-old")
    young = [os.path.join(runs, f"{own}-young-{number}") for number in range(11)]
    for folder in [old] + young:
        os.makedirs(os.path.join(folder, f"Tools.ARX.{tag}.arx"))
    stamp = time.time() - 2 * 24 * 3600
    os.utime(old, (stamp, stamp))
    folder = os.path.join(work, "pruned", "Tools")
    placeFiles(folder, ((f"Tools.ARX.{tag}.arx", os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")),
                        ("Tools.lsp", ("text", '(close (open (strcat (GetPathOfTools) "a.txt") "w"))\n'))), ())
    result = runTry(folder)
    kept = keptFolders(result.stdout)
    try:
        expect("try prunes the runs kept: an old one beyond the ten newest goes, the young ones stay, its own too",
               not os.path.exists(old) and all(map(os.path.isdir, young)) and kept and os.path.isdir(kept[0]),
               f"old there: {os.path.exists(old)}, young gone: {[y for y in young if not os.path.isdir(y)]}, {kept}")
    finally:
        for folder in [old] + young:
            shutil.rmtree(folder, ignore_errors=True)
        forgetKept(kept)


kKit = os.path.join(kRoot, "script", "lib", "fieldcheck")
kArchitectureColumns = {"x64": 2, "x86": 3}


def kitTable(readme):
    """The kit README's table: {file name: (release, architecture, years)}."""
    table = {}
    for line in readme.splitlines():
        fields = re.split(r"\s{2,}", line.strip())
        if len(fields) == 4 and fields[1].isdigit():
            for architecture, column in kArchitectureColumns.items():
                if fields[column] != "-":
                    table[fields[column]] = (fields[1], architecture, fields[0])
    return table


def mainReadmeYears():
    """{release: product years} from the main README's table."""
    years = {}
    for line in open(os.path.join(kRoot, "README.md"), encoding="utf-8"):
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 4 and re.fullmatch(r"\d+", cells[1]):
            years[cells[1]] = cells[0]
    return years


def fieldcheckKit(work):
    """The kit's files, for their content: each module one of dist/ byte for
    byte, for the release and architecture the kit's README names it under."""
    folder = os.path.join(work, "kit folder", "VeskardCheck")
    result = run([os.path.join(kRoot, "script", "fieldcheck"), "--list", folder])
    modules = sorted(f"VeskardCheck.ARX.{tag}.arx" for tag in kReleases)
    expect("fieldcheck writes the kit", result.returncode == 0 and listing(folder) == sorted(
        ["README.txt", "VeskardCheck.lsp", "VeskardCheck.Setup.exe", "VeskardCheck.bundle", "VeskardCheck.msi"] +
        modules) and result.stdout.startswith("Wrote the check kit to ") and
        len(result.stdout.splitlines()) == len(modules) + 7,
        f"exit {result.returncode}, {listing(folder)}, {result.stdout!r} {result.stderr.strip()!r}")
    if listing(folder) is None:
        return None
    expect("fieldcheck leaves nothing beside the kit", listing(os.path.dirname(folder)) == ["VeskardCheck"],
           listing(os.path.dirname(folder)))
    expect("the kit's VeskardCheck.lsp", filecmp.cmp(os.path.join(kKit, "VeskardCheck.lsp"),
                                                    os.path.join(folder, "VeskardCheck.lsp"), shallow=False), "")
    readmeBytes = open(os.path.join(folder, "README.txt"), "rb").read()
    readme = readmeBytes.decode("utf-8")
    expect("the kit's README has Windows line ends", readmeBytes.count(b"\n") == readmeBytes.count(b"\r\n") > 40,
           readmeBytes[:200])
    for word in ("ACADVER", "APPLOAD", "Open one more drawing", "VESKARDCHECK", "VeskardCheck-result.txt",
                 "VeskardCheck: 4 of 4 checks passed on AutoCAD release 24", "loaded ", "path ", "loader ",
                 "release "):
        expect(f"the kit's README speaks of {word!r}", word in readme, readme[:300])
    table = kitTable(readme)
    expect("the kit's README names every module", sorted(table) == modules, f"{sorted(table)} against {modules}")
    years = mainReadmeYears()
    deliverables = {name: open(os.path.join(kRoot, "dist", name), "rb").read()
                    for name in os.listdir(os.path.join(kRoot, "dist")) if name.endswith(".arx")}
    for name, (release, architecture, rowYears) in sorted(table.items()):
        path = os.path.join(folder, name)
        content = open(path, "rb").read() if os.path.exists(path) else None
        same = [deliverable for deliverable, bytes_ in deliverables.items() if bytes_ == content]
        target = tryTargets.moduleTarget(path) if content else None
        expect(f"kit {name}: one of dist/ byte for byte, for release {release} {architecture}",
               len(same) == 1 and target == (release, architecture),
               f"the same as {same or 'no file of dist/'}, built for {target}")
        expect(f"kit {name}: the README's years for release {release} are the main README's",
               years.get(release, "?") == rowYears.split(" (")[0], f"{rowYears!r} against {years.get(release)!r}")
    return folder


def fieldcheckRefusals(work):
    base = os.path.join(work, "refusals")
    os.makedirs(base)
    occupied = os.path.join(base, "occupied")
    os.makedirs(occupied)
    open(os.path.join(occupied, "notes.txt"), "w").write("mine\n")
    aFile = os.path.join(base, "a file")
    open(aFile, "w").write("mine\n")
    rows = (
        # name, arguments, exit code, words of the first line of standard error
        ("a folder that holds a file", [occupied], 1, "is not a new or empty folder"),
        ("a file", [aFile], 1, "is not a new or empty folder"),
        ("no folder", [], 2, "usage: script/fieldcheck"),
        ("two folders", [os.path.join(base, "one"), os.path.join(base, "two")], 2, "usage: script/fieldcheck"),
        ("an unknown option", ["--bogus", os.path.join(base, "one")], 2, "unknown option --bogus"),
    )
    for name, arguments, code, words in rows:
        result = run([os.path.join(kRoot, "script", "fieldcheck"), *arguments])
        expect(f"fieldcheck refuses {name}", result.returncode == code and words in (result.stderr.splitlines()
               or [""])[0] and listing(base) == ["a file", "occupied"] and listing(occupied) == ["notes.txt"],
               f"exit {result.returncode}, {result.stderr.strip()[:300]!r}, {listing(base)}, {listing(occupied)}")


def commandPrinted(section):
    """The lines the command VESKARDCHECK printed, in a section of try's report."""
    found = re.search(r"the command VESKARDCHECK printed:\n((?:    .*\n)+)", section)
    return [line[4:] for line in found.group(1).splitlines()] if found else []


def tryKit(work, kit):
    """Every module of the kit in the stand-in host: every promise PASS, the
    release too (the stand-in knows its release, the drawings it opened and
    the module it loaded), with no guess, the summary, and the result file in
    the kit's folder."""
    before = snapshot(kit)
    result = run([os.path.join(kRoot, "script", "try"), "--command", "VESKARDCHECK", kit])
    expect("try the kit", result.returncode == 0, f"exit {result.returncode}, {result.stdout[-600:]!r}")
    windows = wineHost.windowsPath(kit)
    kept = keptFolders(result.stdout)
    sections = {section.split("\n", 1)[0]: section for section in result.stdout.split("== ")[1:]}
    for tag in kReleases:
        name = f"VeskardCheck.ARX.{tag}.arx"
        release = tag.split(".")[0]
        section = sections.get(name, "")
        printed = commandPrinted(section)
        for line in ("VeskardCheck: loaded into Drawing1.dwg, the first drawing it was loaded into\n",
                     f"VeskardCheck PASS loaded: into Drawing1.dwg by the module, from its folder {windows}\\\n",
                     f'VeskardCheck PASS path: (GetPathOfVeskardCheck) gives "{windows}\\", with its final backslash,'
                     " the folder where findfile finds VeskardCheck.lsp; by the name alone, on the search path,"
                     " findfile gives \u2039findfile\u203a\n",
                     "VeskardCheck PASS loader: Veskard-VeskardCheck is no longer defined once it ran\n",
                     f'VeskardCheck PASS release: AutoCAD is release {release} (ACADVER "{release}.\u2039getvar\u203a"),'
                     f" the release of the module loaded, {name}\n",
                     "VeskardCheck: loaded into Drawing2.dwg too, drawing 2 it was loaded into; 4 of 4 checks passed",
                     "    Loaded into 2 drawings: Drawing1.dwg, Drawing2.dwg\n",
                     f"    Module file: {name}, in {windows}\\\n",
                     "(the folder tried is left as it was):\n    VeskardCheck-result.txt, ",
                     f"ok: {name} loads VeskardCheck.lsp"):
            expect(f"try the kit: {name} says {line.strip()!r}", line in section, section[-1500:] or "no section")
        verdict = f"VeskardCheck: 4 of 4 checks passed on AutoCAD release {release}"
        expect(f"try the kit: {name}'s summary ends in its verdict", printed[-1:] == [verdict], printed[-2:])
        expect(f"try the kit: {name} fails nothing and guesses nothing",
               not re.search(r"\bFAIL\b|----|perhaps", section) and "Errors:" not in section
               and "Could not tell" not in section, section[-1500:])
    # Each module's result file, kept apart, holds the summary as VESKARDCHECK printed it, but for the
    # folder it names: the copy the kit ran in, where the report shows the kit's folder.
    expect("try the kit: a kept result file for each module", len(kept) == len(kReleases), kept)

    def anyFolder(text):
        return re.sub(r'Z:\\[^"\r\n]*?\\VeskardCheck\\', lambda found: "<folder>", text)
    for folder in kept:
        name = os.path.basename(folder)
        summary = [line for line in commandPrinted(sections.get(name, "")) if not line.startswith("The summary is in ")]
        path = os.path.join(folder, "VeskardCheck-result.txt")
        written = open(path, "rb").read().decode("utf-8", "replace") if os.path.exists(path) else ""
        expect(f"try the kit: {name}'s VeskardCheck-result.txt holds the summary, in UTF-8 with CR LF",
               anyFolder(written) == anyFolder("".join(line + "\r\n" for line in summary)) and len(summary) > 5
               and "<folder>" in anyFolder(written), f"{written[:400]!r} against {summary[:3]}")
    expect("try the kit: the kit's folder is left as it was, with no result file in it", snapshot(kit) == before
           and "VeskardCheck-result.txt" not in listing(kit), listing(kit))
    forgetKept(kept)


# A host that breaks one promise the module relies on (veskard.tryFolder's
# --break-promise, the stand-in's break step): acedUndef that leaves the
# loader defined, acedRetStr that drops the final backslash. Each row: the
# host function, the lines that must say FAIL, the verdict, and the lines that
# must not fail.
kBrokenPromises = (
    ("acedUndef",
     ("VeskardCheck FAIL loader: Veskard-VeskardCheck is still defined after it ran\n",
      "  FAIL loader: at the load into drawing 1 (Drawing1.dwg): Veskard-VeskardCheck is still defined after it ran\n"),
     "VeskardCheck: 3 of 4 checks passed on AutoCAD release <release>; failed: loader",
     ("FAIL loaded", "FAIL path")),
    ("acedRetStr",
     ('VeskardCheck FAIL path: (GetPathOfVeskardCheck) gives "<folder>", without its final backslash\n',
      '  FAIL path: (GetPathOfVeskardCheck) gives "<folder>", without its final backslash\n'),
     "VeskardCheck: 3 of 4 checks passed on AutoCAD release <release>; failed: path",
     ("FAIL loaded", "FAIL loader")),
)


def tryBrokenPromises(work, tag):
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    for what, lines, verdict, absent in kBrokenPromises:
        verdict = verdict.replace("<release>", tag.split(".")[0])
        kit = os.path.join(work, "broken", what, "kit")
        os.makedirs(kit)
        shutil.copyfile(deliverable, os.path.join(kit, f"VeskardCheck.ARX.{tag}.arx"))
        shutil.copyfile(os.path.join(kKit, "VeskardCheck.lsp"), os.path.join(kit, "VeskardCheck.lsp"))
        result = run([*kTryRunner, "--break-promise", what,
                      "--command", "VESKARDCHECK", kit])
        windows = wineHost.windowsPath(kit)
        missing = [line for line in lines if line.replace("<folder>", windows) not in result.stdout]
        present = [word for word in absent if word in result.stdout]
        printed = commandPrinted(result.stdout)
        expect(f"the kit catches a broken {what}", not missing and not present and printed[-1:] == [verdict],
               f"missing {missing}, present {present}, output:\n{result.stdout}{result.stderr}")
        # Written in the kit's folder, even from a folder without its backslash, and nowhere beside it;
        # kept apart, as the kit's folder is left as it was.
        kept = keptFolders(result.stdout)
        path = os.path.join(kept[0], "VeskardCheck-result.txt") if kept else ""
        written = open(path, "rb").read().decode("utf-8") if os.path.exists(path) else ""
        expect(f"the kit catches a broken {what}: the result file says so", written.endswith(verdict + "\r\n"), written)
        expect(f"the kit catches a broken {what}: nothing written beside the kit nor in it", listing(os.path.dirname(kit)) ==
               ["kit"] and sorted(listing(kit)) == sorted([f"VeskardCheck.ARX.{tag}.arx", "VeskardCheck.lsp"]),
               f"{listing(os.path.dirname(kit))}, {listing(kit)}")
        forgetKept(kept)


# What --break-promise refuses: a host function whose promise the stand-in
# cannot break stops the session, and a name that is not one word never
# reaches it.
kBreakRefusals = (
    # name, the function given, exit code, words the output must hold
    ("a function the stand-in cannot break", "acedDefun", 1,
     ("error: break takes acedUndef or acedRetStr\n", "the stand-in host stopped with exit code 2")),
    ("a session step in the name", "acedUndef\nfunctions", 2, ("not the name of a host function",)),
    ("a space in the name", "acedUndef functions", 2, ("not the name of a host function",)),
)


def tryBreakRefusals(work, tag):
    kit = os.path.join(work, "broken", "refused")
    os.makedirs(kit)
    shutil.copyfile(os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx"),
                    os.path.join(kit, f"VeskardCheck.ARX.{tag}.arx"))
    shutil.copyfile(os.path.join(kKit, "VeskardCheck.lsp"), os.path.join(kit, "VeskardCheck.lsp"))
    for name, function, code, words in kBreakRefusals:
        result = run([*kTryRunner, "--transcript",
                      "--break-promise", function, kit])
        output = result.stdout + result.stderr
        missing = [word for word in words if word not in output]
        expect(f"try --break-promise refuses {name}", result.returncode == code and not missing,
               f"exit {result.returncode} (wanted {code}), missing {missing}, output:\n{output[-1500:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", type=int, required=True)
    parser.add_argument("--tag", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="veskard-scripts-")
    try:
        packageRefusals(work)
        packageTakesOneSymbol(work)
        packageCopies(work)
        packageReleases(work)
        packageSigns(work)
        tryFolders(work, args.release, args.tag)
        tryFourAtOnce(work, args.tag)
        tryEveryModule(work)
        tryMisnamedModule(work)
        tryOddInputs(work, args.release, args.tag)
        tryLeavesTheFolder(work, args.tag)
        tryInterrupted(work, args.tag)
        tryRecords(work, args.tag)
        tryPlacedFindings(work, args.tag)
        tryFormats(work, args.tag)
        tryOutcomeRecords(work, args.tag)
        trySameBytes(work, args.tag)
        tryWriteCap(work, args.tag)
        tryLeavesNoTraces(work, args.tag)
        tryPrunesRuns(work, args.tag)
        fieldcheckRefusals(work)
        kit = fieldcheckKit(work)
        if kit:
            tryKit(work, kit)
        tryBrokenPromises(work, args.tag)
        tryBreakRefusals(work, args.tag)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return summary("scripts", "script/package, script/try and script/fieldcheck behave")


if __name__ == "__main__":
    sys.exit(main())
