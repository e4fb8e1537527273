#!/usr/bin/env python3
"""script/package and script/try as a user runs them: the names package
refuses, what it copies and signs, for every release or those named with
--release, and what try says of a deployment folder and of every module."""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def releaseTable():
    """cmake/releases.txt: {release: [tag, ...]}, NN.x64 for x86-64 and NN for i386."""
    table = {}
    for line in open(os.path.join(kRoot, "cmake", "releases.txt")):
        fields = line.split("#")[0].split()
        if fields:
            table[fields[0]] = [fields[0] + (".x64" if arch == "x64" else "") for arch in fields[1:]]
    return table


kTable = releaseTable()
kReleases = [tag for tags in kTable.values() for tag in tags]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def expect(name, condition, found):
    if not condition:
        failures.append(name)
        print(f"FAIL {name}: {found}")


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


# Names that cannot work, and what the refusal must speak of.
kBadNames = (
    ("empty", "", "empty"),
    ("full stop", "Tools.Beta", "full stop"),
    ("slash", "a/b", "separator"),
    ("backslash", "a\\b", "separator"),
    ("colon", "C:Tools", "separator"),
    ("space", "My Tools", "space"),
    ("tab", "My\tTools", "space"),
    ("parenthesis", "Tools(old)", "parenthesis"),
    ("double quote", 'Tools"', "double quote"),
    ("apostrophe", "Tom's", "apostrophe"),
    ("semicolon", "Tools;x", "semicolon"),
)


def packageRefusals(work):
    for row, name, word in kBadNames:
        folder = os.path.join(work, "refused")
        result = run([os.path.join(kRoot, "script", "package"), name, folder])
        expect(f"package refuses a name with {row}", result.returncode == 1 and word in result.stderr
               and listing(folder) is None, f"exit {result.returncode}, {result.stderr.strip()!r}, {listing(folder)}")


