/*
 * Builds lines in a fixed buffer the caller owns and passes finished ones to the transcript,
 * beside a few helpers that measure and compare text. A line must go through startLine or
 * startCall first, since the other functions append at its current length. All appending ends in
 * addChar, which keeps the text terminated after each character.
 */
#include "text.h"

#include "hostCore.h"

void startLine(Line& line, const WCHAR* text) {
    line.length = 0;
    line.text[0] = 0;
    add(line, text);
}

void startCall(Line& line, const WCHAR* function, const WCHAR* text) {
    startLine(line, function);
    add(line, L"(");
    addQuoted(line, text);
    add(line, L")");
}

static void addChar(Line& line, WCHAR c) {
    // A line that would overflow is cut; the transcript says so by its end.
    if (line.length >= kLineCapacity - 1)
        return;
    line.text[line.length++] = c;
    line.text[line.length] = 0;
}

void add(Line& line, const WCHAR* text) {
    for (; *text; text++)
        addChar(line, *text);
}

// Digits come out lowest first and are then added in reverse: 26 in base 16 stores a, then 1, and
// reads 1a. The loop runs at least once, so that 0 gives one digit.
static void addDigits(Line& line, unsigned number, unsigned base) {
    WCHAR digits[12];
    int count = 0;
    do {
        digits[count++] = L"0123456789abcdef"[number % base];
        number /= base;
    } while (number != 0);
    while (count > 0)
        addChar(line, digits[--count]);
}

void addNumber(Line& line, int number) {
    if (number < 0)
        addChar(line, '-');
    // Negated as unsigned, because the magnitude of -2147483648 does not fit an int.
    addDigits(line, number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number), 10);
}

void addHex(Line& line, unsigned number) {
    add(line, L"0x");
    addDigits(line, number, 16);
}

void addQuoted(Line& line, const WCHAR* text) {
    addChar(line, '"');
    for (; *text; text++) {
        WCHAR c = *text;
        if (c == '"' || c == '\\') {
            addChar(line, '\\');
            addChar(line, c);
        } else if (c == '\n') {
            add(line, L"\\n");
        } else if (c == '\t') {
            add(line, L"\\t");
        } else if (c == '\r') {
            add(line, L"\\r");
        } else if (c < 32) {
            // Other control characters become octal without padding: 27 gives \33.
            addChar(line, '\\');
            addDigits(line, c, 8);
        } else {
            addChar(line, c);
        }
    }
    addChar(line, '"');
}

void addBool(Line& line, bool value) {
    add(line, value ? L"true" : L"false");
}

void writeLine(Line& line) {
    transcriptLine(line.text);
}

void writeHeaded(const WCHAR* heading, const WCHAR* text, bool quoted) {
    Line line;
    startLine(line, heading);
    if (quoted)
        addQuoted(line, text);
    else
        add(line, text);
    writeLine(line);
}

int textLength(const WCHAR* text) {
    int length = 0;
    while (text[length])
        length++;
    return length;
}

// Points into path itself rather than at a copy; a path that ends in a separator gives an empty
// name.
const WCHAR* fileNameOf(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* c = path; *c; c++) {
        if (*c == '\\' || *c == '/' || *c == ':')
            name = c + 1;
    }
    return name;
}

// Folds a to z only; accented letters stay as they are.
WCHAR upperCase(WCHAR c) {
    return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c;
}

static bool sameUpTo(const WCHAR* a, const WCHAR* b, bool foldCase) {
    for (;; a++, b++) {
        WCHAR x = foldCase ? upperCase(*a) : *a;
        WCHAR y = foldCase ? upperCase(*b) : *b;
        if (x != y)
            return false;
        // The characters are equal here, so a zero means both texts ended together; a shorter text
        // has already differed at its terminator.
        if (x == 0)
            return true;
    }
}

bool sameText(const WCHAR* a, const WCHAR* b) {
    return sameUpTo(a, b, false);
}

bool sameName(const WCHAR* a, const WCHAR* b) {
    return sameUpTo(a, b, true);
}
