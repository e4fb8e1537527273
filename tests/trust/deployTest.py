#!/usr/bin/env python3
"""The application as IT deploys it, from script/package to the stand-in's
start, under Wine, in a prefix of this test's own: script/package writes the
bundle and the package of a small application; the bundle is copied into
C:\\Program Files\\Autodesk\\ApplicationPlugins by hand, or installed by
Wine's msiexec /i /qn, or by the package's Tools.Setup.exe /per-machine
/quiet from a deployment folder; then each product starts (a 64-bit
AutoCAD 2024, a Civil 3D 2025 whose key is added after the install, a 32-bit
AutoCAD 2018 in the registry's 32-bit view, and an AutoCAD 2017 the bundle
has no module for) as each user (SECURELOAD 1 in the unnamed profile,
SECURELOAD 2 in a profile of their own, and one who never started the
product, so that the host's defaults hold), with three drawings. Each start
loads its release's module from the bundle and the application into every
drawing, with no question asked and nothing refused; the application's
second file is found by name on the bundle's support path; GetPathOfTools
answers the bundle's Contents folder. Once the bundle is gone (removed by
hand, msiexec /x, or the uninstall entry's QuietUninstallString once the
deployment folder is gone), a start loads nothing, and the registry and
both Program Files are as they were before the install. Per user, each user
runs the setup in the package's folder, which AutoCAD does not trust: with
/trust their starts ask nothing; without it, as its report says, AutoCAD
asks about each file in every drawing at SECURELOAD 1 and loads nothing at
2; /uninstall leaves each TRUSTEDPATHS as it was.

Wine gives a prefix one Windows user: the second and third users are
registries of their own, imported in turn (the per-user keys differ, the
machine's and the files are the same).

usage: deployTest.py --dist DIST --work WORK --host TAG=PATH..."""
import argparse
import collections
import os
import shutil
import subprocess
import sys

from veskard import kRoot, wineHost, wineTests
from veskard.checks import expect, kChecks, paths, summary

kName = "Tools"
kDrawings = ("Drawing1.dwg", "Drawing2.dwg", "Drawing3.dwg")
# The application: its file loads a second one by name alone, which only the
# bundle's SupportPath puts on the host's search path.
kLisp = (b'(load "ToolsHelper")\n'
         b'(princ (strcat "\\nTools lives in " (GetPathOfTools)))\n(princ)\n')
kHelper = b'(princ "\\nToolsHelper is here")\n(princ)\n'
kReleases = ("22", "24", "25")
kPrograms = r"C:\Program Files"
kPrograms32 = r"C:\Program Files (x86)"

