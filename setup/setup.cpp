// The setup: registers the module of its own folder that fits each AutoCAD
// product for loading at every start, or with /uninstall removes what it
// registered. Tools.Setup.exe in C:\Cad\Tools\ registers, for a 64-bit
// AutoCAD 2024 (R24.3\ACAD-7101:409) this user has started:
//   HKEY_CURRENT_USER\Software\Autodesk\AutoCAD\R24.3\ACAD-7101:409\Applications\Tools
//     DESCRIPTION  "Tools (C:\Cad\Tools\), loaded at start by its Veskard module"
//     LOADCTRLS    2
//     LOADER       "C:\Cad\Tools\Tools.ARX.24.x64.arx"
// The module is chosen by what the file is (its machine, and the release of
// the acdbNN.dll it imports), never by its name.
#include "exitCodes.h"
#include "machineInstall.h"
#include "report.h"
#include "seatLock.h"
#include "verdicts.h"

// In characters: 1,048,576 of them, so 2 MiB for each of the two texts that use it.
const int kReportCapacity = 1 << 20;

// Each array backs one Text, which carries its capacity, its length and whether it was cut. Static
// storage keeps these sizes off the stack; apart from selfStorage, which findSelf gets directly,
// every array is reached through its Text.
static WCHAR reportStorage[kReportCapacity];
static WCHAR detailStorage[kReportCapacity];
static WCHAR folderStorage[kPathCapacity];
static WCHAR loaderStorage[kPathCapacity];
static WCHAR scratchStorage[kPathCapacity];
static WCHAR moreStorage[kPathCapacity];
static WCHAR selfStorage[kPathCapacity];
static WCHAR logStorage[kPathCapacity];

// The run, in one place.
static Run theRun;
static Text report = {reportStorage, kReportCapacity, 0, false};
// An empty path means no log is written; finish tests the length.
static Text logPath = {logStorage, kPathCapacity, 0, false};

static void addUsage(Text& text, const WCHAR* name) {
    add(text, L"usage: ");
    add(text, name);
    add(text, L".Setup.exe [/all-users | /trust | /per-machine] [/uninstall] [/replace] [/quiet] [/log FILE]\r\n"
              L"Registers the module of this folder that fits each AutoCAD product to load at every start.\r\n"
              L"  /all-users  for every user of this machine (needs an administrator)\r\n"
              L"  /trust      add this folder to TRUSTEDPATHS in this user's profiles\r\n"
              L"  /per-machine  install the bundle beside it for every user (needs an administrator)\r\n"
              L"  /uninstall  remove the entries whose module lies in this folder\r\n"
              L"  /replace    take over the entries this application's setup wrote in another folder\r\n"
              L"  /quiet      print the report instead of showing it in a window (also /qn, /q, /s)\r\n"
              L"  /log FILE   append the report to FILE, with the time\r\n"
              L"  /norestart  accepted; the setup never restarts Windows\r\n"
              L"Exit codes: 0 done as far as it can be, 1 some products need a person, 2 nothing done,\r\n"
              L"3 refused before changing anything, 1618 another run holds the seat: try later,\r\n"
              L"3010 (/per-machine) done, and files in use go at the next restart.\r\n");
}

// The common way out: every path through runSetup, refusals included, passes here once, so the
// report is shown and logged exactly once. In a window, the log is written only after the box is
// closed.
static unsigned finish(Run& run, unsigned code) {
    show(run, report, code);
    if (logPath.length > 0 && !appendLog(logPath.at, report, code)) {
        // The report has already been shown, so it is emptied and the second showing holds the log
        // error alone. The exit code stays that of the run.
        clear(report);
        add(report, L"error: the log file cannot be written: ");
        add(report, logPath.at);
        add(report, L"\r\n");
        show(run, report, code);
    }
    return code;
}

// Reports the message, with more appended unless it is null, and finishes the run. Callers return
// its result straight away, as showing and logging are already done.
static unsigned refuse(Run& run, const WCHAR* message, const WCHAR* more) {
    add(report, L"error: ");
    add(report, message);
    if (more != nullptr)
        add(report, more);
    add(report, L"\r\n");
    return finish(run, kExitRefused);
}

