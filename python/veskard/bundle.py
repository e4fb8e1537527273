"""The application's bundle for the host's own autoloader, and the Windows
Installer package that puts it where every user's AutoCAD finds and trusts
it, for script/package, script/fieldcheck and script/release:

    python3 -m veskard.bundle make --name Tools --version 1.0.0 --from FOLDER --modules STAGING --out STAGING
        writes STAGING/Tools.bundle (PackageContents.xml and Contents\\: the
        application's files from FOLDER and the modules in STAGING) and
        STAGING/Tools.msi, and checks both bundles it made
    python3 -m veskard.bundle check BUNDLE...
        says what the host would not take in each bundle (exit 1), or nothing
    python3 -m veskard.bundle version-problem VERSION
        says why VERSION is no version for a package (exit 1), or nothing

A bundle holds one component per module, for exactly the release and the
architecture the module is for:

    <Components Description="AutoCAD 2021 to 2024, 64-bit">
      <RuntimeRequirements OS="Win64" Platform="AutoCAD*" SeriesMin="R24" SeriesMax="R24" SupportPath="./Contents"/>
      <ComponentEntry AppName="Tools_R24_x64" ModuleName="./Contents/Tools.ARX.24.x64.arx" ... LoadOnAutoCADStartup="True"/>
    </Components>

The LISP application is no component: the module loads it into every
drawing itself. The package installs a bundle of the Win64 components into
the 64-bit Program Files and, where there are 32-bit modules, one of the
Win32 components into Program Files (x86), so that whichever plug-in folders
a product reads, it finds each module of its own bitness once. Beside
PackageContents.xml the bundle holds the description of each of those,
PackageContents.Win64.xml and PackageContents.Win32.xml (where there are
modules of that bitness), from which the setup's /per-machine installs the
same two bundles."""
import argparse
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import uuid
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import quoteattr

from veskard import peFile, releases, version

# Ours: every code of a package is a name-based UUID in it.
kNamespace = uuid.UUID("662ace49-a832-44a0-a026-f5e21d2e3a86")
kOs = {"x64": "Win64", "x86": "Win32"}
kBits = {"x64": "64-bit", "x86": "32-bit"}
# AutoCAD and the products built on it; AutoCAD LT (ACLT) loads no module.
kPlatform = "AutoCAD*"
kPlatforms = ("AutoCAD", "AutoCAD*")
kSchemaVersion = "1.0"
kContents = "Contents"
kXml = "PackageContents.xml"


def bitnessXml(architecture):
    """PackageContents.Win64.xml: what the package's bundle of that bitness holds as its PackageContents.xml."""
    return f"PackageContents.{kOs[architecture]}.xml"


def bitnessModules(modules, architecture):
    return {tag: path for tag, path in modules.items() if moduleTag(os.path.basename(path))[1] == architecture}


def bitnessCode(name, number, architecture):
    return code("bundle", name, number, kOs[architecture])
kGuid = re.compile(r"^\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}$")
kSeries = re.compile(r"^R([0-9]+)(?:\.([0-9]+))?$")
kModule = re.compile(r"^[^.]*\.ARX\.(.+)\.arx$", re.I)


def code(*words):
    """A braced GUID of ours for the words: ("Tools",) -> {....}."""
    return "{" + str(uuid.uuid5(kNamespace, " ".join(words))).upper() + "}"


def upgradeCode(name):
    """The same for every version of the application's package."""
    return code("upgrade", name)


def productCode(name, number):
    return code("product", name, number)


def moduleTag(file):
    """Tools.ARX.24.x64.arx -> ("24", "x64"); None for another file."""
    found = kModule.match(file)
    return releases.target(found.group(1).lower()) if found else None


def isModuleCopy(name, file):
    """Tools.arx, Tools.ARX.24.x64.arx: a copy of the module for the
    application, which takes its name up to the first full stop."""
    return file.lower().endswith(".arx") and file.split(".")[0].lower() == name.lower()