# A product: its key's release, product and registry view, the stand-in host
# that starts it, the module its start loads from a bundle in each plug-in
# folder (the Program Files one, the Program Files (x86) one; None: none),
# and whether its key is added only after the install.
Product = collections.namedtuple("Product", "name release product view host modules later")
kProducts = (
    Product("AutoCAD 2024", "R24.3", "7101", "64", "24.x64", ("Tools.ARX.24.x64.arx", None), False),
    Product("Civil 3D 2025, installed later", "R25.0", "8100", "64", "25.x64", ("Tools.ARX.25.x64.arx", None), True),
    # A 32-bit product's %ProgramFiles% is Program Files (x86): it never reads the other.
    Product("AutoCAD 2018, 32-bit", "R22.0", "1001", "32", "22", (None, "Tools.ARX.22.arx"), False),
    Product("AutoCAD 2017, which the bundle has no module for", "R21.0", "0001", "64", "21.x64", (None, None), False),
)
# A user: the values of their Profiles key and of their profile's Variables
# (None: the user never started the product, and has no key of it).
User = collections.namedtuple("User", "name profile variables")
kUsers = (
    User("a user at SECURELOAD 1", "<<Unnamed Profile>>", {"SECURELOAD": "1"}),
    User("a user at SECURELOAD 2 in a profile of their own", "Work",
         {"SECURELOAD": ("dword", 2), "TRUSTEDPATHS": ("expand", r"%SystemRoot%\Lisp")}),
    User("a user who never started it (SECURELOAD 1, the default)", None, None),
)
# How the bundle gets there, and which plug-in folders then hold it: the
# bundle of every module by hand into Program Files; the package's bundle
# of each bitness into its Program Files.
kInstalls = {"by hand": (True, False), "msiexec": (True, True)}
# The per-machine installs a deployment tool runs: the install's command
# line ({msi}: the package; {setup}: the setup in a deployment folder of its
# own, with the bundle beside it), the uninstall's (None: the uninstall
# entry's QuietUninstallString, once the deployment folder is gone), and the
# plug-in folders that then hold the bundle.
Machine = collections.namedtuple("Machine", "name install uninstall installed")
kMachines = (
    Machine("msiexec", ("msiexec.exe", "/i", "{msi}", "/qn"), ("msiexec.exe", "/x", "{msi}", "/qn"),
            kInstalls["msiexec"]),
    Machine("the setup /per-machine", ("{setup}", "/per-machine", "/quiet"), None, kInstalls["msiexec"]),
)
kUninstallKey = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def regValue(name, value):
    if isinstance(value, tuple) and value[0] == "expand":
        data = (value[1] + "\0").encode("utf-16-le")
        return f'"{name}"=hex(2):' + ",".join(f"{byte:02x}" for byte in data)
    if isinstance(value, tuple):
        return f'"{name}"=dword:{value[1]:08x}'
    return f'"{name}"="' + value.replace("\\", "\\\\") + '"'


def section(key, lines):
    return f"[{key}]\n" + "".join(line + "\n" for line in lines) + "\n"


kProductRoot = "Software\\Autodesk\\AutoCAD\\"


def keyOf(product):
    return rf"{kProductRoot}{product.release}\ACAD-{product.product}:409"


class Seat:
    def __init__(self, prefix, work, hosts):
        self.prefix, self.work, self.hosts, self.runs = prefix, work, hosts, 0
        self.drive = os.path.join(prefix, "drive_c")

    def unix(self, windows):
        return os.path.join(self.drive, *windows[3:].split("\\"))

    def run(self, program, *arguments):
        """The exit code and what a program said: one of the prefix's
        system32 by its name, or one by its Windows path (C:\\..., Z:\\...)."""
        self.runs += 1
        path = program if "\\" in program else os.path.join(self.drive, "windows", "system32", program)
        # Its file decides the loader; Wine is given the path a deployment tool would start.
        file = self.unix(path) if path[:3].upper() == "C:\\" else path[2:].replace("\\", "/") \
            if path[:3].upper() == "Z:\\" else path
        with open(os.path.join(self.work, f"run{self.runs}.out"), "w+b") as output:
            done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(file), path, *arguments],
                                  env=wineHost.wineEnvironment(self.prefix), stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=output, timeout=180)
            output.seek(0)
            return done.returncode, output.read().decode("utf-8", "replace")

    def registry(self, user, products):
        """The machine's keys of the products, each in its view, and the user's."""
        for view in ("/reg:64", "/reg:32"):
            self.run("reg.exe", "delete", r"HKEY_LOCAL_MACHINE\Software\Autodesk", "/f", view)
        self.run("reg.exe", "delete", r"HKEY_CURRENT_USER\Software\Autodesk", "/f")
        for view in ("64", "32"):
            text = ""
            for product in products:
                if product.view != view:
                    continue
                text += section(rf"HKEY_LOCAL_MACHINE\{keyOf(product)}", (regValue("ProductName", product.name),))
                if user.variables is not None:
                    base = rf"HKEY_CURRENT_USER\{keyOf(product)}\Profiles"
                    text += section(base, ("@=" + regValue("", user.profile).split("=", 1)[1],))
                    text += section(rf"{base}\{user.profile}\Variables",
                                    tuple(regValue(k, v) for k, v in user.variables.items()))
            path = os.path.join(self.work, f"seat{view}.reg")
            with open(path, "w", encoding="utf-16", newline="\r\n") as file:
                file.write("Windows Registry Editor Version 5.00\n\n" + text)
            code, said = self.run("reg.exe", "import", wineHost.windowsPath(path), f"/reg:{view}")
            if code != 0:
                raise SystemExit(f"reg import failed with {code}: {said}")

    def export(self, key, *view):
        path = os.path.join(self.work, "export.reg")
        if os.path.exists(path):
            os.remove(path)
        self.run("reg.exe", "export", key, wineHost.windowsPath(path), "/y", *view)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as file:
            return file.read().decode("utf-16")

    def state(self):
        """The registry's Autodesk trees (the user's, the machine's in both
        views), its uninstall entries in both views, and every path below
        both Program Files."""
        texts = [self.export(r"HKEY_CURRENT_USER\Software\Autodesk")]
        for key in (r"HKEY_LOCAL_MACHINE\Software\Autodesk", kUninstallKey):
            texts += [self.export(key, view) for view in ("/reg:64", "/reg:32")]
        return tuple(texts), paths(self.unix(kPrograms)), paths(self.unix(kPrograms32))

    def start(self, product):
        """The events of a start as the product with three drawings, the exit code and the transcript."""
        self.runs += 1
        events = []
        steps = [f"start {keyOf(product)}"] + [f"open {name}" for name in kDrawings]
        code, transcript, said = wineHost.runSession(self.hosts[product.host], self.prefix,
                                                     os.path.join(self.work, f"start{self.runs}"), steps, None,
                                                     events=events)
        return code, events, transcript + ("\nWine said: " + said if said.strip() else "")


