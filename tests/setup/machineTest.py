#!/usr/bin/env python3
"""The setup as IT runs it, under Wine, in a prefix of the test's own: with
/per-machine it installs the bundle beside it into the 64-bit Program
Files' ApplicationPlugins with an uninstall entry, replaces an older version,
refuses a newer one and a folder it did not install, and its installed copy
takes both away again after the deployment folder is gone; and per user with
/trust it adds its folder to TRUSTEDPATHS of every profile that does not
trust it yet, and /uninstall leaves each value byte for byte as it was. Wine
gives every program an administrator's rights, so a run without them is not
tested here."""
import argparse
import os
import re
import shutil
import stat
import subprocess
import sys

from veskard import bundle, wineHost
from veskard.checks import expect, kChecks, paths, summary

from setupTest import Seat, compareReport, kExit, section, sections

kUninstallKey = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
kPlugins = r"C:\Program Files\Autodesk\ApplicationPlugins"
kBundle = kPlugins + r"\Tools.bundle"
kInstalled = kBundle + r"\Tools.Setup.exe"
kBundle32 = r"C:\Program Files (x86)\Autodesk\ApplicationPlugins\Tools.bundle"
kPublisher = "Cad & Co Ærø"
kRoot32 = r"Software\Autodesk\AutoCAD"


def packageContents(version):
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<ApplicationPackage SchemaVersion="1.0" AppVersion="{version}" '
            f'ProductCode="{{6D1B2E3C-0000-4000-8000-{version.replace(".", "").rjust(12, "0")}}}" Name="Tools">\n'
            f'  <CompanyDetails Url="https://example.com/" Name="Cad &amp; Co Ærø" />\n'
            '  <Components>\n    <RuntimeRequirements OS="Win64" Platform="AutoCAD*" SeriesMin="R24.0" SeriesMax="R24.3" />\n'
            '    <ComponentEntry AppName="Tools" ModuleName="./Contents/Tools.ARX.24.x64.arx" '
            'LoadOnAutoCADStartup="True" />\n  </Components>\n</ApplicationPackage>\n').encode("utf-8")


def bundleFiles(version, dist):
    """{path inside the bundle: bytes} of the two versions' bundles: the
    older has a file the newer dropped, and the newer a read-only one."""
    with open(os.path.join(dist, "Veskard.ARX.24.x64.arx"), "rb") as file:
        module = file.read()
    files = {"PackageContents.xml": packageContents(version), "Contents/Tools.ARX.24.x64.arx": module,
             "Contents/Tools.lsp": f"(princ \"Tools {version}\")\r\n".encode()}
    if version == "0.9.0":
        files["Contents/Old.lsp"] = b"(princ \"gone in 1.0.0\")\r\n"
    else:
        files["Contents/Help/Read Me (1.0).txt"] = b"read-only\r\n"
    return files


def olderSetup(data, numbers):
    """The setup with another version in its fixed version information
    (file and product version), as an older build of it would carry."""
    # After the resource's key: the signature is also in the setup's code.
    at = data.find(b"\xbd\x04\xef\xfe", data.find("VS_VERSION_INFO".encode("utf-16-le")))
    if at < 0 or "VS_VERSION_INFO".encode("utf-16-le") not in data:
        raise SystemExit("the setup has no VS_FIXEDFILEINFO")
    high = numbers[0] << 16 | numbers[1]
    low = numbers[2] << 16 | numbers[3]
    fields = b"".join(value.to_bytes(4, "little") for value in (high, low, high, low))
    return data[:at + 8] + fields + data[at + 24:]


def placeDeployment(folder, setup, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "Tools.Setup.exe"), "wb") as file:
        file.write(setup)
    for name, data in files.items():
        path = os.path.join(folder, "Tools.bundle", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        if name.startswith("Contents/Help/"):
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP)
    return os.path.join(folder, "Tools.Setup.exe")