def applicationFiles(name, folder):
    """(path inside Contents, path) of the application's files in FOLDER:
    every file and folder but those script/package writes there (the
    modules' copies, the setup, the bundle, the package) and hidden ones."""
    ours = {f"{name}.setup.exe".lower(), f"{name}.bundle".lower(), f"{name}.msi".lower()}
    found = []
    for root, folders, files in os.walk(folder, followlinks=False):
        relative = os.path.relpath(root, folder)
        top = relative == "."
        for entry in list(folders):
            path = os.path.join(root, entry)
            if entry.startswith(".") or (top and entry.lower() in ours):
                folders.remove(entry)
            elif os.path.islink(path):
                raise SystemExit(f"{path} is a symbolic link to a folder; the bundle takes the application's "
                                 f"own files and folders")
        folders.sort()
        for entry in sorted(files):
            if entry.startswith(".") or (top and (entry.lower() in ours or isModuleCopy(name, entry))):
                continue
            path = os.path.join(root, entry)
            if os.path.isfile(path):
                found.append((entry if top else os.path.join(relative, entry), path))
    return found


def components(name, tags):
    """(tag, release, architecture, module file) of each module, in the table's order."""
    table = [(m.release, m.architecture) for m in releases.modules()]
    return [(releases.tag(r, a), r, a, f"{name}.ARX.{releases.tag(r, a)}.arx") for r, a in table
            if releases.tag(r, a) in tags]


def packageContents(name, number, tags, productCode, publisher):
    """The text of PackageContents.xml for the modules of these tags."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             f'<ApplicationPackage SchemaVersion="{kSchemaVersion}" AppVersion={quoteattr(number)} '
             f'ProductCode="{productCode}" Name={quoteattr(name)} '
             f'Description={quoteattr(f"{name}, loaded into every drawing by its {version.name()} modules")} '
             f'Author={quoteattr(publisher)}>',
             f'  <CompanyDetails Name={quoteattr(publisher)}/>']
    for tag, release, architecture, module in components(name, tags):
        years = releases.productYears(release, architecture)
        lines += [f'  <Components Description={quoteattr(f"AutoCAD {years}, {kBits[architecture]}")}>',
                  f'    <RuntimeRequirements OS="{kOs[architecture]}" Platform="{kPlatform}" '
                  f'SeriesMin="R{release}" SeriesMax="R{release}" SupportPath="./{kContents}"/>',
                  f'    <ComponentEntry AppName={quoteattr(appName(name, release, architecture))} '
                  f'ModuleName={quoteattr(f"./{kContents}/{module}")} '
                  f'AppDescription={quoteattr(f"Loads {name} into every drawing of AutoCAD {years}, {kBits[architecture]}")} '
                  f'LoadOnAutoCADStartup="True"/>',
                  '  </Components>']
    return "\n".join(lines + ["</ApplicationPackage>", ""])


def appName(name, release, architecture):
    # Not the name alone: the setup's demand-load entry is Applications\<name>.
    return f"{name}_R{release}_{architecture}"


def place(source, target, link):
    """Copies SOURCE to TARGET, or with link makes TARGET a second name of
    it where the file system allows, taking no room of its own."""
    if link:
        try:
            os.link(source, target)
            return
        except OSError:
            pass
    shutil.copyfile(source, target)


def writeBundle(target, name, number, modules, files, productCode, publisher, stamp, link=False, described=False):
    """Makes the bundle folder TARGET: modules {tag: path}, files [(inside,
    path)], linked rather than copied with link (files that carry the stamp
    already, whose time it then leaves as it is); with described, also the
    description of each bitness's bundle."""
    contents = os.path.join(target, kContents)
    os.makedirs(contents)
    for inside, path in files:
        os.makedirs(os.path.dirname(os.path.join(contents, inside)), exist_ok=True)
        place(path, os.path.join(contents, inside), link)
    for tag, _, _, module in components(name, modules):
        place(modules[tag], os.path.join(contents, module), link)
    with open(os.path.join(target, kXml), "w", encoding="utf-8", newline="\r\n") as out:
        out.write(packageContents(name, number, list(modules), productCode, publisher))
    for architecture in kOs if described else ():
        own = bitnessModules(modules, architecture)
        if own:
            with open(os.path.join(target, bitnessXml(architecture)), "w", encoding="utf-8", newline="\r\n") as out:
                out.write(packageContents(name, number, list(own), bitnessCode(name, number, architecture), publisher))
    # One time on every file: the package's cabinet keeps each file's.
    for root, folders, names in os.walk(target):
        for entry in folders + names:
            os.utime(os.path.join(root, entry), (stamp, stamp))
    os.utime(target, (stamp, stamp))


