#!/usr/bin/env python3
"""The setup as a CAD manager runs it on a seat, under Wine, in a prefix of
the test's own whose registry holds AutoCAD products as their installers and
first starts leave them: what it reports and exits with, what it writes and
removes (compared with exports of the registry before and after), and what a
start of each product in the stand-in host then loads."""
import argparse
import collections
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

kHere = os.path.dirname(os.path.abspath(__file__))

from veskard import kRoot, wineHost, wineTests
from veskard.checks import expect, kChecks, summary

import seatCases


def exitCodes():
    """kExitSuccess and the others, from the header the setup is built with."""
    with open(os.path.join(kRoot, "setup", "exitCodes.h"), encoding="utf-8") as header:
        return {name: int(value) for name, value in re.findall(r"const unsigned (k\w+) = (\d+);", header.read())}


kExit = exitCodes()

# The products of the seat. view: the registry view of the machine's key (64
# or 32); started: the user has started it, so that it has a per-user key.
Product = collections.namedtuple("Product", "key name view started")
kProducts = (
    Product(r"R21.0\ACAD-0001:409", "AutoCAD 2017 - English", 64, True),
    Product(r"R22.0\ACAD-1001:409", "AutoCAD 2018 - English", 32, True),
    Product(r"R23.0\ACAD-2001:409", "AutoCAD 2019 - English", 32, True),
    Product(r"R24.0\ACAD-4101:409", "AutoCAD 2021 - English", 64, True),
    Product(r"R24.2\ACAD-6101:409", "AutoCAD 2023 - English", 64, False),
    Product(r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", 64, True),
    Product(r"R25.0\ACAD-8101:409", "AutoCAD 2025 - English", 64, True),
)
kByKey = {product.key: product for product in kProducts}
kRoot32 = r"Software\Autodesk\AutoCAD"
# What a product left under the user's key after it was uninstalled.
kLeftover = r"R23.1\ACAD-3001:409"
# Another application of the same name, registered for the user in AutoCAD 2021.
kOther = (r"R24.0\ACAD-4101:409", ('"DESCRIPTION"="Tools of another vendor"', '"LOADCTRLS"=dword:00000002',
                                    r'"LOADER"="C:\\Program Files\\Other Vendor\\Tools\\Tools.arx"'))
# AutoCAD's own entry in 2024, for loading on command and on request only.
kOwn = (r"R24.3\ACAD-7101:409", ('"DESCRIPTION"="AutoCAD sample"', '"LOADCTRLS"=dword:0000000c',
                                  r'"LOADER"="C:\\Program Files\\Autodesk\\AutoCAD 2024\\AcSample.crx"'))

# Where the sessions of each product start: the stand-in host of its
# release and architecture.
kHosts = {r"R22.0\ACAD-1001:409": "22", r"R24.2\ACAD-6101:409": "24.x64", r"R24.3\ACAD-7101:409": "24.x64",
          r"R25.0\ACAD-8101:409": "25.x64"}

# The deployment folder's files: name -> a module of dist/ by its tag, or
# text. Chosen by what each file is: Tools.latest.arx is release 25's,
# Tools.ARX.21.x64.arx is no module, and Other's module is another
# application's.
kFolderFiles = {
    "Tools.ARX.22.arx": "22",
    "Tools.ARX.23.x64.arx": "23.x64",
    "Tools.ARX.24.x64.arx": "24.x64",
    "Tools.latest.arx": "25.x64",
    "Tools.ARX.21.x64.arx": b"not a module\r\n",
    "Other.ARX.21.x64.arx": "21.x64",
}
kModuleOf = {r"R22.0\ACAD-1001:409": "Tools.ARX.22.arx", r"R24.2\ACAD-6101:409": "Tools.ARX.24.x64.arx",
             r"R24.3\ACAD-7101:409": "Tools.ARX.24.x64.arx", r"R25.0\ACAD-8101:409": "Tools.latest.arx"}
kOddFolder = "Cad & Tools (100%!) Ærø 出図"
kSummary = "Tools: loads at start in {done} of {of} AutoCAD products ({whose})"


def described(key):
    product = kByKey[key]
    return f"{product.name} ({key}, {product.view}-bit)"


# What the setup says of each product when it writes for this user, in the
# order of the keys; {folder} is the folder with its final backslash.
kSkips = {
    r"R21.0\ACAD-0001:409": "skipped: {product}: no module here for release 21",
    r"R23.0\ACAD-2001:409": "skipped: {product}: the product is 32-bit and this folder holds only the 64-bit module "
                            "for release 23 (Tools.ARX.23.x64.arx)",
    r"R24.0\ACAD-4101:409": r"skipped: {product}: Applications\Tools is another application's, and is left as it is "
                            r"(LOADER C:\Program Files\Other Vendor\Tools\Tools.arx); if that is an older copy of this "
                            "application, run its setup with /uninstall first",
    r"R24.2\ACAD-6101:409": "skipped: {product}: this user has not started it yet: it is registered when the setup "
                            "runs after the user's first start, or for all users with /all-users",
}


def report(summary, lines):
    return "\n".join([summary] + lines) + "\n"


# What the setup says after each product it registers for this user, whose
# profiles do not trust the folder; {same} is the product of the line before.
kUntrusted = ("not trusted: {same}: {folder} is not a trusted folder: at SECURELOAD 1 AutoCAD asks before it loads "
              "each of its files, in every drawing; run the setup with /trust, or install it for every user with "
              "/per-machine")


def userReport(verdict):
    """The report of a run for this user where the products with a module
    get verdict."""
    lines = []
    for p in kProducts:
        lines += [kSkips[p.key]] if p.key in kSkips else [f"{verdict}: {{product}}: {{folder}}{kModuleOf[p.key]}"] + \
            ([kUntrusted] if verdict != "already registered for all users" else [])
    return report(kSummary.format(done=3, of=7, whose="this user"), lines)


# The setup's output, run by run, with {folder} and {product}s to fill in.
kFirstRun = userReport("registered")
kSecondRun = userReport("already registered")
kUninstall = report("Tools: removed from 3 of 3 AutoCAD products (this user)", [
    "removed: {product}: {folder}Tools.ARX.22.arx",
    r"kept: {product}: Applications\Tools is another application's, and is left as it is "
    r"(LOADER C:\Program Files\Other Vendor\Tools\Tools.arx); if that is an older copy of this application, run "
    "its setup with /uninstall first",
    "removed: {product}: {folder}Tools.ARX.24.x64.arx",
    "removed: {product}: {folder}Tools.latest.arx"])
kAllUsers = report(kSummary.format(done=5, of=7, whose="all users"), [
    kSkips[r"R21.0\ACAD-0001:409"],
    "registered: {product}: {folder}Tools.ARX.22.arx",
    kSkips[r"R23.0\ACAD-2001:409"],
    "registered: {product}: {folder}Tools.ARX.24.x64.arx",
    "registered: {product}: {folder}Tools.ARX.24.x64.arx",
    "registered: {product}: {folder}Tools.ARX.24.x64.arx",
    "registered: {product}: {folder}Tools.latest.arx"])
# A product this user has not started is covered by the entry for all users.
kUserOverAllUsers = report(kSummary.format(done=4, of=7, whose="this user"), [
    kSkips[p.key] if p.key in kSkips and p.key != r"R24.2\ACAD-6101:409" else
    f"already registered for all users: {{product}}: {{folder}}{kModuleOf[p.key]}" for p in kProducts])
kStillLoads = ("still loads: {product}: {folder}%s: from the entry for all users; run the setup with /uninstall "
               "/all-users as an administrator")
kUserUninstallOverAllUsers = report("Tools: nothing to remove, no entry of this folder's (this user)\n"
                                    "It still loads at start in 4 AutoCAD products, from entries this run may not "
                                    "remove.", [
    kStillLoads % "Tools.ARX.22.arx",
    r"kept: {product}: Applications\Tools is another application's, and is left as it is "
    r"(LOADER C:\Program Files\Other Vendor\Tools\Tools.arx); if that is an older copy of this application, run "
    "its setup with /uninstall first",
    kStillLoads % "Tools.ARX.24.x64.arx", kStillLoads % "Tools.ARX.24.x64.arx", kStillLoads % "Tools.latest.arx"])
kAllUsersUninstall = report("Tools: removed from 5 of 5 AutoCAD products (all users)", [
    "removed: {product}: {folder}Tools.ARX.22.arx",
    "removed: {product}: {folder}Tools.ARX.24.x64.arx",
    "removed: {product}: {folder}Tools.ARX.24.x64.arx",
    "removed: {product}: {folder}Tools.ARX.24.x64.arx",
    "removed: {product}: {folder}Tools.latest.arx"])


def fill(text, folder, keys):
    """The report's {folder} and, line by line, {product} for the keys in order."""
    lines = text.split("\n")
    products = iter(keys)
    last = None
    for index, line in enumerate(lines):
        if "{product}" in line:
            last = described(next(products))
            lines[index] = line.replace("{product}", last)
        elif "{same}" in line:
            lines[index] = line.replace("{same}", last)
    return "\n".join(lines).replace("{folder}", folder)


class Seat:
    """The Wine prefix with its registry, and the programs run in it."""

    def __init__(self, prefix, work, holder=None):
        self.prefix = prefix
        self.work = work
        # seatHolder.exe, which holds the setup's seat lock as a run does.
        self.holder = holder
        self.runs = 0

    def run(self, program, *arguments):
        """(exit code, standard output with plain line ends, standard error)."""
        return self.runWindows(program, program, *arguments)

    def runWindows(self, program, shown, *arguments):
        """As run, with the program named to Wine as shown (a Windows path)."""
        self.runs += 1
        base = os.path.join(self.work, f"run{self.runs}")
        with open(base + ".out", "w+b") as output, open(base + ".err", "w+b") as errors:
            done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(program), shown, *arguments],
                                  env=wineHost.wineEnvironment(self.prefix), stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=errors, timeout=120)
            output.seek(0)
            errors.seek(0)
            return (done.returncode, output.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                    errors.read().decode("utf-8", "replace"))

    def reg(self, *arguments):
        # The prefix's own 64-bit reg.exe, run by Wine's 64-bit loader itself.
        return self.run(os.path.join(self.prefix, "drive_c", "windows", "system32", "reg.exe"), *arguments)

    kViews = ((r"HKEY_CURRENT_USER\Software\Autodesk", ()), (r"HKEY_LOCAL_MACHINE\Software\Autodesk", ("/reg:64",)),
              (r"HKEY_LOCAL_MACHINE\Software\Autodesk", ("/reg:32",)))

    def export(self):
        """The three trees as reg export writes them: the user's, and the
        machine's in the 64-bit and the 32-bit view."""
        texts = []
        for key, view in self.kViews:
            path = os.path.join(self.work, "export.reg")
            if os.path.exists(path):
                os.remove(path)
            code, _, said = self.reg("export", key, wineHost.windowsPath(path), "/y", *view)
            # A view without the key exports nothing.
            if not os.path.exists(path):
                texts.append("")
                continue
            with open(path, "rb") as file:
                texts.append(file.read().decode("utf-16"))
        return tuple(texts)

    def install(self, user, machine64, machine32):
        """Puts the products' keys where installers and first starts put them,
        after removing whatever an earlier run of the test left."""
        for key, view in self.kViews:
            self.reg("delete", key, "/f", *view)
        for text, view in ((user, ()), (machine64, ("/reg:64",)), (machine32, ("/reg:32",))):
            path = os.path.join(self.work, "install.reg")
            with open(path, "w", encoding="utf-16", newline="\r\n") as file:
                file.write("Windows Registry Editor Version 5.00\n\n" + text)
            code, out, said = self.reg("import", wineHost.windowsPath(path), *view)
            if code != 0:
                raise SystemExit(f"reg import {view} failed with {code}: {out}{said}")


