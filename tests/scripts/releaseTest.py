#!/usr/bin/env python3
"""script/release as a maintainer runs it, on two clones of one commit in
different paths (each with a space): the archive's files and their bytes
against the clone's dist/ and the check kit, SHA256SUMS against sha256sum -c,
the same archive from both clones, the note on an untagged commit, the
refusal of a tree with changes, a failure that leaves the folder as it was,
the setup program, and a release signed with --cert whose
modules script/sign --verify accepts."""
import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import zipfile


from veskard import kRoot, releases, testCertificates, version
from veskard.checks import Case, listing, runCases, snapshot

ARGS = None
# What the copy of the sources leaves out: the build trees, the deliverables, the history.
kSkipped = {"build", "dist", ".git"}
kTop = f"{version.name()}-{version.version()}"
kArchive = f"{kTop}.zip"
kGit = {"GIT_AUTHOR_NAME": "Veskard test", "GIT_AUTHOR_EMAIL": "test@veskard.invalid",
        "GIT_COMMITTER_NAME": "Veskard test", "GIT_COMMITTER_EMAIL": "test@veskard.invalid",
        "GIT_AUTHOR_DATE": "2026-12-24T12:00:00Z", "GIT_COMMITTER_DATE": "2026-12-24T12:00:00Z",
        "GIT_CONFIG_GLOBAL": os.devnull, "GIT_CONFIG_NOSYSTEM": "1"}


def run(command, cwd, **kwargs):
    env = dict(os.environ, **kGit, **kwargs.pop("env", {}))
    env.pop("VESKARD_SIGN_PASSWORD", None)
    env.update(kwargs.pop("password", {}))
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          **kwargs)


def git(clone, *args):
    done = run(["git", *args], clone)
    assert done.returncode == 0, f"git {' '.join(args)} in {clone}: {done.stderr}"
    return done.stdout


def release(clone, folder, *options, **kwargs):
    return run([os.path.join(clone, "script", "release"), *options, folder], clone, **kwargs)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def state(folder):
    """Every entry below FOLDER, hidden ones too: {relative path: bytes, or
    "folder"}; None when there is no FOLDER."""
    if not os.path.lexists(folder):
        return None
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = "folder" if os.path.isdir(path) else read(path)
    return found


def oneLine(done):
    """The one line of a refusal, beside the note on an untagged commit; None
    when there are more, or a traceback."""
    lines = [line for line in done.stderr.splitlines() if "is not tagged" not in line]
    return lines[0] if len(lines) == 1 and "Traceback" not in done.stderr else None


def archiveFiles(path):
    """{name below the top folder: bytes} of every file, and every name as stored."""
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        files = {name[len(kTop) + 1:]: archive.read(name) for name in names if not name.endswith("/")}
    return files, names


