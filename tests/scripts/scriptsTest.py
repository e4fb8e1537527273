#!/usr/bin/env python3
"""script/package and script/try as a user runs them: the names package
refuses, what it copies and signs, and what try says of a deployment folder."""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

kRoot = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
kReleases = ("21.x64", "22", "24.x64")
failures = []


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
    expect("package copies the three modules under the name", result.returncode == 0 and listing(folder) == names,
           f"exit {result.returncode}, {listing(folder)}, {result.stderr.strip()!r}")
    for release, name in zip(kReleases, names):
        same = os.path.exists(os.path.join(folder, name)) and filecmp.cmp(
            os.path.join(kRoot, "dist", f"Veskard.ARX.{release}.arx"), os.path.join(folder, name), shallow=False)
        expect(f"{name} is the deliverable unchanged", same, name)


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--release", type=int, required=True)
    parser.add_argument("--tag", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="veskard-scripts-")
    try:
        packageRefusals(work)
        packageCopies(work)
        packageSigns(work)
        tryFolders(work, args.release, args.tag)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} check(s) failed" if failures else "script/package and script/try behave")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
