#!/usr/bin/env python3
"""The C++ sources another language reads, and the release table's tag line:
each says so in its first comment, naming its reader; the reader finds its
fact in the source as it is, and on a copy with the fact written another way
(one C++ allows, for a C++ source), it stops with the source's name rather
than give a default (a reader that found nothing would otherwise let the
scripts and checks go on from a wrong rule)."""

import argparse
import os
import sys
import tempfile

from veskard import kRoot, moduleFacts, releases, symbolRule
from veskard.checks import Checks


def readCookie():
    return moduleFacts.securityCookieDefault("x64"), moduleFacts.securityCookieDefault("x86")


def readApiVersion():
    return moduleFacts.apiVersionCode(24)


def readClassTest():
    return [release for release in range(20, 30) if moduleFacts.testsClassAsMember(release)]


def readSymbolRule():
    symbolRule.notInSymbol.cache_clear()
    return symbolRule.notInSymbol()


def readTags():
    return [releases.tag(module.release, module.architecture) for module in releases.modules()]


# (source, its reader, the reader's module and the name of its path, what
# reads the fact, whether what it read is a fact, [(a rewriting, old, new)]).
kReaders = (
    ("host/codes.h", "python/veskard/moduleFacts.py", moduleFacts, "kCodes", readApiVersion,
     lambda code: isinstance(code, int) and code > 0xFFFF, [
         ("the shift in parentheses", "return release << 16;", "return (release << 16);"),
         ("the shift as a product", "return release << 16;", "return release * 65536;")]),
    ("host/codes.h", "python/veskard/moduleFacts.py", moduleFacts, "kCodes", readClassTest,
     lambda found: len(found) == 1, [
         ("the comparison turned round", "return release == 21;", "return 21 == release;")]),
    ("host/stackCookie.h", "python/veskard/moduleFacts.py", moduleFacts, "kStackCookie", readCookie,
     lambda cookies: all(isinstance(cookie, int) and cookie > 0 for cookie in cookies), [
         ("#ifdef for #if defined", "#if defined(__x86_64__)", "#ifdef __x86_64__"),
         ("braces for the initialiser", "kSecurityCookieDefault = 0xBB40E64Eu;", "kSecurityCookieDefault{0xBB40E64Eu};")]),
    ("loader/pathRules.cpp", "python/veskard/symbolRule.py", symbolRule, "kPathRules", readSymbolRule,
     lambda characters: " " in characters and "(" in characters, [
         ("a label as a number", "case ' ':", "case 0x20:"),
         ("a label as a wide character", "case '(':", "case L'(':"),
         ("the function renamed", "readsAsOneSymbol(const", "readsAsASymbol(const")]),
    ("cmake/releases.txt", "python/veskard/releases.py", releases, "kTable", readTags,
     lambda tags: len(tags) == len(set(tags)) > 0, [
         ("the tag line left out", "\ntag ", "\n# tag "),
         ("a tag without its release", "x86=NN", "x86=i386")]),
)


def firstComment(text):
    lines = text.splitlines()
    comment = []
    for line in lines:
        marker = next((marker for marker in ("//", "#") if line.startswith(marker)), None)
        if not marker:
            break
        comment.append(line[len(marker):].strip())
    return " ".join(comment)


def readFrom(module, name, path, read):
    """What read gives with the module reading path; the exception it raised instead."""
    kept = getattr(module, name)
    setattr(module, name, path)
    try:
        return read(), None
    except (Exception, SystemExit) as problem:
        return None, problem
    finally:
        setattr(module, name, kept)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", help="the folder for the rewritten copies (a new temporary one when not given)")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True) if args.work else None
    checks = Checks()
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        for source, reader, module, name, read, isFact, rewritings in kReaders:
            path = os.path.join(kRoot, source)
            with open(path, encoding="utf-8") as file:
                text = file.read()
            checks.expect(f"{source} names its reader", reader in firstComment(text),
                          f"its first comment is {firstComment(text)!r}")
            found, problem = readFrom(module, name, path, read)
            checks.expect(f"{read.__name__} reads {source}", problem is None and isFact(found),
                          f"it gave {found!r}" if problem is None else f"it stopped: {problem}")
            for row, old, new in rewritings:
                copy = os.path.join(work, f"{read.__name__} {row}", os.path.basename(source))
                os.makedirs(os.path.dirname(copy))
                with open(copy, "w", encoding="utf-8") as file:
                    file.write(text.replace(old, new, 1))
                if not checks.expect(f"{source} with {row}", old in text, f"the source holds no {old!r}"):
                    continue
                found, problem = readFrom(module, name, copy, read)
                checks.expect(f"{read.__name__} on {source} with {row}",
                              problem is not None and copy in str(problem),
                              f"it gave {found!r}" if problem is None else f"it stopped without the copy's name: {problem}")
    return checks.summary("the C++ sources other languages read", "every reader finds its fact or stops")


if __name__ == "__main__":
    sys.exit(main())
