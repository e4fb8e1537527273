"""What seats and deployment tools do to the setup, table by table, in the
Wine session of setupTest.py: a run cut short at each registry write, both
registry views, many products, a registry link, keys and values of others
beside its own, a moved folder, broken modules and names, and the exit
codes, log and quiet switches that deployment tools use. Each table builds
its seat in the registry, runs the setup and compares the exports of all
three views whole."""
import os
import re
import select
import shutil
import signal
import subprocess

from veskard.checks import expect

import setupTest

kUserRoot = r"HKEY_CURRENT_USER\Software\Autodesk\AutoCAD"
kMachineRoot = r"HKEY_LOCAL_MACHINE\Software\Autodesk\AutoCAD"


def seatOf(products, user=()):
    """The .reg texts of (key, name, views, started) products, with the
    user's extra sections."""
    texts = {"user": [], 64: [], 32: []}
    for key, name, views, started in products:
        for view in views:
            texts[view].append(setupTest.section(rf"{kMachineRoot}\{key}", (f'"ProductName"="{name}"',)))
        if started:
            texts["user"].append(setupTest.section(rf"{kUserRoot}\{key}", ('"Profile"="<<Unnamed Profile>>"',)))
    texts["user"] += list(user)
    return "".join(texts["user"]), "".join(texts[64]), "".join(texts[32])


def described(name, key, bits):
    return f"{name} ({key}, {bits}-bit)" if bits else f"{name} ({key})"


def killMoments(seat, dist, work):
    """A run and an uninstall cut short after each registry write: the
    states such a cut leaves, made from a finished run by taking away what
    the writes after it would have made (or what the removals before it
    took), and then a second run of each ends as a run to the end would."""
    seat.install(*setupTest.fixture())
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "kill"), setupTest.kFolderFiles, dist)
    registering = [k for k in setupTest.kModuleOf if setupTest.kByKey[k].started]
    entries = [rf"{kUserRoot}\{key}\Applications\Tools" for key in registering]
    seat.run(setup, "/quiet")
    finished = seat.export()
    # Written DESCRIPTION, LOADCTRLS, LOADER; removed LOADER, LOADCTRLS,
    # DESCRIPTION, the key, Applications: the states between are the same.
    kMoments = (
        ("Applications made, the entry not yet (or the entry's key removed)", (("/f",),)),
        ("the entry's key made (or its last value removed)", (("/va", "/f"),)),
        ("DESCRIPTION written (or LOADER and LOADCTRLS removed)", (("/v", "LOADER", "/f"), ("/v", "LOADCTRLS", "/f"))),
        ("DESCRIPTION and LOADCTRLS written (or LOADER removed)", (("/v", "LOADER", "/f"),)),
    )
    for moment, deletions in kMoments:
        for arguments, expected, expectedCode in ((("/quiet",), finished, setupTest.kExit["kExitNeedsPerson"]),
                                                  (("/quiet", "/uninstall"), clean, setupTest.kExit["kExitSuccess"])):
            for entry in entries:
                for deletion in deletions:
                    seat.reg("delete", entry, *deletion)
            code, out, said = seat.run(setup, *arguments)
            now = seat.export()
            expect(f"cut short: {moment}, then {' '.join(arguments)}", now == expected and code == expectedCode,
                   f"exit {code}, changes {[setupTest.changes(a, b) for a, b in zip(expected, now) if a != b]}\n{out}")
            if expected is clean:
                seat.run(setup, "/quiet")
    seat.run(setup, "/quiet", "/uninstall")
    setupTest.expectUnchanged(seat, "cut short: the seat ends clean", clean)


# The setup's own writes in Wine's trace, not those Wine makes as a program starts.
kWrite = re.compile(rb'trace:reg:(NtCreateKey \(0x[0-9a-f]+,L"(Applications|Tools)"|'
                    rb'NtSetValueKey \(0x[0-9a-f]+,L"(DESCRIPTION|LOADCTRLS|LOADER|TRUSTEDPATHS|TrustedPathsAdded)"|'
                    rb'NtDeleteValueKey |NtDeleteKey )')