// Refusals before anything is looked at in the registry.
static unsigned refusal(Run& run) {
    Options& options = run.options;
    Folder& folder = run.folder;
    if (options.unknown != nullptr) {
        Buffer<512> message;
        add(message, L"unknown option: ");
        addPart(message, options.unknown, options.unknownLength);
        add(message, L"\r\n");
        addUsage(message, folder.name);
        return refuse(run, message.at, nullptr);
    }
    const WCHAR* problem = nameProblem(folder.name);
    if (problem != nullptr) {
        Buffer<512> message;
        add(message, L"the setup's file name gives the application's name \"");
        add(message, folder.name);
        add(message, L"\", which the module cannot load: ");
        add(message, problem);
        return refuse(run, message.at, L"; name it NAME.Setup.exe, as the modules are named NAME.ARX....arx");
    }
    if (options.trust && options.allUsers)
        return refuse(run, L"/trust changes this user's profiles only: for every user, install it with /per-machine",
                      nullptr);
    // For every user, from the bundle beside the setup: deployment tools run it as SYSTEM.
    if (options.perMachine && (options.trust || options.allUsers || options.replace))
        return refuse(run, L"/per-machine installs for every user, into a folder AutoCAD trusts by itself: it takes "
                           L"no /trust, /all-users or /replace", nullptr);
    // Leaves before the SYSTEM test, which would otherwise turn away a deployment tool's run, and
    // before the module checks, which concern registering from this folder.
    if (options.perMachine)
        return kExitSuccess;
    // HKEY_CURRENT_USER would be SYSTEM's own hive here. The test holds for /uninstall as well.
    if (!options.allUsers && runsAsSystem())
        return refuse(run, L"run as SYSTEM, the entries for this user would reach no user: run it with /all-users",
                      nullptr);
    if (options.allUsers && !shareOfDrive(folder.path, run.scratch)) {
        Buffer<300> message;
        add(message, L"this folder lies on ");
        // The first two characters are the drive, such as Z: for a folder on drive Z.
        addPart(message, folder.path.at, 2);
        add(message, L", a network drive whose share cannot be told, and other users have no such drive: "
                     L"run the setup from the share's path (\\\\server\\share\\...)");
        return refuse(run, message.at, nullptr);
    }
    findModules(folder, run.scratch);
    // Removing needs no whole module and no application, so entries can still be taken out after
    // the files were deleted or damaged.
    if (options.uninstall)
        return kExitSuccess;
    // Tested before the count, so that a damaged module is named rather than reported as no module
    // at all.
    if (folder.broken[0] != 0)
        return refuse(run, folder.broken, L" is no whole module (cut short or damaged): copy it again");
    if (folder.moduleCount == 0) {
        Buffer<600> message;
        add(message, L"this folder holds no module named ");
        add(message, folder.name);
        add(message, L".*.arx: put the setup beside the modules");
        return refuse(run, message.at, nullptr);
    }
    if (!holdsApplication(folder.path.at, folder.name, run.scratch)) {
        Buffer<900> message;
        add(message, L"this folder holds no application beside the modules (");
        add(message, folder.name);
        add(message, L".lsp, ");
        add(message, folder.name);
        add(message, L".fas or ");
        add(message, folder.name);
        add(message, L".vlx), which the module loads: put the setup and the modules beside the application");
        return refuse(run, message.at, nullptr);
    }
    return kExitSuccess;
}

// Runs the steps in an order that matters: the log path is set before anything can fail, so that
// even the first refusal is logged; the folder's name is found before the help and the refusals
// that print it; and the seat is taken before the checks and every change.
static unsigned runSetup(Run& run) {
    run.options = readOptions(GetCommandLineW());
    if (run.options.log != nullptr) {
        // The option points into the command line without a terminator, so the path is copied to
        // get one for CreateFileW.
        addPart(logPath, run.options.log, run.options.logLength);
        // A shortened path would name another file, so it is dropped and finish writes no log.
        if (logPath.cut)
            clear(logPath);
    }
    if (!findSelf(run.folder, selfStorage))
        return refuse(run, L"the setup cannot read its own path in full", nullptr);
    // Answered before the mutex is touched, so help works while another run holds the seat, and
    // before unknown options are refused.
    if (run.options.help) {
        addUsage(report, run.folder.name);
        return finish(run, kExitSuccess);
    }
    // One run at a time on a seat: a second waits for nothing and says so.
    HANDLE seat = CreateMutexW(nullptr, 0, kSeatLock);
    // A wait of 0 either takes the mutex or returns WAIT_TIMEOUT at once. A mutex left by a run
    // that ended without releasing it is reported as abandoned, not as a timeout, so this run gets
    // it. The handle is kept open until the process ends, which holds the seat for the whole run.
    if (seat != nullptr && WaitForSingleObject(seat, 0) == WAIT_TIMEOUT) {
        add(report, L"error: another run of the setup is changing this seat: try again later\r\n");
        return finish(run, kExitBusy);
    }
    unsigned refused = refusal(run);
    // refusal has shown and logged its message, so calling finish again would report it twice.
    if (refused != kExitSuccess)
        return refused;
    if (run.options.perMachine) {
        MachineSetup machine = {selfStorage, run.folder.path.at, run.folder.name};
        // These two write the report and choose the exit code themselves; the tally and summarise
        // serve only the product by product path below.
        return finish(run, run.options.uninstall ? uninstallForMachine(machine, report)
                                                 : installForMachine(machine, report));
    }
    run.products = findProducts();
    // Each call adds its lines to details and its result to the tally, which summarise reads once
    // the loop is over.
    for (int i = 0; i < run.products.count; i++) {
        if (run.options.uninstall)
            unregisterProduct(run, run.products.at[i]);
        else
            registerProduct(run, run.products.at[i]);
    }
    if (run.products.cut || run.folder.tooManyModules) {
        add(run.details, run.products.cut ? L"note: memory ran out: the products after these were not looked at\r\n"
                                          : L"note: more than 64 modules here: the others were not looked at\r\n");
        // Counting it in needs keeps a registration that did not look at everything from ending as
        // kExitSuccess.
        run.tally.needs++;
    }
    return finish(run, summarise(run, report));
}

// theRun starts zeroed, with texts that have no storage, so each is given its array before
// runSetup uses it. ExitProcess hands the exit code to Windows and does not return.
extern "C" void setupMain() {
    theRun.folder.path = Text{folderStorage, kPathCapacity, 0, false};
    theRun.details = Text{detailStorage, kReportCapacity, 0, false};
    theRun.loader = Text{loaderStorage, kPathCapacity, 0, false};
    theRun.scratch = Text{scratchStorage, kPathCapacity, 0, false};
    theRun.more = Text{moreStorage, kPathCapacity, 0, false};
    ExitProcess(runSetup(theRun));
}
