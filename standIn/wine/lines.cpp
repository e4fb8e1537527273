/*
 * Builds transcript lines in a fixed buffer the caller owns, and measures and compares wide text.
 * startLine must come first, since it sets the length and closing zero that the adding functions
 * extend; they all end in addChar, which guards the capacity. writeLine passes the text on and
 * leaves the line as it is.
 */
#include "lines.h"

#include "cRuntime.h"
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

// One number by the runtime's format: addFormatted(line, L"%d", -5) adds -5.
static void addFormatted(Line& line, const WCHAR* format, unsigned number) {
    WCHAR digits[16];
    crt::_snwprintf(digits, 15, format, number);
    // _snwprintf writes no closing zero when the output fills its count, so one is set by hand.
    // The longest decimal, -2147483648, takes 11 places.
    digits[15] = 0;
    add(line, digits);
}

void addNumber(Line& line, int number) {
    addFormatted(line, L"%d", static_cast<unsigned>(number));
}

void addHex(Line& line, unsigned number) {
    addFormatted(line, L"0x%x", number);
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
            // Reached after the named escapes, for the other characters below 32. %o does not pad:
            // character 27 comes out as \33, character 7 as \7.
            addFormatted(line, L"\\%o", c);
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

const WCHAR* fileNameOf(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* c = path; *c; c++) {
        // The result points into path and is no copy; a path that ends in a separator gives the
        // empty text at its end.
        if (*c == '\\' || *c == '/' || *c == ':')
            name = c + 1;
    }
    return name;
}

WCHAR upperCase(WCHAR c) {
    return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c;
}

static bool sameUpTo(const WCHAR* a, const WCHAR* b, bool foldCase) {
    for (;; a++, b++) {
        WCHAR x = foldCase ? upperCase(*a) : *a;
        WCHAR y = foldCase ? upperCase(*b) : *b;
        // Testing for a difference before the end makes "ab" and "abc" differ at the zero against
        // c, so neither text is read past its end.
        if (x != y)
            return false;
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
