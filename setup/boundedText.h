// Wide text for the setup: bounded buffers that are built piece by piece and
// never overflow (a text that does not fit is marked as cut), and the few
// comparisons the setup needs.
#pragma once

#include "setupWindows.h"

struct Text {
    WCHAR* at;
    int capacity;  // characters, the terminating zero included
    int length;
    bool cut;
};

// A small text on the stack; a large one is a Text over a static array
// (Text report = {reportStorage, kReportCapacity, 0, false}), which costs the
// file no byte.
template <int kCapacity>
struct Buffer : Text {
    WCHAR storage[kCapacity];
    Buffer() : Text{storage, kCapacity, 0, false} { storage[0] = 0; }
};

int textLength(const WCHAR* text);
void clear(Text& text);
void add(Text& text, const WCHAR* more);
void addPart(Text& text, const WCHAR* more, int length);
void addNumber(Text& text, unsigned number);
void set(Text& text, const WCHAR* value);
// As the file system compares names: letter case does not count.
bool sameName(const WCHAR* a, int aLength, const WCHAR* b, int bLength);
bool sameName(const WCHAR* a, const WCHAR* b);
bool startsWithName(const WCHAR* text, const WCHAR* start);
// C:\Cad\Tools.ARX.24.x64.arx -> Tools.ARX.24.x64.arx
const WCHAR* fileNameOf(const WCHAR* path);