def killedAt(seat, program, arguments, moment):
    """Runs the program with Wine's trace of registry calls and kills it
    (SIGKILL, as a logoff or a tool's timeout ends it) when the trace shows
    its write number moment, or lets it end; the writes it was seen to start."""
    env = setupTest.wineHost.wineEnvironment(seat.prefix)
    env["WINEDEBUG"] = "fixme-all,trace+reg"
    process = subprocess.Popen(setupTest.wineHost.kFixedLayout + [setupTest.wineHost.wineFor(program), program,
                                                                  *arguments],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    writes = 0
    for traced in process.stderr:
        if kWrite.search(traced):
            writes += 1
            if writes == moment:
                os.killpg(process.pid, signal.SIGKILL)
                break
    process.stderr.close()
    process.wait(timeout=60)
    return writes


def killed(seat, dist, work):
    """The setup and /uninstall really killed at each of their registry
    writes, whether the write was made or not: a second run ends as a run to
    the end would."""
    products = ((r"R25.0\ACAD-8101:409", "AutoCAD 2025 - English", (64,), True),)
    seat.install(*seatOf(products))
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "killed"), {"Tools.ARX.25.x64.arx": "25.x64"}, dist)
    runWrites = killedAt(seat, setup, ("/quiet",), None)
    finished = seat.export()
    removeWrites = killedAt(seat, setup, ("/quiet", "/uninstall"), None)
    setupTest.expectUnchanged(seat, "killed: an uninstall run to the end", clean)
    expect("killed: the runs write", runWrites >= 5 and removeWrites >= 5, (runWrites, removeWrites))
    killEach(seat, setup, ("/quiet",), (finished, runWrites), (clean, removeWrites))


def killEach(seat, setup, runArguments, run, uninstall):
    """Kills the run with runArguments and /uninstall at each of their
    writes, and runs each again: the seat must be the finished run's
    (export, writes)."""
    rows = ((runArguments, *run), (("/quiet", "/uninstall"), *uninstall))
    for moment in range(1, max(run[1], uninstall[1]) + 1):
        for arguments, expected, writes in rows:
            if moment > writes:
                continue
            killedAt(seat, setup, arguments, moment)
            code, out, said = seat.run(setup, *arguments)
            now = seat.export()
            expect(f"killed at write {moment} of {' '.join(arguments)}, then run again", now == expected
                   and code == setupTest.kExit["kExitSuccess"],
                   f"exit {code}, changes {[setupTest.changes(a, b) for a, b in zip(expected, now) if a != b]}\n{out}")


def killedTrusting(seat, dist, work):
    """/trust and the /uninstall after it killed at each registry write: a
    second run ends as a run to the end would, TRUSTEDPATHS and the entry's
    note of what it added included."""
    key = r"R25.0\ACAD-8101:409"
    variables = rf"{kUserRoot}\{key}\Profiles\<<Unnamed Profile>>\Variables"
    seat.install(*seatOf(((key, "AutoCAD 2025 - English", (64,), True),),
                         [setupTest.section(variables, (r'"TRUSTEDPATHS"="C:\\Lisp"',))]))
    clean = seat.export()
    folder = os.path.join(work, "killed trusting")
    setup = setupTest.placeFolder(folder, {"Tools.ARX.25.x64.arx": "25.x64"}, dist)
    runWrites = killedAt(seat, setup, ("/quiet", "/trust"), None)
    finished = seat.export()
    entries = setupTest.sections(finished[0])
    trusted = '"TRUSTEDPATHS"="C:\\\\Lisp;' + setupTest.wineHost.windowsPath(folder).replace("\\", "\\\\") + '"'
    expect("killed trusting: the run to the end trusts the folder and notes it",
           trusted in entries.get(variables, ()) and
           any(line.startswith('"TrustedPathsAdded"=hex(7):')
               for line in entries.get(rf"{kUserRoot}\{key}\Applications\Tools", ())),
           (entries.get(variables), entries.get(rf"{kUserRoot}\{key}\Applications\Tools")))
    removeWrites = killedAt(seat, setup, ("/quiet", "/uninstall"), None)
    setupTest.expectUnchanged(seat, "killed trusting: an uninstall run to the end", clean)
    killEach(seat, setup, ("/quiet", "/trust"), (finished, runWrites), (clean, removeWrites))