def bundleFolder(programs):
    return rf"{programs}\Autodesk\ApplicationPlugins\{kName}.bundle"


def endsIn(path, name):
    return path.replace("/", "\\").lower().endswith("\\" + name.lower())


def outcome(events):
    """What a start did: (modules loaded from bundles, modules initialised,
    questions asked, loads refused, drawings Tools.lsp loaded into, loads of
    ToolsHelper.lsp found on the path, what GetPathOfTools printed, what the
    stand-in could not tell of the search path)."""
    modules = [e["module"] for e in events if e["event"] == "bundleComponent" and e["loading"]]
    initialised = sum(1 for e in events if e["event"] == "message" and e["message"] == 1)
    asked = [e["file"] for e in events if e["event"] == "asked"]
    refused = [e["file"] for e in events if e["event"] == "refused"]
    drawings = sorted(e["into"] for e in events if e["event"] == "load" and e.get("into") and endsIn(e["file"],
                                                                                                     f"{kName}.lsp"))
    helper = [e["file"] for e in events if e["event"] == "load" and not e.get("into")
              and endsIn(e["file"], "ToolsHelper.lsp")]
    printed = sorted({e["text"].split("Tools lives in ", 1)[1] for e in events if e["event"] == "printed"
                      and "Tools lives in " in e["text"]})
    guessed = [e["text"] for e in events if e["event"] == "untold" and "search path" in e["text"]]
    return modules, initialised, asked, refused, drawings, len(helper), printed, guessed


def expected(product, installed):
    """The outcome of a start of the product with the bundles in these
    plug-in folders (Program Files, Program Files (x86))."""
    for programs, module, there in zip((kPrograms, kPrograms32), product.modules, installed):
        if module is not None and there:
            contents = bundleFolder(programs) + "\\Contents"
            return ([rf"{contents}\{module}"], 1, [], [], sorted(kDrawings), len(kDrawings), [contents + "\\"], [])
    return [], 0, [], [], [], 0, [], []


