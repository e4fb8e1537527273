#!/usr/bin/env python3
"""The application's Windows Installer package with Wine's own msiexec, in a
prefix of this test's own, as a deployment tool runs it: /qn installs the
bundle of each bitness into its Program Files (exit 0) with an uninstall
entry; a later version of the same application replaces it (one entry, the
new files) and an older one is refused; /x leaves the machine as before: the machine's registry in both
views and the files of Program Files, Program Files (x86), ProgramData and
Windows Installer's cache, compared whole. Ignored, as Wine changes them on
its own at every start: the display adapters' keys it makes anew
(HKLM\\System\\CurrentControlSet\\Control\\Video\\{random}) and their
DriverDateData values; and Windows Installer's own keys (kInstallerKeys),
which its first install makes and leaves empty, as every Windows has them.

usage: msiTest.py --dist DIST --work WORK"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys

from veskard import bundle, releases, wineHost, wineTests
from veskard.checks import expect, summary

kName = "Tools"
kPluginFolders = {"64": ("Program Files", "x64"), "32": ("Program Files (x86)", "x86")}
kWatched = ("Program Files", "Program Files (x86)", "ProgramData", os.path.join("windows", "Installer"))
kUninstall = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
kInstallerKeys = {rf"[HKEY_LOCAL_MACHINE\Software\{key}]" for key in (
    r"Classes\Installer", r"Classes\Installer\Features", r"Classes\Installer\Products",
    r"Classes\Installer\UpgradeCodes", r"Microsoft\Windows\CurrentVersion\Installer\UpgradeCodes",
    r"Microsoft\Windows\CurrentVersion\Installer\UserData",
    r"Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18",
    r"Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Components",
    r"Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18\Products")}
# Someone else's bundle, there before and after.
kOther = os.path.join("Program Files", "Autodesk", "ApplicationPlugins", "Other.bundle", "PackageContents.xml")


class Seat:
    def __init__(self, prefix, work):
        self.prefix, self.work, self.runs = prefix, work, 0
        self.system = os.path.join(prefix, "drive_c", "windows", "system32")

    def run(self, program, *arguments):
        """(exit code, standard output) of a program of the prefix's system32."""
        self.runs += 1
        path = os.path.join(self.system, program)
        with open(os.path.join(self.work, f"run{self.runs}.err"), "wb") as errors:
            done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(path), path, *arguments],
                                  env=wineHost.wineEnvironment(self.prefix), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=errors, timeout=180)
        return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")

    def msiexec(self, *arguments):
        return self.run("msiexec.exe", *arguments)[0]

    def export(self):
        """The machine's registry, 64-bit and 32-bit views, without what Wine changes itself."""
        views = []
        for view in ("/reg:64", "/reg:32"):
            path = os.path.join(self.work, "export.reg")
            if os.path.exists(path):
                os.remove(path)
            self.run("reg.exe", "export", "HKLM", wineHost.windowsPath(path), "/y", view)
            with open(path, "rb") as file:
                text = file.read().decode("utf-16")
            kept = []
            for line in text.split("\r\n\r\n"):
                if line.startswith("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\") or \
                        line.strip() in kInstallerKeys:
                    continue
                kept.append("\r\n".join(part for part in line.split("\r\n") if not part.startswith('"DriverDateData"=')))
            views.append(kept)
        return views

    def files(self):
        """{path below drive_c: SHA-256 or "folder"} of the folders installs write."""
        found = {}
        for top in kWatched:
            root = os.path.join(self.prefix, "drive_c", top)
            for parent, folders, files in os.walk(root):
                for entry in folders + files:
                    path = os.path.join(parent, entry)
                    inside = os.path.relpath(path, os.path.join(self.prefix, "drive_c"))
                    found[inside] = "folder" if os.path.isdir(path) else hashlib.sha256(
                        open(path, "rb").read()).hexdigest()
        return found

    def entries(self):
        """{key: {value: data}} of the uninstall entries, 64-bit view."""
        code, out = self.run("reg.exe", "query", kUninstall, "/s", "/reg:64")
        found, key = {}, None
        for line in out.split("\n"):
            if line.startswith("HKEY_"):
                key = line.rsplit("\\", 1)[1]
                found[key] = {}
            elif line.startswith("    ") and key:
                parts = line.strip().split(None, 2)
                found[key][parts[0]] = parts[2] if len(parts) > 2 else ""
        return found


def tree(folder):
    found = {}
    for parent, folders, files in os.walk(folder):
        for entry in folders + files:
            path = os.path.join(parent, entry)
            found[os.path.relpath(path, folder)] = "folder" if os.path.isdir(path) else hashlib.sha256(
                open(path, "rb").read()).hexdigest()
    return found


def differences(before, after):
    return {"gone": sorted(set(before) - set(after))[:10], "new": sorted(set(after) - set(before))[:10],
            "changed": sorted(k for k in before if k in after and before[k] != after[k])[:10]}


def makePackage(dist, work, number, lisp):
    """The package of every module for a version, and its bundles."""
    folder = os.path.join(work, number)
    source = os.path.join(folder, "source")
    os.makedirs(source)
    with open(os.path.join(source, f"{kName}.lsp"), "wb") as file:
        file.write(lisp)
    modules = {tag: os.path.join(dist, f"Veskard.ARX.{tag}.arx") for tag in releases.tags()}
    os.makedirs(os.path.join(folder, "work"))
    out = os.path.join(folder, f"{kName}.msi")
    parts = bundle.writePackage(out, kName, number, modules, bundle.applicationFiles(kName, source), "Veskard",
                                1700000000, os.path.join(folder, "work"))
    return out, {bits: tree(path) for bits, path in parts.items()}


def installed(seat):
    return {bits: tree(os.path.join(seat.prefix, "drive_c", top, "Autodesk", "ApplicationPlugins", f"{kName}.bundle"))
            for bits, (top, _) in kPluginFolders.items()}


def runAll(seat, dist):
    first, firstParts = makePackage(dist, seat.work, "1.0.0", b'(princ "Tools 1")\n')
    second, secondParts = makePackage(dist, seat.work, "1.1.0", b'(princ "Tools 2")\n')
    expect("both bitnesses' bundles", sorted(firstParts) == ["32", "64"], sorted(firstParts))
    other = os.path.join(seat.prefix, "drive_c", kOther)
    os.makedirs(os.path.dirname(other), exist_ok=True)
    with open(other, "w") as file:
        file.write("<ApplicationPackage/>\n")
    registry, files = seat.export(), seat.files()

    code = seat.msiexec("/i", wineHost.windowsPath(first), "/qn")
    expect("msiexec /i /qn", code == 0, f"exit {code}")
    expect("the bundles are installed, each in its Program Files", installed(seat) == firstParts,
           {bits: differences(firstParts[bits], found) for bits, found in installed(seat).items()})
    entries = seat.entries()
    entry = entries.get(bundle.productCode(kName, "1.0.0"), {})
    wanted = {"DisplayName": f"{kName} for AutoCAD", "DisplayVersion": "1.0.0", "Publisher": "Veskard",
              "InstallLocation": rf"C:\Program Files\Autodesk\ApplicationPlugins\{kName}.bundle" + "\\",
              "UninstallString": f"MsiExec.exe /X{bundle.productCode(kName, '1.0.0')}", "NoModify": "0x1",
              "NoRepair": "0x1"}
    expect("the uninstall entry", all(entry.get(value) == data for value, data in wanted.items()),
           {value: entry.get(value) for value in wanted})

    code = seat.msiexec("/i", wineHost.windowsPath(second), "/qn")
    expect("a later version installs over the first", code == 0, f"exit {code}")
    expect("its files replace the first's", installed(seat) == secondParts,
           {bits: differences(secondParts[bits], found) for bits, found in installed(seat).items()})
    ours = {key: values.get("DisplayVersion") for key, values in seat.entries().items()
            if values.get("DisplayName") == f"{kName} for AutoCAD"}
    expect("one uninstall entry, the later version's", ours == {bundle.productCode(kName, "1.1.0"): "1.1.0"}, ours)

    code = seat.msiexec("/i", wineHost.windowsPath(first), "/qn")
    # Linux keeps the low 8 bits of a Windows program's exit code: 1603 arrives as 67.
    expect("the older version is refused (1603) over the later one, which stays", code == 1603 % 256 and
           installed(seat) == secondParts and list(seat.entries()).count(bundle.productCode(kName, "1.1.0")) == 1,
           f"exit {code}, {sorted(key for key, values in seat.entries().items() if 'Tools' in values.get('DisplayName', ''))}")

    code = seat.msiexec("/x", wineHost.windowsPath(second), "/qn")
    expect("msiexec /x /qn", code == 0, f"exit {code}")
    expect("the files are as before the install", seat.files() == files, differences(files, seat.files()))
    after = seat.export()
    for view, was, now in zip(("64-bit", "32-bit"), registry, after):
        expect(f"the {view} registry is as before the install", was == now, differences(
            {text.split("\r\n")[0]: text for text in was}, {text.split("\r\n")[0]: text for text in now}))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    missing = [tag for tag in releases.tags() if not os.path.exists(os.path.join(args.dist, f"Veskard.ARX.{tag}.arx"))]
    if missing:
        expect("every module is built", False, f"{missing} missing from {args.dist} (script/test builds the "
               f"windows-x86 preset before windows-x64)")
        return summary("bundle.msi", "")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    prefix = os.path.join(os.path.dirname(os.path.abspath(args.work)), "msi prefix")
    return wineTests.inKeptPrefix(prefix, lambda: runAll(Seat(prefix, args.work), args.dist),
                                  lambda: summary("bundle.msi", "installed, upgraded and removed without a trace"))


if __name__ == "__main__":
    sys.exit(main())
