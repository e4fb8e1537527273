#!/usr/bin/env python3
"""Trust and the host's autoloader as the stand-in host models them, under
Wine, in a prefix of the test's own: seats whose registry holds SECURELOAD,
PROJECTAWARE and TRUSTEDPATHS as the host keeps them, each started as its
product with three drawings, counting the questions the host would ask and
the drawings the application loaded into; then bundles in the plug-in
folders, each loaded only by the start of the release, architecture and
product it is for, and the malformed ones ignored, each with its reason."""
import argparse
import collections
import os
import shutil
import struct
import subprocess
import sys

from veskard import kRoot, wineHost
from veskard.checks import expect, kChecks, summary

kRoot32 = r"Software\Autodesk\AutoCAD"
kDrawings = ("Drawing1.dwg", "Drawing2.dwg", "Drawing3.dwg")
kToolsLsp = os.path.join(kRoot, "tests", "wine", "Tools.lsp")

# The application's folders, as drive_c holds them.
kCadTools = r"C:\Cad Tools\Tools"
kProgramTools = r"C:\Program Files\Tools Co\Tools"
# An application whose Tools.lsp loads a file of its own from a subfolder.
kSample = r"C:\Cad Tools\Sample"
kSampleLsp = '(load (strcat (GetPathOfTools) "Lib/Helper"))\n(princ)\n'
# A module whose security directory holds a signature, which the stand-in
# tells apart and does not verify.
kSigned = r"C:\Cad Tools\Signed"

