/*
 * Builds zero-ended wide text in fixed buffers and compares names without regard to letter case.
 * The appending functions all end in addPart, which keeps length below capacity and writes the
 * zero. Text that does not fit is dropped, and cut then stays set until clear, so one check after
 * the last piece is enough.
 */
#include "boundedText.h"

int textLength(const WCHAR* text) {
    int length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

void clear(Text& text) {
    text.length = 0;
    text.cut = false;
    text.at[0] = 0;
}

void addPart(Text& text, const WCHAR* more, int length) {
    for (int i = 0; i < length; i++) {
        // One place is kept for the zero: with capacity 4, three characters fit and a fourth sets
        // cut.
        if (text.length + 1 >= text.capacity) {
            text.cut = true;
            break;
        }
        text.at[text.length++] = more[i];
    }
    text.at[text.length] = 0;
}

void add(Text& text, const WCHAR* more) {
    addPart(text, more, textLength(more));
}

// The digits come out last first, 305 as 5, 0, 3, and are turned round before they are added.
void addNumber(Text& text, unsigned number) {
    WCHAR digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    WCHAR reversed[12];
    for (int i = 0; i < count; i++)
        reversed[i] = digits[count - 1 - i];
    addPart(text, reversed, count);
}

void set(Text& text, const WCHAR* value) {
    clear(text);
    add(text, value);
}

bool sameName(const WCHAR* a, int aLength, const WCHAR* b, int bLength) {
    const int kEqual = 2;
    // A failed comparison returns 0 and so counts as different.
    return CompareStringOrdinal(a, aLength, b, bLength, 1) == kEqual;
}

bool sameName(const WCHAR* a, const WCHAR* b) {
    return sameName(a, textLength(a), b, textLength(b));
}

bool startsWithName(const WCHAR* text, const WCHAR* start) {
    int length = textLength(start);
    return textLength(text) >= length && sameName(text, length, start, length);
}

const WCHAR* fileNameOf(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* at = path; *at != 0; at++) {
        if (*at == '\\' || *at == '/' || *at == ':')
            name = at + 1;
    }
    return name;
}
