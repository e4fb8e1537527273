"""script/release's archive: adds README.txt, LICENSE.txt and CHANGES.txt (this
version's part of CHANGELOG.md) to the release's files, and SHA256SUMS.txt,
the SHA-256 of every file for checking the copies deployed, zips them into
FOLDER/Veskard-VERSION.zip under a folder Veskard-VERSION/, and writes the
archive's SHA-256 into FOLDER/SHA256SUMS, keeping the lines of other files.

The same files give the same archive byte for byte: entries in name order,
each stamped with the commit's time, no owner, one mode for every file. Both
files are written beside their place and renamed into it; on a failure or an
interrupt neither is changed and nothing of them is left."""
import argparse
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


def writeTexts(contents, name, number):
    with open(kReadme, encoding="utf-8") as file:
        readme = file.read().replace("@VERSION@", number).replace("@RELEASES@", releaseRows(name))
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


def sums(folder, archiveName, digest):
    """SHA256SUMS with the archive's line in place of any earlier one."""
    lines = {}
    path = os.path.join(folder, "SHA256SUMS")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            for line in file:
                found = re.match(r"^([0-9a-f]{64}) [ *](.+)$", line.rstrip("\n"))
                if found:
                    lines[found.group(2)] = found.group(1)
    lines[archiveName] = digest
    return "".join(f"{lines[file]}  {file}\n" for file in sorted(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--contents", required=True, help="the release's files, made by script/release")
    parser.add_argument("--folder", required=True, help="the release's folder, whose SHA256SUMS is kept")
    parser.add_argument("--out", required=True, help="where the archive and the new SHA256SUMS are written, "
                        "for script/release to move into the folder")
    parser.add_argument("--time", type=int, required=True, help="the commit's time, seconds since 1970")
    args = parser.parse_args()
    # An interrupt ends the program at once, without a trace: script/release
    # says what it left.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    name, number = version.name(), version.version()
    top = f"{name}-{number}"
    writeTexts(args.contents, name, number)
    # ZIP keeps local times to two seconds from 1980 on; the commit's, in UTC.
    stamp = time.gmtime(max(args.time, 315532800))[:6]
    archiveName = f"{top}.zip"
    writeZip(os.path.join(args.out, archiveName), args.contents, top, stamp)
    with open(os.path.join(args.out, archiveName), "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8") as file:
        file.write(sums(args.folder, archiveName, digest))
    folder = os.path.abspath(args.folder)
    modules = sum(1 for inside, _ in entries(args.contents) if inside.endswith(".arx") and "/" not in inside)
    setup = any(inside.endswith(".Setup.exe") and "/" not in inside for inside, _ in entries(args.contents))
    print(f"Wrote {os.path.join(folder, archiveName)} ({modules} modules, {'the setup, ' if setup else ''}"
          f"the check kit, README.txt, LICENSE.txt, "
          f"CHANGES.txt, SHA256SUMS.txt) and its SHA-256 to {os.path.join(folder, 'SHA256SUMS')}")
    print(f"  {digest}  {archiveName}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
