"""Runs each module of a deployment folder in the stand-in host for two
drawings: script/try FOLDER."""
import os
import re
import subprocess
import sys

import wineHost

kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
kSteps = ["open Drawing1.dwg", "open Drawing2.dwg"]


def hostRelease(modulePath):
    """The host release a module imports its ObjectARX runtime for, and its
    architecture (x64 or x86)."""
    imports = subprocess.run(["llvm-readobj", "--file-headers", "--coff-imports", modulePath],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    found = re.search(r"Name: acdb(\d\d)\.dll", imports, re.IGNORECASE)
    machine = re.search(r"Machine: IMAGE_FILE_MACHINE_(AMD64|I386)", imports)
    return (found and found.group(1)), (machine and {"AMD64": "x64", "I386": "x86"}[machine.group(1)])


def symbolProblem(baseName):
    """Why AutoLISP's reader would not read the base name as one symbol, if it would not."""
    if baseName == "":
        return "it is empty (the file name begins with a full stop)"
    odd = [c for c in baseName if c.isspace() or c in "()\";'"]
    if odd:
        return f"it holds {''.join(sorted(set(odd)))!r}"
    return None


def tryModule(folder, fileName):
    modulePath = os.path.join(folder, fileName)
    baseName = fileName.split(".")[0]
    print(f"== {fileName}")
    problem = symbolProblem(baseName)
    if problem:
        print(f"The base name {baseName!r} cannot name AutoLISP functions: {problem}.")
        return False
    if not os.path.exists(os.path.join(folder, baseName + ".lsp")):
        print(f"There is no LISP application {baseName}.lsp beside {fileName}.")
        return False
    release, arch = hostRelease(modulePath)
    if not release or not arch:
        print(f"{fileName} is not a module for a host release: it imports no acdbNN.dll, or is not x86-64 or i386.")
        return False
    # The stand-in host of the module's release and architecture (script/try builds them all).
    host = os.path.join(kRoot, "build", f"windows-{arch}", "standIn", release + (".x64" if arch == "x64" else ""),
                        "standInHost.exe")
    if not os.path.exists(host):
        print(f"{fileName} is a module for host release {release} ({arch}), which the project does not build.")
        return False
    work = os.path.join(kRoot, "build", "try")
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(kRoot, "build", "wineprefix")
    wineHost.startServer(prefix)
    code, transcript, wineSaid = wineHost.runSession(host, prefix, os.path.join(work, "session"), kSteps, modulePath)
    print(transcript, end="")
    if code != 0 and wineSaid:
        print(f"Wine said (exit code {code}):\n{wineSaid}", end="")
    print(f"-- release {release} ({arch}), {fileName}:")
    for path, drawing in re.findall(r'^\s*load "(.*)" into (.*)$', transcript, re.MULTILINE):
        print(f"loads {path.replace(chr(92) * 2, chr(92))} into {drawing}")
    for name in sorted(set(re.findall(r'acedDefun\("(.*?)", \d+\) -> RTNORM', transcript))):
        print(f"defines {name}")
    for text in re.findall(r'^\s*printed (".*")$', transcript, re.MULTILINE):
        print(f"the application printed {text}")
    for error in re.findall(r"^\s*error: (.*)$", transcript, re.MULTILINE):
        print(f"AutoLISP error: {error}")
    return code == 0


def main():
    folder = sys.argv[1]
    modules = sorted(name for name in os.listdir(folder) if name.lower().endswith(".arx"))
    if not modules:
        print(f"There is no module (a file ending in .arx) in {folder}.")
        return 1
    results = [tryModule(folder, name) for name in modules]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
