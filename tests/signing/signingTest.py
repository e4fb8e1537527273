#!/usr/bin/env python3
"""Signs a deliverable with script/sign and throwaway certificates made here
with openssl, and checks the signatures, what signing changes in the file,
the failures (all or nothing), and that the password stays secret.

usage: signingTest.py --deliverable FILE --release N --work DIR [options] CASE...
CASE is a test class below (Signing, Tampering, Failures, Password)."""

import argparse
import os
import pty
import random
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

from veskard import kRoot as ROOT, peFile
from veskard.checks import Case as Cases, runCases
from veskard.testCertificates import PASSWORD, makeExpiredSigner, makeSigner, openssl, read, write

SIGN = os.path.join(ROOT, "script", "sign")
ARGS = None
LISP = b'(princ "Tools")\n'
# Files that are no certificate, the same bytes in every run: openssl
# asn1parse takes random bytes for DER about once in 250 files (13 of 3,000),
# those that begin as "00 19" does (an end-of-contents mark).
GARBAGE = random.Random(7).randbytes(900)
NOT_CERTIFICATES = [("random bytes", GARBAGE), ("random bytes after 00 19", b"\x00\x19" + GARBAGE)]


def run(command, env=None, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, env=env, **kwargs)


def sign(*args, env_password=PASSWORD, env=None, script=SIGN, **kwargs):
    env = dict(env or os.environ)
    env.pop("VESKARD_SIGN_PASSWORD", None)
    if env_password is not None:
        env["VESKARD_SIGN_PASSWORD"] = env_password
    return run([script, *args], env=env, stdin=subprocess.DEVNULL, **kwargs)


def verify(cafile, path):
    return run(["osslsigncode", "verify", "-CAfile", cafile, "-in", path])


def snapshot(folder):
    """Every entry of FOLDER (hidden ones too) with its bytes and mode."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            found[name] = (read(path), stat.S_IMODE(os.stat(path).st_mode))
        else:
            found[name] = "not a file"
    return found


def pe_layout(data):
    """Offsets of the checksum, of the certificate table's directory entry,
    and of the first section's bytes."""
    pe = peFile.PeFile(data)
    return pe.checksumAt, pe.directoryAt(peFile.kCertificateTable), pe.sections[0].raw


