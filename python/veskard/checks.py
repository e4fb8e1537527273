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
import os
import subprocess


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