def views(seat, dist, work):
    """Products in both views, in the 32-bit view only for a release that
    is 64-bit only, and in the 64-bit view only: /all-users writes in each
    view where the product's key is, with the module of that view's
    architecture, and never where no product of that release reads."""
    products = ((r"R23.0\ACAD-2001:409", "AutoCAD 2019 - English", (64, 32), True),
                (r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (32,), True),
                (r"R25.0\ACAD-8101:409", "AutoCAD 2025 - English", (64,), True))
    seat.install(*seatOf(products))
    clean = seat.export()
    folder = os.path.join(work, "views")
    setup = setupTest.placeFolder(folder, {"Tools.ARX.23.arx": "23", "Tools.ARX.23.x64.arx": "23.x64",
                                 "Tools.ARX.24.x64.arx": "24.x64", "Tools.ARX.25.x64.arx": "25.x64"}, dist)
    windows = setupTest.wineHost.windowsPath(folder) + "\\"
    late = ("skipped: AutoCAD 2024 - English (R24.3\\ACAD-7101:409): its key lies in the 32-bit registry view, where "
            "no product of a release past the last 32-bit one reads: nothing is written there")
    code, out, said = seat.run(setup, "/quiet", "/all-users")
    setupTest.compareReport("both views: /all-users", out, setupTest.report(
        "Tools: loads at start in 3 of 4 AutoCAD products (all users)", [
            f"registered: AutoCAD 2019 - English (R23.0\\ACAD-2001:409, 64-bit): {windows}Tools.ARX.23.x64.arx",
            f"registered: AutoCAD 2019 - English (R23.0\\ACAD-2001:409, 32-bit): {windows}Tools.ARX.23.arx",
            late,
            f"registered: AutoCAD 2025 - English (R25.0\\ACAD-8101:409, 64-bit): {windows}Tools.ARX.25.x64.arx"]),
        code, setupTest.kExit["kExitNeedsPerson"], said)
    now = seat.export()
    added64, lost64 = setupTest.changes(clean[1], now[1])
    added32, lost32 = setupTest.changes(clean[2], now[2])
    expected64 = setupTest.expectedEntries("HKEY_LOCAL_MACHINE", windows, {
        r"R23.0\ACAD-2001:409": "Tools.ARX.23.x64.arx", r"R25.0\ACAD-8101:409": "Tools.ARX.25.x64.arx"},
        [r"R23.0\ACAD-2001:409", r"R25.0\ACAD-8101:409"], {r"R23.0\ACAD-2001:409", r"R25.0\ACAD-8101:409"})
    expected32 = setupTest.expectedEntries("HKEY_LOCAL_MACHINE", windows, {r"R23.0\ACAD-2001:409": "Tools.ARX.23.arx"},
                                           [r"R23.0\ACAD-2001:409"], {r"R23.0\ACAD-2001:409"})
    expect("both views: /all-users writes in each view", (added64, added32) == (expected64, expected32)
           and not lost64 + lost32 and now[0] == clean[0], f"64-bit view {added64}, 32-bit view {added32}")
    code, out, said = seat.run(setup, "/quiet")
    untold = ("skipped: AutoCAD 2019 - English (R23.0\\ACAD-2001:409): installed as a 32-bit and as a 64-bit product: "
              "which one this user starts cannot be told; run the setup with /all-users as an administrator")
    setupTest.compareReport("both views: for this user", out, setupTest.report(
        "Tools: loads at start in 1 of 3 AutoCAD products (this user)", [
            untold, late,
            f"already registered for all users: AutoCAD 2025 - English (R25.0\\ACAD-8101:409, 64-bit): "
            f"{windows}Tools.ARX.25.x64.arx"]), code, setupTest.kExit["kExitNeedsPerson"], said)
    code, out, said = seat.run(setup, "/quiet", "/uninstall", "/all-users")
    setupTest.compareReport("both views: /uninstall /all-users", out, setupTest.report(
        "Tools: removed from 3 of 3 AutoCAD products (all users)", [
            f"removed: AutoCAD 2019 - English (R23.0\\ACAD-2001:409, 64-bit): {windows}Tools.ARX.23.x64.arx",
            f"removed: AutoCAD 2019 - English (R23.0\\ACAD-2001:409, 32-bit): {windows}Tools.ARX.23.arx",
            f"removed: AutoCAD 2025 - English (R25.0\\ACAD-8101:409, 64-bit): {windows}Tools.ARX.25.x64.arx"]),
        code, setupTest.kExit["kExitSuccess"], said)
    setupTest.expectUnchanged(seat, "both views: /uninstall /all-users leaves every view as it was", clean)