def startAll(seat, how, installed, later):
    """Every product as every user; the products installed later only once later is True."""
    for user in kUsers:
        products = [p for p in kProducts if later or not p.later]
        seat.registry(user, products)
        for product in products:
            code, events, transcript = seat.start(product)
            found, wanted = outcome(events), expected(product, installed)
            expect(f"{how}: {product.name}, {user.name}", code == 0 and found == wanted,
                   f"exit {code}\n(modules, initialised, asked, refused, drawings, helper loads, GetPathOfTools, "
                   f"guessed)\nfound    {found}\nexpected {wanted}\n{transcript}")


def package(work):
    """script/package's bundle and package of the application, in a folder with a space."""
    folder = os.path.join(work, "Tools app")
    os.makedirs(folder)
    for file, data in ((f"{kName}.lsp", kLisp), ("ToolsHelper.lsp", kHelper)):
        with open(os.path.join(folder, file), "wb") as out:
            out.write(data)
    arguments = [a for release in kReleases for a in ("--release", release)]
    done = subprocess.run([os.path.join(kRoot, "script", "package"), *arguments, kName, folder],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    made = all(os.path.exists(os.path.join(folder, f"{kName}.{kind}")) for kind in ("bundle", "msi"))
    expect("script/package writes the bundle and the package", done.returncode == 0 and made,
           f"exit {done.returncode}: {done.stderr.strip()}")
    return folder


def changed(before, after):
    """What differs between two states: the registry trees and the paths."""
    trees = [index for index, (was, now) in enumerate(zip(before[0], after[0])) if was != now]
    return trees, sorted(set(before[1]) ^ set(after[1])) + sorted(set(before[2]) ^ set(after[2]))


def quietUninstall(seat):
    """The program and arguments of the uninstall entry's QuietUninstallString, or None."""
    export = seat.export(rf"{kUninstallKey}\{kName}.bundle", "/reg:64") or ""
    for line in export.splitlines():
        if line.startswith('"QuietUninstallString"="'):
            text = line.split("=", 1)[1][1:-1].replace('\\"', '"').replace("\\\\", "\\")
            program, _, rest = text[1:].partition('"') if text.startswith('"') else text.partition(" ")
            return [program] + rest.split()
    return None


def perMachine(seat, folder, machine):
    """Installs, starts and removes the package or the setup as a deployment tool would."""
    deployment = os.path.join(seat.work, f"Deploy {kName}")
    shutil.rmtree(deployment, ignore_errors=True)
    os.makedirs(deployment)
    for name in (f"{kName}.Setup.exe", f"{kName}.bundle"):
        copy = shutil.copytree if name.endswith(".bundle") else shutil.copyfile
        copy(os.path.join(folder, name), os.path.join(deployment, name))
    names = {"msi": wineHost.windowsPath(os.path.join(folder, f"{kName}.msi")),
             "setup": wineHost.windowsPath(os.path.join(deployment, f"{kName}.Setup.exe"))}
    command = lambda line: [part.format(**names) for part in line]
    # The products, as a deployment tool finds the seat: the later one's key comes after.
    seat.registry(kUsers[0], [p for p in kProducts if not p.later])
    before = seat.state()
    code, said = seat.run(*command(machine.install))
    expect(f"{machine.name}: the install", code == 0, f"exit {code}: {said}")
    expect(f"{machine.name}: the install writes nothing under a product's key", seat.state()[0][:3] == before[0][:3],
           "the Autodesk trees changed")
    startAll(seat, machine.name, machine.installed, False)
    startAll(seat, f"{machine.name}, a product installed later", machine.installed, True)

    seat.registry(kUsers[0], [p for p in kProducts if not p.later])
    shutil.rmtree(deployment)
    uninstall = command(machine.uninstall) if machine.uninstall else quietUninstall(seat)
    if expect(f"{machine.name}: an uninstall command", uninstall is not None, "no QuietUninstallString"):
        code, said = seat.run(*uninstall)
        expect(f"{machine.name}: the uninstall {uninstall}", code == 0, f"exit {code}: {said}")
    after = seat.state()
    difference = changed(before, after)
    expect(f"{machine.name}: the uninstall leaves the registry as it was", not difference[0],
           f"trees that differ (user, machine 64, machine 32, uninstall 64, uninstall 32): {difference[0]}")
    expect(f"{machine.name}: the uninstall leaves both Program Files as they were", not difference[1], difference[1])
    startAll(seat, f"{machine.name}, uninstalled", (False, False), True)


def told(report, product):
    """What the setup's report says AutoCAD does with the product's module
    from a folder it does not trust: "asks", "loads none", or None (no line)."""
    for line in report.splitlines():
        if line.startswith("not trusted: ") and f"({keyOf(product).removeprefix(kProductRoot)}, " in line:
            return "asks" if "at SECURELOAD 1 AutoCAD asks" in line else \
                "loads none" if "at SECURELOAD 2 AutoCAD loads none" in line else line
    return None


def trustedPaths(export):
    """Each TRUSTEDPATHS line of an export, under its key."""
    key, found = None, []
    for line in (export or "").replace("\\\r\n", "").splitlines():
        if line.startswith("["):
            key = line
        elif line.startswith('"TRUSTEDPATHS"='):
            found.append((key, line))
    return found


def perUser(seat, folder, trust):
    """The setup in the package's folder, which AutoCAD does not trust, run
    by each user for themself, with /trust or without it; their starts;
    and its /uninstall."""
    setup = wineHost.windowsPath(os.path.join(folder, f"{kName}.Setup.exe"))
    how = "per user with /trust" if trust else "per user without /trust"
    for user in kUsers:
        products = [p for p in kProducts if not p.later]
        seat.registry(user, products)
        before = seat.export(r"HKEY_CURRENT_USER\Software\Autodesk")
        code, report = seat.run(setup, "/quiet", *(("/trust",) if trust else ()))
        for product in products:
            module = next((name for name in product.modules if name), None)
            registered = user.variables is not None and module is not None
            level = (user.variables or {}).get("SECURELOAD", "1")
            level = level[1] if isinstance(level, tuple) else int(level)
            predicted = None if trust or not registered else "asks" if level == 1 else "loads none"
            row = f"{how}: {product.name}, {user.name}"
            expect(f"{row}: the report", told(report, product) == predicted,
                   f"found {told(report, product)!r}, expected {predicted!r}, exit {code}\n{report}")
            loader = wineHost.windowsPath(os.path.join(folder, module or ""))
            loaded = registered and predicted != "loads none"
            drawings = sorted(kDrawings) if loaded else []
            # A question for the module, and in every drawing one for each of the application's files.
            files = [wineHost.windowsPath(os.path.join(folder, name)) for name in (f"{kName}.lsp", "ToolsHelper.lsp")]
            asked = [loader] + files * len(kDrawings) if predicted == "asks" else []
            code, events, transcript = seat.start(product)
            found = outcome(events)
            found = (found[1], [path.replace("/", "\\") for path in found[2]], found[3], found[4])
            wanted = (1 if loaded else 0, asked, [loader] if predicted == "loads none" else [], drawings)
            expect(row, code == 0 and found == wanted, f"exit {code}\n(initialised, asked, refused, drawings)\n"
                   f"found    {found}\nexpected {wanted}\n{transcript}")
        code, report = seat.run(setup, "/quiet", "/uninstall")
        after = seat.export(r"HKEY_CURRENT_USER\Software\Autodesk")
        expect(f"{how}: /uninstall, {user.name}", code == 0 and trustedPaths(after) == trustedPaths(before),
               f"exit {code}, TRUSTEDPATHS before {trustedPaths(before)}, after {trustedPaths(after)}\n{report}")


def runAll(seat, folder):
    # What an earlier run left; the hand copy makes the folders, and removes them with it.
    for programs in (kPrograms, kPrograms32):
        shutil.rmtree(seat.unix(rf"{programs}\Autodesk"), ignore_errors=True)
    startAll(seat, "before the install", (False, False), True)

    plugins = seat.unix(rf"{kPrograms}\Autodesk\ApplicationPlugins")
    os.makedirs(plugins)
    shutil.copytree(os.path.join(folder, f"{kName}.bundle"), os.path.join(plugins, f"{kName}.bundle"))
    startAll(seat, "copied by hand", kInstalls["by hand"], True)
    shutil.rmtree(os.path.dirname(plugins))
    startAll(seat, "removed by hand", (False, False), True)

    for machine in kMachines:
        perMachine(seat, folder, machine)
    for trust in (True, False):
        perUser(seat, folder, trust)


# The check kit's bundle, installed per machine or per user, and AutoCAD
# 2024 started at SECURELOAD 1 with two drawings, then VESKARDCHECK typed:
# where it lies, the TRUSTEDPATHS of the user's profile, what the kit's
# trust line begins with, the verdict, and the questions the host asked.
KitRow = collections.namedtuple("KitRow", "name where secureLoad trustedPaths line verdict asked refused")
kKitRows = (
    KitRow("per machine", "programs", "1", None,
           r"PASS trusted: the bundle lies in C:\Program Files\Autodesk\ApplicationPlugins\, which AutoCAD trusts"
           " by itself: at SECURELOAD 1 it asks nothing",
           "VeskardCheck: 5 of 5 checks passed on AutoCAD release 24", 0, 0),
    KitRow("per machine by its package", "msiexec", "1", None,
           r"PASS trusted: the bundle lies in C:\Program Files\Autodesk\ApplicationPlugins\, which AutoCAD trusts"
           " by itself: at SECURELOAD 1 it asks nothing",
           "VeskardCheck: 5 of 5 checks passed on AutoCAD release 24", 0, 0),
    KitRow("per machine at SECURELOAD 2", "programs", "2", None,
           r"PASS trusted: the bundle lies in C:\Program Files\Autodesk\ApplicationPlugins\, which AutoCAD trusts"
           " by itself: at SECURELOAD 2 it asks nothing",
           "VeskardCheck: 5 of 5 checks passed on AutoCAD release 24", 0, 0),
    KitRow("per user, not trusted", "appData", "1", r"C:\Other",
           r"FAIL trusted: <appData>\VeskardCheck.bundle\Contents\ is not a folder AutoCAD trusts",
           "VeskardCheck: 4 of 5 checks passed on AutoCAD release 24; failed: trusted", 3, 0),
    # Nothing loads, and nothing is printed: the kit is not there to tell.
    KitRow("per user, not trusted, at SECURELOAD 2", "appData", "2", None, None, "", 0, 1),
    KitRow("per user, its folder's parent in TRUSTEDPATHS with \\...", "appData", "1", r"C:\Other;<appData>\...",
           "PASS trusted: TRUSTEDPATHS holds <appData>\\..., which trusts <appData>\\VeskardCheck.bundle\\Contents\\:",
           "VeskardCheck: 5 of 5 checks passed on AutoCAD release 24", 0, 0),
)


def runKit(seat, work):
    kit = os.path.join(work, "kit folder", "VeskardCheck")
    done = subprocess.run([os.path.join(kRoot, "script", "fieldcheck"), kit], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    if not expect("script/fieldcheck writes the kit with its bundle", done.returncode == 0, done.stderr.strip()):
        return
    users = [name for name in os.listdir(os.path.join(seat.drive, "users")) if name.lower() not in ("public",)]
    folders = {"programs": rf"{kPrograms}\Autodesk\ApplicationPlugins",
               "appData": rf"C:\users\{users[0]}\AppData\Roaming\Autodesk\ApplicationPlugins"}
    product = kProducts[0]
    for row in kKitRows:
        for folder in folders.values():
            shutil.rmtree(os.path.join(seat.unix(folder), "VeskardCheck.bundle"), ignore_errors=True)
        msi = wineHost.windowsPath(os.path.join(kit, "VeskardCheck.msi"))
        if row.where == "msiexec":
            code, said = seat.run("msiexec.exe", "/i", msi, "/qn")
            expect("msiexec /i /qn the kit's package", code == 0, f"exit {code}: {said}")
        else:
            os.makedirs(seat.unix(folders[row.where]), exist_ok=True)
            shutil.copytree(os.path.join(kit, "VeskardCheck.bundle"),
                            os.path.join(seat.unix(folders[row.where]), "VeskardCheck.bundle"))
        variables = {"SECURELOAD": row.secureLoad}
        if row.trustedPaths is not None:
            variables["TRUSTEDPATHS"] = row.trustedPaths.replace("<appData>", folders["appData"])
        seat.registry(User(row.name, "<<Unnamed Profile>>", variables), [product])
        seat.runs += 1
        events = []
        steps = [f"start {keyOf(product)}", "open Drawing1.dwg", "open Drawing2.dwg", "eval (c:VESKARDCHECK)"]
        code, transcript, said = wineHost.runSession(seat.hosts[product.host], seat.prefix,
                                                     os.path.join(seat.work, f"kit{seat.runs}"), steps, None,
                                                     events=events)
        printed = "".join(e["text"] for e in events if e["event"] == "printed").split("\n")
        line = row.line.replace("<appData>", folders["appData"]) if row.line else None
        found = (line is None or any(("VeskardCheck " + line) in text for text in printed), printed[-1:],
                 sum(1 for e in events if e["event"] == "asked"), sum(1 for e in events if e["event"] == "refused"))
        wanted = (True, [row.verdict], row.asked, row.refused)
        expect(f"the kit's bundle {row.name}", code == 0 and found == wanted,
               f"exit {code}, (trust line, verdict, asked, refused) {found}, expected {wanted}, the line {line!r}\n"
               + "\n".join(printed[-12:]))
        if row.where == "msiexec":
            # The result file it wrote there is no file of the package's, and stays.
            result = os.path.join(seat.unix(folders["programs"]), "VeskardCheck.bundle", "Contents",
                                  "VeskardCheck-result.txt")
            if os.path.exists(result):
                os.remove(result)
            code, said = seat.run("msiexec.exe", "/x", msi, "/qn")
            expect("msiexec /x /qn the kit's package", code == 0 and not os.path.exists(os.path.join(
                seat.unix(folders["programs"]), "VeskardCheck.bundle")), f"exit {code}: {said}")
    for folder in folders.values():
        shutil.rmtree(os.path.join(seat.unix(folder), "VeskardCheck.bundle"), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--host", action="append", required=True, help="TAG=PATH: the stand-in host of a module tag")
    args = parser.parse_args()
    hosts = dict(item.split("=", 1) for item in args.host)
    missing = [path for path in hosts.values() if not os.path.exists(path)]
    missing += [tag for tag in ("22", "24.x64", "25.x64") if not os.path.exists(os.path.join(
        args.dist, f"Veskard.ARX.{tag}.arx"))]
    if missing:
        kChecks.fail("not built", f"{missing} (script/test builds the windows-x86 preset before windows-x64)")
        return summary("deploy", "")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    folder = package(args.work)
    prefix = os.path.join(os.path.dirname(os.path.abspath(args.work)), "deploy prefix")

    def body():
        seat = Seat(prefix, args.work, hosts)
        runAll(seat, folder)
        runKit(seat, args.work)
    return wineTests.inKeptPrefix(prefix, body, lambda: summary(
        "deploy", "every product loads the bundle it is for, as every user, with no question asked"))


if __name__ == "__main__":
    sys.exit(main())
