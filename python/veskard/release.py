"""script/release's archive: adds README.txt, LICENSE.txt and CHANGES.txt (this
version's part of CHANGELOG.md) to the release's files, and SHA256SUMS.txt,
the SHA-256 of every file for checking the copies deployed, zips them into
FOLDER/Veskard-VERSION.zip under a folder Veskard-VERSION/, and writes the
archive's SHA-256 into FOLDER/SHA256SUMS, keeping every other line of it
byte for byte.

The same files give the same archive byte for byte: entries in name order,
each stamped with the commit's time, no owner, one mode for every file. Both
files are written beside their place and renamed into it; on a failure or an
interrupt neither is changed and nothing of them is left."""
import argparse
import errno
import hashlib
import os
import re
import signal
import sys
import time
import zipfile

from veskard import kRoot, releases, version

kReadme = os.path.join(kRoot, "script", "lib", "release", "README.txt")
kChangelog = os.path.join(kRoot, "CHANGELOG.md")
kBits = {"x64": "64-bit AutoCAD", "x86": "32-bit AutoCAD"}


def windowsLines(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def releaseRows(name):
    """The README's table: a row per release, its product years and the
    module of each architecture it had."""
    rows = [("AutoCAD", "Release", kBits["x64"], kBits["x86"])]
    for release in releases.releases():
        files = {m.architecture: f"{name}.ARX.{releases.tag(m.release, m.architecture)}.arx"
                 for m in releases.modules() if m.release == release}
        rows.append((releases.years(release).replace("i386", "32-bit"), release, files.get("x64", "-"),
                     files.get("x86", "-")))
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    return "\n".join(("   " + "  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row[:3])) + "  " + row[3])
                     .rstrip() for row in rows)


def changes(number):
    """The part of CHANGELOG.md under the heading of this version."""
    with open(kChangelog, encoding="utf-8") as file:
        text = file.read()
    found = re.search(rf"^## {re.escape(number)}\b.*?$(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not found:
        raise SystemExit(f"script/release: CHANGELOG.md has no section for version {number} (a heading '## {number}')")
    heading = found.group(0).splitlines()[0][3:].strip()
    title = f"{version.name()} {heading}"
    return f"{title}\n{'=' * len(title)}\n\n{found.group(1).strip()}\n"


def signedLines(name, signer):
    """What README.txt says of the signatures, as this run made them."""
    if signer:
        return (f"The modules and {name}.Setup.exe in this archive, and those of the check\n"
                f"kit, are digitally signed by\n\n    {signer}\n\n"
                "Renaming a file keeps its signature; any change to its bytes breaks it.")
    return (f"The modules and {name}.Setup.exe in this archive are not digitally\n"
            "signed. Where your seats need signed modules, sign them with your\n"
            "company's code-signing certificate (signtool); renaming a file keeps\n"
            "its signature, any change to its bytes breaks it.")


def writeTexts(contents, name, number, signer=""):
    with open(kReadme, encoding="utf-8") as file:
        readme = file.read().replace("@VERSION@", number).replace("@RELEASES@", releaseRows(name)) \
            .replace("@SIGNED@", signedLines(name, signer))
    texts = {"README.txt": readme, "CHANGES.txt": changes(number), "LICENSE.txt": open(version.kLicense, encoding="utf-8").read()}
    for file, text in texts.items():
        with open(os.path.join(contents, file), "wb") as out:
            out.write(windowsLines(text))
    # Windows' own backslashes: VeskardCheck\README.txt
    lines = []
    for inside, path in entries(contents):
        if not inside.endswith("/"):
            with open(path, "rb") as file:
                lines.append(f"{hashlib.sha256(file.read()).hexdigest()}  {inside.replace('/', chr(92))}\n")
    with open(os.path.join(contents, "SHA256SUMS.txt"), "wb") as out:
        out.write(windowsLines("".join(lines)))


def entries(contents):
    """(name in the archive, path) of every file and folder, in name order."""
    found = []
    for folder, folders, files in os.walk(contents):
        folders.sort()
        relative = os.path.relpath(folder, contents)
        for entry in sorted(folders) + sorted(files):
            path = os.path.join(folder, entry)
            inside = entry if relative == "." else f"{relative}/{entry}".replace(os.sep, "/")
            found.append((inside + ("/" if os.path.isdir(path) else ""), path))
    return sorted(found)


def writeZip(out, contents, top, stamp):
    with zipfile.ZipFile(out, "w") as archive:
        for inside, path in [(f"{top}/", None)] + [(f"{top}/{inside}", path) for inside, path in entries(contents)]:
            info = zipfile.ZipInfo(inside, date_time=stamp)
            info.create_system = 3
            if inside.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as file:
                    archive.writestr(info, file.read(), compresslevel=9)


class Refused(Exception):
    """A cause in one line: script/release says it and leaves FOLDER as it was."""


kPlainLine = re.compile(r"([0-9a-fA-F]{64}) [ *](.*)")
kTaggedLine = re.compile(r"SHA256 \((.*)\) = ([0-9a-fA-F]{64})")
kSignedBegin = "-----BEGIN PGP SIGNED MESSAGE-----"
# Signatures of the whole file that lie beside it.
kDetached = (".asc", ".sig", ".gpg")


def readSums(folder):
    """FOLDER/SHA256SUMS as its lines, each with its line end: [] when there
    is none. Refused when it cannot be read as text."""
    path = os.path.join(folder, "SHA256SUMS")
    if not os.path.lexists(path):
        return []
    if os.path.isdir(path):
        raise Refused(f"{path} is a folder, not the list of SHA-256 sums; rename it and run again")
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        raise Refused(f"cannot read {path}: {error.strerror}")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data[:error.start].count(b"\n") + 1
        raise Refused(f"{path} is not UTF-8 text (byte {data[error.start]:#04x} on line {line}); "
                      "write it as UTF-8, or move it aside, and run again")
    # Lines as sha256sum reads them, each with its own line end.
    return re.findall(r"[^\n]*\n|[^\n]+\Z", text)


def listed(line):
    """(name, digest) of a line sha256sum -c reads, in either form
    (0a1b...  name, SHA256 (name) = 0a1b...); None for any other line."""
    plain, tagged = kPlainLine.fullmatch(line), kTaggedLine.fullmatch(line)
    return (plain.group(2), plain.group(1)) if plain else (tagged.group(1), tagged.group(2)) if tagged else None


def sums(folder, archiveName, digest):
    """SHA256SUMS with the archive's line, every other line as it was, byte
    for byte: the line this script writes (a lower-case digest, two spaces,
    the name) is put in place of an earlier one of the archive, or added at
    the end. None when the file says this digest for the archive already,
    in that line or in one of another form (Get-FileHash's capitals); refused
    when a line of another form says another, or a signed file would have
    to change."""
    path = os.path.join(folder, "SHA256SUMS")
    lines = readSums(folder)
    ours = f"{digest}  {archiveName}"
    found, stale, said = [], False, False
    for index, line in enumerate(lines):
        # A byte order mark (Notepad's UTF-8) is no part of the first line.
        bare = line.rstrip("\r\n").removeprefix("\ufeff" if index == 0 else "")
        name, hashed = listed(bare) or (None, None)
        if name != archiveName:
            continue
        if re.fullmatch(r"[0-9a-f]{64}  .*", bare):
            found.append(index)
            stale = stale or bare != ours
        elif hashed.lower() == digest:
            said = True
        else:
            raise Refused(f"{path} line {index + 1} gives {archiveName} another SHA-256 in a line this script "
                          "did not write; remove that line and run again")
    if (found or said) and not stale:
        return None
    if any(line.rstrip("\r\n") == kSignedBegin for line in lines):
        raise Refused(f"{path} is signed (a PGP clear signature) and its line for {archiveName} would change; "
                      "move it aside, run again and sign the new one")
    for end in kDetached:
        if os.path.lexists(path + end):
            raise Refused(f"{path} is signed by {path + end} and its line for {archiveName} would change; "
                          "move both aside, run again and sign the new one")
    for index in found:
        line = lines[index]
        lines[index] = ("\ufeff" if line.startswith("\ufeff") else "") + ours + line[len(line.rstrip("\r\n")):]
    if not found:
        # The file's own line end (CR LF where it was written on Windows).
        ending = "\r\n" if lines and lines[0].endswith("\r\n") else "\n"
        if lines and not lines[-1].endswith(("\n", "\r")):
            lines[-1] += ending
        lines.append(ours + ending)
    return "".join(lines)


def placeable(folder, archiveName):
    """Refused when a file the release replaces in FOLDER cannot be replaced."""
    readSums(folder)
    path = os.path.join(folder, archiveName)
    if os.path.isdir(path):
        raise Refused(f"{path} is a folder, not an archive; rename it and run again")


def writeRelease(args, name, number, folder):
    top = f"{name}-{number}"
    archiveName = f"{top}.zip"
    writeTexts(args.contents, name, number, args.signer)
    # ZIP keeps local times to two seconds from 1980 on; the commit's, in UTC.
    stamp = time.gmtime(max(args.time, 315532800))[:6]
    writeZip(os.path.join(args.out, archiveName), args.contents, top, stamp)
    with open(os.path.join(args.out, archiveName), "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    placeable(args.folder, archiveName)
    # No SHA256SUMS in OUT when the folder's says this archive already.
    text = sums(args.folder, archiveName, digest)
    if text is not None:
        with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8", newline="") as file:
            file.write(text)
    modules = sum(1 for inside, _ in entries(args.contents) if inside.endswith(".arx") and "/" not in inside)
    setup = any(inside.endswith(".Setup.exe") and "/" not in inside for inside, _ in entries(args.contents))
    said = "its SHA-256 to" if text is not None else "found its SHA-256 already in"
    return (f"Wrote {os.path.join(folder, archiveName)} ({modules} modules, {'the setup, ' if setup else ''}"
            f"the check kit, README.txt, LICENSE.txt, CHANGES.txt, SHA256SUMS.txt) and {said} "
            f"{os.path.join(folder, 'SHA256SUMS')}\n  {digest}  {archiveName}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True, help="the release's folder, whose SHA256SUMS is kept")
    parser.add_argument("--check", action="store_true", help="only tell whether the files of FOLDER the release "
                        "replaces can be read and replaced, before anything is built")
    parser.add_argument("--contents", help="the release's files, made by script/release")
    parser.add_argument("--out", help="where the archive and the new SHA256SUMS are written, "
                        "for script/release to move into the folder")
    parser.add_argument("--time", type=int, help="the commit's time, seconds since 1970")
    parser.add_argument("--signer", default="", help="who signed the modules and the setup, when they are signed")
    args = parser.parse_args()
    if not args.check and None in (args.contents, args.out, args.time):
        parser.error("--contents, --out and --time are needed to write the release")
    # An interrupt ends the program at once, without a trace: script/release
    # says what it left.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    name, number = version.name(), version.version()
    folder = os.path.abspath(args.folder)
    try:
        if args.check:
            placeable(args.folder, f"{name}-{number}.zip")
            return 0
        summary = writeRelease(args, name, number, folder)
    except Refused as refusal:
        print(f"script/release: {refusal}", file=sys.stderr)
        return 1
    except SystemExit:
        raise
    except OSError as error:
        full = error.errno in (errno.ENOSPC, errno.EDQUOT)
        made = os.path.abspath(args.out or folder) + os.sep
        if not full and error.filename and not os.path.abspath(error.filename).startswith(made):
            print(f"script/release: cannot read {error.filename}: {error.strerror}; {folder} is as it was",
                  file=sys.stderr)
        else:
            print(f"script/release: cannot write the release into {folder}: "
                  f"{'the disk is full' if full else error.strerror}; nothing in it was changed", file=sys.stderr)
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
