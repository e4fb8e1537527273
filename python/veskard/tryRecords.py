"""script/try's records for programs: the JSON document (kSchema), the
findings as lines a CI reads (GitHub's workflow commands, or
file:line:col: for editors and problem matchers) and a JUnit file. Each
finding is one record, with the modules and drawings it applies to, and every
place in it is a path inside the folder tried: two runs of one folder give the
same bytes, but for keptIn."""
import contextlib
import json
import os
import tempfile
import xml.etree.ElementTree as ElementTree

# The version of the JSON document; it grows when a field changes meaning or
# goes, not when one is added.
kSchema = 1
# The kinds of findings, and what each is called in the lines for CI.
kKinds = {"error": "error", "couldNotTell": "warning", "stopped": "error", "warning": "warning"}
kFormats = ("text", "github", "plain")
# The finding a verdict gives where the module has none of its kind.
kVerdictKinds = {"does not work": "error", "refused": "error", "command refused": "error",
                 "could not tell": "couldNotTell"}


def finding(kind, text, file=None, line=None, column=None, command=None):
    """One finding of one module in one drawing (None for none), before
    findings merges them."""
    return {"kind": kind, "text": text, "file": file, "line": line, "column": column, "command": command}


def findings(runs):
    """The findings of every module: one record for each kind, text, place and
    command, with the drawings it was met in and the modules that met it in
    those drawings, in the order first met."""
    byModule = {}
    for run in runs:
        for found, drawing in run.findings:
            key = tuple(found[name] for name in ("kind", "text", "file", "line", "column", "command"))
            drawings = byModule.setdefault(key, {}).setdefault(run.fileName, [])
            if drawing and drawing not in drawings:
                drawings.append(drawing)
    merged = {}
    for key, modules in byModule.items():
        for module, drawings in modules.items():
            record = merged.setdefault((key, tuple(drawings)), dict(
                zip(("kind", "text", "file", "line", "column", "command"), key), modules=[], drawings=drawings))
            if module:
                record["modules"].append(module)
    return list(merged.values())


def document(folder, runs, exitCode, summary):
    """The JSON document of a run of script/try (see the README)."""
    notModelled = []
    for run in runs:
        notModelled += [name for name in run.record.get("notModelled", []) if name not in notModelled]
    return {"schema": kSchema, "folder": folder, "exitCode": exitCode, "summary": summary,
            "modules": [{name: value for name, value in run.record.items() if name != "notModelled"}
                        for run in runs],
            "findings": findings(runs), "notModelled": notModelled}


def documentText(record):
    return json.dumps(record, ensure_ascii=False, indent=1) + "\n"


def placeText(found, separator=":"):
    return separator.join(str(part) for part in (found["file"], found["line"], found["column"]) if part)


def message(found):
    """A finding for people, in one line: what it is, in which modules and drawings."""
    where = ", ".join(found["drawings"]) if found["drawings"] else ""
    command = f"the command {found['command']} in " if found["command"] else ""
    kind = {"couldNotTell": "could not tell: ", "stopped": "stopped: "}.get(found["kind"], "")
    modules = ", ".join(found["modules"])
    return f"{kind}{found['text']}" + (f" ({command}{where + ' of ' if where else ''}{modules})" if modules else "")


def annotationFile(folder, name):
    """The file a finding names, as a path from the current folder, for CI
    and editors to open: a link in the folder tried is followed to its file,
    so that a folder of links to a repository's files annotates those."""
    path = name if os.path.isabs(name) else os.path.join(folder, name)
    if os.path.islink(path):
        path = os.path.realpath(path)
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def escaped(text, property=False):
    text = text.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")
    return text.replace(":", "%3A").replace(",", "%2C") if property else text


def annotations(folder, found, style):
    """The findings as lines: GitHub's workflow commands (::error
    file=F,line=L,col=C::MESSAGE) or file:line:col: kind: message."""
    lines = []
    for item in found:
        level = kKinds[item["kind"]]
        file = annotationFile(folder, item["file"]) if item["file"] else None
        if style == "github":
            properties = ",".join(f"{name}={escaped(str(value), True)}" for name, value in
                                  (("file", file), ("line", item["line"]), ("col", item["column"])) if value)
            lines.append(f"::{level}{' ' + properties if properties else ''}::{escaped(message(item))}\n")
        else:
            place = placeText(dict(item, file=file)) if file else "script/try"
            lines.append(f"{place}: {level}: {message(item)}\n")
    return "".join(lines)


def junit(folder, runs, strict):
    """The JUnit XML of the run: one testcase per module, failed where it does
    not work, an error where it was refused, skipped where the stand-in could
    not tell (a failure with strict)."""
    suite = ElementTree.Element("testsuite", name=f"script/try {folder}")
    counts = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    found = findings(runs)
    for run in runs:
        record = run.record
        case = ElementTree.SubElement(suite, "testcase", classname=folder, name=record["module"] or folder)
        counts["tests"] += 1
        verdict = record["verdict"]
        details = "".join(f"{placeText(item) or 'script/try'}: {message(item)}\n" for item in found
                          if record["module"] in item["modules"] or not record["module"])
        kind = {"does not work": "failure", "command refused": "failure", "refused": "error"}.get(verdict)
        if verdict == "could not tell":
            kind = "failure" if strict else "skipped"
        if kind:
            counts["failures" if kind == "failure" else kind if kind == "skipped" else "errors"] += 1
            element = ElementTree.SubElement(case, kind, message=f"{verdict}: {record['why'] or ''}".rstrip(": "),
                                             type=verdict)
            element.text = details
    for name, count in counts.items():
        suite.set(name, str(count))
    suites = ElementTree.Element("testsuites")
    suites.append(suite)
    for name, count in counts.items():
        suites.set(name, str(count))
    return ElementTree.tostring(suites, encoding="unicode") + "\n"


def writeWhole(text, target):
    """TEXT in the file TARGET, all or nothing: a run that stops half way
    leaves no half file."""
    directory = os.path.dirname(os.path.abspath(target))
    handle, temporary = tempfile.mkstemp(prefix=".script-try-", dir=directory)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise
