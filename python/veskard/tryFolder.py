"""Runs each module of a deployment folder in the stand-in host for two
drawings and reports what happened; see tryOptions.kUsage. The folder
tried is never changed: each module runs on a copy of it, and what the
application writes there is kept in build/try/runs/. Its stages, one module
each: tryOptions (the command line), tryTargets (each module's release and
stand-in host), tryCopy (the copy of the folder), tryRun (the sessions),
tryEvents (what the host did), tryReport (the report and verdicts),
tryKept (what the applications wrote) and tryRecords (JSON, the lines for
CI, JUnit). It builds nothing: script/try builds the stand-in hosts first."""
import os
import signal
import sys
import tempfile

from veskard import tryRecords
from veskard.tryOptions import Usage, kHelp, kUsage, parse
from veskard.tryReport import exitCode, summaryLine
from veskard.tryKept import KeptRuns
from veskard.tryRun import Interrupted, Trial, kPrefix, kRuns, stopOnSignal, tryModules


def main(arguments):
    signal.signal(signal.SIGINT, stopOnSignal)
    signal.signal(signal.SIGTERM, stopOnSignal)
    kept = KeptRuns(kRuns)
    try:
        options = parse(arguments)
        if options is None:
            print(kUsage + "\n" + kHelp)
            return 0
        if options.json not in (None, "-") and not os.path.isdir(os.path.dirname(os.path.abspath(options.json))):
            raise Usage(f"there is no folder for the JSON file {options.json}")
        # The run's own folder goes in the caller's temporary folder; Wine's
        # in /tmp. script/try's prefix, whatever the caller's environment
        # names, has one Wine server for every run: Wine keeps its server's
        # socket below TMPDIR, so that runs with another TMPDIR would start
        # a second.
        temporary = tempfile.gettempdir()
        os.environ["WINEPREFIX"] = kPrefix
        os.environ["TMPDIR"] = "/tmp"
        if options.junit and not os.path.isdir(os.path.dirname(os.path.abspath(options.junit))):
            raise Usage(f"there is no folder for the JUnit file {options.junit}")
        out = sys.stderr if options.json == "-" else sys.stdout
        runs = tryModules(Trial(options, kept), out, temporary)
        code = exitCode([run.record for run in runs], options.strict)
        summary = summaryLine(runs, code) if runs[0].fileName else None
        if options.format != "text":
            out.write(tryRecords.annotations(options.folder, tryRecords.findings(runs), options.format))
        if summary:
            print(f"script/try: {summary}.", file=out)
        if options.json:
            text = tryRecords.documentText(tryRecords.document(options.folder, runs, code, summary))
            if options.json == "-":
                sys.stdout.write(text)
            else:
                tryRecords.writeWhole(text, options.json)
        if options.junit:
            tryRecords.writeWhole(tryRecords.junit(options.folder, runs, options.strict), options.junit)
        return code
    except Usage as usage:
        print(f"script/try: {usage} ({kUsage})", file=sys.stderr)
        return 2
    except Interrupted as interrupted:
        sys.stdout.flush()
        left = kept.left()
        print("script/try: " + ("interrupted" if interrupted.number == signal.SIGINT else "stopped") +
              "; the folder tried is as it was, and " +
              (f"what the modules reported above wrote is kept in {left}{os.sep}; nothing else of the run is"
               " left behind." if left else "nothing of the run is left behind."), file=sys.stderr)
        return 128 + interrupted.number


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
