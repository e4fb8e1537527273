"""Whether a name reads as one AutoLISP symbol, by the module's own rule:
readsAsOneSymbol in loader/pathRules.cpp, whose case labels are read here,
so that script/try and script/package refuse exactly the base names the
module refuses, no more (a no-break space is part of a symbol there):

    symbolProblem("My Tools")   "it holds ' '"
    symbolProblem("Tools")      None

From bash: python3 -P -m veskard.symbolRule NAME prints the problem and
exits 1, or prints nothing and exits 0.
"""
import functools
import os
import re
import sys

from veskard import kRoot

kPathRules = os.path.join(kRoot, "loader", "pathRules.cpp")
kEscapes = {"t": "\t", "n": "\n", "r": "\r", "0": "\0", "\\": "\\", "'": "'", '"': '"'}


@functools.lru_cache(maxsize=None)
def notInSymbol():
    """The characters readsAsOneSymbol refuses: ' \\t\\n\\r()\\'";'."""
    with open(kPathRules, encoding="utf-8") as file:
        body = re.search(r"\breadsAsOneSymbol\s*\([^)]*\)\s*\{(.*?)\n\}", file.read(), re.S)
    labels = re.findall(r"\bcase\s+'(\\.|[^\\'])'\s*:", body.group(1)) if body else []
    # A label written another way would be a character left out.
    if not labels or len(labels) != len(re.findall(r"\bcase\b", body.group(1))):
        raise SystemExit(f"{kPathRules}: readsAsOneSymbol's case labels are not all one plain character each")
    return "".join(kEscapes[label[1]] if label.startswith("\\") else label for label in labels)


def symbolProblem(name):
    """Why the module would not take the name for one AutoLISP symbol, if it would not."""
    if name == "":
        return "it is empty (the file name begins with a full stop)"
    odd = [c for c in name if c in notInSymbol()]
    if odd:
        return f"it holds {''.join(sorted(set(odd)))!r}"
    return None


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    problem = symbolProblem(argv[0])
    if problem:
        print(problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