# What the host takes, as its documentation says, and what our own rules add.

def series(text, upper):
    """R24 -> (24, 0) as a lower bound, (24, inf) as an upper; R24.1 -> (24, 1)."""
    found = kSeries.match(text)
    if not found:
        return None
    minor = found.group(2)
    return (int(found.group(1)), int(minor) if minor is not None else (float("inf") if upper else 0))


def touches(low, high, release):
    """Whether the bounds take any version of the release."""
    return not (high < (release, 0) or low > (release, float("inf")))


def moduleFacts(path):
    """(release, architecture) the module file is built for, or a reason it is none."""
    try:
        with open(path, "rb") as file:
            pe = peFile.PeFile(file.read())
        dlls = pe.importedDlls()
    except (OSError, ValueError, struct.error) as error:
        return f"is no module ({error})"
    architecture = {peFile.kMachineX64: "x64", peFile.kMachineI386: "x86"}.get(pe.machine)
    found = [re.match(r"^acdb([0-9]+)\.dll$", dll, re.I) for dll in dlls]
    release = next((match.group(1) for match in found if match), None)
    if not architecture or not release:
        return "is no module of a host release (no acdbNN.dll import, or another machine)"
    return release, architecture


def check(bundle):
    """What the host would not take in the bundle folder, or load otherwise
    than its modules are for: a list of reasons, empty when it is sound."""
    reasons = []
    base = os.path.basename(os.path.normpath(bundle))
    if not base.endswith(".bundle") or base == ".bundle":
        reasons.append(f"the folder {base!r} is not named NAME.bundle")
    xmlPath = os.path.join(bundle, kXml)
    try:
        root = ElementTree.parse(xmlPath).getroot()
    except FileNotFoundError:
        return reasons + [f"no {kXml}"]
    except ElementTree.ParseError as error:
        return reasons + [f"{kXml} is not well-formed XML ({error})"]
    if root.tag != "ApplicationPackage":
        return reasons + [f"the root element is {root.tag}, not ApplicationPackage"]
    for attribute in ("SchemaVersion", "AppVersion", "ProductCode"):
        if not root.get(attribute):
            reasons.append(f"ApplicationPackage has no {attribute}")
    for attribute in ("ProductCode", "UpgradeCode"):
        if root.get(attribute) and not kGuid.match(root.get(attribute)):
            reasons.append(f"{attribute} {root.get(attribute)!r} is not a GUID in braces")
    groups = root.findall("Components")
    if not groups:
        reasons.append("no Components")
    names = set()
    listed = {}
    # (OS, release) -> the modules whose component loads there
    loads = {}
    table = {(m.release, m.architecture) for m in releases.modules()}
    for number, group in enumerate(groups, 1):
        where = f"Components {number}"
        requirements = group.findall("RuntimeRequirements")
        if len(requirements) != 1:
            reasons.append(f"{where} has {len(requirements)} RuntimeRequirements, not one")
            continue
        needs = requirements[0]
        systems = (needs.get("OS") or "").split("|")
        platforms = (needs.get("Platform") or "").split("|")
        if not needs.get("OS") or any(system not in kOs.values() for system in systems):
            reasons.append(f"{where}: OS {needs.get('OS')!r} is not Win32, Win64 or both")
        if "ACLT" in platforms:
            reasons.append(f"{where}: Platform {needs.get('Platform')!r} names AutoCAD LT, which loads no module")
        elif not needs.get("Platform") or any(platform not in kPlatforms for platform in platforms):
            reasons.append(f"{where}: Platform {needs.get('Platform')!r} is not AutoCAD or AutoCAD*")
        low = series(needs.get("SeriesMin"), False) if needs.get("SeriesMin") is not None else (0, 0)
        high = series(needs.get("SeriesMax"), True) if needs.get("SeriesMax") is not None else (float("inf"),) * 2
        if low is None or high is None:
            reasons.append(f"{where}: SeriesMin {needs.get('SeriesMin')!r} or SeriesMax {needs.get('SeriesMax')!r} "
                           f"is not a release such as R24 or R24.1")
            continue
        if low > high:
            reasons.append(f"{where}: SeriesMin {needs.get('SeriesMin')} lies above SeriesMax {needs.get('SeriesMax')}")
        for path in (needs.get("SupportPath") or "").split(";"):
            if path and not os.path.isdir(os.path.join(bundle, path)):
                reasons.append(f"{where}: SupportPath {path!r} is no folder of the bundle")
        entries = group.findall("ComponentEntry")
        if not entries:
            reasons.append(f"{where} has no ComponentEntry")
        for entry in entries:
            appName, module = entry.get("AppName"), entry.get("ModuleName")
            if not appName or not module:
                reasons.append(f"{where}: a ComponentEntry without AppName or ModuleName")
                continue
            if appName in names:
                reasons.append(f"{where}: AppName {appName} is given twice")
            names.add(appName)
            path = os.path.normpath(os.path.join(bundle, module.replace("\\", "/")))
            if os.path.relpath(path, bundle).startswith(".."):
                reasons.append(f"{where}: {module} lies outside the bundle")
                continue
            if not os.path.isfile(path):
                reasons.append(f"{where}: {module} is not a file of the bundle")
                continue
            if not module.lower().endswith((".arx", ".dbx")):
                reasons.append(f"{where}: {module} is a component but no module (the module loads the "
                               f"application into every drawing itself)")
                continue
            if entry.get("LoadOnAutoCADStartup") != "True":
                reasons.append(f"{where}: {module} is not loaded at start (LoadOnAutoCADStartup=\"True\")")
            listed[os.path.relpath(path, bundle)] = listed.get(os.path.relpath(path, bundle), 0) + 1
            facts = moduleFacts(path)
            if isinstance(facts, str):
                reasons.append(f"{where}: {module} {facts}")
                continue
            release, architecture = facts
            if systems != [kOs[architecture]]:
                reasons.append(f"{where}: OS {needs.get('OS')!r} takes more than {kOs[architecture]}, and {module} "
                               f"is a {kOs[architecture]} module")
            if not (low <= (int(release), 0) and (int(release), float("inf")) <= high):
                reasons.append(f"{where}: {module}, for R{release} {kOs[architecture]}, does not cover that "
                               f"whole release")
            others = [f"R{r} {kOs[a]}" for r, a in sorted(table, key=lambda m: (int(m[0]), m[1]))
                      if (r, a) != facts and kOs[a] in systems and touches(low, high, int(r))]
            newest = max(int(r) for r, _ in table)
            if high > (newest, float("inf")):
                others.append(f"releases after R{newest}")
            if low < (int(release), 0) and not others:
                others.append(f"releases before R{release}")
            if others:
                reasons.append(f"{where}: {module} is for R{release} {kOs[architecture]}, and its requirements "
                               f"also take {', '.join(others)}")
            for r, a in table:
                if kOs[a] in systems and touches(low, high, int(r)):
                    loads.setdefault((r, a), []).append(module)
    for (release, architecture), modules in sorted(loads.items()):
        if len(modules) > 1:
            reasons.append(f"R{release} {kOs[architecture]} would load {len(modules)} modules: {', '.join(modules)}")
    for parent, _, files in os.walk(bundle):
        for file in files:
            inside = os.path.relpath(os.path.join(parent, file), bundle)
            if file.lower().endswith(".arx") and inside not in listed:
                reasons.append(f"{inside} is a module of the bundle that no component names")
    return reasons


