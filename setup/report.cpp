/*
 * Words the outcome of a run and delivers it. summarise turns the tally into an opening sentence
 * and an exit code, then appends the detail lines. show puts that text in a message box or on
 * standard output, as windowCanBeAnswered decides, and appendLog adds it to a file under a time
 * stamp. A console receives UTF-16 directly, while files and pipes get UTF-8 through writeUtf8.
 */
#include "report.h"

#include "exitCodes.h"

// "3 of 4 AutoCAD products"
static void addProductCount(Text& text, int count, int of) {
    addNumber(text, static_cast<unsigned>(count));
    add(text, L" of ");
    addNumber(text, static_cast<unsigned>(of));
    add(text, L" AutoCAD products");
}

// Works from the finished tally, so every product must have been handled before. The wording and
// the code are chosen together, separately for removing, for no product seen and for registering.
unsigned summarise(const Run& run, Text& report) {
    const Tally& tally = run.tally;
    const WCHAR* whose = run.options.allUsers ? L" (all users)" : L" (this user)";
    add(report, run.folder.name);
    unsigned code;
    if (run.options.uninstall) {
        int troubles = tally.denied + tally.failed;
        if (tally.done == 0 && troubles == 0) {
            add(report, L": nothing to remove, no entry of this folder's");
        } else {
            add(report, L": removed from ");
            // With 2 removed, 1 denied and none failed this reads "2 of 3 AutoCAD products".
            addProductCount(report, tally.done, tally.done + troubles);
        }
        add(report, whose);
        add(report, L"\r\n");
        if (tally.stillLoading > 0) {
            add(report, L"It still loads at start in ");
            addNumber(report, static_cast<unsigned>(tally.stillLoading));
            add(report, L" AutoCAD products, from entries this run may not remove.\r\n");
        }
        if (tally.denied > 0)
            add(report, L"Removing entries for all users needs an administrator: run it as one.\r\n");
        // Nothing done is kept for a run that removed nothing and left nothing loading. With done
        // 0 and stillLoading 1 the code is kExitNeedsPerson; with done 0, denied 2 and
        // stillLoading 0 it is kExitNothingDone.
        code = troubles + tally.stillLoading + tally.untrusted == 0 ? kExitSuccess
               : tally.done == 0 && tally.stillLoading == 0          ? kExitNothingDone
                                                                     : kExitNeedsPerson;
    } else if (tally.seen == 0) {
        add(report, L": not registered, no AutoCAD product found");
        add(report, whose);
        add(report, L"\r\n");
        code = kExitNothingDone;
    } else {
        int problems = tally.needs + tally.denied + tally.failed;
        add(report, L": loads at start in ");
        // Products skipped for a harmless reason count in the total: 1 done, 2 fine and 1 in needs
        // give "1 of 4".
        addProductCount(report, tally.done, tally.done + tally.fine + problems);
        add(report, whose);
        add(report, L"\r\n");
        if (tally.denied > 0)
            add(report, L"Writing for all users needs an administrator: run it as one.\r\n");
        // Harmless skips alone are a success: done 0, fine 3 and no problem give kExitSuccess.
        // With done 0, fine 2 and needs 1 a person must look, but one denied product instead makes
        // it kExitNothingDone.
        code = problems + tally.untrusted == 0                  ? kExitSuccess
               : tally.done == 0 && (tally.fine == 0 || tally.denied > 0) ? kExitNothingDone
                                                                          : kExitNeedsPerson;
    }
    add(report, run.details.at);
    return code;
}

bool runsAsSystem() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    // TOKEN_USER: a pointer to the SID and its attributes, then the SID.
    alignas(8) BYTE information[128];
    DWORD needed = 0;
    // TOKEN_USER takes at most 16 bytes and a SID at most 68, so 128 are enough. A token that
    // cannot be read counts as not SYSTEM.
    BOOL read = GetTokenInformation(token, TokenUser, information, sizeof information, &needed);
    CloseHandle(token);
    if (!read)
        return false;
    // The pointer leads back into information itself, so the SID is readable only while that
    // buffer lives.
    const BYTE* sid = *reinterpret_cast<BYTE* const*>(information);
    // S-1-5-18: revision 1, one sub-authority, authority 5, 18.
    static const BYTE kLocalSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    // The sub-authority count is the second byte, so a SID of another length differs there, before
    // the loop could read past its end.
    for (unsigned i = 0; i < sizeof kLocalSystem; i++) {
        if (sid[i] != kLocalSystem[i])
            return false;
    }
    return true;
}