def manyProducts(seat, dist, work):
    """200 products, each started: every one registered, counted and removed."""
    count = 200
    products = [(rf"R24.3\ACAD-7101:{index:03x}", f"AutoCAD 2024 - {index}", (64,), True) for index in range(count)]
    seat.install(*seatOf(products))
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "many"), {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    code, out, said = seat.run(setup, "/quiet")
    lines = out.splitlines()
    expect("200 products: all registered", code == setupTest.kExit["kExitSuccess"] and lines[0] ==
           f"Tools: loads at start in {count} of {count} AutoCAD products (this user)"
           and sum(line.startswith("registered: ") for line in lines) == count, f"exit {code}: {out[:2000]}")
    code, out, said = seat.run(setup, "/quiet", "/uninstall")
    expect("200 products: all removed", code == setupTest.kExit["kExitSuccess"] and out.splitlines()[0] ==
           f"Tools: removed from {count} of {count} AutoCAD products (this user)", f"exit {code}: {out[:2000]}")
    setupTest.expectUnchanged(seat, "200 products: the uninstall leaves the registry as it was", clean)


def othersKeys(seat, dist, work):
    """An Applications key that was there before stays after /uninstall,
    empty as it was; a value beside ours stays, and the entry is still ours
    for the next run."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),
                (r"R25.0\ACAD-8101:409", "AutoCAD 2025 - English", (64,), True))
    seat.install(*seatOf(products, [setupTest.section(rf"{kUserRoot}\R24.3\ACAD-7101:409\Applications", ())]))
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "others"), {"Tools.ARX.24.x64.arx": "24.x64",
                                                       "Tools.ARX.25.x64.arx": "25.x64"}, dist)
    seat.run(setup, "/quiet")
    code, out, said = seat.run(setup, "/quiet", "/uninstall")
    setupTest.expectUnchanged(seat, "an empty Applications that was there stays", clean)
    code, out, said = seat.run(setup, "/quiet")
    applications = rf"{kUserRoot}\R25.0\ACAD-8101:409\Applications"
    entry = applications + r"\Tools"
    seat.reg("add", entry, "/v", "Extra", "/d", "kept", "/f")
    withExtra = seat.export()
    code, out, said = seat.run(setup, "/quiet", "/uninstall")
    now = seat.export()
    left = setupTest.sections(now[0])
    expected = dict(setupTest.sections(clean[0]), **{applications: (), entry: ('"Extra"="kept"',)})
    expect("a value beside ours stays after /uninstall", code == setupTest.kExit["kExitSuccess"] and left == expected
           and now[1:] == clean[1:], f"exit {code}: {out}\n{setupTest.changes(clean[0], now[0])}")
    code, out, said = seat.run(setup, "/quiet")
    expect("an entry with a value beside ours is registered again", code == setupTest.kExit["kExitSuccess"]
           and seat.export() == withExtra, f"exit {code}: {out}")
    seat.run(setup, "/quiet", "/uninstall")
    seat.reg("delete", entry, "/f")
    # The Applications key the setup made, left empty: the next /uninstall takes it.
    seat.run(setup, "/quiet", "/uninstall")
    setupTest.expectUnchanged(seat, "a value beside ours: the seat ends clean", clean)


def longLoader(seat, dist, work):
    """Another application's entry whose LOADER is longer than any path:
    named as such, and left as it is."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    loader = "C:\\" + "x" * 40000 + ".arx"
    seat.install(*seatOf(products, [setupTest.section(rf"{kUserRoot}\R24.3\ACAD-7101:409\Applications\Tools", (
        '"DESCRIPTION"="Tools of another vendor"', '"LOADCTRLS"=dword:00000002', f'"LOADER"="{loader}"'))]))
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "long"), {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    code, out, said = seat.run(setup, "/quiet")
    expect("a LOADER of more than 32767 characters is called long", code == setupTest.kExit["kExitNothingDone"] and
           out.endswith(r"Applications\Tools is another application's, and is left as it is (a LOADER of more than "
                        "32767 characters)\n") and seat.export() == clean, f"exit {code}: {out[-300:]}")


def linkKey(seat, dist, work):
    """An Applications key that is a registry link into another key: the
    setup writes nothing through it and /uninstall removes nothing behind it."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    seat.install(*seatOf(products))
    seat.reg("delete", r"HKEY_CURRENT_USER\Software\Victim", "/f")
    seat.reg("add", r"HKEY_CURRENT_USER\Software\Victim", "/v", "Keep", "/d", "this", "/f")
    key = r"Software\\Autodesk\\AutoCAD\\R24.3\\ACAD-7101:409\\Applications"

    def link(sid):
        target = f"\\REGISTRY\\User\\{sid}\\Software\\Victim".encode("utf-16-le")
        return f"\n[{key}] 1700000000\n#link\n\"SymbolicLinkValue\"=hex(6):{','.join(f'{b:02x}' for b in target)}\n"

    editUserRegistry(seat, lambda text, sid: text + link(sid))
    try:
        linkCases(seat, dist, work)
    finally:
        editUserRegistry(seat, lambda text, sid: withoutKey(text, key))
    seat.reg("delete", r"HKEY_CURRENT_USER\Software\Victim", "/f")


def withoutKey(text, key):
    """The registry file's text without the key's section, however the
    server wrote it again."""
    return re.sub(rf"\n\[{re.escape(key)}\][^\n]*\n(?:[^\[\n][^\n]*\n)*", "\n", text)


def editUserRegistry(seat, edit):
    """The user's registry file edited as the registry's own files hold
    what reg.exe cannot make, while no server runs."""
    setupTest.wineHost.stopServer(seat.prefix)
    setupTest.wineHost.wineserver(seat.prefix, "-w", timeout=30)
    path = os.path.join(seat.prefix, "user.reg")
    with open(path, encoding="utf-8", newline="") as file:
        text = file.read()
    sid = re.search(r"All keys relative to REGISTRY\\\\User\\\\(S-[0-9-]+)", text).group(1)
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(edit(text, sid))
    setupTest.wineHost.holdServer(seat.prefix)


def linkCases(seat, dist, work):
    code, out, said = seat.run(os.path.join(seat.prefix, "drive_c", "windows", "system32", "reg.exe"), "query",
                               rf"{kUserRoot}\R24.3\ACAD-7101:409\Applications")
    expect("the link leads to the victim", "Keep" in out, f"exit {code}: {out} {said}")
    before = seat.export()
    victimBefore = seat.reg("query", r"HKEY_CURRENT_USER\Software\Victim", "/s")[1]
    setup = setupTest.placeFolder(os.path.join(work, "link"), {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    for arguments in (("/quiet",), ("/quiet", "/uninstall")):
        code, out, said = seat.run(setup, *arguments)
        victimNow = seat.reg("query", r"HKEY_CURRENT_USER\Software\Victim", "/s")[1]
        expect(f"a link key: {' '.join(arguments)} leaves it and its target", victimNow == victimBefore
               and seat.export() == before
               and (code == setupTest.kExit["kExitNothingDone"] or "/uninstall" in arguments),
               f"exit {code}: {out}\nthe target now: {victimNow}")
    code, out, said = seat.run(setup, "/quiet")
    expect("a link key is named in the report", "is a registry link" in out, out)


def moved(seat, dist, work):
    """A folder moved: the old entry is another copy's until /replace takes
    it over; a module removed from the folder takes its entry with it."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),
                (r"R25.0\ACAD-8101:409", "AutoCAD 2025 - English", (64,), True))
    seat.install(*seatOf(products))
    clean = seat.export()
    modules = {"Tools.ARX.24.x64.arx": "24.x64", "Tools.ARX.25.x64.arx": "25.x64"}
    old = os.path.join(work, "moved", "v1")
    new = os.path.join(work, "moved", "v2")
    oldSetup = setupTest.placeFolder(old, modules, dist)
    newSetup = setupTest.placeFolder(new, modules, dist)
    oldWindows = setupTest.wineHost.windowsPath(old) + "\\"
    newWindows = setupTest.wineHost.windowsPath(new) + "\\"
    seat.run(oldSetup, "/quiet")
    registered = seat.export()
    code, out, said = seat.run(newSetup, "/quiet")
    expect("a moved folder without /replace changes nothing and says /replace",
           code == setupTest.kExit["kExitNothingDone"] and seat.export() == registered and out.count("run this setup with /replace to take it over") == 2,
           f"exit {code}: {out}")
    # A versioned folder beside the old one, which still holds the
    # application: taken over, and back again.
    for setup, windows in ((newSetup, newWindows), (oldSetup, oldWindows)):
        code, out, said = seat.run(setup, "/quiet", "/replace")
        entries = setupTest.sections(seat.export()[0])
        expect(f"/replace beside the other folder, to {windows}", code == setupTest.kExit["kExitSuccess"]
               and out.count("replaced: ") == 2 and all(
                   entries.get(rf"{kUserRoot}\{key}\Applications\Tools") == setupTest.entryLines(windows, module)
                   for key, module in ((r"R24.3\ACAD-7101:409", "Tools.ARX.24.x64.arx"),
                                       (r"R25.0\ACAD-8101:409", "Tools.ARX.25.x64.arx"))), f"exit {code}: {out}")
    # The old folder is gone, as after a server move.
    shutil.rmtree(old)
    code, out, said = seat.run(newSetup, "/quiet", "/replace")
    a24, a25 = (described("AutoCAD 2024 - English", r"R24.3\ACAD-7101:409", 64),
                described("AutoCAD 2025 - English", r"R25.0\ACAD-8101:409", 64))
    setupTest.compareReport("/replace after a move", out, setupTest.report(
        "Tools: loads at start in 2 of 2 AutoCAD products (this user)", [
            f"replaced: {a24}: {newWindows}Tools.ARX.24.x64.arx (in place of {oldWindows}Tools.ARX.24.x64.arx)",
            setupTest.kUntrusted.format(same=a24, folder=newWindows),
            f"replaced: {a25}: {newWindows}Tools.ARX.25.x64.arx (in place of {oldWindows}Tools.ARX.25.x64.arx)",
            setupTest.kUntrusted.format(same=a25, folder=newWindows)]),
        code, setupTest.kExit["kExitSuccess"], said)
    now = setupTest.sections(seat.export()[0])
    expect("/replace writes the new folder", all(now.get(rf"{kUserRoot}\{key}\Applications\Tools") ==
                                                 setupTest.entryLines(newWindows, module) for key, module in
                                                 ((r"R24.3\ACAD-7101:409", "Tools.ARX.24.x64.arx"),
                                                  (r"R25.0\ACAD-8101:409", "Tools.ARX.25.x64.arx"))), now)
    os.remove(os.path.join(new, "Tools.ARX.25.x64.arx"))
    code, out, said = seat.run(newSetup, "/quiet")
    setupTest.compareReport("a module removed from the folder", out, setupTest.report(
        "Tools: loads at start in 1 of 2 AutoCAD products (this user)", [
            f"already registered: {a24}: {newWindows}Tools.ARX.24.x64.arx",
            setupTest.kUntrusted.format(same=a24, folder=newWindows),
            f"removed: {a25}: {newWindows}Tools.ARX.25.x64.arx: its module is no longer in this folder",
            f"skipped: {a25}: no module here for release 25"]), code, setupTest.kExit["kExitSuccess"], said)
    seat.run(newSetup, "/quiet", "/uninstall")
    setupTest.expectUnchanged(seat, "a moved folder: the seat ends clean", clean)


