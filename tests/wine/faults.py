"""The host's trouble: for each host function the module calls, in the
message where it calls it, that function raises an exception, a C++
exception, or faults, and the host catches it above the module, as hosts do.
Each case must reach the host's handler with every register a callee keeps
intact, and the session must go on as the module's state then says: one
Wine session for the whole table, each case with its own copy of the module
in a folder of its own, so that each starts from the module's state at load.

expected/faults.txt holds the session every case runs, as it goes without a
fault (its first part, "case baseline"), and then each case's transcript as
its difference from that baseline: unified-diff hunks, numbered by the lines
of the baseline with <init> put back. faults.py --show prints the file anew
from a run."""
import difflib
import os
import re
import shutil
import sys

from veskard import imports, wineHost, wineTests
from veskard.checks import Checks

kHere = os.path.dirname(os.path.abspath(__file__))

# What every case runs, and where its fault is armed: before the step named,
# the count-th call of the function from then on.
kSteps = ("load", "open Drawing1.dwg", "open Drawing2.dwg", "eval (GetPathOfTools)", "eval (ToolsHello)")
kCases = (
    # kInitAppMsg
    ("unlock", "acrxUnlockApplication", 1, "load"),
    ("registry", "acrxSysRegistry", 1, "load"),
    ("registry lookup", "at", 1, "load"),
    ("linker's class", "isA", 1, "load"),
    ("linker class", "desc", 1, "load"),
    ("class test", "isDerivedFrom", 1, "load"),
    ("registration", "registerAppMDIAware", 1, "load"),
    # The first kLoadDwgMsg
    ("loader definition", "acedDefun", 1, "open Drawing1.dwg"),
    ("loader call queued", "ads_queueexpr", 1, "open Drawing1.dwg"),
    ("directory definition", "acedDefun", 2, "open Drawing1.dwg"),
    # The loader's kInvkSubrMsg, from the queued call
    ("loader's function code", "acedGetFunCode", 1, "open Drawing1.dwg"),
    ("loader removal", "acedUndef", 1, "open Drawing1.dwg"),
    ("application load queued", "ads_queueexpr", 2, "open Drawing1.dwg"),
    ("loader's nil", "acedRetList", 1, "open Drawing1.dwg"),
    # The directory's kInvkSubrMsg: the application asks while it loads,
    # and a drawing asks later
    ("directory returned", "acedRetStr", 1, "open Drawing1.dwg"),
    ("directory's function code", "acedGetFunCode", 1, "eval (GetPathOfTools)"),
    # A later kLoadDwgMsg
    ("later definition", "acedDefun", 1, "open Drawing2.dwg"),
)
# Each kind with the code the host's handler must see.
kKinds = (("raise", "raises", 0xE0434352), ("throw", "throws", 0xE06D7363), ("fault", "faults", 0xC0000005))


def caseFolder(work, kind, name):
    return os.path.join(work, f"{kind}-{name.replace(' ', '-').replace(chr(39), '')}")


def sessionSteps(work, deliverable, tag, baseline=False):
    """The session's steps, and each case's module path, in order; with
    baseline, first a case "baseline" of the same steps without a fault."""
    steps, modules = [], []
    rows = [(kind, name, function, count, before) for kind, _, _ in kKinds for name, function, count, before in kCases]
    for kind, name, function, count, before in ([("no", "baseline", None, 0, None)] if baseline else []) + rows:
        folder = caseFolder(work, kind, name)
        os.makedirs(folder)
        modulePath = os.path.join(folder, f"Tools{tag}")
        shutil.copyfile(deliverable, modulePath)
        shutil.copyfile(os.path.join(kHere, "Tools.lsp"), os.path.join(folder, "Tools.lsp"))
        modules.append(modulePath)
        steps += ["reset", "case baseline" if function is None else f"case {kind} {name}"]
        for step in kSteps:
            if step == before:
                steps.append(f"fault {function} {count} {kind}")
            steps.append(f"load {wineHost.windowsPath(modulePath)}" if step == "load" else step)
    return steps, modules