class Case(Cases):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(ARGS.work, cls.__name__)
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        cls.signer = makeSigner(os.path.join(cls.work, "signer"), "signer")
        cls.module = os.path.basename(ARGS.deliverable)

    def folder(self, name, modules=None):
        """A folder beside a LISP application: the deliverable, and the given
        modules ({name: bytes}) besides."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy2(ARGS.deliverable, folder)
        write(os.path.join(folder, "Tools.lsp"), LISP)
        for module, data in (modules or {}).items():
            write(os.path.join(folder, module), data)
        return folder

    def not_certificates(self):
        """NOT_CERTIFICATES written into the work folder: [(what, path)]."""
        found = []
        for index, (what, data) in enumerate(NOT_CERTIFICATES):
            found.append((what, os.path.join(self.work, f"garbage{index}.p12")))
            write(found[-1][1], data)
        return found

    def assertSignedBy(self, signer, path):
        result = verify(signer + ".pem", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Number of verified signatures: 1", result.stdout)
        self.assertRegex(result.stdout, r"Message digest algorithm *: SHA256")
        self.assertIn(f"Subject: /CN=Veskard test {os.path.basename(signer)}", result.stdout)

    def assertOnlyCertificateAdded(self, original, signed):
        """The signed file is the original with a certificate table after it:
        only the checksum and the table's directory entry differ before it."""
        checksum, entry, _ = pe_layout(original)
        table, size = peFile.PeFile(signed).directory(peFile.kCertificateTable)
        self.assertEqual(table, (len(original) + 7) // 8 * 8)
        self.assertEqual(len(signed), table + size)
        self.assertEqual(signed[len(original):table], bytes(table - len(original)))
        masked = lambda data: data[:checksum] + data[checksum + 4:entry] + data[entry + 8:len(original)]
        self.assertEqual(masked(signed), masked(original))
        self.assertEqual(peFile.PeFile(original).directory(peFile.kCertificateTable), (0, 0))
        length, revision, kind = struct.unpack_from("<IHH", signed, table)
        self.assertEqual((length, revision, kind), (size, 0x200, 2))  # one PKCS#7 signed-data certificate


class Signing(Case):
    """Every form of certificate signs, in place, what verifies."""

    FORMS = [
        ("PKCS#12 with a password", lambda s: [s + ".p12"], PASSWORD),
        ("PEM certificate, encrypted key", lambda s: ["--key", s + ".key", s + ".pem"], PASSWORD),
        ("PEM certificate, plain key", lambda s: ["--key", s + ".plain.key", s + ".pem"], None),
        ("PEM certificate and key in one file", lambda s: [s + ".both.pem"], None),
    ]

    def test_each_form_signs_and_verifies(self):
        original = read(ARGS.deliverable)
        for form, args, password in self.FORMS:
            with self.subTest(form):
                folder = self.folder("forms", {"Other.ARX": original})
                before = snapshot(folder)
                result = sign(*args(self.signer), folder, env_password=password)
                self.assertEqual(result.returncode, 0, result.stderr)
                after = snapshot(folder)
                self.assertEqual(sorted(after), sorted(before), "no file added or left behind")
                self.assertEqual(after["Tools.lsp"], before["Tools.lsp"])
                for module in (self.module, "Other.ARX"):
                    self.assertSignedBy(self.signer, os.path.join(folder, module))
                    self.assertEqual(after[module][1], before[module][1], "mode kept")
                    self.assertOnlyCertificateAdded(original, after[module][0])
                self.assertEqual(result.stderr.count("no timestamp server given"), 1, result.stderr)
                self.assertIn(f"signed and verified: {os.path.join(folder, self.module)}", result.stdout)

    def test_signed_file_meets_every_structure_check(self):
        folder = self.folder("structure")
        self.assertEqual(sign(self.signer + ".p12", folder).returncode, 0)
        signed = os.path.join(folder, self.module)
        check = [sys.executable, os.path.join(ROOT, "tests", "structure", "checkDeliverable.py"),
                 "--readobj", ARGS.readobj, "--objdump", ARGS.objdump, "--release", str(ARGS.release)]
        result = run([*check, signed, "--signed"] + (["--map", ARGS.map] if ARGS.map else []))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotEqual(run([*check, signed]).returncode, 0, "a certificate table is there")
        if ARGS.signed_out:
            # For the end-to-end runs: the signed module and the root that
            # verifies it.
            os.makedirs(ARGS.signed_out, exist_ok=True)
            shutil.copy2(signed, ARGS.signed_out)
            shutil.copy2(self.signer + ".pem", os.path.join(ARGS.signed_out, "signer.pem"))

    def test_signs_the_setup_with_the_modules(self):
        """Tools.Setup.exe beside the modules is signed with them, and stays
        the setup its structure check wants; another program is not."""
        if not ARGS.setup:
            self.skipTest("the setup is built and checked in the i386 tree")
        setup = read(ARGS.setup)
        other = b"MZ not signed"
        folder = self.folder("setup", {"Tools.Setup.exe": setup, "Other.exe": other})
        result = sign(self.signer + ".p12", folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        signed = os.path.join(folder, "Tools.Setup.exe")
        self.assertSignedBy(self.signer, signed)
        self.assertOnlyCertificateAdded(setup, read(signed))
        self.assertIn(f"signed and verified: {signed}", result.stdout)
        self.assertEqual(read(os.path.join(folder, "Other.exe")), other)
        check = run([sys.executable, os.path.join(ROOT, "tests", "setup", "checkSetup.py"), "--readobj", ARGS.readobj,
                     signed])
        self.assertEqual(check.returncode, 0, check.stdout)

    def test_signing_again_replaces_the_signature(self):
        original = read(ARGS.deliverable)
        other = makeSigner(os.path.join(self.work, "other"), "other")
        folder = self.folder("again")
        self.assertEqual(sign(self.signer + ".p12", folder).returncode, 0)
        result = sign(other + ".p12", folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        signed = os.path.join(folder, self.module)
        self.assertSignedBy(other, signed)
        self.assertNotEqual(verify(self.signer + ".pem", signed).returncode, 0)
        self.assertOnlyCertificateAdded(original, read(signed))

    def test_verify_mode_names_the_signer(self):
        folder = self.folder("check")
        self.assertEqual(sign(self.signer + ".p12", folder).returncode, 0)
        other = makeSigner(os.path.join(self.work, "stranger"), "stranger")
        before = snapshot(folder)
        self.assertEqual(sign("--verify", self.signer + ".p12", folder).returncode, 0)
        # Both certificates trusted as roots: only the signer's own
        # certificate tells the signatures apart.
        both = os.path.join(self.work, "both-roots.pem")
        write(both, read(self.signer + ".pem") + read(other + ".pem"))
        self.assertEqual(sign("--verify", "--ca", both, self.signer + ".p12", folder).returncode, 0)
        result = sign("--verify", "--ca", both, other + ".p12", folder)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"the signature of {self.module} does not verify: it was made with another certificate", result.stderr)
        self.assertEqual(snapshot(folder), before)


    def test_verify_needs_only_the_certificate(self):
        folder = self.folder("certificate only")
        self.assertEqual(sign(self.signer + ".p12", folder).returncode, 0)
        s = self.signer
        openssl("x509", "-in", s + ".pem", "-outform", "DER", "-out", s + ".der", cwd=self.work)
        # A PKCS#12 file whose certificates are not behind its password.
        openssl("pkcs12", "-export", "-in", s + ".pem", "-inkey", s + ".key", "-passin", "env:TEST_PASSWORD",
                "-certpbe", "NONE", "-passout", "env:TEST_PASSWORD", "-out", s + ".open.p12", cwd=self.work)
        garbage = self.not_certificates()
        before = snapshot(folder)
        for what, certificate, accepted, message in [
                ("PEM certificate", s + ".pem", True, "verified: "),
                ("DER certificate", s + ".der", True, "verified: "),
                ("PKCS#12 with open certificates", s + ".open.p12", True, "verified: "),
                ("PKCS#12 with certificates behind the password", s + ".p12", False,
                 "keeps its certificate behind its password"),
                *[(f"not a certificate: {what}", path, False, "is neither a certificate (PEM or DER) nor a PKCS#12 file")
                  for what, path in garbage]]:
            with self.subTest(what):
                result = sign("--verify", certificate, folder, env_password=None)
                self.assertEqual(result.returncode == 0, accepted, result.stderr)
                self.assertIn(message, result.stdout + result.stderr)
                self.assertNotIn("Password", result.stdout + result.stderr)
                self.assertEqual(snapshot(folder), before)


class Tampering(Case):
    """One changed byte anywhere the signature covers, or in the signature
    itself, and verification fails."""

    def test_one_changed_byte_fails_verification(self):
        folder = self.folder("signed")
        self.assertEqual(sign(self.signer + ".p12", folder).returncode, 0)
        signed = read(os.path.join(folder, self.module))
        original_size = os.path.getsize(ARGS.deliverable)
        _, entry, text = pe_layout(signed)
        table, size = peFile.PeFile(signed).directory(peFile.kCertificateTable)
        places = [("the DOS header", 0x40), ("the first byte of code", text),
                  ("the last byte before the signature", original_size - 1),
                  ("the middle of the signature", table + size // 2)]
        for where, offset in places:
            with self.subTest(where):
                changed = bytearray(signed)
                changed[offset] ^= 0x01
                path = os.path.join(folder, "Changed.arx")
                write(path, changed)
                result = verify(self.signer + ".pem", path)
                self.assertNotEqual(result.returncode, 0, f"{where} (offset {offset:#x}) changed: {result.stdout}")
                self.assertNotEqual(sign("--verify", self.signer + ".p12", folder).returncode, 0)
                os.remove(path)
        self.assertSignedBy(self.signer, os.path.join(folder, self.module))


class Failures(Case):
    """Each failure says what is wrong, exits non-zero, and leaves every file
    as it was."""

    def test_failures_leave_the_folder_as_it_was(self):
        s = self.signer
        other = makeSigner(os.path.join(self.work, "other"), "other")
        expired = makeExpiredSigner(os.path.join(self.work, "expired"))
        future = makeExpiredSigner(os.path.join(self.work, "future"), "20990101000000Z", "20991231000000Z")
        server = makeSigner(os.path.join(self.work, "server"), "server", "serverAuth")
        garbage = self.not_certificates()
        # DER, but a certificate alone, without its key.
        der = os.path.join(self.work, "signer.der")
        openssl("x509", "-in", s + ".pem", "-outform", "DER", "-out", der, cwd=self.work)
        garbage.append(("a DER certificate", der))
        cases = [
            # (what, arguments before FOLDER, password, extra modules, message);
            # the modules sort after the deliverable, which is signed first.
            ("wrong password, PKCS#12", [s + ".p12"], "wrong", {}, "the password does not open"),
            ("wrong password, PEM key", ["--key", s + ".key", s + ".pem"], "wrong", {}, "the password does not open"),
            ("no password and no terminal", [s + ".p12"], None, {}, "needs a password"),
            ("missing certificate", [s + ".missing.p12"], PASSWORD, {}, "no such file"),
            *[(f"not a certificate: {what}", [path], PASSWORD, {}, "neither a PKCS#12 file") for what, path in garbage],
            ("PEM certificate without a key", [s + ".pem"], PASSWORD, {}, "without its key"),
            ("key of another certificate", ["--key", other + ".plain.key", s + ".pem"], None, {}, "is not the key"),
            ("expired certificate", ["--key", expired + ".key", expired + ".pem"], None, {}, "has expired"),
            ("a file that is no module among modules", [s + ".p12"], PASSWORD, {"Zed.arx": LISP},
             "Zed.arx could not be signed: it is not a Windows module; nothing in"),
            ("a file that is no package among modules", [s + ".p12"], PASSWORD, {"Zed.msi": LISP},
             "Zed.msi could not be signed: it is not a Windows Installer package; nothing in"),
            ("timestamp server out of reach", ["--timestamp", "http://127.0.0.1:9/", s + ".p12"], PASSWORD, {},
             "could not be signed: the timestamp server http://127.0.0.1:9/ could not be reached; nothing in"),
            ("certificate not valid yet", ["--key", future + ".key", future + ".pem"], None, {}, "is not valid yet"),
            ("certificate for servers", ["--key", server + ".plain.key", server + ".pem"], None, {},
             "is not for signing code (it is for: TLS Web Server Authentication)"),
            ("signatures that do not chain to the roots given", ["--ca", other + ".pem", s + ".p12"], PASSWORD, {},
             "does not verify: its certificate does not chain to a trusted root"),
        ]
        for what, args, password, modules, message in cases:
            with self.subTest(what):
                folder = self.folder("folder", modules)
                # Signed once already: a failure must not strip or change that either.
                if what.startswith("wrong"):
                    self.assertEqual(sign(s + ".p12", folder).returncode, 0)
                before = snapshot(folder)
                result = sign(*args, folder, env_password=password)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, result.stderr)
                # One line for the cause (beside the one on the missing
                # timestamp); what the tools said only with --verbose.
                said = [line for line in result.stderr.splitlines() if "no timestamp server given" not in line]
                self.assertEqual(len(said), 1, result.stderr)
                self.assertEqual(snapshot(folder), before)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)

    def test_verbose_shows_what_the_tool_said(self):
        folder = self.folder("verbose", {"Zed.arx": LISP})
        before = snapshot(folder)
        quiet = sign(self.signer + ".p12", folder)
        verbose = sign("--verbose", self.signer + ".p12", folder)
        self.assertIn("(--verbose shows what the tool said)", quiet.stderr)
        self.assertGreater(len(verbose.stderr.splitlines()), len(quiet.stderr.splitlines()), verbose.stderr)
        self.assertIn("Zed.arx could not be signed: it is not a Windows module", verbose.stderr)
        self.assertEqual(snapshot(folder), before)

    def test_folders_without_modules(self):
        empty = os.path.join(self.work, "empty")
        os.makedirs(os.path.join(empty, "Sub.arx"), exist_ok=True)  # a folder, not a module
        write(os.path.join(empty, "Tools.lsp"), LISP)
        linked = os.path.join(self.work, "links")
        os.makedirs(linked)
        os.symlink(ARGS.deliverable, os.path.join(linked, self.module))
        for folder, message in [(empty, "no modules (*.arx) in"), (os.path.join(self.work, "nowhere"), "no such folder"),
                                (linked, "is a symbolic link")]:
            with self.subTest(folder):
                before = snapshot(folder) if os.path.isdir(folder) else None
                result = sign(self.signer + ".p12", folder)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(snapshot(folder) if os.path.isdir(folder) else None, before)
        self.assertEqual(read(ARGS.deliverable)[:2], b"MZ")

    def test_unreadable_certificate(self):
        # Root reads every file, so as root the script runs as nobody; nobody
        # may not enter the clone, which can lie below a folder only its owner
        # may enter, so the script, the certificate and the folder are copied
        # into one that every user may enter.
        with tempfile.TemporaryDirectory(prefix="veskard-sign ") as reachable:
            os.chmod(reachable, 0o755)
            script = os.path.join(reachable, "script")
            shutil.copytree(os.path.join(ROOT, "script"), script)
            unreadable = os.path.join(reachable, "unreadable.p12")
            shutil.copy(self.signer + ".p12", unreadable)
            os.chmod(unreadable, 0)
            folder = os.path.join(reachable, "folder")
            os.makedirs(folder)
            shutil.copy2(ARGS.deliverable, folder)
            write(os.path.join(folder, "Tools.lsp"), LISP)
            before = snapshot(folder)
            nobody = {}
            if os.geteuid() == 0:
                os.chmod(folder, 0o777)
                nobody = {"preexec_fn": lambda: (os.setgroups([]), os.setgid(65534), os.setuid(65534))}
            result = sign(unreadable, folder, script=os.path.join(script, "sign"), **nobody)
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertIn("cannot be read", result.stderr)
            self.assertEqual(snapshot(folder), before)
            self.assertNotIn(PASSWORD, result.stdout + result.stderr)


class Password(Case):
    """The password reaches no command line, no environment of the programs
    run, no output and no file."""

    def test_password_stays_secret(self):
        # Stand-ins for openssl and osslsigncode record how they were called.
        shims = os.path.join(self.work, "shims")
        log = os.path.join(self.work, "calls.log")
        os.makedirs(shims)
        for tool in ("openssl", "osslsigncode"):
            with open(os.path.join(shims, tool), "w") as shim:
                # Quoted: the work folder's path may hold a space.
                shim.write(f'#!/bin/sh\n{{ printf "%s\\0" "$0" "$@"; echo; env; echo; }} >>{shlex.quote(log)}\n'
                           f'exec {shlex.quote(shutil.which(tool))} "$@"\n')
            os.chmod(os.path.join(shims, tool), 0o755)
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        env = dict(os.environ, PATH=shims + os.pathsep + os.environ["PATH"], TMPDIR=tmp)
        for form, args in [("PKCS#12", [self.signer + ".p12"]),
                           ("encrypted PEM key", ["--key", self.signer + ".key", self.signer + ".pem"])]:
            with self.subTest(form):
                folder = self.folder("secret")
                result = sign(*args, folder, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)
                calls = read(log).decode("utf-8", "replace").split("\n\n")
                commands = [call.split("\n")[0].split("\0") for call in calls]
                self.assertIn(["sign", "-h", "sha256"], [c[1:4] for c in commands])
                self.assertIn("pkcs12" if form == "PKCS#12" else "pkey", [c[1] for c in commands if len(c) > 1])
                leaks = [command for call, command in zip(calls, commands)
                         if PASSWORD in call or "VESKARD_SIGN_PASSWORD" in call]
                self.assertEqual(leaks, [], "the password in the arguments or environment of these")
                os.remove(log)
                self.assertEqual(os.listdir(tmp), [])
                for name in os.listdir(folder):
                    self.assertNotIn(PASSWORD.encode(), read(os.path.join(folder, name)))

    def test_prompt_on_a_terminal(self):
        for password, ok in [(PASSWORD, True), ("Not it 42", False)]:
            with self.subTest(password=password):
                folder = self.folder("prompted")
                before = snapshot(folder)
                env = {k: v for k, v in os.environ.items() if k != "VESKARD_SIGN_PASSWORD"}
                pid, terminal = pty.fork()
                if pid == 0:
                    os.execve(SIGN, [SIGN, self.signer + ".p12", folder], env)
                seen = b""
                while b"Password for" not in seen:
                    seen += os.read(terminal, 1024)
                self.assertIn(f"Password for {self.signer}.p12: ".encode(), seen)
                os.write(terminal, password.encode() + b"\n")
                while True:
                    try:
                        chunk = os.read(terminal, 1024)
                    except OSError:
                        break
                    if not chunk:
                        break
                    seen += chunk
                _, status = os.waitpid(pid, 0)
                os.close(terminal)
                self.assertNotIn(password.encode(), seen, "the password is not echoed")
                self.assertEqual(os.waitstatus_to_exitcode(status) == 0, ok, seen)
                if ok:
                    self.assertSignedBy(self.signer, os.path.join(folder, self.module))
                else:
                    self.assertIn(b"the password does not open", seen)
                    self.assertEqual(snapshot(folder), before)


kCases = {case.__name__: case for case in (Signing, Tampering, Failures, Password)}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--deliverable", required=True)
    parser.add_argument("--release", type=int, required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--map")
    parser.add_argument("--readobj", default="llvm-readobj")
    parser.add_argument("--objdump", default="llvm-objdump")
    parser.add_argument("--signed-out", help="where to leave a signed copy for the end-to-end runs")
    parser.add_argument("--setup", help="the setup, signed beside the modules")
    parser.add_argument("cases", nargs="*", help=f"the cases to run, of {', '.join(kCases)} (every one when none is named)")
    ARGS = parser.parse_args()
    if not set(ARGS.cases) <= set(kCases):
        parser.error(f"no such case: {' '.join(sorted(set(ARGS.cases) - set(kCases)))}")
    return runCases([kCases[name] for name in ARGS.cases or kCases], f"signing {os.path.basename(ARGS.deliverable)}",
                    "every signing case holds")


if __name__ == "__main__":
    sys.exit(main())
