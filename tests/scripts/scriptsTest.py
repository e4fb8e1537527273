#!/usr/bin/env python3
"""script/package, script/try and script/fieldcheck as a user runs them: the
names package refuses, what it copies and signs, for every release or those
named with --release, what try says of a deployment folder and of every
module, and the check kit: its files, what it says of every module in the
stand-in host, and of a module we ship in a host that breaks a promise."""
import argparse
import filecmp
import importlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(kRoot, "cmake"))
import releases  # noqa: E402
sys.path[:0] = [os.path.join(kRoot, "standIn"), os.path.join(kRoot, "script", "lib")]
import wineHost  # noqa: E402
# script/lib/try.py, script/try's runner: "try" cannot be imported by name.
tryRunner = importlib.import_module("try")
failures = []

kTable = {release: releases.tags(release) for release in releases.releases()}
kReleases = releases.tags()


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def expect(name, condition, found):
    if not condition:
        failures.append(name)
        print(f"FAIL {name}: {found}")


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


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


def packageRefusals(work):
    for row, name, word in kBadNames:
        folder = os.path.join(work, "refused")
        result = run([os.path.join(kRoot, "script", "package"), name, folder])
        expect(f"package refuses a name with {row}", result.returncode == 1 and word in result.stderr
               and listing(folder) is None, f"exit {result.returncode}, {result.stderr.strip()!r}, {listing(folder)}")


def packageCopies(work):
    folder = os.path.join(work, "plain")
    result = run([os.path.join(kRoot, "script", "package"), "Tools", folder])
    names = [f"Tools.ARX.{release}.arx" for release in kReleases] + ["Tools.Setup.exe"]
    expect("package copies every module and the setup under the name", result.returncode == 0 and
           listing(folder) == sorted(names), f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")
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
        names = sorted([f"Tools.ARX.{tag}.arx" for release in wanted for tag in kTable[release]] + ["Tools.Setup.exe"])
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
        [f"Tools.ARX.{release}.arx" for release in kReleases] + ["Tools.Setup.exe"]) and
        "Tools.Setup.exe" in verify.stdout, f"{verify.stderr.strip()!r}, {listing(folder)}")

    folder = os.path.join(work, "wrongPassword")
    os.makedirs(folder)
    open(os.path.join(folder, "Tools.lsp"), "w").write("(princ)\n")
    result = run(package + [folder], env={**os.environ, "VESKARD_SIGN_PASSWORD": "wrong horse"})
    expect("a wrong password copies nothing", result.returncode != 0 and listing(folder) == ["Tools.lsp"]
           and "wrong horse" not in result.stdout + result.stderr,
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")


# A row's files: (file name, source) with the source a file under tests/wine,
# or ("text", TEXT) for a file written as given.
def placeFiles(folder, files, times):
    os.makedirs(folder)
    for fileName, source in files:
        target = os.path.join(folder, fileName)
        if isinstance(source, tuple):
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
          "Functions in Drawing2.dwg:\n    TOOLSHELLO ()\n", "ok: "),
         ("Not modelled", "error:", "Errors:", "-- transcript")),
        # The application the README's users ship: several files, host functions
        # the stand-in does not model, commands.
        ("the sample application", sample, (), (), 0,
         ("Loaded Tools.lsp from ", "Which loaded in turn:\n    ", "\\ToolsDraw.lsp\n",
          "    Tools 3.1 loaded from ", "    Labels: PT-7, LN-8\n", "Printed in Drawing2.dwg: the same.",
          "TOOLS-LABELS (NAMES FIRST / LABELS)", "Commands:\n    TOOLSINFO, TOOLSLINE\n",
          "Not modelled by the stand-in", "    VL-LOAD-COM\n    GETVAR\n", "ok: "),
         ("error:", "Errors:", "warning")),
        ("the whole transcript", sample, (), ("--transcript",), 0,
         ("-- transcript:\n", 'acedDefun("GetPathOfTools", 2) -> RTNORM', "functions of Drawing2.dwg"), ()),
        ("compiled only", (module, ("Tools.fas", ("text", "compiled bytes"))), (), (), 0,
         ("Loaded Tools.fas from ", "not evaluated", "ok: "), ("error:", "Errors:", "warning", "Printed")),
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
        ("an application that stops itself", (module, ("Tools.lsp", ("text",
            '(princ "before")\n(defun kept () 1)\n(exit)\n(defun never () 2)\n'))), (), (), 0,
         ("The application stopped its own load, and what follows was not evaluated:\n    Drawing1.dwg: (exit) (file ",
          ", line 3)\n", "Functions in Drawing2.dwg:\n    KEPT ()\n", "ok: "), ("NEVER", "Errors:", "error:")),
        ("an upper-case extension", (module, ("Tools.LSP", ("text", '(princ "upper")\n'))), (), (), 0,
         ("Printed in Drawing1.dwg:\n    upper\n", "ok: Tools.ARX." + tag + ".arx loads Tools.LSP"), ("error:",)),
        # The error names the innermost form, in the file that defines the function.
        ("an error in a function of another file", (module,
            ("Tools.lsp", ("text", '(load (strcat (GetPathOfTools) "ToolsHelp"))\n(toolsHelp)\n')),
            ("ToolsHelp.lsp", ("text", '(defun toolsHelp ()\n  (princ "help")\n  (toolsMissing))\n'))), (), (), 1,
         ("Drawing1.dwg: no function definition: TOOLSMISSING (file ", 'ToolsHelp.lsp", line 3)\n'), ("ok: ",)),
    )
    for name, files, times, options, code, words, absent in rows:
        folder = os.path.join(work, "try", name.replace(" ", "-").replace("'", ""))
        placeFiles(folder, files, times)
        result = run([sys.executable, os.path.join(kRoot, "script", "lib", "try.py"), *options, folder])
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
        runs.append(subprocess.Popen([sys.executable, os.path.join(kRoot, "script", "lib", "try.py"), folder],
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
        for line in (f"-> {int(module.release) << 16:#x}\n", f"Host release {module.release} ({arch})",
                     "The module defined Veskard-Tools", "into Drawing1.dwg and Drawing2.dwg",
                     "\n    Tools lives in ", f"ok: {name} loads Tools.lsp"):
            expect(f"try, every module: {name} {line.strip()!r}", line in section, section[-400:] or "no section")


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
        ["README.txt", "VeskardCheck.lsp", "VeskardCheck.Setup.exe"] + modules) and
        result.stdout.startswith("Wrote the check kit to ") and len(result.stdout.splitlines()) == len(modules) + 5,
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
        target = tryRunner.moduleTarget(path) if content else None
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
    result = run([os.path.join(kRoot, "script", "try"), "--command", "VESKARDCHECK", kit])
    expect("try the kit", result.returncode == 0, f"exit {result.returncode}, {result.stdout[-600:]!r}")
    windows = wineHost.windowsPath(kit)
    resultFile = windows + "\\VeskardCheck-result.txt"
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
                     f"Files it wrote:\n    {resultFile}\n", f"ok: {name} loads VeskardCheck.lsp"):
            expect(f"try the kit: {name} says {line.strip()!r}", line in section, section[-1500:] or "no section")
        verdict = f"VeskardCheck: 4 of 4 checks passed on AutoCAD release {release}"
        expect(f"try the kit: {name}'s summary ends in its verdict", printed[-1:] == [verdict], printed[-2:])
        expect(f"try the kit: {name} fails nothing and guesses nothing",
               not re.search(r"\bFAIL\b|----|perhaps", section) and "Errors:" not in section
               and "Could not tell" not in section, section[-1500:])
    # The file holds the summary of the last module tried, as VESKARDCHECK printed it.
    last = commandPrinted(sections.get(f"VeskardCheck.ARX.{kReleases[-1]}.arx", ""))
    summary = [line for line in last if not line.startswith("The summary is in ")]
    path = os.path.join(kit, "VeskardCheck-result.txt")
    written = open(path, "rb").read() if os.path.exists(path) else b""
    expect("try the kit: VeskardCheck-result.txt holds the summary, in UTF-8 with CR LF",
           written == "".join(line + "\r\n" for line in summary).encode("utf-8") and len(summary) > 5,
           f"{written[:400]!r} against {summary[:3]}")
    expect("try the kit: the kit's folder gains the result file only", listing(kit) == sorted(
        ["README.txt", "VeskardCheck.lsp", "VeskardCheck.Setup.exe", "VeskardCheck-result.txt"] +
        [f"VeskardCheck.ARX.{tag}.arx" for tag in kReleases]), listing(kit))


