// A value as the command line shows it, its strings quoted or as they are.
#include "lisp.h"

// Symbols in capitals: foo shows as FOO.
static void addSymbol(Line& line, const WCHAR* name) {
    for (const WCHAR* c = name; *c; c++) {
        WCHAR upper[2] = {upperCase(*c), 0};
        add(line, upper);
    }
}

// Recurses into each element and a dotted tail, while the loop under kPair walks the rest of a
// list, so a long flat list takes no extra stack.
void addValue(Line& line, const Value* value, bool quoted) {
    // A line holds no more: so deep a value goes no deeper.
    if (line.length >= kLineCapacity - 1)
        return;
    if (value == nullptr) {
        add(line, L"nil");
        return;
    }
    switch (value->kind) {
    case kUnknown:
        // Only an unknown with holes is a string and gets quotes; one like ‹getenv› stays bare
        // even when quoted is set.
        if (quoted && value->holes)
            add(line, L"\"");
        add(line, value->shown);
        if (quoted && value->holes)
            add(line, L"\"");
        break;
    case kCaught:
        add(line, L"#<%catch-all-apply-error%>");
        break;
    case kInteger:
        addNumber(line, value->number);
        break;
    case kReal:
        // Always has a point, so the real 2.0 stays distinct from the integer 2.
        addReal(line, value->real);
        break;
    case kString:
        if (quoted)
            addQuoted(line, value->string);
        else
            add(line, value->string);
        break;
    case kSymbol:
        addSymbol(line, value->name);
        break;
    case kPair:
        add(line, L"(");
        // For (1 2 . 3): 1, a space, 2, then the rest is no pair, so " . 3" ends it. A null rest
        // ends a proper list, but a null element shows as nil.
        for (const Value* item = value;;) {
            addValue(line, item->first, quoted);
            item = item->rest;
            if (item == nullptr)
                break;
            if (item->kind != kPair) {
                add(line, L" . ");
                addValue(line, item, quoted);
                break;
            }
            add(line, L" ");
        }
        add(line, L")");
        break;
    case kFunction:
        add(line, value->function != nullptr ? L"#<USUBR " : L"#<SUBR ");
        addSymbol(line, value->name);
        add(line, L">");
        break;
    // Shows nothing, not even nil; inside a list the spaces around it remain.
    case kQuiet:
        break;
    case kFile:
        add(line, L"#<file ");
        // The path is quoted whatever quoted says.
        addQuoted(line, value->path);
        add(line, L">");
        break;
    case kMoved:
        break;
    }
}
