"""What the Python tests share: a record of the checks that fail, each
printed as it fails with what was found, and running a command as a user
does, with no input.

    checks = Checks()
    checks.expect("machine i386", machine == 0x14C, hex(machine))  # FAIL machine i386: 0x8664
    return checks.summary(path, "every check holds")
"""
import os
import subprocess


class Checks:
    def __init__(self, before=""):
        """before: what each failure's finding begins with ("found ")."""
        self.failures = []
        self.before = before

    def expect(self, name, condition, found):
        """Records and prints a failure where condition does not hold; found is
        what was found instead."""
        if not condition:
            self.fail(name, f"{self.before}{found}")
        return bool(condition)

    def fail(self, name, said):
        self.failures.append(name)
        print(f"FAIL {name}: {said}")

    def exitCode(self):
        return 1 if self.failures else 0

    def summary(self, subject, held):
        """The last line, "SUBJECT: N check(s) failed" or "SUBJECT: HELD",
        and the exit code."""
        print(f"{subject}: {len(self.failures)} check(s) failed" if self.failures else f"{subject}: {held}")
        return self.exitCode()


# The script tests' one record: from checks import expect, failures.
kChecks = Checks()
expect = kChecks.expect
failures = kChecks.failures


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **options)


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None