# A host that breaks one promise the module relies on (try.py's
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
        result = run([sys.executable, os.path.join(kRoot, "script", "lib", "try.py"), "--break-promise", what,
                      "--command", "VESKARDCHECK", kit])
        windows = wineHost.windowsPath(kit)
        missing = [line for line in lines if line.replace("<folder>", windows) not in result.stdout]
        present = [word for word in absent if word in result.stdout]
        printed = commandPrinted(result.stdout)
        expect(f"the kit catches a broken {what}", not missing and not present and printed[-1:] == [verdict],
               f"missing {missing}, present {present}, output:\n{result.stdout}{result.stderr}")
        # Written in the kit's folder, even from a folder without its backslash, and nowhere beside it.
        path = os.path.join(kit, "VeskardCheck-result.txt")
        written = open(path, "rb").read().decode("utf-8") if os.path.exists(path) else ""
        expect(f"the kit catches a broken {what}: the result file says so", written.endswith(verdict + "\r\n"), written)
        expect(f"the kit catches a broken {what}: nothing written beside the kit",
               listing(os.path.dirname(kit)) == ["kit"], listing(os.path.dirname(kit)))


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
        result = run([sys.executable, os.path.join(kRoot, "script", "lib", "try.py"), "--transcript",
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
        packageCopies(work)
        packageReleases(work)
        packageSigns(work)
        tryFolders(work, args.release, args.tag)
        tryFourAtOnce(work, args.tag)
        tryEveryModule(work)
        fieldcheckRefusals(work)
        kit = fieldcheckKit(work)
        if kit:
            tryKit(work, kit)
        tryBrokenPromises(work, args.tag)
        tryBreakRefusals(work, args.tag)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} check(s) failed" if failures else
          "script/package, script/try and script/fieldcheck behave")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
