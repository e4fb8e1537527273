// Wide text for the stand-in host: transcript lines built piece by piece,
// and the few string operations the host needs.
#pragma once

#include "win32.h"

const int kLineCapacity = 1200;

struct Line {
    WCHAR text[kLineCapacity];
    int length;
};

void startLine(Line& line, const WCHAR* text);
// function("text"), the text in AutoLISP's printed form.
void startCall(Line& line, const WCHAR* function, const WCHAR* text);
void add(Line& line, const WCHAR* text);
void addNumber(Line& line, int number);
void addHex(Line& line, unsigned number);
// AutoLISP's printed form of a string: in double quotes, with \\ \" \n \t \r
// and \nnn for the other control characters.
void addQuoted(Line& line, const WCHAR* text);
void addBool(Line& line, bool value);
void writeLine(Line& line);
// A line of a heading and a text, the text in AutoLISP's printed form if quoted.
void writeHeaded(const WCHAR* heading, const WCHAR* text, bool quoted);

int textLength(const WCHAR* text);
// C:\Cad\Tools.lsp -> Tools.lsp: what follows the last slash, colon or backslash.
const WCHAR* fileNameOf(const WCHAR* path);
bool sameText(const WCHAR* a, const WCHAR* b);
// AutoLISP names: letter case does not count (ASCII letters).
bool sameName(const WCHAR* a, const WCHAR* b);
WCHAR upperCase(WCHAR c);