def cases(transcript):
    """{case heading: its part of the transcript}."""
    parts = re.split(r"^case (.*)\n", transcript, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


class StaleDifference(Exception):
    """A case's difference does not fit the baseline it is read against."""


def patched(baseline, difference):
    """The baseline's lines with a case's unified-diff hunks applied; each
    line a hunk keeps or removes must be the baseline's line there."""
    lines, out, at = baseline.splitlines(True), [], 0
    for hunk in re.split(r"^(?=@@ )", difference, flags=re.M)[1:]:
        header, *body = hunk.splitlines(True)
        found = re.match(r"@@ -(\d+)(?:,(\d+))? \+\d+(?:,\d+)? @@", header)
        if not found:
            raise StaleDifference(f"not a hunk header: {header!r}")
        # A hunk that removes nothing and keeps nothing inserts after its line.
        start = int(found.group(1)) - (0 if found.group(2) == "0" else 1)
        if start < at:
            raise StaleDifference(f"hunks out of order at {header!r}")
        out += lines[at:start]
        at = start
        for line in body:
            sign, text = line[:1], line[1:]
            if sign in (" ", "-"):
                if at >= len(lines) or lines[at] != text:
                    there = repr(lines[at]) if at < len(lines) else "past the end"
                    raise StaleDifference(f"baseline line {at + 1} is {there}, the hunk {header.strip()!r}"
                                          f" wants {text!r}")
                if sign == " ":
                    out.append(text)
                at += 1
            elif sign == "+":
                out.append(text)
            else:
                raise StaleDifference(f"a hunk line begins with neither space, - nor +: {line!r}")
    return "".join(out + lines[at:])


def difference(baseline, transcript):
    """A case's transcript as the hunks that make it from the baseline."""
    hunks = difflib.unified_diff(baseline.splitlines(True), transcript.splitlines(True), n=1)
    return "".join(line for line in hunks if not line.startswith(("--- ", "+++ ")))


def caughtByCase(events):
    """{case heading: [(exception code, registers intact)]} from the events."""
    caught, heading = {}, None
    for event in events:
        if event["event"] == "case":
            heading = event["name"]
            caught[heading] = []
        elif event["event"] == "caught":
            caught[heading].append((event["exception"] & 0xFFFFFFFF, event["registersIntact"]))
    return caught


def asLaterReleases(text, release):
    """The class test as the later releases ask it, with both classes, where
    the release asks the class itself."""
    if imports.asksTheClassItself(release):
        return text.replace("AcRxClass::isDerivedFrom(this ", "AcRxClass::isDerivedFrom(")
    return text


def normalised(part, kind, modulePath, release):
    """A case's transcript as the expected file gives it for every kind:
    <fault> for what the kind raises (the baseline's kind is None), <folder>
    for the case's folder, and the class test of release 21 (which asks the
    class itself) in the form of the later releases."""
    for name, verb, code in kKinds:
        if name == kind:
            part = part.replace(f" {verb} {code:#x}\n", " <fault>\n").replace(f"caught {code:#x}:", "caught <fault>:")
    part = wineHost.placeFolder(part, os.path.dirname(modulePath)).replace(os.path.basename(modulePath), "<module>")
    return wineHost.placeVersion(asLaterReleases(part, release), release)


def initText(release):
    """What <init> stands for: the kInitAppMsg message as linkerPresent shows
    it for this release, in the form of the later releases."""
    return asLaterReleases(wineTests.initMessage(release), release)


def expectedCases(release):
    """The expected file's baseline with <init> put back for this release, and
    {case name: its transcript}, each the baseline with the case's difference
    applied (None where the difference does not fit the baseline)."""
    path = os.path.join(wineTests.kExpected, "faults.txt")
    with open(path, encoding="utf-8") as file:
        parts = cases(file.read())
    baseline = parts.pop("baseline", "").replace("<init>\n", initText(release))
    expected, stale = {}, {}
    for name, hunks in parts.items():
        try:
            expected[name] = patched(baseline, hunks)
        except StaleDifference as problem:
            expected[name], stale[name] = None, str(problem)
    return path, baseline, expected, stale


def main():
    args = wineTests.parser("prefix", "host", "deliverable", "release", "work",
                            show="run the baseline too, and print the expected file as this run gives it").parse_args()
    wineHost.startServer(args.prefix)
    wineHost.freshFolder(args.work)
    tag = wineTests.nameSuffix(args.deliverable)
    steps, modules = sessionSteps(args.work, args.deliverable, tag, baseline=args.show)
    # The session's own load steps name each case's module.
    events = []
    code, transcript, wineSaid = wineHost.runSession(args.host, args.prefix, os.path.join(args.work, "faults.session"),
                                                     steps, None, events=events)
    found = cases(transcript)
    caught = caughtByCase(events)
    path, baseline, expected, stale = expectedCases(args.release)
    modulePaths = iter(modules)
    if args.show:
        baseline = normalised(found.get("baseline", ""), None, next(modulePaths), args.release)
        print("case baseline\n" + baseline.replace(initText(args.release), "<init>\n", 1), end="")
    checks = Checks()
    for kind, _, raised in kKinds:
        for name, function, count, before in kCases:
            heading = f"{kind} {name}"
            modulePath = next(modulePaths)
            part = normalised(found.get(heading, ""), kind, modulePath, args.release)
            if args.show:
                if kind == kKinds[0][0]:
                    print(f"case {name}\n{difference(baseline, part)}", end="")
                continue
            # One exception reached the host's handler, with the kind's code and
            # every kept register intact.
            reached = caught.get(heading) == [(raised, True)]
            want = expected.get(name)
            if reached and part == want:
                checks.held(heading)
                continue
            checks.fail(heading, f"release {args.release}, {function} call {count} from {before!r} {kind}s: "
                        + ("the host's handler was reached with every register intact" if reached else
                           "the host's handler was not reached with every register intact") + ":")
            if name in stale:
                print(f"{path}: case {name} does not fit the baseline: {stale[name]}; this run gives:\n"
                      f"case {name}\n{difference(baseline, part)}", end="")
            else:
                sys.stdout.writelines(difflib.unified_diff((want or "").splitlines(True), part.splitlines(True),
                                                           f"{path}: case {name}", "found"))
    if args.show:
        return 0
    if checks.failures:
        print(f"The session exited with {code}; Wine's standard error ({len(wineSaid)} bytes):" +
              ("\n" + wineSaid[-4000:] if wineSaid else " empty"))
    checks.expect("the session ends with exit code 0", code == 0, code)
    return checks.summary(f"release {args.release}, fault cases", "every fault case holds")


if __name__ == "__main__":
    sys.exit(main())
