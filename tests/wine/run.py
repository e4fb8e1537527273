"""The end-to-end sessions: each case copies the deliverable from dist/ into a
fresh folder under an application's name, beside the sample Tools.lsp (or a
sample application's files), runs a session in the stand-in host under Wine
and compares the whole transcript with the expected one in expected/."""
import difflib
import os
import shutil
import sys
from collections import namedtuple

from veskard import wineHost, wineTests
from veskard.checks import Checks

kHere = os.path.dirname(os.path.abspath(__file__))

# folder: the folders below the case's own; length: ("load", n) or ("module", n)
# pads the folder so that the load path or the module path has n characters.
# app: a folder under tests/wine whose files all go beside the module, in
# place of Tools.lsp. exitCode: what the host program exits with.
Case = namedtuple("Case", "group name folder module lisp linker steps expected length app exitCode",
                  defaults=((), "Tools{tag}", "Tools.lsp", None, (), None, None, None, 0))

kTwoDrawings = ("open Drawing1.dwg", "open Drawing2.dwg", "eval (ToolsHello)")

kCases = (
    Case("road", "threeDrawings", steps=(
        "open Drawing1.dwg", "eval (Veskard-Tools)",
        "open Drawing2.dwg", "eval (ToolsHello)", "eval (Veskard-Tools)",
        "open Drawing3.dwg", "eval (GetPathOfTools)", "eval (getpathoftools 1 \"extra\")", "eval (ToolsHello)"),
        expected="threeDrawings"),
    Case("init", "linkerPresent", expected="linkerPresent"),
    Case("init", "linkerMissing", linker="missing", expected="linkerMissing"),
    Case("init", "linkerOtherClass", linker="other", expected="linkerOtherClass"),
    Case("init", "linkerNullClass", linker="null", expected="linkerNullClass"),
    # More than the host program reads: refused whole, never run in part.
    Case("init", "sessionTooLong", steps=(
        "open Drawing1.dwg", 'eval (princ "' + "x" * (1 << 20) + '")', "eval (ToolsHello)"),
        expected="sessionTooLong", exitCode=2),
    Case("codes", "unknownMessages", steps=(
        "message 0", "message 2", "open Drawing1.dwg", "message 4", "message 6", "message -1",
        "eval (GetPathOfTools)"), expected="unknownMessages"),
    Case("codes", "functionCodes", steps=(
        "open Drawing1.dwg", "call 2", "call 0", "call 3", "call -7"), expected="functionCodes"),
    Case("codes", "loaderAgain", steps=(
        "open Drawing1.dwg", "open Drawing2.dwg", "eval (Veskard-Tools)", "call 1", "message 1"),
        expected="loaderAgain"),
    Case("codes", "reader", steps=(
        "open Drawing1.dwg",
        r'eval (princ "tab\there \"quoted\" back\\slash \101\e.")',
        "eval (setq n -42 s (strcat \"a\" (strcat \"b\" \"c\")))", "eval n", "eval (princ n)",
        "eval (defun Twice () (princ s) (princ s))", "eval (twice)", "eval (Twice 1)",
        "eval (strcat \"a\" 5)", "eval (princ \"open", "eval (princ))", "eval (5 6)"),
        expected="reader"),
    Case("names", "spaces", folder=("My Cad Tools",), steps=kTwoDrawings, expected="twoDrawings"),
    Case("names", "dottedFolders", folder=("Apps.v2.1", ".hidden"), steps=kTwoDrawings, expected="twoDrawings"),
    Case("names", "nonAscii", folder=("Größe Äpfel", "出図 ñ"), steps=kTwoDrawings, expected="twoDrawings"),
    Case("names", "severalFullStops", module="Tools.Beta..ARX{tag}", steps=kTwoDrawings, expected="twoDrawings"),
    Case("names", "plainExtension", module="Tools.arx", steps=kTwoDrawings, expected="twoDrawings"),
    Case("names", "leadingFullStop", module=".Tools{tag}", lisp=".Tools.lsp", steps=kTwoDrawings,
         expected="leadingFullStop"),
    # A file name that is not one AutoLISP symbol is never put into a text
    # the host evaluates.
    Case("names", "spaceInFileName", module="My Tools{tag}", lisp="My Tools.lsp", steps=kTwoDrawings,
         expected="notOneSymbol.space"),
    Case("names", "codeInFileName", module="Tools)(princ 666)({tag}", lisp="Tools)(princ 666)(.lsp",
         steps=kTwoDrawings, expected="notOneSymbol.code"),
    Case("long", "loadPath230", length=("load", 230), steps=kTwoDrawings, expected="twoDrawings"),
    Case("long", "loadPath231", length=("load", 231), steps=kTwoDrawings, expected="twoDrawings"),
    Case("long", "modulePath259", length=("module", 259), steps=kTwoDrawings, expected="twoDrawings"),
    Case("long", "loadPath255", module="Tools.arx", length=("module", 259), steps=kTwoDrawings,
         expected="twoDrawings"),
    # A file name with a leading full stop and no other keeps the whole path
    # as the load path, and LoadLibraryW adds no extension to it.
    Case("long", "loadPath259", module=".Tools", lisp=".Tools.lsp", length=("module", 259), steps=kTwoDrawings,
         expected="loadPath259"),
    # An application of two files that uses what applications use at load.
    Case("app", "sampleApp", app="sampleApp", folder=("Sample Tools",), steps=kTwoDrawings[:2] + (
        "eval (c:ToolsInfo)", "eval (tools-point 1 2.5)", "eval (c:ToolsLine)", "functions"),
        expected="sampleApp"),
    Case("long", "modulePath260", module="Tools.arx", length=("module", 260),
         steps=kTwoDrawings + ("eval (GetPathOf)",), expected="tooLong"),
    Case("long", "modulePath300", length=("module", 300), steps=kTwoDrawings + ("eval (GetPathOf)",),
         expected="tooLong"),
)


