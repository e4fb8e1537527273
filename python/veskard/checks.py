"""The tests' one way of checking and reporting, as SQLite's do_test: each
check is named; a failure prints at once, one line with what was found
(details may follow it); the last line counts the checks and the failures,
and gives the exit code.

    checks = Checks()
    checks.expect("machine i386", machine == 0x14C, hex(machine))  # FAIL machine i386: 0x8664
    return checks.summary(path, "every check holds")  # PATH: 1 of 12 checks failed

A runner that judges a case itself says checks.held(NAME) or
checks.fail(NAME, WHAT); the script tests share one record, kChecks, as
from veskard.checks import expect, summary.
"""
import contextlib
import hashlib
import os
import re
import subprocess
import traceback


class Checks:
    def __init__(self, before=""):
        """before: what each failure's finding begins with ("found ")."""
        self.failures = []
        self.count = 0
        self.before = before

    def expect(self, name, condition, found):
        """Records a check, and prints a failure where condition does not hold;
        found is what was found instead."""
        if condition:
            self.held(name)
        else:
            self.fail(name, f"{self.before}{found}")
        return bool(condition)

    def held(self, name):
        self.count += 1

    def fail(self, name, said):
        self.count += 1
        self.failures.append(name)
        print(f"FAIL {name}: {said}", flush=True)

    def exitCode(self):
        return 1 if self.failures else 0

    def summary(self, subject, held):
        """The last line, "SUBJECT: N of M checks failed" or "SUBJECT: HELD (M
        checks)", and the exit code."""
        counted = f"{self.count} check" + ("" if self.count == 1 else "s")
        if self.failures:
            print(f"{subject}: {len(self.failures)} of {counted} failed")
        else:
            print(f"{subject}: {held} ({counted})")
        return self.exitCode()


# The script tests' one record: from veskard.checks import expect, failures, summary.
kChecks = Checks()
expect = kChecks.expect
failures = kChecks.failures
summary = kChecks.summary


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def paths(root):
    """Every path below root, folders with a final slash: what a file system
    holds, to compare before and after."""
    found = []
    for here, folders, names in os.walk(root):
        relative = os.path.relpath(here, root)
        found += [os.path.join(relative, name) + "/" for name in folders] + [os.path.join(relative, n) for n in names]
    return sorted(found)


def fakeTools(folder, tools):
    """FOLDER, made when missing, holding each of TOOLS {name: the shell
    script that stands for that program} ready to run."""
    os.makedirs(folder, exist_ok=True)
    for name, text in tools.items():
        path = os.path.join(folder, name)
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + text + ("" if text.endswith("\n") else "\n"))
        os.chmod(path, 0o755)
    return folder


def pathFirst(folder):
    """The environment with FOLDER first on PATH."""
    return dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])


def snapshot(folder):
    """Every entry below FOLDER, hidden ones too: {relative path: SHA-256 of
    a file, "folder", or "link to ..."}; None when there is no FOLDER."""
    if not os.path.lexists(folder):
        return None
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = "link to " + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = "folder"
            else:
                found[relative] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return found


# Cases as classes, for tests whose checks share a costly set-up: each
# test_... method of a Case runs in name order after the class's setUpClass,
# and each assertion is a check of the method's name (with the subTest's,
# within one); the first that fails ends the method, or the subTest, and
# prints its FAIL line:
#
#     class Signing(Case):
#         def test_signs(self):
#             self.assertEqual(result.returncode, 0, result.stderr)  # FAIL Signing.test_signs: 1 != 0: ...
#
#     sys.exit(runCases([Signing], "signing"))

class Stopped(Exception):
    """A check of a case failed, or the case was skipped; it goes no further."""


class Case:
    checks = None

    @classmethod
    def setUpClass(cls):
        pass

    def __init__(self, name):
        self.name = name

    def check(self, condition, found, message):
        if not self.checks.expect(self.name, condition, found + (f": {message}" if message is not None else "")):
            raise Stopped()

    @contextlib.contextmanager
    def subTest(self, *names, **named):
        """Checks that go on to the next row when one fails."""
        kept = self.name
        self.name = f"{kept} [{', '.join([*map(str, names), *(f'{k}={v!r}' for k, v in named.items())])}]"
        try:
            yield
        except Stopped:
            pass
        except Exception:
            self.checks.fail(self.name, f"raised:\n{traceback.format_exc()}")
        finally:
            self.name = kept

    def skipTest(self, reason):
        print(f"{self.name}: skipped, {reason}", flush=True)
        raise Stopped()

    def fail(self, message):
        self.check(False, "failed", message)

    def assertTrue(self, value, message=None):
        self.check(value, f"{value!r} is not true", message)

    def assertFalse(self, value, message=None):
        self.check(not value, f"{value!r} is not false", message)

    def assertEqual(self, first, second, message=None):
        self.check(first == second, f"{first!r} != {second!r}", message)

    def assertNotEqual(self, first, second, message=None):
        self.check(first != second, f"{first!r} == {second!r}", message)

    def assertIn(self, member, container, message=None):
        self.check(member in container, f"{member!r} not found in {container!r}", message)

    def assertNotIn(self, member, container, message=None):
        self.check(member not in container, f"{member!r} unexpectedly found in {container!r}", message)

    def assertIsNone(self, value, message=None):
        self.check(value is None, f"{value!r} is not None", message)

    def assertGreater(self, first, second, message=None):
        self.check(first > second, f"{first!r} not greater than {second!r}", message)

    def assertRegex(self, text, pattern, message=None):
        self.check(re.search(pattern, text), f"{pattern!r} not found in {text!r}", message)


def runCases(classes, subject, held="every case holds", only=()):
    """Runs each class's cases through one Checks (only those named, as
    test_x or Class.test_x, when some are); the last line counts the
    checks, and the exit code tells."""
    checks = Checks()
    unknown = set(only) - {name for cls in classes for method in dir(cls) if method.startswith("test")
                           for name in (method, f"{cls.__name__}.{method}")}
    if unknown:
        checks.fail("the cases named", f"no case {', '.join(sorted(unknown))}")
        return checks.summary(subject, held)
    for cls in classes:
        methods = sorted(name for name in dir(cls) if name.startswith("test")
                         and (not only or name in only or f"{cls.__name__}.{name}" in only))
        if not methods:
            continue
        cls.checks = checks
        try:
            cls.setUpClass()
        except Exception:
            checks.fail(f"{cls.__name__} set-up", f"raised:\n{traceback.format_exc()}")
            continue
        for method in methods:
            case = cls(f"{cls.__name__}.{method}")
            try:
                getattr(case, method)()
            except Stopped:
                pass
            except Exception:
                checks.fail(case.name, f"raised:\n{traceback.format_exc()}")
    return checks.summary(subject, held)