// Standard output goes to a file or a pipe: whoever reads it reads the report.
static bool outputRedirected() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so its failure on a valid handle means output
    // goes elsewhere. A program with no output handle at all is not redirected.
    return output != nullptr && output != INVALID_HANDLE_VALUE && !GetConsoleMode(output, &mode);
}

bool windowCanBeAnswered(const Options& options) {
    if (options.quiet || outputRedirected() || runsAsSystem())
        return false;
    HANDLE station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {0, 0, 0};
    DWORD needed = 0;
    // WSF_VISIBLE marks the interactive window station; a service's own station lacks it, and a
    // box opened there would wait for a click that cannot come. A failed query counts as no.
    return station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.flags & WSF_VISIBLE) != 0;
}

// Into file as UTF-8, a piece at a time.
static void writeUtf8(HANDLE file, const Text& text) {
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so a piece of 1024 needs at most 3072 and
    // fits.
    static char bytes[4096];
    const int kPiece = 1024;
    DWORD written = 0;
    for (int at = 0; at < text.length;) {
        // The step back for a surrogate pair happens only when more text follows, thus with a full
        // piece: 1024 becomes 1023, and the loop still advances.
        int length = text.length - at < kPiece ? text.length - at : kPiece;
        // A piece never ends between the two halves of a surrogate pair.
        if (at + length < text.length && text.at[at + length - 1] >= 0xD800 && text.at[at + length - 1] < 0xDC00)
            length--;
        int size = WideCharToMultiByte(CP_UTF8, 0, text.at + at, length, bytes, sizeof bytes, nullptr, nullptr);
        WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
        at += length;
    }
}

static void print(const Text& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.at, static_cast<DWORD>(text.length), &written, nullptr);
        return;
    }
    writeUtf8(output, text);
}

void show(const Run& run, const Text& report, unsigned code) {
    if (!windowCanBeAnswered(run.options))
        return print(report);
    // Double-clicked, the console Windows made for the setup goes away.
    DWORD processes[2];
    // Started from a command prompt, the shell is attached too and the count is 2 or more, so its
    // console is kept.
    if (GetConsoleProcessList(processes, 2) == 1)
        FreeConsole();
    Buffer<300> caption;
    add(caption, run.folder.name);
    add(caption, L" setup");
    // 3010 is done too: only a restart is left.
    bool done = code == kExitSuccess || code == kExitRestartNeeded;
    // Refused, busy and nothing done all fall to the error icon.
    unsigned icon = done ? MB_ICONINFORMATION : code == kExitNeedsPerson ? MB_ICONWARNING : MB_ICONERROR;
    // No window could open (no display): the report is printed.
    if (MessageBoxW(nullptr, report.at, caption.at, icon) == 0)
        print(report);
}

// Keeps leading zeros by filling from the right: 7 in two digits gives 07. digits may be at most
// 4, the size of the array, which is unterminated and so goes through addPart.
static void addDigits(Text& text, unsigned number, int digits) {
    WCHAR at[4];
    for (int i = digits - 1; i >= 0; i--) {
        at[i] = static_cast<WCHAR>('0' + number % 10);
        number /= 10;
    }
    addPart(text, at, digits);
}

bool appendLog(const WCHAR* path, const Text& report, unsigned code) {
    // With append access alone each write lands at the end of the file, and the sharing flags let
    // several processes have the same log open. OPEN_ALWAYS creates the file or keeps what it
    // holds.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    SYSTEMTIME now;
    // UTC, which the Z in the stamp states.
    GetSystemTime(&now);
    // 2026-12-25T21:30:05Z exit 0
    Buffer<64> stamp;
    addDigits(stamp, now.year, 4);
    add(stamp, L"-");
    addDigits(stamp, now.month, 2);
    add(stamp, L"-");
    addDigits(stamp, now.day, 2);
    add(stamp, L"T");
    addDigits(stamp, now.hour, 2);
    add(stamp, L":");
    addDigits(stamp, now.minute, 2);
    add(stamp, L":");
    addDigits(stamp, now.second, 2);
    add(stamp, L"Z exit ");
    addNumber(stamp, code);
    add(stamp, L"\r\n");
    writeUtf8(file, stamp);
    writeUtf8(file, report);
    CloseHandle(file);
    return true;
}