def tree(folder):
    """{relative path: bytes} of the files below folder, or None without it."""
    if not os.path.isdir(folder):
        return None
    found = {}
    for here, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(here, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = file.read()
    return found


def regText(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def expectedEntry(version, files, setup):
    size = (sum(len(data) for data in files.values()) + len(setup) + 1023) // 1024
    command = f'"{kInstalled}" /per-machine /uninstall'
    return sorted([f'"DisplayName"="Tools for AutoCAD"', f'"DisplayVersion"="{version}"',
                   f'"Publisher"={regText(kPublisher)}', f'"InstallLocation"={regText(kBundle)}',
                   f'"UninstallString"={regText(command)}', f'"QuietUninstallString"={regText(command + " /quiet")}',
                   '"NoModify"=dword:00000001', '"NoRepair"=dword:00000001', f'"EstimatedSize"=dword:{size:08x}'])


class MachineSeat(Seat):
    def __init__(self, prefix, work):
        super().__init__(prefix, work)
        self.programFiles = os.path.join(prefix, "drive_c", "Program Files")
        self.environment = {}

    def runWindows(self, program, shown, *arguments):
        """As Seat.runWindows, in the test's environment; a program named by
        its Windows path alone (as an uninstall command names it) is the
        i386 setup, which Wine's 32-bit loader runs."""
        self.runs += 1
        base = os.path.join(self.work, f"run{self.runs}")
        env = dict(wineHost.wineEnvironment(self.prefix), **self.environment)
        loader = wineHost.wineFor(program) if os.path.exists(program) else "wine"
        with open(base + ".out", "w+b") as output, open(base + ".err", "w+b") as errors:
            done = subprocess.run(wineHost.kFixedLayout + [loader, shown, *arguments], env=env,
                                  stdin=subprocess.DEVNULL, stdout=output, stderr=errors, timeout=120)
            output.seek(0)
            errors.seek(0)
            return (done.returncode, output.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                    errors.read().decode("utf-8", "replace"))

    def runCommand(self, command, *arguments):
        """Runs a program by its Windows path."""
        return self.runWindows(command, command, *arguments)

    def state(self):
        """The registry's Autodesk trees and uninstall entries in both views,
        and every file below both Program Files."""
        texts = list(self.export())
        for view in ("/reg:64", "/reg:32"):
            path = os.path.join(self.work, "uninstall.reg")
            if os.path.exists(path):
                os.remove(path)
            self.reg("export", kUninstallKey, wineHost.windowsPath(path), "/y", view)
            with open(path, "rb") as file:
                texts.append(file.read().decode("utf-16"))
        return tuple(texts), paths(self.programFiles), paths(self.programFiles + " (x86)")

    def entry(self):
        return sorted(sections(self.state()[0][3]).get(kUninstallKey + r"\Tools.bundle", ()))

    def bundle(self):
        return tree(os.path.join(self.programFiles, "Autodesk", "ApplicationPlugins", "Tools.bundle"))

    def plugins(self):
        folder = os.path.join(self.programFiles, "Autodesk", "ApplicationPlugins")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def perMachine(seat, dist, work):
    with open(os.path.join(dist, "Veskard.Setup.exe"), "rb") as file:
        newSetup = file.read()
    oldSetup = olderSetup(newSetup, (0, 9, 0, 0))
    oldFiles, newFiles = bundleFiles("0.9.0", dist), bundleFiles("1.0.0", dist)
    deployments = os.path.join(work, "Deploy Ærø")
    old = placeDeployment(os.path.join(deployments, "Tools 0.9"), oldSetup, oldFiles)
    new = placeDeployment(os.path.join(deployments, "Tools 1.0"), newSetup, newFiles)
    # A folder named so, without the PackageContents.xml that makes it a bundle.
    bare = os.path.join(deployments, "No bundle")
    os.makedirs(os.path.join(bare, "Tools.bundle", "Contents"))
    shutil.copyfile(new, os.path.join(bare, "Tools.Setup.exe"))
    clean = seat.state()

    code, out, said = seat.run(new, "/quiet", "/per-machine", "/uninstall")
    compareReport("/per-machine /uninstall where nothing is installed", out,
                  "Tools: nothing to remove, it is not installed for every user\n", code, kExit["kExitSuccess"], said)

    # A folder of that name that an MSI or a person put there is left alone.
    byHand = os.path.join(seat.programFiles, "Autodesk", "ApplicationPlugins", "Tools.bundle")
    os.makedirs(byHand)
    with open(os.path.join(byHand, "PackageContents.xml"), "wb") as file:
        file.write(packageContents("0.5.0"))
    placed = seat.state()
    for row, arguments, expected in (
            ("install", ("/per-machine",), f"error: {kBundle} is there and this setup did not install it (an MSI's, "
                                            "or a copy by hand): left as it is; remove it the way it was installed first\n"),
            ("uninstall", ("/per-machine", "/uninstall"), f"error: {kBundle} was not installed by this setup: left as "
                                                           "it is\n")):
        code, out, said = seat.run(new, "/quiet", *arguments)
        compareReport(f"a folder not installed by the setup: {row}", out, expected, code, kExit["kExitNothingDone"], said)
        expect(f"a folder not installed by the setup: {row} leaves it", seat.state() == placed
               and tree(byHand) == {"PackageContents.xml": packageContents("0.5.0")}, tree(byHand))
    shutil.rmtree(os.path.join(seat.programFiles, "Autodesk"))

    # Each step: the setup run, its report and exit code, and the version
    # whose files and entry are then in place.
    installed = f"Tools: installed for every user in {kBundle} (version {{version}}{{instead}})\nAutoCAD loads it at " \
                "every start of each product it fits, for every user, from a folder it trusts.\n"
    steps = (
        ("the older version installs", old, installed.format(version="0.9.0", instead=""), "kExitSuccess", "0.9.0"),
        ("the newer version replaces it", new, installed.format(version="1.0.0", instead=", in place of 0.9.0"),
         "kExitSuccess", "1.0.0"),
        ("the older version does not replace the newer", old,
         "error: version 1.0.0 is installed, newer than this setup's 0.9.0: left as it is; uninstall it first to go "
         "back\n", "kExitNothingDone", "1.0.0"),
        ("the same version again", new, installed.format(version="1.0.0", instead=", in place of 1.0.0"),
         "kExitSuccess", "1.0.0"),
        ("a setup without a bundle beside it", os.path.join(bare, "Tools.Setup.exe"),
         f"error: there is no bundle to install beside the setup: {wineHost.windowsPath(bare)}\\Tools.bundle\n",
         "kExitRefused", "1.0.0"),
    )
    # What an install and an uninstall cut short leave, which the next run takes away.
    for left in ("Tools.bundle.installing", "Tools.bundle.replaced", "Tools.bundle.removing"):
        os.makedirs(os.path.join(seat.programFiles, "Autodesk", "ApplicationPlugins", left, "Contents"))
    for row, setup, report, exitCode, version in steps:
        code, out, said = seat.run(setup, "/quiet", "/per-machine")
        compareReport(row, out, report, code, kExit[exitCode], said)
        files, program = (oldFiles, oldSetup) if version == "0.9.0" else (newFiles, newSetup)
        wanted = dict(files, **{"Tools.Setup.exe": program})
        found = seat.bundle()
        expect(f"{row}: the files in place", found == wanted,
               f"{sorted(found or ())} (expected {sorted(wanted)}), differing: "
               f"{sorted(name for name in wanted if (found or {}).get(name) != wanted[name])}")
        expect(f"{row}: nothing else in ApplicationPlugins", seat.plugins() == ["Tools.bundle"], seat.plugins())
        entry = expectedEntry(version, files, program)
        expect(f"{row}: the uninstall entry", seat.entry() == entry, f"{seat.entry()} (expected {entry})")
        now = seat.state()
        expect(f"{row}: no entry for a product, none in the 32-bit view", now[0][:3] == clean[0][:3]
               and now[0][4] == clean[0][4], now[0][:3] + now[0][4:])

    # For every user already, in a folder AutoCAD trusts by itself: nothing to add.
    for extra in ("/trust", "/all-users", "/replace"):
        before = seat.state()
        code, out, said = seat.run(new, "/quiet", "/per-machine", extra)
        compareReport(f"/per-machine with {extra}", out, "error: /per-machine installs for every user, into a folder "
                      "AutoCAD trusts by itself: it takes no /trust, /all-users or /replace\n", code,
                      kExit["kExitRefused"], said)
        expect(f"/per-machine with {extra} changes nothing", seat.state() == before, seat.plugins())

    # The deployment folder's own setup uninstalls too, and installs again.
    for row, arguments, report in (
            ("/uninstall from the deployment folder", ("/per-machine", "/uninstall"),
             f"Tools: removed for every user from {kBundle} (version 1.0.0)\n"),
            ("installed again", ("/per-machine",), installed.format(version="1.0.0", instead=""))):
        code, out, said = seat.run(new, "/quiet", *arguments)
        compareReport(row, out, report, code, kExit["kExitSuccess"], said)
        if "/uninstall" in arguments:
            expect(f"{row} leaves the machine as it was", seat.state() == clean, seat.plugins())
    expect("installed again: the files in place", seat.bundle() == dict(newFiles, **{"Tools.Setup.exe": newSetup}),
           seat.plugins())

    # The deployment folder is gone; the command the entry gives uninstalls.
    shutil.rmtree(deployments)
    quiet = dict(line.split("=", 1) for line in seat.entry()).get('"QuietUninstallString"', '""')
    command = re.fullmatch(r'"\\"(.*)\\" (.*)"', quiet)
    expect("the quiet uninstall command", command is not None, quiet)
    if command:
        code, out, said = seat.runCommand(command.group(1).replace("\\\\", "\\"), *command.group(2).split())
        compareReport("the quiet uninstall, from the installed copy", out,
                      f"Tools: removed for every user from {kBundle} (version 1.0.0)\n", code, kExit["kExitSuccess"],
                      said)
    now = seat.state()
    expect("the uninstall leaves the registry as it was", now[0] == clean[0],
           [view for view, (was, isNow) in enumerate(zip(clean[0], now[0])) if was != isNow])
    expect("the uninstall leaves Program Files as it was", now[1:] == clean[1:],
           sorted(set(now[1]) ^ set(clean[1])) + sorted(set(now[2]) ^ set(clean[2])))


def bitnessBundles(dist, work):
    """The deployment folder of a bundle as script/package writes it, with
    both bitnesses' descriptions, and {"64", "32": its files} of the
    package's bundle of each bitness, which /per-machine must install."""
    modules = {tag: os.path.join(dist, f"Veskard.ARX.{tag}.arx") for tag in ("24.x64", "22")}
    source = os.path.join(work, "bitness source")
    os.makedirs(os.path.join(source, "Help"))
    for inside, data in (("Tools.lsp", b"(princ)\r\n"), ("Help/Read Me.txt", b"help\r\n")):
        with open(os.path.join(source, *inside.split("/")), "wb") as file:
            file.write(data)
    files = bundle.applicationFiles("Tools", source)
    deployment = os.path.join(work, "Deploy bitness")
    bundle.writeBundle(os.path.join(deployment, "Tools.bundle"), "Tools", "1.0.0", modules, files,
                       bundle.code("bundle", "Tools", "1.0.0"), kPublisher, 1700000000, described=True)
    shutil.copyfile(os.path.join(dist, "Veskard.Setup.exe"), os.path.join(deployment, "Tools.Setup.exe"))
    parts = {}
    for bits, architecture in (("64", "x64"), ("32", "x86")):
        target = os.path.join(work, "bitness parts", bits, "Tools.bundle")
        own = {tag: path for tag, path in modules.items() if bundle.moduleTag(os.path.basename(path))[1] == architecture}
        bundle.writeBundle(target, "Tools", "1.0.0", own, files, bundle.bitnessCode("Tools", "1.0.0", architecture),
                           kPublisher, 1700000000)
        parts[bits] = tree(target)
    return os.path.join(deployment, "Tools.Setup.exe"), parts


def perMachineBitness(seat, dist, work):
    """A bundle with 32-bit and 64-bit modules: each bitness's part goes where
    a product of that bitness reads, as the package puts it, all or nothing,
    and the uninstall takes both."""
    setup, parts = bitnessBundles(dist, work)
    with open(setup, "rb") as file:
        program = file.read()
    parts["64"]["Tools.Setup.exe"] = program
    plugins32 = os.path.join(seat.programFiles + " (x86)", "Autodesk", "ApplicationPlugins")
    found = lambda: {"64": seat.bundle(), "32": tree(os.path.join(plugins32, "Tools.bundle"))}
    clean = seat.state()

    # In the way of the 32-bit part: a file where its staging folder goes, or
    # where it goes once the 64-bit part is in place, or a bundle the setup
    # did not install.
    for row, blocker, report in (
            ("a file where the 32-bit part is staged", "Tools.bundle.installing",
             f"error: the bundle could not be copied into {kBundle32}.installing (Windows error 183); nothing was "
             "changed\n"),
            ("a file where the 32-bit part goes, the 64-bit one in place", "Tools.bundle",
             f"error: the bundle could not be put in place: {kBundle32} (Windows error 183); nothing was changed\n"),
            ("a 32-bit bundle by hand", "Tools.bundle/PackageContents.xml",
             f"error: {kBundle32} is there and this setup did not install it (an MSI's, or a copy by hand): left as it "
             "is; remove it the way it was installed first\n")):
        os.makedirs(os.path.dirname(os.path.join(plugins32, blocker)), exist_ok=True)
        with open(os.path.join(plugins32, blocker), "wb") as file:
            file.write(b"in the way")
        placed = seat.state()
        code, out, said = seat.run(setup, "/quiet", "/per-machine")
        compareReport(f"{row}: the install", out, report, code, kExit["kExitNothingDone"], said)
        now = seat.state()
        expect(f"{row}: nothing changed, in either Program Files", now == placed,
               sorted(set(now[1]) ^ set(placed[1])) + sorted(set(now[2]) ^ set(placed[2])))
        shutil.rmtree(os.path.dirname(plugins32))
    expect("the machine as it was", seat.state() == clean, "it differs")

    code, out, said = seat.run(setup, "/quiet", "/per-machine")
    compareReport("both bitnesses: the install", out,
                  f"Tools: installed for every user in {kBundle} and {kBundle32} (version 1.0.0)\nAutoCAD loads it at "
                  "every start of each product it fits, for every user, from a folder it trusts.\n", code,
                  kExit["kExitSuccess"], said)
    now = found()
    for bits in ("64", "32"):
        expect(f"both bitnesses: the {bits}-bit part is the package's", now[bits] == parts[bits],
               f"{sorted(now[bits] or ())} (expected {sorted(parts[bits])}), differing: "
               f"{sorted(name for name in parts[bits] if (now[bits] or {}).get(name) != parts[bits][name])}")
    size = (sum(len(data) for part in parts.values() for data in part.values()) + 1023) // 1024
    entry = [line for line in seat.entry() if line.startswith(('"InstallLocation"', '"EstimatedSize"'))]
    wanted = [f'"EstimatedSize"=dword:{size:08x}', f'"InstallLocation"={regText(kBundle)}']
    expect("both bitnesses: one entry, at the 64-bit part", entry == wanted, f"{entry} (expected {wanted})")

    # A reinstall whose 32-bit part cannot step aside once the 64-bit part
    # has: both parts keep the version installed.
    installed = seat.state()
    blocker = os.path.join(plugins32, "Tools.bundle.replaced")
    with open(blocker, "wb") as file:
        file.write(b"in the way")
    placed = seat.state()
    code, out, said = seat.run(setup, "/quiet", "/per-machine")
    compareReport("a reinstall whose 32-bit part cannot step aside", out, "error: the installed version is in use "
                  f"(is AutoCAD running?): {kBundle32} (Windows error 183); nothing was changed\n", code,
                  kExit["kExitNothingDone"], said)
    now = seat.state()
    expect("a reinstall whose 32-bit part cannot step aside: both parts as they were", now == placed,
           sorted(set(now[1]) ^ set(placed[1])) + sorted(set(now[2]) ^ set(placed[2])))
    os.remove(blocker)
    expect("a reinstall cut short: the machine as installed", seat.state() == installed, "it differs")

    shutil.rmtree(os.path.dirname(setup))
    quiet = dict(line.split("=", 1) for line in seat.entry()).get('"QuietUninstallString"', '""')
    command = re.fullmatch(r'"\\"(.*)\\" (.*)"', quiet)
    if expect("both bitnesses: the quiet uninstall command", command is not None, quiet):
        code, out, said = seat.runCommand(command.group(1).replace("\\\\", "\\"), *command.group(2).split())
        compareReport("both bitnesses: the quiet uninstall", out,
                      f"Tools: removed for every user from {kBundle} and {kBundle32} (version 1.0.0)\n", code,
                      kExit["kExitSuccess"], said)
    now = seat.state()
    expect("both bitnesses: the uninstall leaves the machine as it was", now == clean,
           sorted(set(now[1]) ^ set(clean[1])) + sorted(set(now[2]) ^ set(clean[2])))


# The trust rows: a profile of AutoCAD 2024 each, with its TRUSTEDPATHS
# before (type and text, or None where it has none) and after /trust (None:
# unchanged). {folder} is the application's folder without its final
# backslash, {parent} the folder above it.
kExpand = "hex(2)"
kTrustRows = (
    ("empty", ("sz", ""), ("sz", "{folder}")),
    ("absent", None, ("sz", "{folder}")),
    ("a list", ("sz", r"C:\Lisp;D:\Shared"), ("sz", r"C:\Lisp;D:\Shared;{folder}")),
    ("a list ending in a semicolon", ("sz", "C:\\Lisp;"), ("sz", r"C:\Lisp;{folder}")),
    ("a variable that is the folder", (kExpand, r"C:\Lisp;%VESKARDTOOLS%"), None),
    ("variables elsewhere", (kExpand, r"%SystemRoot%\Lisp"), (kExpand, r"%SystemRoot%\Lisp;{folder}")),
    ("the 64-bit Program Files", (kExpand, r"%ProgramFiles%\Cad Tools\Tools"), None),
    ("the parent, with its subfolders", ("sz", r"C:\Lisp;{parent}\..."), None),
    ("another letter case", ("sz", "{FOLDER}"), None),
    ("a final backslash", ("sz", "{folder}\\"), None),
    ("a folder whose name begins the same", ("sz", "{folder}2;{folder}2\\..."),
     ("sz", "{folder}2;{folder}2\\...;{folder}")),
)
kTrustKey = r"R24.3\ACAD-7101:409"
# AutoCAD 2025 with one profile, and AutoCAD 2021 with a profile whose
# TRUSTEDPATHS is a number, which the setup must leave alone.
kTellKey = r"R25.0\ACAD-8101:409"
kOddKey = r"R24.0\ACAD-4101:409"
kTrustProducts = ((kOddKey, "AutoCAD 2021 - English"), (kTrustKey, "AutoCAD 2024 - English"),
                  (kTellKey, "AutoCAD 2025 - English"))
kUnnamed = "<<Unnamed Profile>>"


def regValue(kind, text):
    if kind == "sz":
        return regText(text)
    data = (text + "\0").encode("utf-16-le")
    return "hex(2):" + ",".join(f"{byte:02x}" for byte in data)


def regValues(export):
    """{key: {value name: value text}} of an export, continued lines joined."""
    joined = re.sub(r"\\\r?\n\s*", "", export)
    found = {}
    for key, lines in sections(joined).items():
        found[key] = dict(line.split("=", 1) for line in lines if "=" in line)
    return found


def variables(key, profile):
    return rf"HKEY_CURRENT_USER\{kRoot32}\{key}\Profiles\{profile}\Variables"


def trustFixture(folder):
    user, machine = [], []
    for key, name in kTrustProducts:
        machine.append(section(rf"HKEY_LOCAL_MACHINE\{kRoot32}\{key}", (f'"ProductName"="{name}"',)))
        user.append(section(rf"HKEY_CURRENT_USER\{kRoot32}\{key}", (f'"Profile"="{kUnnamed}"',)))
    for row, before, _ in kTrustRows:
        lines = ['"SECURELOAD"="2"'] if row == "empty" else []
        if before:
            lines.append('"TRUSTEDPATHS"=' + regValue(before[0], fill(before[1], folder)))
        user.append(section(variables(kTrustKey, row), lines))
    user.append(section(variables(kTellKey, kUnnamed), ('"SECURELOAD"=dword:00000001', r'"TRUSTEDPATHS"="C:\\Lisp"')))
    user.append(section(variables(kOddKey, kUnnamed), (r'"TRUSTEDPATHS"="C:\\Lisp"',)))
    user.append(section(variables(kOddKey, "a number"), ('"TRUSTEDPATHS"=dword:00000001',)))
    # A key of Autodesk's own in the 32-bit view, which holds no product.
    return "".join(user), "".join(machine), section(r"HKEY_LOCAL_MACHINE\Software\Autodesk\Shared", ('"Kept"="1"',))


def fill(text, folder):
    return text.replace("{folder}", folder).replace("{FOLDER}", folder.upper()).replace(
        "{parent}", folder.rsplit("\\", 1)[0])


def trust(seat, dist):
    # The folder lies in the 64-bit Program Files, which a 64-bit AutoCAD
    # names %ProgramFiles% and the 32-bit setup Program Files (x86).
    place = os.path.join(seat.programFiles, "Cad Tools", "Tools")
    shutil.rmtree(os.path.dirname(place), ignore_errors=True)
    os.makedirs(place)
    shutil.copyfile(os.path.join(dist, "Veskard.Setup.exe"), os.path.join(place, "Tools.Setup.exe"))
    for tag in ("24.x64", "25.x64"):
        shutil.copyfile(os.path.join(dist, f"Veskard.ARX.{tag}.arx"), os.path.join(place, f"Tools.ARX.{tag}.arx"))
    with open(os.path.join(place, "Tools.lsp"), "w") as file:
        file.write("(princ)\n")
    folder = r"C:\Program Files\Cad Tools\Tools"
    setup = folder + r"\Tools.Setup.exe"
    seat.environment = {"VESKARDTOOLS": folder}
    seat.install(*trustFixture(folder))
    clean = seat.export()
    odd, p24, p25 = (rf"{name} ({key}, 64-bit)" for key, name in kTrustProducts)
    modules = {odd: "Tools.ARX.24.x64.arx", p24: "Tools.ARX.24.x64.arx", p25: "Tools.ARX.25.x64.arx"}
    changed = sorted((row for row, _, after in kTrustRows if after), key=str.lower)
    kept = sorted((row for row, _, after in kTrustRows if not after), key=str.lower)
    every = sorted((row for row, _, _ in kTrustRows), key=str.lower)
    numberLine = f"not trusted: {odd}: TRUSTEDPATHS of profile a number is not a text, and is left as it is"

    def report(summary, verdict, lines):
        """The summary, and for each product its verdict line and then its own lines."""
        return "\n".join([summary] + [line for product in (odd, p24, p25) for line in
                                      [rf"{verdict}: {product}: {folder}\{modules[product]}"] + lines[product]]) + "\n"

    code, out, said = seat.runCommand(setup, "/quiet", "/trust", "/all-users")
    compareReport("/trust with /all-users", out, "error: /trust changes this user's profiles only: for every user, "
                  "install it with /per-machine\n", code, kExit["kExitRefused"], said)
    expect("/trust with /all-users changes nothing", seat.export() == clean, "the registry changed")

    how = "; run the setup with /trust, or install it for every user with /per-machine"
    asks = "is not a trusted folder: at SECURELOAD 1 AutoCAD asks before it loads each of its files, in every drawing"
    code, out, said = seat.runCommand(setup, "/quiet")
    compareReport("without /trust the report says what AutoCAD will do", out, report(
        "Tools: loads at start in 3 of 3 AutoCAD products (this user)", "registered", {
            odd: [rf"not trusted: {odd}: {folder}\ {asks}{how}"],
            p24: [rf"not trusted: {p24}: {folder}\ is not a trusted folder: at SECURELOAD 2 AutoCAD loads none of its "
                  f"files{how}"],
            p25: [rf"not trusted: {p25}: {folder}\ {asks}{how}"]}), code, kExit["kExitSuccess"], said)
    registered = seat.export()
    profiles = lambda export: {key: v for key, v in regValues(export[0]).items() if r"\Profiles" in key}
    expect("without /trust no profile changes", profiles(registered) == profiles(clean), "a profile changed")

    summary3 = "Tools: loads at start in 3 of 3 AutoCAD products (this user)"
    code, out, said = seat.runCommand(setup, "/quiet", "/trust")
    compareReport("/trust", out, report(summary3, "already registered", {
        odd: [f"trusted: {odd}: {folder} added to TRUSTEDPATHS of profile {kUnnamed}", numberLine],
        p24: [f"trusted: {p24}: {folder} added to TRUSTEDPATHS of profile {', '.join(changed)}; already in "
              f"{', '.join(kept)}"],
        p25: [f"trusted: {p25}: {folder} added to TRUSTEDPATHS of profile {kUnnamed}"]}), code, kExit["kExitNeedsPerson"],
        said)
    first = seat.export()
    values = regValues(first[0])
    for row, before, after in kTrustRows:
        wanted = after or before
        found = values.get(variables(kTrustKey, row), {}).get('"TRUSTEDPATHS"')
        expect(f"/trust: {row}", found == regValue(wanted[0], fill(wanted[1], folder)), found)
    found = values.get(variables(kOddKey, "a number"), {}).get('"TRUSTEDPATHS"')
    expect("/trust: a number", found == "dword:00000001", found)

    code, out, said = seat.runCommand(setup, "/quiet", "/trust")
    compareReport("/trust a second time", out, report(summary3, "already registered", {
        odd: [f"already trusted: {odd}: TRUSTEDPATHS of profile {kUnnamed} holds it", numberLine],
        p24: [f"already trusted: {p24}: TRUSTEDPATHS of profile {', '.join(every)} holds it"],
        p25: [f"already trusted: {p25}: TRUSTEDPATHS of profile {kUnnamed} holds it"]}), code, kExit["kExitNeedsPerson"],
        said)
    expect("/trust a second time changes nothing", seat.export() == first, "the registry changed")

    # A folder the user adds after ours stays when ours goes.
    edited = fill(r"C:\Lisp;D:\Shared;{folder};E:\Later", folder)
    seat.reg("add", variables(kTrustKey, "a list"), "/v", "TRUSTEDPATHS", "/t", "REG_SZ", "/d", edited, "/f")
    code, out, said = seat.runCommand(setup, "/quiet", "/uninstall")
    untrusted = "untrusted: {product}: " + folder + " taken out of TRUSTEDPATHS of profile {profiles}"
    compareReport("/uninstall", out, "\n".join(["Tools: removed from 3 of 3 AutoCAD products (this user)"] + [
        line for product, names in ((odd, [kUnnamed]), (p24, changed), (p25, [kUnnamed])) for line in
        (untrusted.format(product=product, profiles=", ".join(names)),
         rf"removed: {product}: {folder}\{modules[product]}")]) + "\n", code, kExit["kExitSuccess"], said)
    now = seat.export()
    values, wasValues = regValues(now[0]), regValues(clean[0])
    for row, before, _ in kTrustRows:
        wanted = regValue("sz", r"C:\Lisp;D:\Shared;E:\Later") if row == "a list" else \
            wasValues.get(variables(kTrustKey, row), {}).get('"TRUSTEDPATHS"')
        found = values.get(variables(kTrustKey, row), {}).get('"TRUSTEDPATHS"')
        expect(f"/uninstall: {row} as before", found == wanted, f"{found} (expected {wanted})")
    values[variables(kTrustKey, "a list")]['"TRUSTEDPATHS"'] = wasValues[variables(kTrustKey, "a list")]['"TRUSTEDPATHS"']
    expect("/uninstall leaves everything else as it was", values == wasValues and now[1:] == clean[1:],
           sorted(key for key in set(values) | set(wasValues) if values.get(key) != wasValues.get(key)))
    shutil.rmtree(os.path.dirname(place))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the folder of the deliverables, the setup among them")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.dist, "Veskard.Setup.exe")):
        kChecks.fail("not built", "Veskard.Setup.exe (script/test builds the windows-x86 preset before windows-x64)")
        return summary("setup for every user and trusted", "every case holds")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    prefix = args.work.rstrip(os.sep) + "-prefix"
    with wineHost.heldPrefix(prefix):
        seat = MachineSeat(prefix, args.work)
        # What an earlier run left.
        shutil.rmtree(os.path.join(seat.programFiles, "Autodesk"), ignore_errors=True)
        shutil.rmtree(os.path.join(seat.programFiles + " (x86)", "Autodesk"), ignore_errors=True)
        shutil.rmtree(os.path.join(seat.programFiles, "Cad Tools"), ignore_errors=True)
        seat.reg("delete", kUninstallKey + r"\Tools.bundle", "/f", "/reg:64")
        # A product in each view, for which nothing is to be written.
        seat.install(*(section(rf"{hive}\{kRoot32}\{key}", (f'"ProductName"="{name}"',)) for hive, key, name in (
            ("HKEY_CURRENT_USER", r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English"),
            ("HKEY_LOCAL_MACHINE", r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English"),
            ("HKEY_LOCAL_MACHINE", r"R22.0\ACAD-1001:409", "AutoCAD 2018 - English"))))
        perMachine(seat, args.dist, args.work)
        perMachineBitness(seat, args.dist, args.work)
        trust(seat, args.dist)
    return summary("setup for every user and trusted", "every case holds")


if __name__ == "__main__":
    sys.exit(main())