class Release(Case):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        cls.first = os.path.join(ARGS.work, "first clone")
        os.makedirs(cls.first)
        for entry in os.listdir(kRoot):
            if entry in kSkipped:
                continue
            source = os.path.join(kRoot, entry)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(cls.first, entry), symlinks=True)
            else:
                shutil.copy2(source, cls.first)
        git(cls.first, "init", "-q", "-b", "main")
        git(cls.first, "add", "-A")
        git(cls.first, "commit", "-q", "-m", "The release under test")
        cls.second = os.path.join(ARGS.work, "other place", "second clone")
        os.makedirs(os.path.dirname(cls.second))
        git(os.path.dirname(cls.second), "clone", "-q", cls.first, cls.second)
        cls.firstOut = os.path.join(ARGS.work, "first release")
        cls.firstDone = release(cls.first, cls.firstOut)
        cls.secondOut = os.path.join(ARGS.work, "other place", "second release")
        cls.secondDone = release(cls.second, cls.secondOut)

    def assertReleased(self, done, folder):
        self.assertEqual(done.returncode, 0, f"script/release into {folder}: {done.stdout}{done.stderr}")
        self.assertEqual(listing(folder), ["SHA256SUMS", kArchive], f"{folder} holds what the release wrote")

    def test_archive_holds_dist_the_kit_and_the_texts(self):
        self.assertReleased(self.firstDone, self.firstOut)
        kit = os.path.join(ARGS.work, "kit")
        # The kit's package with the time script/release gives it, the commit's.
        stamp = subprocess.run(["git", "log", "-1", "--format=%ct", "HEAD"], cwd=self.first, capture_output=True,
                               text=True).stdout.strip()
        done = run([os.path.join(self.first, "script", "fieldcheck"), kit], self.first,
                   env={"SOURCE_DATE_EPOCH": stamp})
        self.assertEqual(done.returncode, 0, done.stderr)
        dist = os.path.join(self.first, "dist")
        expected = {f"Veskard.ARX.{tag}.arx": read(os.path.join(dist, f"Veskard.ARX.{tag}.arx"))
                    for tag in releases.tags()}
        expected[f"{version.name()}.Setup.exe"] = read(os.path.join(dist, f"{version.name()}.Setup.exe"))
        expected.update({f"VeskardCheck/{os.path.relpath(os.path.join(parent, name), kit)}":
                         read(os.path.join(parent, name)) for parent, _, names in os.walk(kit) for name in names})
        expected["LICENSE.txt"] = read(os.path.join(self.first, "LICENSE")).replace(b"\n", b"\r\n")
        files, names = archiveFiles(os.path.join(self.firstOut, kArchive))
        self.assertEqual(sorted(files), sorted(list(expected) + ["README.txt", "CHANGES.txt", "SHA256SUMS.txt"]),
                         "the archive's files")
        self.assertTrue(all(name.startswith(kTop + "/") for name in names), f"one top folder {kTop}/: {names}")
        self.assertEqual(names, sorted(names), "entries in name order")
        for name, data in sorted(expected.items()):
            with self.subTest(file=name):
                self.assertEqual(hashlib.sha256(files.get(name, b"")).hexdigest(), hashlib.sha256(data).hexdigest(),
                                 f"{name} in the archive against its source")
        listed = dict(reversed(line.split("  ", 1)) for line in files["SHA256SUMS.txt"].decode().splitlines())
        self.assertEqual(listed, {name.replace("/", "\\"): hashlib.sha256(data).hexdigest()
                                  for name, data in files.items() if name != "SHA256SUMS.txt"},
                         "SHA256SUMS.txt: every other file of the archive and its SHA-256")
        for name in ("README.txt", "CHANGES.txt", "LICENSE.txt", "SHA256SUMS.txt"):
            with self.subTest(text=name):
                text = files[name]
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), f"{name}: Windows line ends")
        readme = files["README.txt"].decode("utf-8")
        for needed in [version.version(), "Get-FileHash", "certutil", "APPLOAD", "Tools.ARX.24.x64.arx"] + \
                list(f"Veskard.ARX.{tag}.arx" for tag in releases.tags()):
            self.assertIn(needed, readme, "README.txt")
        self.assertIn(f"{version.name()} {version.version()}", files["CHANGES.txt"].decode("utf-8"))
        words = " ".join(readme.split())
        self.assertIn(f"{version.name()}.Setup.exe in this archive are not digitally signed", words,
                      "README.txt of an unsigned release")
        self.assertEqual(re.findall(r"@[A-Z]+@", readme), [], "README.txt: every placeholder filled")

    def test_sums_check_with_sha256sum(self):
        self.assertReleased(self.firstDone, self.firstOut)
        done = run(["sha256sum", "-c", "SHA256SUMS"], self.firstOut)
        self.assertEqual((done.returncode, done.stdout), (0, f"{kArchive}: OK\n"), done.stderr)

    def test_two_clones_give_the_same_archive(self):
        self.assertReleased(self.firstDone, self.firstOut)
        self.assertReleased(self.secondDone, self.secondOut)
        first, second = (read(os.path.join(folder, kArchive)) for folder in (self.firstOut, self.secondOut))
        offset = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        self.assertTrue(first == second, f"the archives differ first at offset {offset:#x}, "
                        f"{len(first):,} against {len(second):,} bytes")
        self.assertEqual(read(os.path.join(self.firstOut, "SHA256SUMS")), read(os.path.join(self.secondOut, "SHA256SUMS")))

    def test_untagged_commit_is_noted_and_a_tagged_one_not(self):
        self.assertReleased(self.secondDone, self.secondOut)
        note = f"is not tagged v{version.version()}"
        self.assertEqual([line for line in self.secondDone.stderr.splitlines() if note in line].__len__(), 1,
                         f"one line on the missing tag: {self.secondDone.stderr!r}")
        git(self.second, "tag", f"v{version.version()}")
        folder = os.path.join(ARGS.work, "tagged release")
        done = release(self.second, folder)
        git(self.second, "tag", "-d", f"v{version.version()}")
        self.assertReleased(done, folder)
        self.assertNotIn(note, done.stderr)
        self.assertEqual(read(os.path.join(folder, kArchive)), read(os.path.join(self.secondOut, kArchive)),
                         "a tag changes nothing in the archive")

    def test_tree_with_changes_is_refused(self):
        """Every tracked file counts, wherever FOLDER lies; a file git does not
        know counts too, but for those the release itself writes."""
        kinds = (
            # row, file changed, how, FOLDER (in the clone, or beside it); each change builds
            ("a changed file", "README.md", "a", os.path.join(ARGS.work, "refused README.md")),
            ("a new file", "notes.txt", "w", os.path.join(ARGS.work, "refused notes.txt")),
            ("a changed file in FOLDER", os.path.join("script", "lib", "release", "README.txt"), "a",
             os.path.join("script", "lib", "release")),
            ("a changed file below FOLDER", os.path.join("module", "entry.cpp"), "a", "module"),
            ("a new file below FOLDER", os.path.join("module", "extra.h"), "w", "module"),
            ("a changed file, FOLDER the tree's top", "README.md", "a", "."),
        )
        for kind, name, mode, folder in kinds:
            with self.subTest(kind=kind):
                path = os.path.join(self.second, name)
                before = read(path) if os.path.exists(path) else None
                # The top of the tree holds build trees: its listing is what a release would change.
                look = listing if folder == "." else state
                inTree = os.path.join(self.second, folder)
                folderBefore, names = look(inTree), listing(inTree) or []
                with open(path, mode) as file:
                    file.write("\n// changed\n")
                try:
                    done = release(self.second, folder)
                    folderAfter = look(inTree)
                finally:
                    # What a release let through wrote, so that it misleads no other row.
                    for made in set(listing(inTree) or []) - set(names) - {os.path.relpath(path, inTree)}:
                        os.remove(os.path.join(inTree, made))
                    if before is None:
                        os.remove(path)
                    else:
                        with open(path, "wb") as file:
                            file.write(before)
                said = oneLine(done)
                self.assertEqual((done.returncode, said is not None), (1, True), f"{kind}: {done.stdout}{done.stderr}")
                self.assertIn("uncommitted changes", said, kind)
                self.assertIn(name, said, f"{kind}: the line names the file")
                if isinstance(folderAfter, dict):
                    # The file the row changed, put back above.
                    for found in (folderBefore, folderAfter):
                        found.pop(os.path.relpath(path, inTree), None)
                self.assertEqual(folderAfter, folderBefore, f"{kind}: {folder} after a refused release")

    def test_arguments_refused_in_one_line(self):
        here = os.path.join(ARGS.work, "arguments")
        os.makedirs(here, exist_ok=True)
        with open(os.path.join(here, "a file"), "w") as file:
            file.write("not a folder")
        rows = (
            ([], 2, "no FOLDER given"),
            (["one", "two"], 2, "one FOLDER, not 2"),
            ([""], 2, "an empty name"),
            (["--bogus", "out"], 2, "unknown option --bogus"),
            (["-out"], 2, "unknown option -out"),
            (["a file"], 1, "is not a folder"),
        )
        for arguments, code, said in rows:
            with self.subTest(arguments=arguments):
                done = run([os.path.join(self.second, "script", "release"), *arguments], here)
                self.assertEqual((done.returncode, len(done.stderr.splitlines())), (code, 1), done.stderr)
                self.assertIn(said, done.stderr)
                self.assertEqual(sorted(os.listdir(here)), ["a file"], f"{arguments} wrote nothing")

    def test_failure_leaves_the_folder_as_it_was(self):
        """A commit whose CHANGELOG.md lacks this version fails at the last
        step, after the build; the folder keeps its earlier files."""
        folder = os.path.join(ARGS.work, "kept release")
        os.makedirs(folder)
        other = "0" * 64 + "  Veskard-0.9.0.zip\n"
        earlier = {kArchive: b"an earlier archive", "SHA256SUMS": other.encode()}
        for name, data in earlier.items():
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        changelog = os.path.join(self.second, "CHANGELOG.md")
        kept = read(changelog)
        with open(changelog, "wb") as file:
            file.write(kept.replace(f"## {version.version()}".encode(), b"## 0.0.1"))
        git(self.second, "commit", "-q", "-a", "-m", "No changes for this version")
        new = os.path.join(ARGS.work, "new place", "new release")
        try:
            done = release(self.second, folder)
            failedNew = release(self.second, new)
        finally:
            git(self.second, "reset", "-q", "--hard", "HEAD~1")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("CHANGELOG.md has no section", done.stderr)
        self.assertEqual({name: read(os.path.join(folder, name)) for name in listing(folder)}, earlier,
                         "the folder after a failed release")
        self.assertEqual(failedNew.returncode, 1, failedNew.stdout + failedNew.stderr)
        self.assertFalse(os.path.exists(os.path.dirname(new)), "the folders a failed release made are gone")
        done = release(self.second, folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        sums = read(os.path.join(folder, "SHA256SUMS")).decode()
        self.assertEqual(sums, other + f"{hashlib.sha256(read(os.path.join(folder, kArchive))).hexdigest()}  {kArchive}\n",
                         "SHA256SUMS keeps the lines of other files")

    def test_sums_keep_every_line_they_did_not_write(self):
        """An earlier SHA256SUMS: each line the release did not write stays
        byte for byte, and the archive's line is put in place of its own or
        added at the end; a file it cannot keep so is refused in one line,
        the folder as it was."""
        self.assertReleased(self.secondDone, self.secondOut)
        ours = hashlib.sha256(read(os.path.join(self.secondOut, kArchive))).hexdigest()
        line = f"{ours}  {kArchive}".encode()
        other, older = "ab" * 32, "0123456789abcdef" * 4
        signed = (b"-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n%s\n-----BEGIN PGP SIGNATURE-----\n\n"
                  b"iQEzBAEBCAAdFiEE\n=abcd\n-----END PGP SIGNATURE-----\n")
        others = (b"# Veskard releases, checked on the share\n" + other.upper().encode() + b"  Veskard-0.9.0.zip\n"
                  b"SHA256 (Veskard-0.8.0.zip) = " + older.encode() + b"\n" + older.encode() + b" *Veskard-0.7.0.zip\n")
        rows = (
            # row, files in FOLDER before, SHA256SUMS after (None: as it was), or the words of the refusal
            ("comments, capitals and BSD lines of other files", {"SHA256SUMS": others}, others + line + b"\n"),
            ("an earlier line of this archive, in its place, CR LF",
             {"SHA256SUMS": b"%s  Veskard-0.9.0.zip\r\n%s  %s\r\n# end\r\n" % (other.encode(), older.encode(),
                                                                             kArchive.encode())},
             b"%s  Veskard-0.9.0.zip\r\n%s\r\n# end\r\n" % (other.encode(), line)),
            ("a last line without its line end", {"SHA256SUMS": b"# kept"}, b"# kept\n" + line + b"\n"),
            ("this archive in capitals, as Get-FileHash prints it",
             {"SHA256SUMS": ours.upper().encode() + b"  " + kArchive.encode() + b"\r\n"}, None),
            ("this archive in a BSD line", {"SHA256SUMS": b"SHA256 (%s) = %s\n" % (kArchive.encode(), ours.encode())},
             None),
            ("a clear signature over this archive's line", {"SHA256SUMS": signed % line}, None),
            ("a clear signature without this archive's line",
             {"SHA256SUMS": signed % f"{other}  Veskard-0.9.0.zip".encode()}, "is signed (a PGP clear signature)"),
            ("a signature beside it", {"SHA256SUMS": others, "SHA256SUMS.asc": b"-----BEGIN PGP SIGNATURE-----\n"},
             "SHA256SUMS.asc"),
            ("another SHA-256 of this archive, not of this script's writing",
             {"SHA256SUMS": b"SHA256 (%s) = %s\n" % (kArchive.encode(), other.upper().encode())},
             "line 1 gives Veskard"),
            ("not UTF-8", {"SHA256SUMS": others + b"# caf\xe9\n"}, "is not UTF-8 text (byte 0xe9 on line 5)"),
            ("SHA256SUMS a folder", {"SHA256SUMS/": None}, "SHA256SUMS is a folder"),
            ("the archive's name a folder", {"SHA256SUMS": others, f"{kArchive}/": None}, f"{kArchive} is a folder"),
        )
        for row, files, expected in rows:
            with self.subTest(row=row):
                folder = os.path.join(ARGS.work, "kept sums", row)
                os.makedirs(folder)
                for name, data in files.items():
                    if name.endswith("/"):
                        os.makedirs(os.path.join(folder, name))
                    else:
                        with open(os.path.join(folder, name), "wb") as file:
                            file.write(data)
                before = state(folder)
                done = release(self.second, folder)
                after = state(folder)
                said = oneLine(done)
                if isinstance(expected, str):
                    self.assertEqual((done.returncode, said is not None, after), (1, True, before),
                                     f"{row}: refused in one line, {folder} as it was; {done.stderr}")
                    self.assertIn(expected, said, f"{row}: the line says why")
                    continue
                self.assertEqual(done.returncode, 0, f"{row}: {done.stderr}")
                self.assertEqual(after.get(kArchive), read(os.path.join(self.secondOut, kArchive)), f"{row}: the archive")
                self.assertEqual(after.get("SHA256SUMS"), files["SHA256SUMS"] if expected is None else expected,
                                 f"{row}: SHA256SUMS")

    def test_full_disk_says_so_and_leaves_the_folder(self):
        """FOLDER on a small disk of the test's own (a tmpfs in a mount
        namespace of its own) that fills up as the release writes: one line
        that says so, the folder byte for byte as it was."""
        self.assertReleased(self.secondDone, self.secondOut)
        mount = os.path.join(ARGS.work, "small disk")
        os.makedirs(mount, exist_ok=True)
        for wrapper in (["unshare", "--user", "--map-root-user", "--mount"], ["unshare", "--mount"]):
            probe = run(wrapper + ["sh", "-c", 'mount -t tmpfs tmpfs "$0"', mount], mount)
            if probe.returncode == 0:
                break
        else:
            self.fail(f"a small disk can be mounted for the test (user namespaces, or root): {probe.stderr}")
        # The room the release's files take before the archive is written,
        # in the disk's pages: the archive's files but for the texts.
        files, _ = archiveFiles(os.path.join(self.secondOut, kArchive))
        texts = {"README.txt", "CHANGES.txt", "LICENSE.txt", "SHA256SUMS.txt"}
        pages = {name: -(-len(data) // 4096) * 4096 for name, data in files.items() if name not in texts}
        contents = sum(pages.values())
        modules = sum(size for name, size in pages.items() if not name.startswith("VeskardCheck/"))
        rows = (
            # row, bytes left free on the disk, the words of the one line
            ("full before the modules are copied", 8192, "cannot write Veskard.ARX."),
            ("full as the check kit is made", modules + 4096, "the check kit: cannot write"),
            ("full as the archive is written", contents + 4 * 4096, "cannot write the release into"),
        )
        for row, free, words in rows:
            with self.subTest(row=row):
                done = run(wrapper + [sys.executable, os.path.abspath(__file__), "--inside-small-disk", mount,
                                      str(free), self.second], self.second)
                try:
                    found = json.loads(done.stdout.strip().splitlines()[-1])
                except (ValueError, IndexError):
                    self.fail(f"{row}: the run on a small disk: {done.stdout[-500:]}{done.stderr[-800:]}")
                lines = [line for line in found["stderr"].splitlines() if "is not tagged" not in line]
                self.assertEqual((found["code"], len(lines)), (1, 1), f"{row}: {found['stderr']!r}")
                self.assertIn("the disk is full", lines[0], row)
                self.assertIn(words, lines[0], row)
                self.assertNotIn(".release.", lines[0], f"{row}: the line names the user's folder, not the run's")
                self.assertEqual(found["after"], found["before"], f"{row}: the folder after the run")

    def test_modules_built_again_when_dist_is_gone(self):
        """dist/ removed from a built tree: the release builds its copies again."""
        self.assertReleased(self.firstDone, self.firstOut)
        shutil.rmtree(os.path.join(self.first, "dist"))
        folder = os.path.join(ARGS.work, "release without dist")
        done = release(self.first, folder)
        self.assertReleased(done, folder)
        self.assertEqual(read(os.path.join(folder, kArchive)), read(os.path.join(self.firstOut, kArchive)))

    def test_folder_named_from_elsewhere(self):
        """FOLDER as the caller names it: relative to where they are, or
        beginning with a dash after --."""
        self.assertReleased(self.secondDone, self.secondOut)
        here = os.path.join(ARGS.work, "somewhere else")
        os.makedirs(here)
        rows = (
            ("a relative folder", ["out"], os.path.join(here, "out")),
            ("a folder beginning with a dash", ["--", "-out"], os.path.join(here, "-out")),
        )
        for name, arguments, folder in rows:
            with self.subTest(folder=name):
                done = run([os.path.join(self.second, "script", "release"), *arguments], here)
                self.assertReleased(done, folder)
                self.assertEqual(read(os.path.join(folder, kArchive)), read(os.path.join(self.secondOut, kArchive)))
        # A folder inside the tree holds files git does not know, which are none of the release's.
        releases = os.path.join(self.second, "releases")
        for attempt, notes in (("first", []), ("again", []), ("beside notes of its own", ["notes.txt"])):
            for name in notes:
                with open(os.path.join(releases, name), "w") as file:
                    file.write("1.0.0 published\n")
            with self.subTest(folder=f"inside the tree, {attempt}"):
                done = run([os.path.join(self.second, "script", "release"), "releases"], self.second)
                self.assertEqual(done.returncode, 0, f"script/release into {releases}: {done.stdout}{done.stderr}")
                self.assertEqual(listing(releases), sorted(["SHA256SUMS", kArchive] + notes),
                                 f"{releases} holds what the release wrote, beside {notes}")
        shutil.rmtree(os.path.join(self.second, "releases"))

    def test_interrupt_leaves_the_folder_as_it_was(self):
        """An interrupt (Ctrl-C, to the whole process group) once the release
        has begun its work in FOLDER."""
        folder = os.path.join(ARGS.work, "interrupted release")
        os.makedirs(folder)
        earlier = os.path.join(folder, "SHA256SUMS")
        with open(earlier, "w") as file:
            file.write("0" * 64 + "  Veskard-0.9.0.zip\n")
        # The build has work to do again, so that the interrupt meets it.
        shutil.rmtree(os.path.join(self.second, "dist"))
        env = dict(os.environ, **kGit)
        env.pop("VESKARD_SIGN_PASSWORD", None)
        started = subprocess.Popen([os.path.join(self.second, "script", "release"), folder], cwd=self.second, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        deadline = time.monotonic() + 120
        while started.poll() is None and time.monotonic() < deadline and \
                not any(name.startswith(".release.") for name in os.listdir(folder)):
            time.sleep(0.01)
        seen = listing(folder)
        if started.poll() is None:
            os.killpg(started.pid, signal.SIGINT)
        _, errors = started.communicate(timeout=120)
        self.assertTrue(any(name.startswith(".release.") for name in seen), f"the release's work in {folder}: {seen}")
        self.assertNotEqual(started.returncode, 0, errors)
        self.assertEqual(listing(folder), ["SHA256SUMS"], "the folder after the interrupt")
        self.assertEqual(read(earlier), ("0" * 64 + "  Veskard-0.9.0.zip\n").encode())

    def test_signed_release_verifies(self):
        signer = testCertificates.makeSigner(os.path.join(ARGS.work, "certificates"), "release")
        folder = os.path.join(ARGS.work, "signed release")
        password = {"VESKARD_SIGN_PASSWORD": testCertificates.PASSWORD}
        # The certificate named as from the folder it lies in, where the caller stands.
        done = run([os.path.join(self.first, "script", "release"), "--cert", os.path.basename(signer) + ".p12",
                    folder], os.path.dirname(signer), password=password)
        self.assertReleased(done, folder)
        self.assertNotIn(testCertificates.PASSWORD, done.stdout + done.stderr)
        unpacked = os.path.join(ARGS.work, "signed unpacked")
        with zipfile.ZipFile(os.path.join(folder, kArchive)) as archive:
            archive.extractall(unpacked)
        for inside in (kTop, f"{kTop}/VeskardCheck"):
            with self.subTest(folder=inside):
                done = run([os.path.join(self.first, "script", "sign"), "--verify", signer + ".p12",
                            os.path.join(unpacked, inside)], self.first, password=password)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        files, _ = archiveFiles(os.path.join(folder, kArchive))
        tag = releases.tags()[0]
        self.assertNotEqual(files[f"Veskard.ARX.{tag}.arx"],
                            read(os.path.join(self.first, "dist", f"Veskard.ARX.{tag}.arx")), "signed, not copied")
        words = " ".join(files["README.txt"].decode("utf-8").split())
        self.assertIn(f"{version.name()}.Setup.exe in this archive, and those of the check kit, are digitally signed "
                      "by CN=Veskard test release", words, "README.txt of a signed release")
        kit = files["VeskardCheck/README.txt"].decode("utf-8")
        self.assertIn("The modules are digitally signed by", kit, "the kit's README.txt")
        self.assertNotIn("it is not digitally", kit, "the kit's README.txt")

    def test_wrong_password_writes_nothing(self):
        signer = testCertificates.makeSigner(os.path.join(ARGS.work, "certificates wrong"), "release")
        folder = os.path.join(ARGS.work, "wrong password release")
        done = release(self.first, folder, "--cert", signer + ".p12", password={"VESKARD_SIGN_PASSWORD": "wrong"})
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("password does not open", done.stderr)
        self.assertIsNone(listing(folder), "a refused release makes no folder")


def insideSmallDisk(mount, free, clone):
    """In a mount namespace of its own: a small tmpfs holding a release
    folder with an earlier SHA256SUMS, filled but for FREE bytes, then the
    release into it. Prints what the folder held before and after, and what
    the release said."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount], check=True)
    folder = os.path.join(mount, "Tools releases")
    os.makedirs(folder)
    with open(os.path.join(folder, "SHA256SUMS"), "w") as file:
        file.write("0" * 64 + "  Veskard-0.9.0.zip\n")
    left = os.statvfs(mount)
    with open(os.path.join(mount, "filler"), "wb") as filler:
        filler.write(bytes(max(left.f_bavail * left.f_frsize - int(free), 0)))
    before = snapshot(mount)
    done = release(clone, folder)
    after = snapshot(mount)
    print(json.dumps({"before": before, "after": after, "code": done.returncode, "stderr": done.stderr}))


def main():
    global ARGS
    if sys.argv[1:2] == ["--inside-small-disk"]:
        insideSmallDisk(*sys.argv[2:5])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("cases", nargs="*", help="the test_... methods to run (every one when none is named)")
    ARGS = parser.parse_args()
    return runCases([Release], "script/release", "every release case holds", only=ARGS.cases)


if __name__ == "__main__":
    sys.exit(main())