def packageCopies(work):
    folder = os.path.join(work, "plain")
    result = run([os.path.join(kRoot, "script", "package"), "Tools", folder])
    names = [f"Tools.ARX.{release}.arx" for release in kReleases]
    expect("package copies every module under the name", result.returncode == 0 and listing(folder) == sorted(names),
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")
    for release, name in zip(kReleases, names):
        same = os.path.exists(os.path.join(folder, name)) and filecmp.cmp(
            os.path.join(kRoot, "dist", f"Veskard.ARX.{release}.arx"), os.path.join(folder, name), shallow=False)
        expect(f"{name} is the deliverable unchanged", same, name)


# --release NN picks the modules of some releases; the rows name releases,
# and the files expected are the tags the table gives them.
kReleaseChoices = (
    ("one release with both architectures", ["--release", "23"], ["23"]),
    ("one release of one architecture", ["--release", "26"], ["26"]),
    ("two releases, one given twice, = form", ["--release=21", "--release", "25", "--release", "21"], ["21", "25"]),
)


def packageReleases(work):
    for row, options, releases in kReleaseChoices:
        folder = os.path.join(work, "releases", row.replace(" ", "-"))
        result = run([os.path.join(kRoot, "script", "package"), *options, "Tools", folder])
        names = sorted(f"Tools.ARX.{tag}.arx" for release in releases for tag in kTable[release])
        expect(f"package {' '.join(options)}: {row}", result.returncode == 0 and listing(folder) == names
               and sorted(os.path.basename(line) for line in result.stdout.split()) == names,
               f"exit {result.returncode}, {listing(folder)} (expected {names}), {result.stderr.strip()!r}")
    # A release the table does not hold, or none given: one line, nothing copied.
    for row, options, code, words in (
            ("an unknown release", ["--release", "20"], 1, "no module for release '20'"),
            ("an unknown release beside a known one", ["--release", "24", "--release", "2"], 1,
             "no module for release '2'"),
            ("no release number", ["--release="], 2, "--release needs a release number")):
        folder = os.path.join(work, "releases", "refused")
        result = run([os.path.join(kRoot, "script", "package"), *options, "Tools", folder])
        expect(f"package refuses {row}", result.returncode == code and words in (result.stderr.splitlines() or [""])[0]
               and listing(folder) is None, f"exit {result.returncode}, {result.stderr.strip()[:300]!r}, {listing(folder)}")


def packageSigns(work):
    certificate = os.path.join(work, "signer.pem")
    key = os.path.join(work, "signer.key")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", certificate, "-days", "2",
                "-subj", "/CN=Veskard package test", "-addext", "extendedKeyUsage=codeSigning",
                "-passout", "env:KEY_PASSWORD"], env={**os.environ, "KEY_PASSWORD": "right horse"})
    expect("a throwaway certificate", made.returncode == 0, made.stderr)
    package = [os.path.join(kRoot, "script", "package"), "--cert", certificate, "--key", key, "Tools"]

    folder = os.path.join(work, "signed")
    result = run(package + [folder], env={**os.environ, "VESKARD_SIGN_PASSWORD": "right horse"})
    expect("package signs with --cert", result.returncode == 0, result.stderr.strip())
    verify = run([os.path.join(kRoot, "script", "sign"), "--verify", "--key", key, certificate, folder],
                 env={**os.environ, "VESKARD_SIGN_PASSWORD": "right horse"})
    expect("what package signed verifies", verify.returncode == 0 and listing(folder) == sorted(
        f"Tools.ARX.{release}.arx" for release in kReleases), f"{verify.stderr.strip()!r}, {listing(folder)}")

    folder = os.path.join(work, "wrongPassword")
    os.makedirs(folder)
    open(os.path.join(folder, "Tools.lsp"), "w").write("(princ)\n")
    result = run(package + [folder], env={**os.environ, "VESKARD_SIGN_PASSWORD": "wrong horse"})
    expect("a wrong password copies nothing", result.returncode != 0 and listing(folder) == ["Tools.lsp"]
           and "wrong horse" not in result.stdout + result.stderr,
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")


def tryFolders(work, release, tag):
    """What script/try's runner says of deployment folders."""
    deliverable = os.path.join(kRoot, "dist", f"Veskard.ARX.{tag}.arx")
    lisp = os.path.join(kRoot, "tests", "wine", "Tools.lsp")
    rows = (
        # name, files as (file name, source), exit code, words the output must hold
        ("no module", (("Tools.lsp", lisp),), 1, "There is no module"),
        ("no application", ((f"Tools.ARX.{tag}.arx", deliverable),), 1, "no LISP application Tools.lsp"),
        ("base name not one symbol", ((f"My Tools.ARX.{tag}.arx", deliverable), ("My Tools.lsp", lisp)), 1,
         "cannot name AutoLISP functions"),
        ("leading full stop", ((f".Tools.ARX.{tag}.arx", deliverable), (".Tools.lsp", lisp)), 1,
         "it is empty"),
        ("a deployment", ((f"Tools.ARX.{tag}.arx", deliverable), ("Tools.lsp", lisp)), 0,
         "loads "),
    )
    for name, files, code, words in rows:
        folder = os.path.join(work, "try", name.replace(" ", "-"))
        os.makedirs(folder)
        for fileName, source in files:
            shutil.copyfile(source, os.path.join(folder, fileName))
        result = run([sys.executable, os.path.join(kRoot, "tests", "wine", "try.py"), folder])
        expect(f"try, {name}", result.returncode == code and words in result.stdout,
               f"exit {result.returncode}, output {result.stdout[-400:]!r}")
        if code == 0:
            for line in ("defines GetPathOfTools", "defines Veskard-Tools", "into Drawing2.dwg",
                         "the application printed \"Tools lives in "):
                expect(f"try, {name}: {line}", line in result.stdout, result.stdout[-400:])


def tryEveryModule(work):
    """script/try on a folder that script/package filled: each module runs in
    the stand-in host of its own release and architecture, answers the
    version query with its release's code and loads the application."""
    folder = os.path.join(work, "try", "every-module")
    packaged = run([os.path.join(kRoot, "script", "package"), "Tools", folder])
    expect("package for try", packaged.returncode == 0, packaged.stderr.strip())
    shutil.copyfile(os.path.join(kRoot, "tests", "wine", "Tools.lsp"), os.path.join(folder, "Tools.lsp"))
    result = run([os.path.join(kRoot, "script", "try"), folder])
    expect("try, every module", result.returncode == 0, f"exit {result.returncode}, {result.stderr.strip()[-400:]!r}")
    sections = {}
    for section in result.stdout.split("== ")[1:]:
        sections[section.split("\n", 1)[0]] = section
    for release, tags in kTable.items():
        for tag in tags:
            name = f"Tools.ARX.{tag}.arx"
            section = sections.get(name, "")
            arch = "x64" if tag.endswith(".x64") else "x86"
            for line in (f"-> {int(release) << 16:#x}\n", f"-- release {release} ({arch}), {name}:",
                         "defines Veskard-Tools", "into Drawing2.dwg", "the application printed \"Tools lives in "):
                expect(f"try, every module: {name} {line.strip()!r}", line in section, section[-400:] or "no section")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", type=int, required=True)
    parser.add_argument("--tag", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="veskard-scripts-")
    try:
        packageRefusals(work)
        packageCopies(work)
        packageReleases(work)
        packageSigns(work)
        tryFolders(work, args.release, args.tag)
        tryEveryModule(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} check(s) failed" if failures else "script/package and script/try behave")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
