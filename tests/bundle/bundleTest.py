#!/usr/bin/env python3
"""The application's bundle as the host's autoloader reads it, since a
bundle it cannot read is ignored without a word: what we write holds the
documented format's rules and our own (one component per module, each for
exactly its release and architecture, never AutoCAD LT), and broken bundles
fail the checker with a named reason. And script/package writes the bundle
and the package beside the modules all or nothing.

usage: bundleTest.py --dist DIST --work WORK (rules | package)"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from veskard import bundle, kRoot, releases, version
from veskard.checks import expect, fakeTools, pathFirst, run, snapshot, summary

kGuid = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$", re.I)
kLisp = b'(princ "Tools")\n'


def makeBundle(dist, folder, tags, name="Tools"):
    """FOLDER/NAME.bundle of the modules of these tags, with the LISP
    application and a file of its own in a folder."""
    source = os.path.join(folder, "source")
    os.makedirs(os.path.join(source, "icons"))
    with open(os.path.join(source, f"{name}.lsp"), "wb") as file:
        file.write(kLisp)
    with open(os.path.join(source, "icons", "tool.bmp"), "wb") as file:
        file.write(b"BM")
    modules = {tag: os.path.join(dist, f"Veskard.ARX.{tag}.arx") for tag in tags}
    target = os.path.join(folder, f"{name}.bundle")
    bundle.writeBundle(target, name, "1.0.0", modules, bundle.applicationFiles(name, source),
                       bundle.code("bundle", name, "1.0.0"), "Veskard", 1700000000)
    return target


def series(text, upper):
    """R24 -> (24, 0) as a lower bound, (24, 99) as an upper; none given, no bound."""
    if text is None:
        return (10 ** 6, 0) if upper else (0, 0)
    major, _, minor = text[1:].partition(".")
    return (int(major), int(minor) if minor else (99 if upper else 0))


def rulesOf(target, tags):
    """{rule: what breaks it, or None}: the format's rules as the host's
    documentation gives them, read with xml.etree."""
    root = ElementTree.parse(os.path.join(target, "PackageContents.xml")).getroot()
    groups = root.findall("Components")
    entries = [(group, entry) for group in groups for entry in group.findall("ComponentEntry")]
    modules = {f"./Contents/Tools.ARX.{tag}.arx": tag for tag in tags}
    found = {}
    found["the root is ApplicationPackage"] = None if root.tag == "ApplicationPackage" else root.tag
    found["SchemaVersion, AppVersion and ProductCode"] = [a for a in ("SchemaVersion", "AppVersion", "ProductCode")
                                                          if not root.get(a)] or None
    found["ProductCode is a GUID in braces"] = None if kGuid.match(root.get("ProductCode", "")) else root.get(
        "ProductCode")
    found["one component per module"] = None if sorted(e.get("ModuleName") for _, e in entries) == sorted(
        modules) and len(groups) == len(modules) else [e.get("ModuleName") for _, e in entries]
    found["each ModuleName is a file of the bundle"] = [e.get("ModuleName") for _, e in entries if not os.path.isfile(
        os.path.join(target, e.get("ModuleName")))] or None
    found["loaded at start"] = [e.get("ModuleName") for _, e in entries if e.get("LoadOnAutoCADStartup") != "True"] \
        or None
    needs = [(group.find("RuntimeRequirements"), entry) for group, entry in entries]
    found["SeriesMin and SeriesMax, each a release"] = [(n.get("SeriesMin"), n.get("SeriesMax")) for n, _ in needs if not (
        re.fullmatch(r"R[0-9]+(\.[0-9]+)?", n.get("SeriesMin") or "") and
        re.fullmatch(r"R[0-9]+(\.[0-9]+)?", n.get("SeriesMax") or ""))] or None
    found["OS Win32 or Win64, Platform AutoCAD*, never ACLT"] = [
        (n.get("OS"), n.get("Platform")) for n, _ in needs
        if n.get("OS") not in ("Win32", "Win64") or n.get("Platform") != "AutoCAD*"] or None
    found["SupportPath is Contents"] = [n.get("SupportPath") for n, _ in needs if n.get("SupportPath") != "./Contents"] \
        or None
    # Each module's release and bitness is covered by its component once, and
    # no other release or bitness by any.
    wrong = []
    for release, architecture in [(m.release, m.architecture) for m in releases.modules()]:
        system = {"x64": "Win64", "x86": "Win32"}[architecture]
        taking = [e.get("ModuleName") for n, e in needs if n.get("OS") == system and
                  series(n.get("SeriesMin"), False) <= (int(release), 0) and
                  series(n.get("SeriesMax"), True) >= (int(release), 99)]
        touching = [e.get("ModuleName") for n, e in needs if n.get("OS") == system and not (
            series(n.get("SeriesMax"), True) < (int(release), 0) or series(n.get("SeriesMin"), False) > (
                int(release), 99))]
        wanted = [f"./Contents/Tools.ARX.{releases.tag(release, architecture)}.arx"]
        wanted = wanted if releases.tag(release, architecture) in tags else []
        if taking != wanted or touching != wanted:
            wrong.append((release, system, touching))
    found["each module's release once, and no other"] = wrong or None
    found["the LISP application is no component"] = [e.get("ModuleName") for _, e in entries if e.get(
        "ModuleName").endswith(".lsp")] or None
    found["the application's files in Contents"] = None if open(os.path.join(
        target, "Contents", "Tools.lsp"), "rb").read() == kLisp and os.path.isfile(
        os.path.join(target, "Contents", "icons", "tool.bmp")) else sorted(os.listdir(os.path.join(target, "Contents")))
    return found


# Broken bundles: (row, change to a sound bundle of 24.x64 and 22, the reason the checker must give).
def rewrite(old, new, count=1):
    def change(target):
        path = os.path.join(target, "PackageContents.xml")
        text = open(path, encoding="utf-8").read()
        assert old in text, old
        open(path, "w", encoding="utf-8").write(text.replace(old, new, count))
    return change


def renamed(new):
    def change(target):
        os.rename(target, os.path.join(os.path.dirname(target), new))
        return os.path.join(os.path.dirname(target), new)
    return change


def removed(inside):
    return lambda target: os.remove(os.path.join(target, inside))


kBroken = (
    ("malformed XML", rewrite("</ApplicationPackage>", "</ApplicationPackag>"), "not well-formed XML"),
    ("no ProductCode", rewrite('ProductCode="', 'Product="'), "has no ProductCode"),
    ("no AppVersion", rewrite('AppVersion="1.0.0"', ""), "has no AppVersion"),
    ("a ProductCode without braces", rewrite('ProductCode="{', 'ProductCode="'), "is not a GUID in braces"),
    ("another root", rewrite("ApplicationPackage", "Package", 2), "not ApplicationPackage"),
    ("a folder not named NAME.bundle", renamed("Tools.bundles"), "is not named NAME.bundle"),
    ("a folder named Tools bundle", renamed("Tools bundle"), "is not named NAME.bundle"),
    ("overlapping bounds", rewrite('SeriesMin="R24" SeriesMax="R24"', 'SeriesMin="R23" SeriesMax="R24"'),
     "also take R23 Win64"),
    ("no series limits", rewrite('SeriesMin="R24" SeriesMax="R24" ', ""), "also take R21 Win64"),
    ("a bound past the module's release", rewrite('SeriesMax="R24"', 'SeriesMax="R25"'), "also take R25 Win64"),
    ("a bound short of the whole release", rewrite('SeriesMax="R24"', 'SeriesMax="R24.1"'),
     "does not cover that whole release"),
    ("a series that is no release", rewrite('SeriesMax="R24"', 'SeriesMax="2024"'), "is not a release"),
    ("both bitnesses for a 64-bit module", rewrite('OS="Win64"', 'OS="Win32|Win64"'), "takes more than Win64"),
    ("a 32-bit module for 64-bit products", rewrite('OS="Win32"', 'OS="Win64"'), "takes more than Win32"),
    ("no upper bound", rewrite('SeriesMax="R24" ', ""), "releases after R26"),
    ("AutoCAD LT", rewrite('Platform="AutoCAD*"', 'Platform="AutoCAD*|ACLT"'), "AutoCAD LT"),
    ("an unknown platform", rewrite('Platform="AutoCAD*"', 'Platform="Revit"'), "is not AutoCAD or AutoCAD*"),
    ("a component for a missing module", removed("Contents/Tools.ARX.24.x64.arx"), "is not a file of the bundle"),
    ("a module's name misspelt", rewrite("Tools.ARX.24.x64.arx", "Tools.ARX.24.x46.arx"),
     "is not a file of the bundle"),
    ("a module no component names", rewrite("./Contents/Tools.ARX.22.arx", "./Contents/Tools.ARX.24.x64.arx"),
     "Tools.ARX.22.arx is a module of the bundle that no component names"),
    ("the LISP application as a component", rewrite("./Contents/Tools.ARX.22.arx", "./Contents/Tools.lsp"),
     "no module (the module loads the application"),
    ("not loaded at start", rewrite('LoadOnAutoCADStartup="True"', 'LoadOnAutoCADStartup="False"'),
     "is not loaded at start"),
    ("a module outside the bundle", rewrite("./Contents/Tools.ARX.22.arx", "../Tools.ARX.22.arx"),
     "lies outside the bundle"),
    ("a SupportPath that is no folder", rewrite('SupportPath="./Contents"', 'SupportPath="./Content"'),
     "is no folder of the bundle"),
)


def rulesCase(dist, work):
    for row, tags in (("every module", releases.tags()), ("64-bit only", ["24.x64", "25.x64"]),
                      ("32-bit only", [t for t in releases.tags() if releases.target(t)[1] == "x86"])):
        target = makeBundle(dist, os.path.join(work, "sound", row), tags)
        for rule, broken in rulesOf(target, tags).items():
            expect(f"{row}: {rule}", broken is None, broken)
        reasons = bundle.check(target)
        expect(f"{row}: the checker takes it", not reasons, reasons)
    for row, change, reason in kBroken:
        target = makeBundle(dist, os.path.join(work, "broken", row), ["24.x64", "22"])
        target = change(target) or target
        reasons = bundle.check(target)
        expect(f"the checker refuses {row}", any(reason in said for said in reasons), reasons)


# script/package

def deployment(folder, files):
    os.makedirs(folder)
    for inside, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, inside)), exist_ok=True)
        with open(os.path.join(folder, inside), "wb") as file:
            file.write(data)


def descriptions(folder, row, systems, work):
    """Beside PackageContents.xml the bundle holds, for each bitness it has
    modules of, PackageContents.WinNN.xml: byte for byte the PackageContents.xml
    of the package's bundle of that bitness, which the setup installs too."""
    target = os.path.join(folder, "Tools.bundle")
    extracted = os.path.join(work, "extracted")
    shutil.rmtree(extracted, ignore_errors=True)
    os.makedirs(extracted)
    done = run(["msiextract", "-C", extracted, os.path.join(folder, "Tools.msi")])
    packaged = {}
    for parent, _, files in os.walk(extracted):
        if "PackageContents.xml" in files:
            root = ElementTree.parse(os.path.join(parent, "PackageContents.xml")).getroot()
            system = root.find("Components/RuntimeRequirements").get("OS")
            packaged[system] = open(os.path.join(parent, "PackageContents.xml"), "rb").read()
    top = sorted(entry for entry in os.listdir(target) if entry != "Contents")
    wanted = ["PackageContents.xml"] + [f"PackageContents.{system}.xml" for system in systems]
    expect(f"{row}: the descriptions of each bitness", done.returncode == 0 and top == sorted(wanted) and
           sorted(packaged) == systems, f"exit {done.returncode}, {top}, the package's bundles {sorted(packaged)}")
    for system in systems:
        path = os.path.join(target, f"PackageContents.{system}.xml")
        found = open(path, "rb").read() if os.path.isfile(path) else None
        expect(f"{row}: PackageContents.{system}.xml is the package's bundle's", found == packaged.get(system),
               f"{(found or b'')[:400]!r}\nthe package's {(packaged.get(system) or b'')[:400]!r}")


