"""script/try's command line: kUsage and kHelp, and parse, which gives the
Options of a run or raises Usage with the one line that refuses it."""
import os
import re

from veskard import tryRecords
from veskard.symbolRule import symbolProblem

kUsage = ("usage: script/try [--transcript] [--command \"NAME [ARG...]\"]... [--json[=FILE]] [--format FORMAT] "
          "[--junit FILE] [--strict] [--support-path DIR]... [--assume PART]... FOLDER")
# What a seat may have beside the host, for --assume (kHelp says what each is).
kSeatParts = ("express-tools", "activex")
kHelp = """  FOLDER          a folder that holds the modules and their LISP application
  --transcript    show each run's whole transcript after its summary
  --command "NAME [ARG...]"
                  type the command NAME in the second drawing once both are open, which calls
                  (c:NAME ARG...); each ARG a number or a "string"; repeat it for several, typed in turn
  --json          the run's JSON document on standard output, the report on standard error
  --json FILE     the JSON document in FILE (also --json=FILE), the report on standard output
  --format FORMAT after the report, each finding in one line: github (workflow commands that
                  annotate a pull request) or plain (FILE:LINE:COLUMN: error: ...); text, the default, adds none
  --junit FILE    a JUnit XML file of the run, a testcase per module, for CI dashboards
  --strict        make "could not tell" fail (exit code 3)
  --support-path DIR
                  a folder on the host's search path, where it finds what the application loads by a
                  relative name (repeatable, searched in order; FOLDER itself only when given here)
  --assume PART   the seat has PART (repeatable): express-tools, the Express Tools' acet-... and bns_...;
                  activex, the vla-, vlax- and vlr- functions loaded at start, as (vl-load-com) loads them
For this project's own scripts and tests, not for a deployment:
  --hosts FOLDER  the build trees whose windows-x64/ and windows-x86/ hold the stand-in hosts: script/try
                  gives build/try, which it builds first; build/ when not given, as the tests build it
  --break-promise FUNCTION
                  the stand-in host's FUNCTION breaks its promise (acedUndef, acedRetStr), for the
                  check kit's tests (repeatable)
Exit codes: 0 every module works, 1 a module does not work or is refused, 2 usage (also a command the
application does not define), 3 with --strict: something could not be told, 130 interrupted."""
# An argument of --command: a number, or a string without quote, backslash or
# control character (a line end would start another step of the session).
kCommandArgument = re.compile(r'[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?|"[^"\\\x00-\x1f\x7f]*"')


class Usage(Exception):
    """A command line script/try cannot follow, in one line."""


class Options:
    def __init__(self):
        self.transcript = False
        self.strict = False
        self.commands = []  # [(name as given, [argument, ...])], typed in turn
        self.json = None    # "-" for standard output, or a file
        self.format = "text"
        self.junit = None
        self.folder = None
        self.hosts = None   # the folder of the build trees, None for build/
        # Host functions that break their promise (the stand-in's break step).
        self.breakPromise = []
        self.supportPath = []  # folders, as given
        self.assume = []       # of kSeatParts


def parse(arguments):
    """The options of kUsage. --json takes the next argument as its FILE
    only when a FOLDER follows it: script/try --json FOLDER writes to
    standard output."""
    options = Options()
    rest = list(arguments)
    positional = []
    while rest:
        argument = rest.pop(0)
        if argument in ("-h", "--help"):
            return None
        if argument == "--transcript":
            options.transcript = True
        elif argument == "--strict":
            options.strict = True
        elif argument == "--command" or argument.startswith("--command="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            options.commands.append(commandTyped(value))
        elif argument in ("--format", "--junit") or argument.startswith(("--format=", "--junit=")):
            name, value = argument.split("=", 1) if "=" in argument else (argument, rest.pop(0) if rest else "")
            if not value:
                raise Usage(f"{name} needs " + ("a format: " + ", ".join(tryRecords.kFormats) if name == "--format"
                                                  else "a file name"))
            if name == "--format" and value not in tryRecords.kFormats:
                raise Usage(f"unknown format {value!r}: {', '.join(tryRecords.kFormats)}")
            setattr(options, name[2:], value)
        elif argument == "--json":
            options.json = rest.pop(0) if len(rest) > 1 and not rest[0].startswith("-") else "-"
        elif argument.startswith("--json="):
            options.json = argument.split("=", 1)[1]
            if not options.json:
                raise Usage("--json= needs a file name")
        elif argument == "--hosts" or argument.startswith("--hosts="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if not value:
                raise Usage("--hosts needs a folder")
            options.hosts = value
        elif argument == "--break-promise" or argument.startswith("--break-promise="):
            function = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if not re.fullmatch(r"[A-Za-z_]\w*", function, re.ASCII):
                raise Usage(f"not the name of a host function: {function!r}")
            options.breakPromise.append(function)
        elif argument == "--support-path" or argument.startswith("--support-path="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if not value:
                raise Usage("--support-path needs a folder")
            # The stand-in's session takes it as one line.
            if any(mark in path for path in (value, os.path.realpath(value)) for mark in "\r\n"):
                raise Usage(f"--support-path {value!r}: a folder name that holds a line break cannot be searched")
            if not os.path.isdir(value):
                raise Usage(f"--support-path {value}: there is no folder {value}")
            options.supportPath.append(value)
        elif argument == "--assume" or argument.startswith("--assume="):
            value = argument.split("=", 1)[1] if "=" in argument else (rest.pop(0) if rest else "")
            if value not in kSeatParts:
                raise Usage(f"--assume takes {' or '.join(kSeatParts)}, not {value!r}")
            options.assume.append(value)
        elif argument == "--":
            positional += rest
            rest = []
        elif argument.startswith("-") and argument != "-":
            raise Usage(f"unknown option {argument}")
        else:
            positional.append(argument)
    if len(positional) != 1:
        raise Usage("name one folder" if not positional else f"name one folder, not {len(positional)}")
    options.folder = positional[0]
    if not os.path.exists(options.folder):
        raise Usage(f"there is no folder {options.folder}")
    if not os.path.isdir(options.folder):
        raise Usage(f"{options.folder} is a file, not a folder")
    return options


def commandTyped(value):
    """(name, [argument, ...]) of a --command: a name that can be typed and
    arguments each a number or a "string", which can only be read as
    themselves."""
    words = re.findall(r'"[^"]*"?|[^\s"]+', value)
    if not words:
        raise Usage("--command needs the name of a command")
    problem = symbolProblem(words[0])
    if problem:
        raise Usage(f"the command {words[0]!r} cannot be typed: {problem}")
    for word in words[1:]:
        if not kCommandArgument.fullmatch(word):
            raise Usage(f"--command {words[0]}: the argument {word!r} is neither a number nor a string in double"
                        " quotes (without a quote, backslash or control character in it)")
    return words[0], words[1:]