def section(key, lines):
    return f"[{key}]\n" + "".join(line + "\n" for line in lines) + "\n"


def fixture():
    """The .reg texts of the user's keys and the machine's in each view."""
    user = []
    machine = {64: [], 32: []}
    for product in kProducts:
        key = rf"{kRoot32}\{product.key}"
        machine[product.view].append(section(rf"HKEY_LOCAL_MACHINE\{key}", (f'"ProductName"="{product.name}"',)))
        if product.started:
            user.append(section(rf"HKEY_CURRENT_USER\{key}", ('"Profile"="<<Unnamed Profile>>"',)))
    user.append(section(rf"HKEY_CURRENT_USER\{kRoot32}\{kLeftover}", ('"Profile"="<<Unnamed Profile>>"',)))
    user.append(section(rf"HKEY_CURRENT_USER\{kRoot32}\{kOther[0]}\Applications\Tools", kOther[1]))
    for hive, text in (("HKEY_CURRENT_USER", user), ("HKEY_LOCAL_MACHINE", machine[64])):
        text.append(section(rf"{hive}\{kRoot32}\{kOwn[0]}\Applications\AcSample", kOwn[1]))
    return "".join(user), "".join(machine[64]), "".join(machine[32])


def sections(export):
    """{key: (value line, ...)} of a reg export."""
    found = {}
    current = None
    for line in export.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            found[current] = ()
        elif line and current is not None:
            found[current] += (line,)
    return found