def packageCase(dist, work):
    package = os.path.join(kRoot, "script", "package")
    older = {"Tools.lsp": kLisp, "icons/tool.bmp": b"BM", "Tools.bundle/PackageContents.xml": b"<old/>",
             "Tools.bundle/Contents/Tools.lsp": b"(princ 'old)", "Tools.msi": b"old package",
             "Tools.ARX.20.x64.arx": b"an old copy", "notes.txt": b"notes"}
    folder = os.path.join(work, "deployed here")
    deployment(folder, older)
    result = run([package, "--release", "24", "--release", "22", "Tools", folder])
    target = os.path.join(folder, "Tools.bundle")
    listed = sorted(os.path.relpath(line, folder) for line in result.stdout.split("\n") if line)
    modules = ["Tools.ARX.22.arx", "Tools.ARX.22.x64.arx", "Tools.ARX.24.x64.arx"]
    expect("package writes the bundle and the package with the modules", result.returncode == 0 and listed == sorted(
        modules + ["Tools.Setup.exe", "Tools.bundle", "Tools.msi"]), f"exit {result.returncode}, {listed}, "
        f"{result.stderr.strip()!r}")
    contents = sorted(os.listdir(os.path.join(target, "Contents"))) if os.path.isdir(target) else None
    # The old copy of a module, the setup, the package and the old bundle are the package's, not the application's.
    expect("the bundle holds the application's files and the modules", contents == sorted(
        modules + ["Tools.lsp", "icons", "notes.txt"]), contents)
    expect("the bundle's modules are the deliverables", contents is not None and all(os.path.isfile(os.path.join(
        target, "Contents", module)) and open(os.path.join(
        target, "Contents", module), "rb").read() == open(os.path.join(dist, module.replace("Tools.", "Veskard.", 1)),
                                                          "rb").read() for module in modules), contents)
    expect("the bundle it wrote passes the checker", not bundle.check(target), bundle.check(target))
    descriptions(folder, "24 and 22", ["Win32", "Win64"], work)
    said = subprocess.run(["msiinfo", "export", os.path.join(folder, "Tools.msi"), "Property"], capture_output=True,
                          text=True)
    expect("the package is a Windows Installer package of the version", result.returncode == 0 and
           f"ProductVersion\t{version.version()}\n" in said.stdout.replace("\r", "") and "ALLUSERS\t1" in said.stdout, said.stdout)
    again = run([package, "--release", "24", "--release", "22", "Tools", folder])
    expect("a second run says the bundle and the package are unchanged", again.returncode == 0 and
           "unchanged: Tools.bundle" in again.stderr and "unchanged: Tools.msi" in again.stderr, again.stderr.strip())

    # The application's own version, in the bundle and the package, or a refusal in one line.
    for row, options, code, wanted in (
            ("a version of the application's", ["--version", "2.1.0"], 0, "2.1.0"),
            ("two numbers", ["--version=3.4"], 0, "3.4"),
            ("four numbers", ["--version", "2.1.0.4"], 2, "one to three numbers"),
            ("a number too large", ["--version", "256.0.0"], 2, "255 at most for the first number"),
            ("a third number too large", ["--version", "1.0.65536"], 2, "65535 at most for the third number"),
            ("a letter", ["--version", "1.x"], 2, "one to three numbers"),
            ("none", ["--version="], 2, "needs a version")):
        before = snapshot(folder)
        result = run([package, *options, "--release", "24", "Tools", folder])
        said = subprocess.run(["msiinfo", "export", os.path.join(folder, "Tools.msi"), "Property"],
                              capture_output=True, text=True).stdout.replace("\r", "")
        xml = ElementTree.parse(os.path.join(target, "PackageContents.xml")).getroot()
        if code == 0:
            descriptions(folder, f"--version: {row}, 24 alone", ["Win64"], work)
            expect(f"--version: {row}", result.returncode == 0 and f"ProductVersion\t{wanted}\n" in said and
                   f"ProductCode\t{bundle.productCode('Tools', wanted)}\n" in said and
                   xml.get("AppVersion") == wanted, f"exit {result.returncode}, {result.stderr.strip()!r}, "
                   f"{xml.get('AppVersion')}, {said[:300]!r}")
        else:
            expect(f"--version refuses {row}", result.returncode == code and wanted in result.stderr and
                   len(result.stderr.strip().splitlines()) == 1 and snapshot(folder) == before,
                   f"exit {result.returncode}, {result.stderr.strip()!r}")
    run([package, "--release", "24", "--release", "22", "Tools", folder])

    # wixl writes names of Windows-1252 only: another name gets the bundle and says there is no package.
    # Signed too: there is no package to sign.
    other = os.path.join(work, "another script")
    deployment(other, {"Cad\u3000Tools.lsp": kLisp})
    signer = os.path.join(work, "signer")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-noenc", "-keyout", signer + ".key", "-out",
                signer + ".pem", "-days", "2", "-subj", "/CN=Bundle test", "-addext", "extendedKeyUsage=codeSigning"])
    expect("a throwaway certificate", made.returncode == 0, made.stderr)
    result = run([package, "--release", "26", "--cert", signer + ".pem", "--key", signer + ".key", "Cad\u3000Tools",
                  other], env=dict(os.environ, LC_ALL="C.UTF-8"))
    expect("a name wixl cannot write: the bundle, no package, and a note", result.returncode == 0 and
           sorted(os.listdir(other)) == ["Cad\u3000Tools.ARX.26.x64.arx", "Cad\u3000Tools.Setup.exe",
                                         "Cad\u3000Tools.bundle", "Cad\u3000Tools.lsp"] and
           "Cad\u3000Tools.msi is not made" in result.stderr and not bundle.check(
               os.path.join(other, "Cad\u3000Tools.bundle")), f"exit {result.returncode}, {os.listdir(other)}, "
           f"{result.stderr.strip()!r}")

    # A failure at the package leaves the folder as it was, whatever went before.
    whole = snapshot(folder)
    for row, tools in (
            ("wixl failing", fakeTools(os.path.join(work, "failing"), {"wixl": "echo 'wixl: broken' >&2; exit 1"})),
            ("wixl writing nothing", fakeTools(os.path.join(work, "silent"), {"wixl": "exit 0"}))):
        result = run([package, "--release", "24", "Tools", folder], env=pathFirst(tools))
        expect(f"{row}: the folder is as it was", result.returncode == 1 and snapshot(folder) == whole and
               "Tools.msi" in result.stderr and len(result.stderr.strip().splitlines()) == 1,
               f"exit {result.returncode}, {result.stderr.strip()!r}")
    # Where wixl is missing, it is installed as the other tools are: a
    # PATH without it and an apt-get that fails show the install tried.
    bare = os.path.join(work, "bare")
    os.makedirs(bare, exist_ok=True)
    for tool in ("bash", "python3", "cp", "mv", "ln", "rm", "mkdir", "rmdir", "mktemp", "sha256sum", "cut", "cat",
                 "dirname", "basename", "llvm-readobj", "grep", "flock", "ls", "msiinfo", "find", "sort", "touch", "sed",
                 "id", "chmod", "tail", "tr", "head", "stat", "date", "env", "realpath", "xargs", "sudo"):
        found = shutil.which(tool)
        if found and not os.path.exists(os.path.join(bare, tool)):
            os.symlink(found, os.path.join(bare, tool))
    fakeTools(bare, {"apt-get": 'echo "apt-get $*" >> "$(dirname "$0")/asked"; [ "$1" = update ] || exit 100'})
    if os.path.lexists(os.path.join(bare, "sudo")):
        os.remove(os.path.join(bare, "sudo"))
    fakeTools(bare, {"sudo": '"$@"'})
    result = run([package, "--release", "24", "Tools", folder], env=dict(os.environ, PATH=bare))
    asked = open(os.path.join(bare, "asked")).read() if os.path.exists(os.path.join(bare, "asked")) else ""
    expect("wixl missing: it is installed, and a failed install leaves the folder as it was",
           result.returncode != 0 and "install" in asked and " wixl" in asked and snapshot(folder) == whole
           and "could not install wixl" in result.stderr,
           f"exit {result.returncode}, asked {asked!r}, {result.stderr.strip()!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("case", choices=("rules", "package"))
    args = parser.parse_args()
    missing = [tag for tag in releases.tags() if not os.path.exists(os.path.join(args.dist, f"Veskard.ARX.{tag}.arx"))]
    if missing:
        expect("every module is built", False, f"{missing} missing from {args.dist} (script/test builds the "
               f"windows-x86 preset before windows-x64)")
        return summary(f"bundle.{args.case}", "")
    work = os.path.join(args.work, args.case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    {"rules": rulesCase, "package": packageCase}[args.case](args.dist, work)
    return summary(f"bundle.{args.case}", "every case holds")


if __name__ == "__main__":
    sys.exit(main())