def padFolder(folder, moduleName, length):
    """Adds folders below folder so that the module path, or the load path
    (the module path cut at the file name's first full stop after its
    first character), has exactly the given number of characters."""
    kind, target = length
    stem = moduleName if kind == "module" else moduleName[:1] + moduleName[1:].split(".")[0]
    return wineTests.paddedFolder(folder, target, stem)


def runCase(case, args, tag):
    work = os.path.join(args.work, case.name)
    wineHost.freshFolder(work)
    folder = os.path.join(work, *case.folder)
    moduleName = case.module.format(tag=tag)
    if case.length:
        folder = padFolder(folder, moduleName, case.length)
    os.makedirs(folder, exist_ok=True)
    modulePath = os.path.join(folder, moduleName)
    shutil.copyfile(args.deliverable, modulePath)
    if case.app:
        for name in os.listdir(os.path.join(kHere, case.app)):
            shutil.copyfile(os.path.join(kHere, case.app, name), os.path.join(folder, name))
    else:
        shutil.copyfile(os.path.join(kHere, "Tools.lsp"), os.path.join(folder, case.lisp))
    code, transcript, wineSaid = wineHost.runSession(args.host, args.prefix, work + ".session",
                                                     list(case.steps), modulePath, case.linker)
    transcript = wineHost.placeFolder(transcript, folder).replace(moduleName, "<module>")
    transcript = wineHost.placeVersion(transcript, args.release)
    return code, transcript, wineSaid, modulePath


def expectedTranscript(case, release):
    """The expected file; a line <init> stands for the kInitAppMsg message as
    linkerPresent shows it for this release (the class test differs)."""
    path, text = wineTests.readExpected(case.expected, release)
    init = wineTests.initMessage(release)
    return path, text.replace("<init>\n", init[:init.find("result 0\n") + len("result 0\n")])


def main():
    parser = wineTests.parser("prefix", "host", "deliverable", "release", "work",
                              optional=("host", "deliverable", "release", "work"),
                              show="print the transcripts as the expected files hold them")
    parser.add_argument("--make-prefix", action="store_true",
                        help="make the Wine prefix and start a server that stays until --stop-server")
    parser.add_argument("--stop-server", action="store_true")
    parser.add_argument("--group", action="append", help="a group of cases; may be given more than once")
    args = parser.parse_args()
    if args.make_prefix:
        wineHost.makePrefix(args.prefix)
        wineHost.holdServer(args.prefix)
        return 0
    if args.stop_server:
        wineHost.stopServer(args.prefix)
        return 0
    wineHost.startServer(args.prefix)
    tag = wineTests.nameSuffix(args.deliverable)
    checks = Checks()
    rows = [case for case in kCases if case.group in args.group]
    assert rows and all(any(case.group == group for case in rows) for group in args.group), \
        f"no cases in one of the groups {args.group}"
    for case in rows:
        code, transcript, wineSaid, modulePath = runCase(case, args, tag)
        if args.show:
            print(f"== {case.name}\n{transcript}", end="")
            continue
        path, expected = expectedTranscript(case, args.release)
        if code == case.exitCode and transcript == expected:
            checks.held(case.name)
            continue
        steps = [step if len(step) < 200 else f"{step[:60]}... ({len(step)} characters)" for step in case.steps]
        checks.fail(case.name, f"release {args.release}, module {modulePath} ({len(wineHost.windowsPath(modulePath))}"
                    f" characters), linker {case.linker or 'present'}, steps {steps}: exit code {code}"
                    f" (expected {case.exitCode}), transcript:")
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), transcript.splitlines(True),
                                                   path or "(no expected file)", "found"))
        print(f"Wine's standard error ({len(wineSaid)} bytes):" + ("\n" + wineSaid if wineSaid else " empty"))
    if args.show:
        return 0
    return checks.summary(f"release {args.release}, {', '.join(args.group)}", "every case gives its transcript")


if __name__ == "__main__":
    sys.exit(main())
