"""The host releases a module is built for, read from cmake/releases.txt for
the scripts, the tests and the bench. From bash (script/lib/common.sh):

    python3 -m veskard.releases releases        every release, on one line
    python3 -m veskard.releases tags [RELEASE]  the tags of RELEASE's modules
                                                (of every module when none is
                                                given), one a line; exit 1
                                                when the table has no RELEASE
    python3 -m veskard.releases native          the releases of the native build
    python3 -m veskard.releases architecture TAG...
                                                the architecture of the module
                                                of each TAG, one a line: 24.x64
                                                -> x64, 22 -> x86; exit 1 when
                                                one is no tag
    python3 -m veskard.releases years RELEASE   the product years of RELEASE,
                                                as the table's comment gives them
    python3 -m veskard.releases years RELEASE ARCH
                                                the product years of RELEASE
                                                that had ARCH (x64, x86):
                                                23 x86 -> 2019
"""
import collections
import os
import re
import sys

from veskard import kRoot

kTable = os.path.join(kRoot, "cmake", "releases.txt")

# One module: its release ("24"), its architecture ("x64" or "x86"), and
# whether it runs every test (marked * in the table).
Module = collections.namedtuple("Module", "release architecture everyTest")


def tagForms():
    """{architecture: its tag, NN standing for the release}, from the
    table's tag line: {"x64": "NN.x64", "x86": "NN"}."""
    with open(kTable, encoding="utf-8") as table:
        for line in table:
            name, *forms = line.split("#")[0].split() or [None]
            if name == "tag" and forms and all(form.count("=") == 1 and "NN" in form for form in forms):
                return dict(form.split("=") for form in forms)
    raise SystemExit(f"{kTable}: no tag line (tag x64=NN.x64 ...)")


def tag(release, architecture):
    """24, x64 -> 24.x64; 22, x86 -> 22."""
    return tagForms()[architecture].replace("NN", str(release))


def target(tag):
    """(release, architecture) of a tag: 24.x64 -> ("24", "x64"), 22 ->
    ("22", "x86"); None for a text that is no tag."""
    for architecture, form in tagForms().items():
        found = re.fullmatch(re.escape(form).replace("NN", "([0-9]+)"), tag)
        if found:
            return found.group(1), architecture
    return None


def targetIn(parts):
    """(release, architecture) that the parts of a file name promise, in
    lower case: the one release number among them, and the architecture
    whose tag's other parts are there too (["arx", "24", "x64"] -> ("24",
    "x64"), ["arx", "22"] -> ("22", "x86")); None without one number."""
    numbers = [part for part in parts if part.isdigit()]
    if len(numbers) != 1:
        return None
    forms = sorted(tagForms().items(), key=lambda item: -len(item[1].split(".")))
    return next(((numbers[0], architecture) for architecture, form in forms
                 if all(part == "NN" or part in parts for part in form.split("."))), None)


def modules():
    """Every module of the table, in its order."""
    found = []
    with open(kTable, encoding="utf-8") as table:
        for line in table:
            release, *architectures = line.split("#")[0].split() or [None]
            if release is not None and release.isdigit():
                found += [Module(release, name.rstrip("*"), name.endswith("*")) for name in architectures]
    return found


def years(release):
    """24 -> "2021 to 2024": the comment on the release's line."""
    with open(kTable, encoding="utf-8") as table:
        for line in table:
            fields = line.split("#")[0].split()
            if fields and fields[0] == release and "#" in line:
                return line.split("#", 1)[1].strip()
    return None


def productYears(release, architecture):
    """The years of RELEASE's products built for ARCHITECTURE, from the
    table's comment: 23 x64 -> "2019, 2020", 23 x86 -> "2019" (the comment's
    "(i386: 2019 only)"); None when the table has no such module."""
    if (release, architecture) not in [(m.release, m.architecture) for m in modules()]:
        return None
    text = years(release) or ""
    general, _, note = text.partition("(")
    if architecture == "x86" and note.startswith("i386:"):
        return note[len("i386:"):].split(")")[0].replace("only", "").strip()
    return general.strip()


def releases():
    return list(dict.fromkeys(module.release for module in modules()))


def tags(release=None):
    return [tag(m.release, m.architecture) for m in modules() if release in (None, m.release)]


def everyTest():
    """The modules that run every test: [(release, architecture)]."""
    return [(m.release, m.architecture) for m in modules() if m.everyTest]


def nativeReleases():
    """The releases the native build makes a module for: those of the
    modules that run every test."""
    return list(dict.fromkeys(release for release, _ in everyTest()))


def main(argv):
    command, *rest = argv or [""]
    if command == "releases" and not rest:
        print(" ".join(releases()))
    elif command == "native" and not rest:
        print(" ".join(nativeReleases()))
    elif command == "years" and len(rest) in (1, 2):
        found = years(rest[0]) if len(rest) == 1 else productYears(*rest)
        if found is None:
            return 1
        print(found)
    elif command == "architecture" and rest:
        found = [target(tag) for tag in rest]
        if None in found:
            return 1
        print("\n".join(architecture for _, architecture in found))
    elif command == "tags" and len(rest) <= 1:
        found = tags(*rest)
        if not found:
            return 1
        print("\n".join(found))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    # Interrupted with the script that asked, quietly, as a shell command would be.
    import signal
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main(sys.argv[1:]))
