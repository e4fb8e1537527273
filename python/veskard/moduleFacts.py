"""Facts of the module that its C++ sources state, read from them for the
checks, so that each is written once:

    apiVersionCode(24)               0x180000, host/codes.h's apiVersionCode
    securityCookieDefault("x64")     0x2B992DDFA232, host/stackCookie.h's
                                     kSecurityCookieDefault for x86-64
    testsClassAsMember(21)           True, host/codes.h's testsClassAsMember
"""
import functools
import os
import re

from veskard import kRoot

kCodes = os.path.join(kRoot, "host", "codes.h")
kStackCookie = os.path.join(kRoot, "host", "stackCookie.h")


@functools.lru_cache(maxsize=None)
def source(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def found(pattern, path):
    match = re.search(pattern, source(path), re.S)
    if not match:
        raise SystemExit(f"{path}: no {pattern!r}")
    return match


def apiVersionCode(release):
    """What a module of the release answers the host's first version query with."""
    shift = found(r"apiVersionCode\(unsigned release\)\s*\{\s*return release << (\d+);", kCodes).group(1)
    return int(release) << int(shift)


def securityCookieDefault(architecture):
    """The value the stack cookie holds in the file, which Windows's loader
    replaces with a random one: kSecurityCookieDefault, for x86-64 under
    #if defined(__x86_64__), for i386 under its #else."""
    cookie = r"const [a-z ]+ kSecurityCookieDefault = (0x[0-9A-Fa-f]+)[uUlL]*;"
    match = found(r"#if defined\(__x86_64__\)\s*" + cookie + r"\s*#else\s*" + cookie, kStackCookie)
    return int(match.group(1 if architecture == "x64" else 2), 16)


def testsClassAsMember(release):
    """Whether a module of the release asks the class itself (AcRxClass's
    member isDerivedFrom) where later releases ask with both classes."""
    member = found(r"testsClassAsMember\(unsigned release\)\s*\{\s*return release == (\d+);", kCodes).group(1)
    return int(release) == int(member)