def changes(before, after):
    """What after holds that before did not, or holds otherwise, and the keys it lost."""
    old, new = sections(before), sections(after)
    return {key: lines for key, lines in new.items() if old.get(key) != lines}, sorted(set(old) - set(new))


def expectUnchanged(seat, name, before):
    """A check that the registry is as before, in every view, with what
    changed in each view that differs."""
    now = seat.export()
    expect(name, now == before, [changes(was, isNow) for was, isNow in zip(before, now) if was != isNow])


def entryLines(folder, module):
    double = folder.replace("\\", "\\\\")
    return (f'"DESCRIPTION"="Tools ({double}), loaded at start by its Veskard module"', '"LOADCTRLS"=dword:00000002',
            f'"LOADER"="{double}{module}"')


def expectedEntries(hive, folder, modules, keys, madeApplications):
    """The keys the setup makes: for each product key its entry with the
    module modules gives it, and Applications where the product had none."""
    entries = {}
    for key in keys:
        applications = rf"{hive}\{kRoot32}\{key}\Applications"
        if key in madeApplications:
            entries[applications] = ()
        entries[applications + r"\Tools"] = entryLines(folder, modules[key])
    return entries


def compareReport(name, found, expected, code, expectedCode, said):
    same = found == expected and code == expectedCode
    if not same:
        diff = "".join(difflib.unified_diff(expected.splitlines(True), found.splitlines(True), "expected", "found"))
        expect(name, False, f"exit {code} (expected {expectedCode}), report:\n{diff}\nWine said: {said}")


