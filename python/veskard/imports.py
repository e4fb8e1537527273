"""The functions a module imports, read from host/imports/*.def, the files the
build makes its import libraries from (cmake/deliverable.cmake), for the
structure check and the bench."""
import os

from veskard import kRoot, moduleFacts

kImports = os.path.join(kRoot, "host", "imports")
# The libraries, and those whose names carry the release (acdb24.dll).
kLibraries = ("kernel32", "accore", "acdb", "ac1st")
kReleaseLibraries = ("acdb", "ac1st")


def dllName(library, release):
    """acdb, 24 -> acdb24.dll; accore, 24 -> accore.dll."""
    return f"{library}{release if library in kReleaseLibraries else ''}.dll"


def definitions(library, architecture):
    """The names a .def file exports, as the module imports them: i386's
    stdcall names without the argument bytes the import library drops
    (GetModuleFileNameW@12 -> GetModuleFileNameW)."""
    path = os.path.join(kImports, f"{library}.def")
    if not os.path.exists(path):
        path = os.path.join(kImports, f"{library}.{architecture}.def")
    names = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            name = line.split(";")[0].strip()
            if name and name != "EXPORTS":
                names.append(name.rsplit("@", 1)[0] if not name.startswith("?") and "@" in name else name)
    return names


def asksTheClassItself(release):
    """Which of AcRxClass's two isDerivedFrom a module of the release calls
    (module/entry.cpp, by host/codes.h's testsClassAsMember): release 21 the
    member (it asks the class itself), later releases the static function
    (they ask with both classes)."""
    return moduleFacts.testsClassAsMember(release)


def classTest(name, release):
    """Whether a module of the release calls this name: of the two
    isDerivedFrom, which the .def lists both, the one asksTheClassItself
    says. In Microsoft's mangling the member is ...@@Q..., the static one
    ...@@S...."""
    if not name.startswith("?isDerivedFrom@AcRxClass@@"):
        return True
    member = name[len("?isDerivedFrom@AcRxClass@@")] == "Q"
    return member == asksTheClassItself(release)


def imports(release, architecture):
    """{dll name: [function, ...]} that a module of the release and
    architecture imports, each list sorted, in the order of kLibraries."""
    return {dllName(library, release): sorted(name for name in definitions(library, architecture)
                                              if classTest(name, release))
            for library in kLibraries}
