"""What each module of a deployment folder is built for, and the stand-in
host that runs it. As a program, the hosts a run of script/try needs, for
script/try to build before the run (one line each: PRESET RELEASE):

    python3 -m veskard.tryTargets [SCRIPT/TRY'S OPTIONS] FOLDER
"""
import os
import re
import struct
import sys

from veskard import kRoot, peFile, releases, tryOptions

kArchitectures = {peFile.kMachineX64: "x64", peFile.kMachineI386: "x86"}
kArchitectureNames = {"x64": "x86-64", "x86": "i386"}


class Refusal(Exception):
    """Why a module cannot be tried, in one line."""


def modulesIn(folder):
    """The modules of the folder tried, by name, in the order tried."""
    return sorted(name for name in os.listdir(folder) if name.lower().endswith(".arx")
                  and os.path.isfile(os.path.join(folder, name)))


def importedDlls(image):
    """The names of the DLLs a Windows module's import table names, in
    lower case; [] for a file that is none."""
    try:
        return [name.lower() for name in peFile.PeFile(image).importedDlls()]
    except (struct.error, ValueError, IndexError):
        return []


def moduleTarget(modulePath):
    """(host release, architecture) the module is built for: the release from
    the ObjectARX runtime it imports (acdbNN.dll), the architecture from its
    header."""
    with open(modulePath, "rb") as file:
        image = file.read(64 << 20)
    release = next((found.group(1) for found in map(re.compile(r"acdb(\d+)\.dll$").match, importedDlls(image))
                    if found), None)
    try:
        machine = peFile.PeFile(image).machine
    except (struct.error, ValueError):
        machine = None
    return release, kArchitectures.get(machine) if release else None


def promisedTarget(fileName):
    """(release, architecture) the file name promises, as script/package names
    modules (Tools.ARX.24.x64.arx, Tools.ARX.22.arx), or None when the name
    holds no release number."""
    return releases.targetIn([part.lower() for part in fileName.split(".")[1:-1]])


def targetText(release, architecture):
    return f"release {release} ({kArchitectureNames.get(architecture, architecture)})"


def builtReleases():
    """{(release, architecture)} of the modules the project builds (cmake/releases.txt)."""
    return {(module.release, module.architecture) for module in releases.modules()}


def hostTree(trees, architecture):
    """The preset of an architecture's stand-in hosts and its tree below
    TREES (None for build/, the tests' trees)."""
    preset = f"windows-{architecture}"
    return preset, os.path.join(trees or os.path.join(kRoot, "build"), preset)


def hostPath(trees, release, architecture):
    """(preset, path) of the stand-in host of a release and architecture,
    in its tree below TREES."""
    preset, tree = hostTree(trees, architecture)
    return preset, os.path.join(tree, "standIn", releases.tag(release, architecture), "standInHost.exe")


def host(trees, release, architecture):
    """The preset and path of the stand-in host that runs a module, which
    must be built."""
    if (release, architecture) not in builtReleases():
        raise Refusal(f"this project builds no stand-in host for {targetText(release, architecture)}.")
    preset, path = hostPath(trees, release, architecture)
    if not os.path.exists(path):
        raise Refusal(f"the stand-in host for {targetText(release, architecture)} is not built: "
                      f"cmake --preset {preset} && cmake --build --preset {preset}.")
    return preset, path


def hostsNeeded(options):
    """[(preset, release)] of the stand-in hosts the folder's modules need,
    each once, in the order of the modules; says which are built for the
    first time."""
    folder = os.path.abspath(options.folder)
    needed = []
    for fileName in modulesIn(folder):
        target = moduleTarget(os.path.join(folder, fileName))
        if target not in builtReleases() or target in needed:
            continue
        needed.append(target)
        release, architecture = target
        preset, path = hostPath(options.hosts, release, architecture)
        if not os.path.exists(path):
            tree = hostTree(options.hosts, architecture)[1]
            first = not os.path.exists(os.path.join(tree, "build.ninja"))
            print(f"Building the stand-in host for {targetText(release, architecture)} in "
                  f"{os.path.relpath(tree, kRoot)}, once for every later run: "
                  + ("about ten seconds on many cores, more on few." if first else "a few seconds."),
                  file=sys.stderr, flush=True)
    return [(hostTree(options.hosts, architecture)[0], release) for release, architecture in needed]


def main(arguments):
    """Prints nothing for a command line the run will refuse or answer with
    its help, nor for a folder it cannot read: the run says so."""
    try:
        options = tryOptions.parse(arguments)
        needed = hostsNeeded(options) if options else []
    except (tryOptions.Usage, OSError):
        return 0
    for preset, release in needed:
        print(preset, release)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