# The package.

def fileRows(source, directory, prefix, counter, work):
    """The WiX lines of the folder SOURCE, installed as DIRECTORY: one
    component per file, each with a code fixed by its place."""
    lines, refs = [], []
    for entry in sorted(os.listdir(source)):
        path = os.path.join(source, entry)
        counter[0] += 1
        number = counter[0]
        if os.path.isdir(path):
            inner, innerRefs = fileRows(path, f"{directory}/{entry}", prefix, counter, work)
            lines += [f'<Directory Id="d{prefix}{number}" Name={quoteattr(entry)}>', *inner, "</Directory>"]
            refs += innerRefs
        else:
            component = f"c{prefix}{number}"
            win64 = ' Win64="yes"' if prefix == "64" else ""
            lines += [f'<Component Id="{component}" Guid="{code("component", prefix, directory, entry)}"{win64}>',
                      f'<File Id="f{prefix}{number}" Name={quoteattr(entry)} Source={quoteattr(os.path.relpath(path, work))} KeyPath="yes"/>',
                      "</Component>"]
            refs.append(component)
    return lines, refs


def wixSource(name, number, parts, publisher, work):
    """The WiX 3 source of the package, in WORK: parts {"64"|"32": bundle folder}."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
             f'<Product Id="{productCode(name, number)}" Name={quoteattr(f"{name} for AutoCAD")} Language="1033" '
             f'Codepage="65001" Version={quoteattr(number)} Manufacturer={quoteattr(publisher)} '
             f'UpgradeCode="{upgradeCode(name)}">',
             f'<Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine" '
             f'Description={quoteattr(f"{name} for AutoCAD {number}")} Manufacturer={quoteattr(publisher)} '
             f'Comments={quoteattr(f"Loads {name} into every drawing of AutoCAD, for every user, from a trusted folder")}/>',
             f'<MajorUpgrade DowngradeErrorMessage={quoteattr(f"A newer version of {name} is installed.")}/>',
             '<Media Id="1" Cabinet="bundle.cab" EmbedCab="yes"/>',
             '<Property Id="ARPNOMODIFY" Value="1"/>',
             '<Property Id="ARPNOREPAIR" Value="1"/>',
             f'<Property Id="ARPCOMMENTS" Value={quoteattr(f"{name}, loaded at every start by its {version.name()} modules")}/>',
             '<CustomAction Id="setInstallLocation" Property="ARPINSTALLLOCATION" Value="[bundle64]"/>',
             '<InstallExecuteSequence><Custom Action="setInstallLocation" After="CostFinalize"/></InstallExecuteSequence>',
             '<Directory Id="TARGETDIR" Name="SourceDir">']
    refs = []
    counter = [0]
    for bits, folder in (("64", "ProgramFiles64Folder"), ("32", "ProgramFilesFolder")):
        if bits not in parts:
            continue
        win64 = ' Win64="yes"' if bits == "64" else ""
        inner, innerRefs = fileRows(parts[bits], f"{folder}/Autodesk/ApplicationPlugins/{name}.bundle", bits, counter, work)
        # The folders above the bundle go when they are left empty, as
        # before the install where nobody else had one there.
        lines += [f'<Directory Id="{folder}">',
                  f'<Directory Id="autodesk{bits}" Name="Autodesk">',
                  f'<Component Id="autodesk{bits}" Guid="{code("component", bits, "Autodesk")}"{win64}>'
                  f'<RemoveFolder Id="removeAutodesk{bits}" On="uninstall"/></Component>',
                  f'<Directory Id="plugins{bits}" Name="ApplicationPlugins">',
                  f'<Component Id="plugins{bits}" Guid="{code("component", bits, "ApplicationPlugins")}"{win64}>'
                  f'<RemoveFolder Id="removePlugins{bits}" On="uninstall"/></Component>',
                  f'<Directory Id="bundle{bits}" Name={quoteattr(f"{name}.bundle")}>',
                  *inner, "</Directory>", "</Directory>", "</Directory>", "</Directory>"]
        refs += [f"autodesk{bits}", f"plugins{bits}", *innerRefs]
    lines += ["</Directory>", '<Feature Id="bundle" Level="1">', *[f'<ComponentRef Id="{ref}"/>' for ref in refs],
              "</Feature>", "</Product>", "</Wix>", ""]
    return "\n".join(lines)


def setSummary(path, packageCode, stamp):
    """Puts the package code and the times into the summary information
    that wixl writes with a random code and the time of the build, so that
    the same files give the same package. Each value keeps its length."""
    said = subprocess.run(["msiinfo", "suminfo", path], capture_output=True, text=True)
    found = re.search(r"Revision number \(UUID\): (\{[0-9A-F-]{36}\})", said.stdout)
    with open(path, "rb") as file:
        data = bytearray(file.read())
    if not found or data.count(found.group(1).encode()) != 1:
        raise SystemExit(f"{path}: wixl's package code could not be found to be fixed")
    at = data.index(found.group(1).encode())
    data[at:at + 38] = packageCode.encode()
    # VT_FILETIME values within a day of now: the created and saved times.
    now = (int(time.time()) + 11644473600) * 10 ** 7
    filetime = (int(stamp) + 11644473600) * 10 ** 7
    times = [match.start() for match in re.finditer(rb"\x40\x00\x00\x00", bytes(data))
             if match.start() + 12 <= len(data)
             and abs(struct.unpack_from("<Q", data, match.start() + 4)[0] - now) < 864000000000]
    if len(times) != 2:
        raise SystemExit(f"{path}: wixl's times could not be found to be fixed ({len(times)} found)")
    for at in times:
        struct.pack_into("<Q", data, at + 4, filetime)
    with open(path, "wb") as file:
        file.write(data)
    said = subprocess.run(["msiinfo", "suminfo", path], capture_output=True, text=True)
    if packageCode not in said.stdout:
        raise SystemExit(f"{path}: the package code did not take")


def writePackage(out, name, number, modules, files, publisher, stamp, work, link=False):
    """Makes OUT, the package of the bundles of each bitness, in WORK (with
    link, of the files' second names: see writeBundle)."""
    parts = {}
    for bits, architecture in (("64", "x64"), ("32", "x86")):
        own = bitnessModules(modules, architecture)
        if own:
            parts[bits] = os.path.join(work, bits, f"{name}.bundle")
            writeBundle(parts[bits], name, number, own, files, bitnessCode(name, number, architecture), publisher,
                        stamp, link)
    if not parts:
        raise SystemExit("no modules for the package")
    source = wixSource(name, number, parts, publisher, work)
    with open(os.path.join(work, "package.wxs"), "w", encoding="utf-8") as file:
        file.write(source)
    # wixl takes no absolute path to a file.
    made = subprocess.run(["wixl", "-a", "x64", "-o", os.path.abspath(out), "package.wxs"], cwd=work,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if made.returncode != 0 or not os.path.isfile(out):
        said = "; ".join(line.strip() for line in (made.stderr or made.stdout).splitlines() if line.strip())
        raise SystemExit(f"wixl could not make {os.path.basename(out)} (exit {made.returncode}: {said[:300]})")
    digest = hashlib.sha256(source.encode())
    for bits in sorted(parts):
        for root, folders, names in sorted(os.walk(parts[bits])):
            folders.sort()
            for entry in sorted(names):
                with open(os.path.join(root, entry), "rb") as file:
                    digest.update(os.path.relpath(os.path.join(root, entry), work).encode() + b"\0" + file.read())
    setSummary(out, code("package", digest.hexdigest()), stamp)
    return parts


def versionProblem(text):
    """Why TEXT is no version a package can carry, or None: one to three
    numbers, as Windows Installer compares only those (255.255.65535 at most)."""
    if not re.fullmatch(r"[0-9]{1,5}(\.[0-9]{1,5}){0,2}", text):
        return "a version is one to three numbers with full stops between them, such as 1.2.0"
    for number, most, what in zip(map(int, text.split(".")), (255, 255, 65535), ("first", "second", "third")):
        if number > most:
            return f"Windows Installer takes {most} at most for the {what} number"
    return None


def encodable(text):
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def main(argv):
    parser = argparse.ArgumentParser(prog="veskard.bundle")
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make")
    make.add_argument("--name", required=True)
    make.add_argument("--version", default=version.version())
    make.add_argument("--publisher", default=version.name())
    make.add_argument("--from", dest="source", required=True, help="the application's folder")
    make.add_argument("--modules", required=True, help="the folder of NAME.ARX.TAG.arx")
    make.add_argument("--out", required=True)
    make.add_argument("--time", type=int, help="the files' time (default: SOURCE_DATE_EPOCH, or the newest of "
                      "the modules)")
    problem = commands.add_parser("version-problem")
    problem.add_argument("version")
    checker = commands.add_parser("check")
    checker.add_argument("bundles", nargs="+")
    args = parser.parse_args(argv)
    if args.command == "version-problem":
        said = versionProblem(args.version)
        print(said or "")
        return 1 if said else 0
    if args.command == "check":
        failed = 0
        for bundle in args.bundles:
            for reason in check(bundle):
                print(f"{bundle}: {reason}")
                failed = 1
        return failed
    if versionProblem(args.version):
        raise SystemExit(f"the version {args.version}: {versionProblem(args.version)}")
    modules = {releases.tag(*moduleTag(entry)): os.path.join(args.modules, entry)
               for entry in sorted(os.listdir(args.modules))
               if moduleTag(entry) and entry.split(".")[0] == args.name}
    if not modules:
        raise SystemExit(f"no modules {args.name}.ARX.*.arx in {args.modules}")
    files = applicationFiles(args.name, args.source) if os.path.isdir(args.source) else []
    if args.time is None and os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        args.time = int(os.environ["SOURCE_DATE_EPOCH"])
    # The modules' time: the same build gives the same package.
    stamp = args.time if args.time is not None else int(max(os.path.getmtime(path) for path in modules.values()))
    bundle = os.path.join(args.out, f"{args.name}.bundle")
    writeBundle(bundle, args.name, args.version, modules, files, code("bundle", args.name, args.version),
                args.publisher, stamp, described=True)
    if not any(moduleTag(inside) is None and inside.split(".")[0] == args.name and "/" not in inside
               and inside.lower().endswith((".lsp", ".fas", ".vlx")) for inside, _ in files):
        print(f"note: {args.source} holds no {args.name}.lsp (or .fas, .vlx) for the bundle's modules to load",
              file=sys.stderr)
    unwritable = next((text for text in [args.name, args.publisher] + [part for inside, _ in files for part in
                                                                         inside.split(os.sep)]
                       if not encodable(text)), None)
    if unwritable is not None:
        print(f"note: {args.name}.msi is not made: wixl writes only names Windows-1252 can spell, and "
              f"{unwritable!r} is not one; the bundle is", file=sys.stderr)
        reasons = check(bundle)
        if reasons:
            raise SystemExit(f"the bundle {args.name}.bundle would not load: {reasons[0]}")
        return 0
    work = os.path.join(args.out, ".package")
    os.makedirs(work)
    # The package's bundles are the bundle's own files under second names: a
    # disk that holds the bundle and the package needs no room for a copy.
    contents = os.path.join(bundle, kContents)
    bundled = {tag: os.path.join(contents, module) for tag, _, _, module in components(args.name, modules)}
    try:
        parts = writePackage(os.path.join(args.out, f"{args.name}.msi"), args.name, args.version, bundled,
                             [(inside, os.path.join(contents, inside)) for inside, _ in files], args.publisher,
                             stamp, work, link=True)
        for folder in [bundle, *parts.values()]:
            reasons = check(folder)
            if reasons:
                raise SystemExit(f"the bundle {os.path.relpath(folder, args.out)} would not load: {reasons[0]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