def refusals(seat, dist, work):
    """Files and names the setup refuses before it changes anything: a
    module cut short, no application beside the modules, device names."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    seat.install(*seatOf(products))
    clean = seat.export()
    module = open(os.path.join(dist, "Veskard.ARX.24.x64.arx"), "rb").read()
    rows = []
    for cut in (len(module) * 2 // 3, len(module) - 1):
        folder = os.path.join(work, "refused", f"cut{cut}")
        setup = setupTest.placeFolder(folder, {}, dist)
        with open(os.path.join(folder, "Tools.ARX.24.x64.arx"), "wb") as file:
            file.write(module[:cut])
        rows.append((f"a module cut to {cut} of {len(module)} bytes", setup,
                     "error: Tools.ARX.24.x64.arx is no whole module (cut short or damaged): copy it again\n"))
    bare = os.path.join(work, "refused", "Downloads")
    setup = setupTest.placeFolder(bare, {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    os.remove(os.path.join(bare, "Tools.lsp"))
    rows.append(("no application beside the modules", setup,
                 "error: this folder holds no application beside the modules (Tools.lsp, Tools.fas or Tools.vlx), "
                 "which the module loads: put the setup and the modules beside the application\n"))
    empty = os.path.join(work, "refused", "Empty")
    rows.append(("a folder without modules", setupTest.placeFolder(empty, {}, dist),
                 "error: this folder holds no module named Tools.*.arx: put the setup beside the modules\n"))
    for device in ("CON", "nul", "Com1", "LPT9"):
        folder = os.path.join(work, "refused", device)
        os.makedirs(folder)
        path = os.path.join(folder, f"{device}.Setup.exe")
        shutil.copyfile(os.path.join(dist, "Veskard.Setup.exe"), path)
        rows.append((f"the device name {device}", path,
                     f"error: the setup's file name gives the application's name \"{device}\", which the module "
                     "cannot load: it is a device name, which Windows takes for no file; name it NAME.Setup.exe, as "
                     "the modules are named NAME.ARX....arx\n"))
    for row, setup, expected in rows:
        code, out, said = seat.run(setup, "/quiet")
        expect(f"refuses {row}", code == setupTest.kExit["kExitRefused"] and out == expected and seat.export() == clean,
               f"exit {code}: {out}")


def letterCase(seat, dist, work):
    """The folder named in other letters, as a login script may: the same
    entry, already registered, its DESCRIPTION as it was written."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    seat.install(*seatOf(products))
    folder = os.path.join(work, "Case", "Tools")
    setup = setupTest.placeFolder(folder, {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    seat.run(setup, "/quiet")
    registered = seat.export()
    lower = setupTest.wineHost.windowsPath(setup).lower()
    code, out, said = seat.runWindows(setup, lower, "/quiet")
    expect("another letter case is already registered", code == setupTest.kExit["kExitSuccess"]
           and out.splitlines()[1:2] and out.splitlines()[1].startswith("already registered:")
           and seat.export() == registered, f"exit {code}: {out}")
    seat.run(setup, "/quiet", "/uninstall")


def deployment(seat, dist, work):
    """As deployment tools run it: msiexec's switches, a log, exit 0 on a
    seat done as far as it can be, and no window."""
    products = ((r"R24.2\ACAD-6101:409", "AutoCAD 2023 - English", (64,), False),
                (r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True))
    seat.install(*seatOf(products))
    clean = seat.export()
    folder = os.path.join(work, "deploy")
    setup = setupTest.placeFolder(folder, {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    log = os.path.join(work, "deploy log", "Tools.log")
    os.makedirs(os.path.dirname(log))
    windowsLog = setupTest.wineHost.windowsPath(log)
    code, out, said = seat.run(setup, "/QN", "/norestart", "/log", windowsLog)
    expect("a product not started yet still gives 0", code == setupTest.kExit["kExitSuccess"] and out.startswith(
        "Tools: loads at start in 1 of 2 AutoCAD products (this user)\n"), f"exit {code}: {out}")
    code, again, said = seat.run(setup, "-qn", "--norestart", "/LOG", windowsLog)
    with open(log, "rb") as file:
        logged = file.read().decode("utf-8").replace("\r\n", "\n")
    stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ exit 0\n"
    expect("/log appends each report after its time", re.fullmatch(stamp + re.escape(out) + stamp + re.escape(again),
                                                                    logged) is not None, logged)
    expect("/qn opens no window", "CreateWindow" not in said, said)
    # Without /quiet, its output read by the tool that started it: printed, no window.
    code, out, said = seat.run(setup, "/uninstall")
    expect("a run whose output is read opens no window", code == setupTest.kExit["kExitSuccess"]
           and out.startswith("Tools: removed from 1 of 1") and "CreateWindow" not in said,
           f"exit {code}: {out}\nWine said: {said}")
    setupTest.expectUnchanged(seat, "deployment: the seat ends clean", clean)


def heldSeat(seat, dist, work):
    """Another run holding the seat, as a deployment tool's second job finds
    it: 1618, which the tool retries, in one line, with /quiet and /log too,
    the seat untouched. A holder that ends, or is killed outright and leaves
    its lock abandoned, holds it no longer."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    seat.install(*seatOf(products))
    clean = seat.export()
    setup = setupTest.placeFolder(os.path.join(work, "held"), {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    log = os.path.join(work, "held.log")
    # Linux keeps the low 8 bits of a Windows program's exit code: 1618
    # arrives as 82; the log line below has it whole.
    busy = setupTest.kExit["kExitBusy"] % 256
    for ending in ("ends", "is killed"):
        holder = subprocess.Popen(setupTest.wineHost.kFixedLayout + [setupTest.wineHost.wineFor(seat.holder),
                                                                     seat.holder],
                                  env=setupTest.wineHost.wineEnvironment(seat.prefix), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            ready, _, _ = select.select([holder.stdout], [], [], 60)
            said = holder.stdout.readline() if ready else b""
            if not expect(f"a holder holds the seat, then {ending}", said == b"held\n", said):
                continue
            for arguments in ((), ("/quiet", "/log", setupTest.wineHost.windowsPath(log))):
                code, out, said = seat.run(setup, *arguments)
                expect(f"a held seat {' '.join(arguments) or 'by default'}: 1618 in one line", code == busy and
                       out == "error: another run of the setup is changing this seat: try again later\n",
                       f"exit {code}: {out!r}")
            setupTest.expectUnchanged(seat, "a held seat is left as it was", clean)
        finally:
            if ending == "ends":
                holder.stdin.close()
            else:
                os.killpg(holder.pid, signal.SIGKILL)
            holder.wait(timeout=60)
        code, out, said = seat.run(setup)
        expect(f"once the holder {ending}, a run registers", code == setupTest.kExit["kExitSuccess"]
               and out.startswith("Tools: loads at start in 1 of 1"), f"exit {code}: {out}")
        code, out, said = seat.run(setup, "/uninstall")
        expect(f"once the holder {ending}, a run uninstalls", code == setupTest.kExit["kExitSuccess"], out)
        setupTest.expectUnchanged(seat, f"once the holder {ending}, the seat ends clean", clean)
    with open(log, "rb") as file:
        logged = file.read().decode("utf-8")
    expect("/log tells a held seat with its exit code", logged.count(" exit 1618\r\n") == 2, logged)


def mappedDrive(seat, dist, work):
    """A folder on a network drive letter, which SYSTEM and other users do
    not have: /all-users refuses in one line when it cannot tell the share;
    for this user the letter is written as it is."""
    products = ((r"R24.3\ACAD-7101:409", "AutoCAD 2024 - English", (64,), True),)
    seat.install(*seatOf(products))
    clean = seat.export()
    share = os.path.join(work, "share")
    setup = setupTest.placeFolder(os.path.join(share, "Tools"), {"Tools.ARX.24.x64.arx": "24.x64"}, dist)
    letter = os.path.join(seat.prefix, "dosdevices", "n:")
    drives = r"HKEY_LOCAL_MACHINE\Software\Wine\Drives"

    def restart():
        # Wine reads a drive's type when its server starts.
        setupTest.wineHost.stopServer(seat.prefix)
        setupTest.wineHost.wineserver(seat.prefix, "-w", timeout=30)
        setupTest.wineHost.holdServer(seat.prefix)

    os.symlink(share, letter)
    seat.reg("add", drives, "/v", "n:", "/d", "network", "/f")
    restart()
    try:
        code, out, said = seat.runWindows(setup, r"N:\Tools\Tools.Setup.exe", "/quiet", "/all-users")
        expect("/all-users from a network drive letter refuses with the hint", code == setupTest.kExit["kExitRefused"]
               and out == "error: this folder lies on N:, a network drive whose share cannot be told, and other users "
                          "have no such drive: run the setup from the share's path (\\\\server\\share\\...)\n"
               and seat.export() == clean, f"exit {code}: {out}")
        code, out, said = seat.runWindows(setup, r"N:\Tools\Tools.Setup.exe", "/quiet")
        expect("for this user a network drive letter is written", code == setupTest.kExit["kExitSuccess"]
               and "registered: AutoCAD 2024 - English (R24.3\\ACAD-7101:409, 64-bit): N:\\Tools\\Tools.ARX.24.x64.arx"
               in out, f"exit {code}: {out}")
        seat.runWindows(setup, r"N:\Tools\Tools.Setup.exe", "/quiet", "/uninstall")
    finally:
        seat.reg("delete", drives, "/v", "n:", "/f")
        os.remove(letter)
        restart()
    setupTest.expectUnchanged(seat, "a network drive: the seat ends clean", clean)


kTables = (killMoments, killed, killedTrusting, views, manyProducts, othersKeys, moved, refusals, letterCase, deployment, heldSeat, mappedDrive,
           longLoader, linkKey)


def runCases(seat, dist, work):
    for table in kTables:
        table(seat, dist, os.path.join(work, table.__name__))
