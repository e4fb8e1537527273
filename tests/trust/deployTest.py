#!/usr/bin/env python3
"""The application as IT deploys it, from script/package to the stand-in's
start, under Wine, in a prefix of this test's own: script/package writes the
bundle and the package of a small application; the bundle is copied into
C:\\Program Files\\Autodesk\\ApplicationPlugins by hand, or the package is
installed by Wine's msiexec /i /qn; then each product starts (a 64-bit
AutoCAD 2024, a Civil 3D 2025 whose key is added after the install, a 32-bit
AutoCAD 2018 in the registry's 32-bit view, and an AutoCAD 2017 the bundle
has no module for) as each user (SECURELOAD 1 in the unnamed profile,
SECURELOAD 2 in a profile of their own, and one who never started the
product, so that the host's defaults hold), with three drawings. Each start
loads its release's module from the bundle and the application into every
drawing, with no question asked and nothing refused; the application's
second file is found by name on the bundle's support path; GetPathOfTools
answers the bundle's Contents folder. Once the bundle is gone (removed by
hand, or msiexec /x), a start loads nothing.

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

from veskard import kRoot, wineHost
from veskard.checks import expect, kChecks, summary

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
    User("a user at SECURELOAD 2 in a profile of their own", "Work", {"SECURELOAD": ("dword", 2)}),
    User("a user who never started it (SECURELOAD 1, the default)", None, None),
)
# How the bundle gets there, and which plug-in folders then hold it: the
# bundle of every module by hand into Program Files; the package's bundle
# of each bitness into its Program Files.
kInstalls = {"by hand": (True, False), "msiexec": (True, True)}


def regValue(name, value):
    if isinstance(value, tuple):
        return f'"{name}"=dword:{value[1]:08x}'
    return f'"{name}"="' + value.replace("\\", "\\\\") + '"'


def section(key, lines):
    return f"[{key}]\n" + "".join(line + "\n" for line in lines) + "\n"


def keyOf(product):
    return rf"Software\Autodesk\AutoCAD\{product.release}\ACAD-{product.product}:409"


class Seat:
    def __init__(self, prefix, work, hosts):
        self.prefix, self.work, self.hosts, self.runs = prefix, work, hosts, 0
        self.drive = os.path.join(prefix, "drive_c")

    def unix(self, windows):
        return os.path.join(self.drive, *windows[3:].split("\\"))

    def run(self, program, *arguments):
        """The exit code and what a program of the prefix's system32 said."""
        self.runs += 1
        path = os.path.join(self.drive, "windows", "system32", program)
        with open(os.path.join(self.work, f"run{self.runs}.out"), "w+b") as output:
            done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(path), path, *arguments],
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


def runAll(seat, folder):
    plugins = seat.unix(rf"{kPrograms}\Autodesk\ApplicationPlugins")
    for copy in (seat.unix(bundleFolder(kPrograms)), seat.unix(bundleFolder(kPrograms32))):
        shutil.rmtree(copy, ignore_errors=True)
    startAll(seat, "before the install", (False, False), True)

    os.makedirs(plugins, exist_ok=True)
    shutil.copytree(os.path.join(folder, f"{kName}.bundle"), os.path.join(plugins, f"{kName}.bundle"))
    startAll(seat, "copied by hand", kInstalls["by hand"], True)
    shutil.rmtree(os.path.join(plugins, f"{kName}.bundle"))
    startAll(seat, "removed by hand", (False, False), True)

    # The package's products, as a deployment tool finds the seat: the later one's key comes after.
    seat.registry(kUsers[0], [p for p in kProducts if not p.later])
    msi = wineHost.windowsPath(os.path.join(folder, f"{kName}.msi"))
    code, said = seat.run("msiexec.exe", "/i", msi, "/qn")
    expect("msiexec /i /qn", code == 0, f"exit {code}: {said}")
    startAll(seat, "msiexec", kInstalls["msiexec"], False)
    startAll(seat, "msiexec, a product installed later", kInstalls["msiexec"], True)
    code, said = seat.run("msiexec.exe", "/x", msi, "/qn")
    expect("msiexec /x /qn", code == 0, f"exit {code}: {said}")
    startAll(seat, "msiexec /x", (False, False), True)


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
    # The prefix is kept after a run that passed, which leaves nothing
    # installed, and made anew after any other.
    prefix = os.path.join(os.path.dirname(os.path.abspath(args.work)), "deploy prefix")
    clean = prefix + ".clean"
    if os.path.exists(clean):
        os.remove(clean)
    else:
        shutil.rmtree(prefix, ignore_errors=True)
    wineHost.makePrefix(prefix)
    wineHost.holdServer(prefix)
    try:
        seat = Seat(prefix, args.work, hosts)
        runAll(seat, folder)
        runKit(seat, args.work)
    finally:
        wineHost.stopServer(prefix)
    code = summary("deploy", "every product loads the bundle it is for, as every user, with no question asked")
    if code == 0:
        open(clean, "w").close()
    return code


if __name__ == "__main__":
    sys.exit(main())
