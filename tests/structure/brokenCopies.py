"""What the tests that break copies of a module share: each row's copy
written beside the others and given to the structure check, which must
reject it on the row's own rule."""
import os
import shutil
import subprocess
import sys

from veskard.checks import Checks

kHere = os.path.dirname(os.path.abspath(__file__))


def failedRules(output):
    """The rules the structure check names in its FAIL lines."""
    return [line[len("FAIL "):].split(": found")[0] for line in output.splitlines() if line.startswith("FAIL ")]


def rejectEach(deliverable, work, rows, options, judge):
    """ROWS are (name, change, rules): CHANGE breaks a bytearray of the
    deliverable. The check runs with OPTIONS on each copy, and JUDGE(rules,
    exit code, failed rules, what it said on standard error) gives what is
    wrong with its answer, or None. Gives the exit code of the test."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    original = open(deliverable, "rb").read()
    checks = Checks()
    for name, change, rules in rows:
        data = bytearray(original)
        change(data)
        copy = os.path.join(work, name.replace(" ", "-") + ".arx")
        with open(copy, "wb") as file:
            file.write(data)
        done = subprocess.run([sys.executable, os.path.join(kHere, "checkDeliverable.py"), copy, *options],
                              capture_output=True, text=True)
        wrong = judge(rules, done.returncode, failedRules(done.stdout), done.stderr.strip())
        checks.expect(name, not wrong, wrong)
    return checks.summary(f"broken copies of {os.path.basename(deliverable)}", "every broken copy rejected")