# A seat: its product key's release and product (each seat a language of
# its own, so that one registry holds them all), the stand-in host that
# starts it, the folder its demand-load entry loads from, the values of its
# profile's Variables key (name: text, or (type, text)), and what three
# drawings then give: the SECURELOAD the host keeps to, questions asked,
# loads refused, drawings the application loaded into.
Seat = collections.namedtuple("Seat", "name release host folder variables extra level asked refused loaded")
kAskedEverywhere = (4, 0, 3)  # the module at start, then Tools.lsp in each drawing
kRefused = (0, 1, 0)          # the module refused: nothing loads
kTrusted = (0, 0, 3)
kSeats = (
    Seat("SECURELOAD not set: 1, the default", "R24.3", "24.x64", kCadTools, {}, {}, 1, *kAskedEverywhere),
    Seat("SECURELOAD 0 loads anything", "R24.3", "24.x64", kCadTools, {"SECURELOAD": "0"}, {}, 0, *kTrusted),
    Seat("SECURELOAD 1 asks in every drawing", "R24.3", "24.x64", kCadTools, {"SECURELOAD": "1"}, {},
         1, *kAskedEverywhere),
    Seat("SECURELOAD 2 loads nothing", "R24.3", "24.x64", kCadTools, {"SECURELOAD": "2"}, {}, 2, *kRefused),
    Seat("SECURELOAD 2 as a number", "R24.3", "24.x64", kCadTools, {"SECURELOAD": ("dword", 2)}, {}, 2, *kRefused),
    Seat("the folder in TRUSTEDPATHS", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": r"C:\Other;C:\Cad Tools\Tools"}, {}, 2, *kTrusted),
    Seat("its parent without \\...", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": r"C:\Cad Tools"}, {}, 2, *kRefused),
    Seat("its parent with \\...", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": r"C:\Other;C:\Cad Tools\..."}, {}, 2, *kTrusted),
    Seat("a folder whose name begins its parent's, with \\...", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "1", "TRUSTEDPATHS": r"C:\Cad\..."}, {}, 1, *kAskedEverywhere),
    Seat("a drive with \\...", "R24.3", "24.x64", kCadTools, {"SECURELOAD": "2", "TRUSTEDPATHS": "D:\\;C:\\..."}, {},
         2, *kTrusted),
    Seat("letter case and a final backslash differ", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": "c:\\CAD TOOLS\\tools\\"}, {}, 2, *kTrusted),
    Seat("REG_EXPAND_SZ with a variable", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": ("expand", r"%SystemDrive%\Cad Tools\Tools")}, {}, 2, *kTrusted),
    Seat("REG_SZ keeps %SystemDrive% as it is", "R24.3", "24.x64", kCadTools,
         {"SECURELOAD": "2", "TRUSTEDPATHS": r"%SystemDrive%\Cad Tools\Tools"}, {}, 2, *kRefused),
    Seat("under Program Files on 24.0", "R24.0", "24.x64", kProgramTools, {}, {}, 1, *kAskedEverywhere),
    Seat("under Program Files on 24.1", "R24.1", "24.x64", kProgramTools, {"SECURELOAD": "2"}, {}, 2, *kTrusted),
    Seat("out of Program Files by ..", "R24.1", "24.x64", r"C:\Program Files\..\Cad Tools\Tools", {}, {},
         1, *kAskedEverywhere),
    Seat("the host's install folder on 24.0", "R24.0", "24.x64", kCadTools, {"SECURELOAD": "2"},
         {"AcadLocation": r"C:\Cad Tools"}, 2, *kTrusted),
    Seat("PROJECTAWARE 1 on 25.1 fixes SECURELOAD at 2", "R25.1", "25.x64", kCadTools,
         {"SECURELOAD": "1", "PROJECTAWARE": "1"}, {}, 2, *kRefused),
    Seat("PROJECTAWARE 1 on 25.1, the folder trusted", "R25.1", "25.x64", kCadTools,
         {"SECURELOAD": "0", "PROJECTAWARE": "1", "TRUSTEDPATHS": kCadTools}, {}, 2, *kTrusted),
    Seat("PROJECTAWARE 1 on 25.0 changes nothing", "R25.0", "25.x64", kCadTools,
         {"SECURELOAD": "1", "PROJECTAWARE": "1"}, {}, 1, *kAskedEverywhere),
    # Trust passes neither from a module to the files it loads, nor to subfolders.
    Seat("a file the application loads is asked about on its own", "R24.3", "24.x64", kSample, {}, {}, 1, 7, 0, 3),
    Seat("the folder trusted, not the subfolder a file loads from", "R24.3", "24.x64", kSample,
         {"SECURELOAD": "2", "TRUSTEDPATHS": kSample}, {}, 2, 0, 3, 3),
    Seat("a signed module from a folder not trusted", "R24.3", "24.x64", kSigned, {}, {}, 1, *kAskedEverywhere),
    Seat("the current profile's, not the unnamed one's", "R24.3", "24.x64", kCadTools,
         {"profile": "Work", "SECURELOAD": "2", "<<Unnamed Profile>>": "0"}, {}, 2, *kRefused),
)
kModules = {"24.x64": "Tools.ARX.24.x64.arx", "25.x64": "Tools.ARX.25.x64.arx"}
kProductOf = {"R24.0": "4101", "R24.1": "5101", "R24.3": "7101", "R25.0": "8101", "R25.1": "9101",
              "R22.0": "1001", "R21.0": "0001"}


def regValue(name, value):
    """A .reg line: text as REG_SZ, ("expand", text) as REG_EXPAND_SZ, ("dword", n)."""
    if isinstance(value, tuple) and value[0] == "dword":
        return f'"{name}"=dword:{value[1]:08x}'
    if isinstance(value, tuple):
        data = (value[1] + "\0").encode("utf-16-le")
        return f'"{name}"=hex(2):' + ",".join(f"{b:02x}" for b in data)
    return f'"{name}"=' + '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def section(key, lines):
    return f"[{key}]\n" + "".join(line + "\n" for line in lines) + "\n"


def keyOf(release, index, product=None):
    if product == "LT":
        return rf"Software\Autodesk\AutoCAD LT\{release}\ACADLT-7107:{index + 0x400:x}"
    return rf"{kRoot32}\{release}\ACAD-{product or kProductOf[release]}:{index + 0x400:x}"


def seatRegistry(index, seat):
    key = keyOf(seat.release, index)
    module = seat.folder + "\\" + kModules[seat.host]
    text = section(rf"HKEY_CURRENT_USER\{key}\Applications\Tools",
                   (regValue("LOADCTRLS", ("dword", 2)), regValue("LOADER", module)))
    variables = {k: v for k, v in seat.variables.items() if k not in ("profile", "<<Unnamed Profile>>")}
    profile = seat.variables.get("profile", "<<Unnamed Profile>>")
    if "profile" in seat.variables:
        text += section(rf"HKEY_CURRENT_USER\{key}\Profiles", (regValue("@", profile).replace('"@"', "@", 1),))
        text += section(rf"HKEY_CURRENT_USER\{key}\Profiles\<<Unnamed Profile>>\Variables",
                        (regValue("SECURELOAD", seat.variables["<<Unnamed Profile>>"]),))
    if variables:
        text += section(rf"HKEY_CURRENT_USER\{key}\Profiles\{profile}\Variables",
                        tuple(regValue(k, v) for k, v in variables.items()))
    text += section(rf"HKEY_LOCAL_MACHINE\{key}", (regValue("ProductName", seat.name),) +
                    tuple(regValue(k, v) for k, v in seat.extra.items()))
    return text


class Prefix:
    def __init__(self, path, work):
        self.path = path
        self.work = work
        self.drive = os.path.join(path, "drive_c")
        self.sessions = 0

    def unix(self, windows):
        """C:\\Cad Tools -> the prefix's drive_c/Cad Tools."""
        assert windows[:3].upper() == "C:\\", windows
        return os.path.join(self.drive, *windows[3:].split("\\"))

    def reg(self, *arguments):
        reg = os.path.join(self.drive, "windows", "system32", "reg.exe")
        path = os.path.join(self.work, "reg.out")
        with open(path, "w+b") as output:
            done = subprocess.run(wineHost.kFixedLayout + [wineHost.wineFor(reg), reg, *arguments],
                                  env=wineHost.wineEnvironment(self.path), stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=output, timeout=120)
            output.seek(0)
            return done.returncode, output.read().decode("utf-8", "replace")

    def importRegistry(self, text):
        self.reg("delete", r"HKEY_CURRENT_USER\Software\Autodesk", "/f")
        self.reg("delete", r"HKEY_LOCAL_MACHINE\Software\Autodesk", "/f", "/reg:64")
        path = os.path.join(self.work, "seats.reg")
        with open(path, "w", encoding="utf-16", newline="\r\n") as file:
            file.write("Windows Registry Editor Version 5.00\n\n" + text)
        code, said = self.reg("import", wineHost.windowsPath(path), "/reg:64")
        if code != 0:
            raise SystemExit(f"reg import failed with {code}: {said}")

    def start(self, host, key, drawings=kDrawings):
        """A start as the product of key, with the drawings: (exit code,
        transcript, events, what Wine said)."""
        self.sessions += 1
        events = []
        steps = [f"start {key}"] + [f"open {name}" for name in drawings]
        code, transcript, said = wineHost.runSession(host, self.path, os.path.join(self.work, f"s{self.sessions}"),
                                                     steps, None, events=events)
        return code, transcript, events, said


def counted(events, kind):
    return sum(1 for e in events if e["event"] == kind)


def drawingsLoaded(events, fileName):
    return sorted(e["into"] for e in events if e["event"] == "load" and e.get("into")
                  and e["file"].replace("/", "\\").lower().endswith("\\" + fileName.lower()))


def placeApplication(prefix, dist, folder, modules):
    path = prefix.unix(folder)
    os.makedirs(path, exist_ok=True)
    shutil.copyfile(kToolsLsp, os.path.join(path, "Tools.lsp"))
    for tag in modules:
        shutil.copyfile(os.path.join(dist, f"Veskard.ARX.{tag}.arx"), os.path.join(path, f"Tools.ARX.{tag}.arx"))


def markSigned(path):
    """Points the module's security directory at a few bytes appended to it,
    where a signature would lie."""
    with open(path, "r+b") as file:
        data = bytearray(file.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        optional = pe + 24
        directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
        struct.pack_into("<II", data, directories + 4 * 8, len(data), 8)
        file.seek(0)
        file.write(bytes(data) + bytes(8))


def runSeats(prefix, hosts, dist):
    # The prefix is kept between runs: no bundle of an earlier run stays.
    for folder in pluginFolders(prefix):
        shutil.rmtree(folder, ignore_errors=True)
    for folder in (kCadTools, kProgramTools, kSample, kSigned):
        placeApplication(prefix, dist, folder, ("24.x64", "25.x64"))
    markSigned(os.path.join(prefix.unix(kSigned), "Tools.ARX.24.x64.arx"))
    write(os.path.join(prefix.unix(kSample), "Tools.lsp"), kSampleLsp)
    write(os.path.join(prefix.unix(kSample), "Lib", "Helper.lsp"), '(princ "helped")\n')
    prefix.importRegistry("".join(seatRegistry(i, seat) for i, seat in enumerate(kSeats)))
    for index, seat in enumerate(kSeats):
        code, transcript, events, said = prefix.start(hosts[seat.host], keyOf(seat.release, index))
        level = [e["secureLoad"] for e in events if e["event"] == "trust"]
        found = (level, counted(events, "asked"), counted(events, "refused"),
                 len(drawingsLoaded(events, "Tools.lsp")))
        expected = ([seat.level], seat.asked, seat.refused, seat.loaded)
        # A signature, unverified, leaves open whether the host asks at all.
        signed = (any(e["signed"] for e in events if e["event"] in ("asked", "refused")),
                  any("signed" in e["text"] for e in events if e["event"] == "untold"))
        found += (signed,)
        expected += ((seat.folder == kSigned,) * 2,)
        expect(f"seat: {seat.name}", code == 0 and found == expected,
               f"exit {code}, (SECURELOAD, asked, refused, drawings loaded, (signed, said so)) {found}, expected {expected}\n"
               f"{transcript}\n"
               f"Wine said: {said}")


# The bundles' descriptions: the application's module for each release and
# architecture, its LISP file, and the ones the host reads no further.
kGuid = "{5A0C3E1B-7D2F-4B6A-9C81-2E4F6A8B0D13}"


def packageXml(components, root="ApplicationPackage", attributes=None):
    attributes = {"SchemaVersion": "1.0", "AppVersion": "1.0.0", "ProductCode": kGuid, "Name": "Tools",
                  **(attributes or {})}
    head = " ".join(f'{k}="{v}"' for k, v in attributes.items() if v is not None)
    body = "".join(components)
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<{root} {head}>\n'
            f'  <CompanyDetails Name="Tools &amp; Co" />\n{body}</{root}>\n')


def component(module, os_=None, platform="AutoCAD*", seriesMin=None, seriesMax=None, extra="", support=None):
    requirements = " ".join(f'{k}="{v}"' for k, v in (("OS", os_), ("Platform", platform),
                                                       ("SeriesMin", seriesMin), ("SeriesMax", seriesMax),
                                                       ("SupportPath", support)) if v)
    return (f"  <Components>\n    <RuntimeRequirements {requirements} />\n"
            f'    <ComponentEntry AppName="Tools" ModuleName="{module}" {extra} />\n  </Components>\n')


kStart = 'LoadOnAutoCADStartup="True"'
# AutoCAD LT's first: were it taken, the stand-in would load it and no other.
kToolsBundle = packageXml([
    component("./Contents/Tools.ARX.24.x64.arx", "Win64", "ACLT", "R24", None, kStart),
    component("./Contents/Tools.ARX.24.x64.arx", "Win64", "AutoCAD*", "R24.0", "R24.3", kStart, "./Contents;./R24"),
    component("./Contents/Tools.ARX.25.x64.arx", "Win64", "AutoCAD*", "R25", "R25", kStart, "./Contents"),
    component("./Contents/Tools.ARX.22.arx", "Win32", "AutoCAD*", "R22.0", "R22.0", kStart),
])
# A later schema's LoadReasons, two platforms, and no SeriesMin.
kToolsBundle32 = packageXml([
    "  <Components>\n    <RuntimeRequirements OS=\"Win32\" Platform=\"AutoCAD|AutoCAD*\" SeriesMax=\"R22.0\" />\n"
    "    <ComponentEntry AppName=\"Tools\" ModuleName=\"./Contents/Tools.ARX.22.arx\">\n"
    "      <LoadReasons><LoadOnAutoCADStartup>True</LoadOnAutoCADStartup></LoadReasons>\n"
    "    </ComponentEntry>\n  </Components>\n"])
kMineBundle = packageXml(["  <Components>\n    <ComponentEntry AppName=\"Mine\" ModuleName=\"./Mine.lsp\" "
                          "PerDocument=\"True\" />\n  </Components>\n"])
# Components the start of AutoCAD 2024 finds and loads not, each with the reason.
kUnfitBundle = packageXml([
    component("./Old.arx", "Win64", "AutoCAD*", None, "R24.2", kStart),
    component("./New.arx", "Win64", "AutoCAD*", "R24.4", None, kStart),
    component("./Year.arx", "Win64", "AutoCAD*", "2024", None, kStart),
    component("./Lite.arx", "Win64", "ACLT", None, None, kStart),
    component("./Gone.arx", "Win64", "AutoCAD*", None, None, kStart),
    component("./Later.arx", "Win64", "AutoCAD*", None, None, 'LoadOnCommandInvocation="True"'),
])
kUnfit = [
    (r"Tools.bundle\Contents\Tools.ARX.22.arx", "OS Win32 is not this 64-bit host's"),
    (r"Tools.bundle\Contents\Tools.ARX.24.x64.arx", "Platform ACLT is not AutoCAD"),
    (r"Tools.bundle\Contents\Tools.ARX.25.x64.arx", "SeriesMin R25 is above this release"),
    (r"Tools32.bundle\Contents\Tools.ARX.22.arx", "OS Win32 is not this 64-bit host's"),
    (r"Unfit.bundle\Gone.arx", "no such file"),
    (r"Unfit.bundle\Later.arx", "not loaded at start (LoadOnAutoCADStartup is not True)"),
    (r"Unfit.bundle\Lite.arx", "Platform ACLT is not AutoCAD"),
    (r"Unfit.bundle\New.arx", "SeriesMin R24.4 is above this release"),
    (r"Unfit.bundle\Old.arx", "SeriesMax R24.2 is below this release"),
    (r"Unfit.bundle\Year.arx", 'SeriesMin "2024" is no release (R24, R24.3)'),
]
# Each malformed bundle and the reason the stand-in gives.
kBroken = {
    "NoCode.bundle": (packageXml([component("./Tools.arx")], attributes={"ProductCode": None}),
                      "ApplicationPackage has no ProductCode"),
    "Unclosed.bundle": (packageXml([component("./Tools.arx")]).replace("</ApplicationPackage>\n", ""),
                        "PackageContents.xml is not well-formed XML: line 8: the text ends inside an element"),
    "NotGuid.bundle": (packageXml([component("./Tools.arx")], attributes={"ProductCode": "5A0C3E1B"}),
                       "ProductCode is not a GUID in braces"),
    "Other.bundle": (packageXml([component("./Tools.arx")], root="Package"),
                     "the root element is Package, not ApplicationPackage"),
    "Empty.bundle": (None, "it holds no PackageContents.xml"),
    "Tools.bundel": (packageXml([component("./Tools.arx")]), "the folder's name does not end in .bundle"),
    "Twice.bundle": (packageXml([component("./Tools.arx")], attributes={"Name": 'Tools" Name="Again'}),
                     "PackageContents.xml is not well-formed XML: line 2: an attribute given twice"),
    "Crossed.bundle": (packageXml([component("./Tools.arx")]).replace("</Components>", "</Component>"),
                       "PackageContents.xml is not well-formed XML: line 7: an end tag of another element"),
    "Entity.bundle": (packageXml([component("./Tools.arx")]).replace("&amp;", "&nbsp;"),
                      "PackageContents.xml is not well-formed XML: line 3: an unknown entity"),
    "Latin1.bundle": (packageXml([component("./Tools.arx")], attributes={"Name": "Outils \xe9t\xe9"}).encode("latin-1"),
                      "PackageContents.xml is not UTF-8"),
}

# Starts of products with bundles: the host, the key's release and product,
# its Variables, the bundle module that loads (None: none), the support
# folders its component adds, questions asked, loads refused, and the
# drawings Tools.lsp and Mine.lsp load into.
BundleStart = collections.namedtuple("BundleStart",
                                     "name host release product variables module support asked refused tools mine")
k24 = (r"Tools.bundle\Contents\Tools.ARX.24.x64.arx", [r"Tools.bundle\Contents", r"Tools.bundle\R24"])
kBundleStarts = (
    BundleStart("AutoCAD 2024", "24.x64", "R24.3", "7101", {}, *k24, 3, 0, 3, 3),
    BundleStart("Civil 3D 2024, built on AutoCAD", "24.x64", "R24.3", "7100", {}, *k24, 3, 0, 3, 3),
    BundleStart("AutoCAD 2024 at SECURELOAD 2", "24.x64", "R24.3", "7101", {"SECURELOAD": "2"}, *k24, 0, 3, 3, 0),
    BundleStart("AutoCAD 2025", "25.x64", "R25.0", "8101", {}, r"Tools.bundle\Contents\Tools.ARX.25.x64.arx",
                [r"Tools.bundle\Contents"], 3, 0, 3, 3),
    BundleStart("AutoCAD 2018, 32-bit", "22", "R22.0", "1001", {}, r"Tools32.bundle\Contents\Tools.ARX.22.arx",
                [], 3, 0, 3, 3),
    BundleStart("AutoCAD 2017, no module for it", "21.x64", "R21.0", "0001", {}, None, [], 3, 0, 0, 3),
    BundleStart("AutoCAD LT 2024, which loads no module", "24.x64", "R24.3", "LT", {}, None, [], 3, 0, 0, 3),
    BundleStart("AutoCAD 2024 with APPAUTOLOAD 0", "24.x64", "R24.3", "7101", {"APPAUTOLOAD": "0"}, None, [],
                0, 0, 0, 0),
)


def write(path, data):
    """Writes text (UTF-8) or bytes, making the folders it lies in."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data.encode("utf-8") if isinstance(data, str) else data)


def pluginFolders(prefix):
    """The plug-in folders of the prefix: %APPDATA%'s, %ProgramFiles%'s,
    %ProgramFiles(x86)%'s and %ALLUSERSPROFILE%'s."""
    users = [name for name in os.listdir(os.path.join(prefix.drive, "users")) if name.lower() != "public"]
    expect("the prefix has one user", len(users) == 1, users)
    return tuple(os.path.join(prefix.drive, *parts, "Autodesk", "ApplicationPlugins") for parts in (
        ("users", users[0], "AppData", "Roaming"), ("Program Files",), ("Program Files (x86)",), ("ProgramData",)))


def runBundles(prefix, hosts, dist):
    appData, programs, programs32, allUsers = pluginFolders(prefix)
    for folder, xml, tags in ((os.path.join(programs, "Tools.bundle"), kToolsBundle, ("24.x64", "25.x64", "22")),
                              (os.path.join(programs32, "Tools32.bundle"), kToolsBundle32, ("22",))):
        write(os.path.join(folder, "PackageContents.xml"), xml)
        for tag in tags:
            write(os.path.join(folder, "Contents", f"Tools.ARX.{tag}.arx"),
                  open(os.path.join(dist, f"Veskard.ARX.{tag}.arx"), "rb").read())
        write(os.path.join(folder, "Contents", "Tools.lsp"), open(kToolsLsp, "rb").read())
    write(os.path.join(appData, "Mine.bundle", "PackageContents.xml"), kMineBundle)
    write(os.path.join(appData, "Mine.bundle", "Mine.lsp"), '(princ "\\nMine is here")\n')
    for name, (xml, _) in kBroken.items():
        os.makedirs(os.path.join(allUsers, name), exist_ok=True)
        if xml is not None:
            write(os.path.join(allUsers, name, "PackageContents.xml"), xml)
    # Read, in UTF-16, and fitting no start of the table.
    write(os.path.join(allUsers, "Unfit.bundle", "PackageContents.xml"), kUnfitBundle.encode("utf-16"))
    write(os.path.join(allUsers, "Unfit.bundle", "Later.arx"), open(os.path.join(dist, "Veskard.ARX.24.x64.arx"),
                                                                     "rb").read())

    registry = ""
    for index, start in enumerate(kBundleStarts):
        key = keyOf(start.release, 0x80 + index, start.product)
        registry += section(rf"HKEY_LOCAL_MACHINE\{key}", (regValue("ProductName", start.name),))
        if start.variables:
            registry += section(rf"HKEY_CURRENT_USER\{key}\Profiles\<<Unnamed Profile>>\Variables",
                                tuple(regValue(k, v) for k, v in start.variables.items()))
    prefix.importRegistry(registry)
    expectedIgnored = sorted((name, reason) for name, (_, reason) in kBroken.items())
    for index, start in enumerate(kBundleStarts):
        key = keyOf(start.release, 0x80 + index, start.product)
        code, transcript, events, said = prefix.start(hosts[start.host], key)
        modules = [e["module"] for e in events if e["event"] == "bundleComponent" and e["loading"]
                   and e["module"].lower().endswith(".arx")]
        initialised = [e for e in events if e["event"] == "message" and e["message"] == 1]
        ignored = sorted((e["bundle"].rsplit("\\", 1)[-1], e["reason"]) for e in events
                         if e["event"] == "bundleIgnored")
        support = [e["folder"].split("ApplicationPlugins\\", 1)[-1] for e in events if e["event"] == "supportPath"]
        found = (code, [m.split("ApplicationPlugins\\", 1)[-1] for m in modules], support, len(initialised),
                 counted(events, "asked"), counted(events, "refused"),
                 len(drawingsLoaded(events, "Tools.lsp")), len(drawingsLoaded(events, "Mine.lsp")),
                 ignored if start.module or start.mine else [])
        expected = (0, [start.module] if start.module else [], start.support, 1 if start.module else 0, start.asked,
                    start.refused, start.tools, start.mine, expectedIgnored if start.module or start.mine else [])
        if index == 0:
            unfit = sorted((e["module"].split("ApplicationPlugins\\", 1)[-1], e["reason"]) for e in events
                           if e["event"] == "bundleComponent" and not e["loading"])
            expect("bundles: the components that do not fit AutoCAD 2024", unfit == kUnfit,
                   "\n".join(map(str, unfit)))
        expect(f"bundles: {start.name}", found == expected,
               "(exit, modules, support folders, initialised, asked, refused, Tools.lsp, Mine.lsp, ignored)\n"
               f"found    {found}\n"
               f"expected {expected}\n{transcript}\nWine said: {said}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True, help="the folder of the deliverables")
    parser.add_argument("--host", action="append", required=True, help="TAG=PATH: the stand-in host of a module tag")
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    hosts = dict(item.split("=", 1) for item in args.host)
    missing = [path for path in hosts.values() if not os.path.exists(path)]
    if missing:
        kChecks.fail("not built", f"{missing} (script/test builds the windows-x86 preset before windows-x64)")
        return summary("trust", "every case holds")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    path = os.path.join(os.path.dirname(args.work), "wineprefix")
    with wineHost.heldPrefix(path):
        prefix = Prefix(path, args.work)
        runSeats(prefix, hosts, args.dist)
        runBundles(prefix, hosts, args.dist)
    return summary("trust", "every case holds")


if __name__ == "__main__":
    sys.exit(main())