def placeFolder(path, files, dist):
    os.makedirs(path, exist_ok=True)
    shutil.copyfile(os.path.join(dist, "Veskard.Setup.exe"), os.path.join(path, "Tools.Setup.exe"))
    shutil.copyfile(os.path.join(kRoot, "tests", "wine", "Tools.lsp"), os.path.join(path, "Tools.lsp"))
    for name, what in files.items():
        if isinstance(what, bytes):
            with open(os.path.join(path, name), "wb") as file:
                file.write(what)
        else:
            shutil.copyfile(os.path.join(dist, f"Veskard.ARX.{what}.arx"), os.path.join(path, name))
    return os.path.join(path, "Tools.Setup.exe")


kOwnLoader = r"C:\Program Files\Autodesk\AutoCAD 2024\AcSample.crx"


def demandLoads(events):
    return [(e["hive"], e["name"], e["loadControls"], e["loader"], e["loading"]) for e in events
            if e["event"] == "demandLoad"]


def startSessions(seat, hosts, name, keys, folder, hive):
    """A start of each product in the stand-in host with two drawings: it
    reads the entries (AutoCAD's own in 2024, the user's first), and loads
    the application from the entry in hive into both drawings, from folder,
    without APPLOAD; with hive None, nothing is loaded."""
    for index, key in enumerate(keys):
        events = []
        # The stand-in opens no drawing without a module to send it to.
        steps = [rf"start {kRoot32}\{key}"] + ([] if hive is None else [
            "open Drawing1.dwg", "open Drawing2.dwg", "eval (princ (GetPathOfTools))", "eval (princ (car (arx)))"])
        sessionFile = os.path.join(seat.work, re.sub(r"\W+", "-", name) + f".{index}.session")
        code, transcript, said = wineHost.runSession(hosts[kHosts[key]], seat.prefix, sessionFile, steps, None,
                                                     events=events)
        initialised = [e for e in events if e["event"] == "message" and e["message"] == 1]
        loads = [(e.get("into"), e["file"]) for e in events if e["event"] == "load"]
        typed = [e["text"] for e in events if e["event"] == "printed" and e.get("typed")]
        entries = ([("HKEY_CURRENT_USER", "AcSample", 12, kOwnLoader, False)] if key == kOwn[0] else []) + \
            ([(hive, "Tools", 2, folder + kModuleOf[key], True)] if hive else [])
        if hive is None:
            ok = code == 0 and not initialised and not loads
        else:
            lisp = folder.replace("\\", "/") + "Tools.lsp"
            ok = (code == 0 and len(initialised) == 1 and loads == [("Drawing1.dwg", lisp), ("Drawing2.dwg", lisp)]
                  and typed == [folder, kModuleOf[key]])
        expect(f"{name}: a start of {key}", ok and demandLoads(events) == entries,
               f"exit {code}, entries {demandLoads(events)} (expected {entries}), initialised {len(initialised)}, "
               f"loads {loads}, printed {typed}\n{transcript}\nWine said: {said}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the folder of the deliverables, the setup among them")
    parser.add_argument("--host", action="append", required=True, help="TAG=PATH: the stand-in host of a module tag")
    parser.add_argument("--work", required=True)
    parser.add_argument("--holder", required=True, help="seatHolder.exe, which holds the setup's seat lock")
    args = parser.parse_args()
    hosts = dict(item.split("=", 1) for item in args.host)
    missing = [path for path in [os.path.join(args.dist, "Veskard.Setup.exe"), *hosts.values()]
               if not os.path.exists(path)]
    if missing:
        kChecks.fail("not built", f"{missing} (script/test builds the windows-x86 preset before windows-x64)")
        return summary("setup", "every case holds")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    # The prefix lives beside the work and is kept between runs; its registry
    # is put back to the fixture first.
    prefix = os.path.join(os.path.dirname(args.work), "wineprefix")
    with wineHost.heldPrefix(prefix):
        seat = Seat(prefix, args.work, args.holder)
        seat.install(*fixture())
        runAll(seat, hosts, args)
        seatCases.runCases(seat, args.dist, os.path.join(args.work, "cases"))
    return summary("setup", "every case holds")


