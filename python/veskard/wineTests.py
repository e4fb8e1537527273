"""What the Wine tests' runners share (tests/wine/*.py, tests/setup): their
options, the expected transcripts and the folders they make:

    args = wineTests.parser("prefix", "host", "deliverable", "release", "work").parse_args()
    moduleName = "Tools" + wineTests.nameSuffix(args.deliverable)   # Tools.ARX.24.x64.arx
"""
import argparse
import os
import shutil

from veskard import kRoot, wineHost

kExpected = os.path.join(kRoot, "tests", "wine", "expected")

kOptions = {
    "prefix": "the Wine prefix",
    "host": "the stand-in host of the module's release, standInHost.exe",
    "deliverable": "the module, Veskard.ARX.TAG.arx",
    "release": "the host release the module is built for (24)",
    "work": "the folder the runner works in, emptied first",
}


def releaseNumber(text):
    """The release as the option gives it, once it is a number: "24"."""
    int(text)
    return text


def parser(*names, optional=(), show=None):
    """A parser of the options named (kOptions), each required unless it is
    among optional; show: the help of --show, for a runner that can print
    what its expected file would hold."""
    made = argparse.ArgumentParser()
    for name in names:
        made.add_argument(f"--{name}", required=name not in optional, help=kOptions[name],
                          type=releaseNumber if name == "release" else None)
    if show:
        made.add_argument("--show", action="store_true", help=show)
    return made


def nameSuffix(deliverable):
    """The deliverable's file name from its first full stop, which a copy
    keeps under an application's name: .ARX.24.x64.arx (.arx for a name of
    no full stop)."""
    name = os.path.basename(deliverable)
    return name[name.find("."):] if "." in name else ".arx"


def readExpected(name, release):
    """(path, text) of expected/NAME.RELEASE.txt, else expected/NAME.txt;
    (None, "") where there is neither."""
    for fileName in (f"{name}.{release}.txt", f"{name}.txt"):
        path = os.path.join(kExpected, fileName)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                return path, file.read()
    return None, ""


def initMessage(release):
    """The kInitAppMsg message as linkerPresent shows it for this release,
    from its line to the end of the transcript."""
    text = readExpected("linkerPresent", release)[1]
    return text[text.find("message kInitAppMsg\n"):]


def paddedFolder(folder, length, name):
    """folder with folders added below it so that the Windows path of NAME
    in it has exactly LENGTH characters: p... folders of at most 100
    characters, none of one."""
    needed = length - len(wineHost.windowsPath(folder)) - 1 - len(name)
    parts = []
    while needed > 0:
        take = min(needed, 101)
        if needed - take == 1:
            take -= 1
        assert take >= 2, f"cannot pad to {length}"
        parts.append("p" * (take - 1))
        needed -= take
    assert needed == 0, f"the folder {folder} is too deep for {length}"
    return os.path.join(folder, *parts)


def inKeptPrefix(prefix, body, conclude):
    """Runs body() in the Wine prefix PREFIX, one Wine server held for it,
    then conclude(), which gives the test's exit code. The prefix is kept for
    the next run only after a run that passed, which leaves it as it found it,
    and is made anew after any other."""
    clean = prefix + ".clean"
    if os.path.exists(clean):
        os.remove(clean)
    else:
        shutil.rmtree(prefix, ignore_errors=True)
    with wineHost.heldPrefix(prefix):
        body()
    code = conclude()
    if code == 0:
        open(clean, "w").close()
    return code
