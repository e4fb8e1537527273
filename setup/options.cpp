/*
 * Splits the raw command line into words and turns them into an Options value in a single pass.
 * nextWord cuts off one word at a time, readOptions strips its prefix and matches the rest, and
 * each match sets a flag or records a pointer. The log and unknown fields point into the caller's
 * command line and are bounded only by their lengths, so that string must outlive the result.
 * Reading goes on past a word that is not accepted: the first such word is kept, and the caller
 * decides what to do.
 */
#include "options.h"

static bool isSpace(WCHAR c) {
    return c == ' ' || c == '\t';
}

// The next word of the command line, a quoted one without its quotes; null
// at the end.
static const WCHAR* nextWord(const WCHAR*& at, int& length) {
    while (isSpace(*at))
        at++;
    if (*at == 0)
        return nullptr;
    const WCHAR* start = at;
    bool quoted = false;
    // Blanks inside quotes do not end a word, so "C:\My Files\a.log" stays whole. A quote left
    // open runs to the end of the line.
    for (; *at != 0 && (quoted || !isSpace(*at)); at++) {
        if (*at == '"')
            quoted = !quoted;
    }
    length = static_cast<int>(at - start);
    // Only quotes around the whole word are taken off; the minimum of 2 keeps a lone quote from
    // counting as both ends. An empty pair gives a non-null word of length 0.
    if (length >= 2 && start[0] == '"' && start[length - 1] == '"') {
        start++;
        length -= 2;
    }
    return start;
}

static bool isOption(const WCHAR* name, int length, const WCHAR* const* names, int count) {
    for (int i = 0; i < count; i++) {
        if (sameName(name, length, names[i], textLength(names[i])))
            return true;
    }
    return false;
}

Options readOptions(const WCHAR* commandLine) {
    Options options = {false, false, false, false, false, false, false, nullptr, 0, nullptr, 0};
    const WCHAR* at = commandLine;
    int length = 0;
    // The program's own name comes first.
    nextWord(at, length);
    static const WCHAR* const kQuiet[] = {L"quiet", L"q", L"qn", L"s", L"silent"};
    static const WCHAR* const kHelp[] = {L"?", L"help"};
    static const WCHAR* const kNoRestart[] = {L"norestart"};
    while (const WCHAR* word = nextWord(at, length)) {
        const WCHAR* name = word;
        int nameLength = length;
        // A bare / or - is too short to have a name and falls through to unknown.
        if (nameLength > 1 && (name[0] == '/' || name[0] == '-')) {
            name++;
            nameLength--;
            // For --quiet, name is now at the second dash and moves on to "quiet". The look back
            // at name[-1] keeps /-quiet from passing.
            if (nameLength > 1 && name[-1] == '-' && name[0] == '-') {
                name++;
                nameLength--;
            }
        }
        // name has moved only if a prefix was stripped, so a plain quiet is no option.
        bool option = name > word;
        if (option && isOption(name, nameLength, kQuiet, 5))
            options.quiet = true;
        else if (option && sameName(name, nameLength, L"all-users", 9))
            options.allUsers = true;
        else if (option && sameName(name, nameLength, L"uninstall", 9))
            options.uninstall = true;
        else if (option && sameName(name, nameLength, L"replace", 7))
            options.replace = true;
        else if (option && sameName(name, nameLength, L"trust", 5))
            options.trust = true;
        else if (option && sameName(name, nameLength, L"per-machine", 11))
            options.perMachine = true;
        else if (option && isOption(name, nameLength, kHelp, 2))
            options.help = true;
        else if (option && isOption(name, nameLength, kNoRestart, 1)) {
            // Nothing to restart: taken, as deployment tools pass it.
        } else if (option && sameName(name, nameLength, L"log", 3)) {
            // A length of its own keeps length at that of the /log word, which is reported if no
            // file follows.
            int fileLength = 0;
            const WCHAR* file = nextWord(at, fileLength);
            if (file != nullptr && fileLength > 0) {
                options.log = file;
                options.logLength = fileLength;
            } else if (options.unknown == nullptr) {
                options.unknown = word;
                options.unknownLength = length;
            }
        } else if (options.unknown == nullptr) {
            options.unknown = word;
            options.unknownLength = length;
        }
    }
    return options;
}