def runAll(seat, hosts, args):
    clean = seat.export()
    expect("the fixture holds the products", all(p.key in clean[0 if p.started else 1] + clean[1] + clean[2]
                                                  for p in kProducts), clean)
    keys = [p.key for p in kProducts]
    registering = [k for k in keys if k in kModuleOf and kByKey[k].started]

    # A folder whose module paths are one character too long for the module,
    # and one where the release 22 module's path is as long as it may be.
    # Below a clone of a long path, they lie in a temporary folder.
    longRoot = args.work if len(wineHost.windowsPath(args.work)) < 120 else tempfile.mkdtemp(prefix="setup")
    for length, registered in ((260, False), (259, True)):
        base = os.path.join(longRoot, f"long{length}")
        folder = wineTests.paddedFolder(base, length, "Tools.ARX.22.arx")
        setup = placeFolder(folder, {"Tools.ARX.22.arx": "22", "Tools.ARX.24.x64.arx": "24.x64"}, args.dist)
        windows = wineHost.windowsPath(folder) + "\\"
        expect(f"long folder {length}", len(windows) + len("Tools.ARX.22.arx") == length, len(windows))
        code, out, said = seat.run(setup, "/quiet")
        tooLong = ("skipped: {product}: the module's path has %d characters, and the module reads at most 259 of its "
                   "path: move the folder higher up")
        lines = [
            "skipped: {product}: no module here for release 21",
            *(["registered: {product}: {folder}Tools.ARX.22.arx", kUntrusted] if registered else [tooLong % length]),
            "skipped: {product}: no module here for release 23",
            tooLong % (length + 4),
            kSkips[r"R24.2\ACAD-6101:409"],
            tooLong % (length + 4),
            "skipped: {product}: no module here for release 25",
        ]
        expected = report(kSummary.format(done=1 if registered else 0, of=7, whose="this user"), lines)
        compareReport(f"a folder of {length} characters", out, fill(expected, windows, keys), code,
                      kExit["kExitNeedsPerson"], said)
        if registered:
            code, out, said = seat.run(setup, "/quiet", "/uninstall")
            expect("the folder of 259 characters uninstalls", code == kExit["kExitSuccess"], out)
        expectUnchanged(seat, f"a folder of {length} characters leaves the registry as it was", clean)
    if longRoot != args.work:
        shutil.rmtree(longRoot)

    # The deployment folder, with odd characters in its name.
    folder = os.path.join(args.work, "seat", kOddFolder)
    setup = placeFolder(folder, kFolderFiles, args.dist)
    windows = wineHost.windowsPath(folder) + "\\"

    code, out, said = seat.run(setup, "/quiet")
    compareReport("the first run", out, fill(kFirstRun, windows, keys), code, kExit["kExitNeedsPerson"], said)
    first = seat.export()
    added, lost = changes(clean[0], first[0])
    expected = expectedEntries("HKEY_CURRENT_USER", windows, kModuleOf, registering,
                               {r"R22.0\ACAD-1001:409", r"R25.0\ACAD-8101:409"})
    expect("the first run writes exactly the entries", added == expected and not lost,
           "\n".join(difflib.unified_diff(sorted(f"{k}: {v}" for k, v in expected.items()),
                                          sorted(f"{k}: {v}" for k, v in added.items()), lineterm="")) + f" lost {lost}")
    expect("the first run writes nothing for all users", first[1:] == clean[1:], changes(clean[1], first[1]))
    otherKey = rf"HKEY_CURRENT_USER\{kRoot32}\{kOther[0]}\Applications\Tools"
    expect("the other application's entry is untouched", sections(first[0]).get(otherKey) == kOther[1],
           sections(first[0]).get(otherKey))
    startSessions(seat, hosts, "after the setup", registering, windows, "HKEY_CURRENT_USER")

    code, out, said = seat.run(setup, "/quiet")
    compareReport("the second run", out, fill(kSecondRun, windows, keys), code, kExit["kExitNeedsPerson"], said)
    expectUnchanged(seat, "the second run changes nothing", first)

    # Another copy of the application, in another folder: every entry of
    # the first stays.
    copy = os.path.join(args.work, "seat", "Second Copy")
    copySetup = placeFolder(copy, kFolderFiles, args.dist)
    code, out, said = seat.run(copySetup, "/quiet")
    expect("a second copy registers nothing", code == kExit["kExitNeedsPerson"] and seat.export() == first
           and out.startswith(kSummary.format(done=0, of=7, whose="this user")), f"exit {code}: {out}")
    code, out, said = seat.run(copySetup, "/quiet", "/uninstall")
    expect("a second copy removes nothing", code == kExit["kExitSuccess"] and seat.export() == first
           and "removed" not in out, f"exit {code}: {out}")

    # Two modules for one release and architecture, as a copy in Explorer
    # leaves them: neither is chosen.
    twice = placeFolder(os.path.join(args.work, "seat", "Two"), {
        "Tools.ARX.24.x64.arx": "24.x64", "Tools.ARX.24.x64 (copy).arx": "24.x64"}, args.dist)
    code, out, said = seat.run(twice, "/quiet")
    two = ("skipped: {product}: this folder holds 2 modules for release 24, 64-bit (Tools.ARX.24.x64 (copy).arx, "
           "Tools.ARX.24.x64.arx): keep one")
    compareReport("two modules for one release", out, fill(report(kSummary.format(done=0, of=7, whose="this user"), [
        "skipped: {product}: no module here for release 21", "skipped: {product}: no module here for release 22",
        "skipped: {product}: no module here for release 23", two, kSkips[r"R24.2\ACAD-6101:409"], two,
        "skipped: {product}: no module here for release 25"]), wineHost.windowsPath(os.path.dirname(twice)) + "\\",
        keys), code, kExit["kExitNeedsPerson"], said)
    expectUnchanged(seat, "two modules for one release change nothing", first)

    # Refused before looking: nothing is written.
    named = os.path.join(args.work, "seat", "Named")
    os.makedirs(named)
    shutil.copyfile(setup, os.path.join(named, "My Tools.Setup.exe"))
    for row, program, arguments, words in (
            ("an unknown option", setup, ("/quiet", "/bogus"), "error: unknown option: /bogus\nusage: Tools.Setup.exe"),
            ("a name the module cannot load", os.path.join(named, "My Tools.Setup.exe"), ("/quiet",),
             'error: the setup\'s file name gives the application\'s name "My Tools", which the module cannot load: '
             "it holds a space, a parenthesis, a quote or a semicolon")):
        code, out, said = seat.run(program, *arguments)
        expect(f"refuses {row}", code == kExit["kExitRefused"] and out.startswith(words) and seat.export() == first,
               f"exit {code}: {out}")

    code, out, said = seat.run(setup, "/quiet", "/uninstall")
    compareReport("the uninstall", out, fill(kUninstall, windows, registering[:1] + [kOther[0]] + registering[1:]),
                  code, kExit["kExitSuccess"], said)
    expectUnchanged(seat, "the uninstall leaves the registry as it was", clean)
    startSessions(seat, hosts, "after the uninstall", registering, windows, None)

    # For all users: the machine's keys, in the view of each product.
    code, out, said = seat.run(setup, "/quiet", "/all-users")
    compareReport("/all-users", out, fill(kAllUsers, windows, keys), code, kExit["kExitSuccess"], said)
    allUsers = seat.export()
    added64, lost64 = changes(clean[1], allUsers[1])
    added32, lost32 = changes(clean[2], allUsers[2])
    modules = dict(kModuleOf, **{r"R24.0\ACAD-4101:409": "Tools.ARX.24.x64.arx"})
    expected64 = expectedEntries("HKEY_LOCAL_MACHINE", windows, modules,
                                 [r"R24.0\ACAD-4101:409", r"R24.2\ACAD-6101:409", r"R24.3\ACAD-7101:409",
                                  r"R25.0\ACAD-8101:409"],
                                 {r"R24.0\ACAD-4101:409", r"R24.2\ACAD-6101:409", r"R25.0\ACAD-8101:409"})
    expected32 = expectedEntries("HKEY_LOCAL_MACHINE", windows, modules, [r"R22.0\ACAD-1001:409"],
                                 {r"R22.0\ACAD-1001:409"})
    expect("/all-users writes exactly the entries in each view", (added64, added32) == (expected64, expected32)
           and not lost64 + lost32 and allUsers[0] == clean[0], f"64-bit view {added64}, 32-bit view {added32}")
    # AutoCAD 2023, which this user has not started, loads it from the machine's entry.
    startSessions(seat, hosts, "after /all-users", [r"R24.2\ACAD-6101:409"] + registering, windows,
                  "HKEY_LOCAL_MACHINE")
    # In AutoCAD 2021 the user's entry of the other application comes first,
    # and hides the machine's: the stand-in tries the other's module.
    events = []
    code, transcript, said = wineHost.runSession(hosts["24.x64"], seat.prefix, os.path.join(seat.work, "hidden.session"),
                                                 [rf"start {kRoot32}\{kOther[0]}"], None, events=events)
    other = r"C:\Program Files\Other Vendor\Tools\Tools.arx"
    expect("the user's entry hides the machine's", demandLoads(events) == [("HKEY_CURRENT_USER", "Tools", 2, other, True)]
           and not any(e["event"] == "message" for e in events), f"exit {code}, {events}\n{transcript}")

    code, out, said = seat.run(setup, "/quiet")
    compareReport("for this user over all users", out, fill(kUserOverAllUsers, windows, keys), code,
                  kExit["kExitNeedsPerson"], said)
    code, out, said = seat.run(setup, "/quiet", "/uninstall")
    compareReport("/uninstall for this user over all users", out,
                  fill(kUserUninstallOverAllUsers, windows, registering[:1] + [kOther[0], r"R24.2\ACAD-6101:409"]
                       + registering[1:]), code, kExit["kExitNeedsPerson"], said)
    expectUnchanged(seat, "for this user over all users changes nothing", allUsers)

    code, out, said = seat.run(setup, "/quiet", "/uninstall", "/all-users")
    compareReport("/uninstall /all-users", out,
                  fill(kAllUsersUninstall, windows, [r"R22.0\ACAD-1001:409", r"R24.0\ACAD-4101:409",
                                                     r"R24.2\ACAD-6101:409", r"R24.3\ACAD-7101:409",
                                                     r"R25.0\ACAD-8101:409"]), code, kExit["kExitSuccess"], said)
    expectUnchanged(seat, "/uninstall /all-users leaves the registry as it was", clean)
    startSessions(seat, hosts, "after /uninstall /all-users", [r"R24.2\ACAD-6101:409"] + registering, windows, None)


if __name__ == "__main__":
    sys.exit(main())
