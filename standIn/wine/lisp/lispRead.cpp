// The reader: AutoLISP text to values. Comments (; to the end of the line,
// ;| to |;), strings with AutoLISP's escapes, integers, reals, 'x, dotted
// pairs and symbols; nil reads as nil. CR, LF and CR LF each end a line.
#include "lisp.h"

// Lists and quotes within each other: deeper than any application nests
// them, and shallow enough for the stack on every architecture.
const int kReadNesting = 10000;

static bool isBlank(WCHAR c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

static bool endsAtom(WCHAR c) {
    return c == 0 || isBlank(c) || c == '(' || c == ')' || c == '"' || c == ';' || c == '\'';
}

static int columnAt(const Reader& reader, const WCHAR* at) {
    return static_cast<int>(at - reader.lineStart) + 1;
}

static void failAt(Reader& reader, const WCHAR* message, int line, int column) {
    if (reader.error != nullptr)
        return;
    reader.error = message;
    reader.errorLine = line;
    reader.errorColumn = column;
}

// A line end in a string followed by the start of an expression, as in
//   (princ "one)
//   (princ "two")
// where the first string runs on to the second's quote.
static bool swallowsALine(const WCHAR* at) {
    if (*at != '\n' && *at != '\r')
        return false;
    while (isBlank(*at))
        at++;
    return *at == '(';
}

// An expression that never ends, after a string that swallowed a line:
// that string's closing quote is the likely one missing, so the error names it.
static void failUnended(Reader& reader, const WCHAR* message, int line, int column) {
    if (reader.spanLine > 0)
        failAt(reader, L"malformed string on input", reader.spanLine, reader.spanColumn);
    else
        failAt(reader, message, line, column);
}

static bool endsLine(const WCHAR* at) {
    return *at == '\n' || (*at == '\r' && at[1] != '\n');
}

static void advance(Reader& reader) {
    if (endsLine(reader.at)) {
        reader.line++;
        reader.lineStart = reader.at + 1;
    }
    reader.at++;
}

// Skips blanks and comments; false at the end of the text. A block comment
// that never ends runs to the end of the text.
static bool skipBlank(Reader& reader) {
    for (;;) {
        while (isBlank(*reader.at))
            advance(reader);
        if (*reader.at != ';')
            return *reader.at != 0;
        if (reader.at[1] == '|') {
            reader.at += 2;
            while (*reader.at != 0 && !(reader.at[0] == '|' && reader.at[1] == ';'))
                advance(reader);
            if (*reader.at != 0)
                reader.at += 2;
        } else {
            while (*reader.at != 0 && *reader.at != '\n' && *reader.at != '\r')
                reader.at++;
        }
    }
}

static Value* readString(Reader& reader) {
    int startLine = reader.line;
    int startColumn = columnAt(reader, reader.at);
    const WCHAR* end = reader.at + 1;
    while (*end != '"') {
        if (*end == 0 || (*end == '\\' && end[1] == 0)) {
            failUnended(reader, L"malformed string on input", startLine, startColumn);
            return nullptr;
        }
        if (reader.spanLine == 0 && swallowsALine(end)) {
            reader.spanLine = startLine;
            reader.spanColumn = startColumn;
        }
        end += *end == '\\' ? 2 : 1;
    }
    advance(reader);
    WCHAR* text = newText(static_cast<int>(end - reader.at));
    int length = 0;
    while (reader.at < end) {
        WCHAR c = *reader.at;
        advance(reader);
        if (c == '\\') {
            c = *reader.at;
            advance(reader);
            if (c == 'n')
                c = '\n';
            else if (c == 'r')
                c = '\r';
            else if (c == 't')
                c = '\t';
            else if (c == 'e')
                c = 27;
            else if (c >= '0' && c <= '7') {
                int code = c - '0';
                for (int digits = 1; digits < 3 && reader.at < end && *reader.at >= '0' && *reader.at <= '7'; digits++)
                    code = code * 8 + (*reader.at++ - '0');
                c = static_cast<WCHAR>(code);
            }
        }
        text[length++] = c;
    }
    text[length] = 0;
    advance(reader);
    Value* value = makeValue(kString);
    value->string = text;
    return value;
}

static Value* readAtom(Reader& reader) {
    const WCHAR* start = reader.at;
    while (!endsAtom(*reader.at))
        reader.at++;
    Value* number = makeValue(kInteger);
    if (readNumber(start, reader.at, number))
        return number;
    const WCHAR* name = copyText(start, static_cast<int>(reader.at - start));
    if (sameName(name, L"nil"))
        return nullptr;
    return makeSymbol(name);
}

static bool isDot(const WCHAR* at) {
    return at[0] == '.' && endsAtom(at[1]);
}

static Value* readForm(Reader& reader);

static Value* readList(Reader& reader) {
    int startLine = reader.line;
    int startColumn = columnAt(reader, reader.at);
    advance(reader);
    Value* list = nullptr;
    Value** tail = &list;
    for (;;) {
        if (!skipBlank(reader)) {
            failUnended(reader, L"malformed list on input", startLine, startColumn);
            return nullptr;
        }
        if (*reader.at == ')') {
            advance(reader);
            if (list != nullptr) {
                list->sourceFile = reader.fileName;
                list->line = startLine;
                list->column = startColumn;
            }
            return list;
        }
        if (isDot(reader.at)) {
            // (a . b): one form after the dot, then the list ends.
            reader.at++;
            if (list == nullptr || !skipBlank(reader) || *reader.at == ')') {
                failAt(reader, L"malformed dotted pair on input", reader.line, columnAt(reader, reader.at));
                return nullptr;
            }
            *tail = readForm(reader);
            if (reader.error != nullptr)
                return nullptr;
            if (!skipBlank(reader) || *reader.at != ')') {
                failAt(reader, L"malformed dotted pair on input", reader.line, columnAt(reader, reader.at));
                return nullptr;
            }
            advance(reader);
            return list;
        }
        Value* item = readForm(reader);
        if (reader.error != nullptr)
            return nullptr;
        *tail = makePair(item, nullptr);
        tail = &(*tail)->rest;
    }
}

static Value* readNested(Reader& reader);

// At the first character of a form, past any blank.
static Value* readForm(Reader& reader) {
    if (reader.nesting == kReadNesting) {
        static Line tooDeep;
        startLine(tooDeep, L"nested deeper than the stand-in reads (");
        addNumber(tooDeep, kReadNesting);
        add(tooDeep, L" lists and quotes)");
        failAt(reader, tooDeep.text, reader.line, columnAt(reader, reader.at));
        reader.beyondLimit = true;
        return nullptr;
    }
    reader.nesting++;
    Value* form = readNested(reader);
    reader.nesting--;
    return form;
}

static Value* readNested(Reader& reader) {
    switch (*reader.at) {
    case '"':
        return readString(reader);
    case '(':
        return readList(reader);
    case ')':
        failAt(reader, L"extra right paren on input", reader.line, columnAt(reader, reader.at));
        advance(reader);
        return nullptr;
    case '\'': {
        int startLine = reader.line;
        int startColumn = columnAt(reader, reader.at);
        advance(reader);
        if (!skipBlank(reader) || *reader.at == ')') {
            failAt(reader, L"malformed quote on input", startLine, startColumn);
            return nullptr;
        }
        Value* quoted = readForm(reader);
        return reader.error ? nullptr : makePair(makeSymbol(L"QUOTE"), makePair(quoted, nullptr));
    }
    }
    if (isDot(reader.at)) {
        failAt(reader, L"misplaced dot on input", reader.line, columnAt(reader, reader.at));
        advance(reader);
        return nullptr;
    }
    return readAtom(reader);
}

void startReader(Reader& reader, const WCHAR* text, const WCHAR* fileName) {
    reader = Reader{text, fileName, 1, nullptr, 0, 1, 0, false};
    reader.lineStart = text;
}

bool readExpression(Reader& reader, Value** form) {
    if (reader.error != nullptr || !skipBlank(reader))
        return false;
    reader.formLine = reader.line;
    reader.formColumn = columnAt(reader, reader.at);
    reader.spanLine = 0;
    *form = readForm(reader);
    return reader.error == nullptr;
}
