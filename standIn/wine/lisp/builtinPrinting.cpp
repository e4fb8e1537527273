// The built-in functions that print: princ, prin1, print, terpri, prompt.
// Each call writes what the command line would show.
#include "builtin.h"
#include "lispArguments.h"

// Formats a value as text, quoted or not, hands it to printText and gives the value back as the
// result. princ, prin1 and print differ only in the quoting and in the text put before and after,
// while terpri and prompt call printText directly and give nil. Called without arguments, the
// value printers print nothing here and return a kQuiet value.
static Value* printValue(Value* arguments, bool quoted, const WCHAR* before, const WCHAR* after) {
    if (arguments == nullptr)
        return makeValue(kQuiet);
    // A nil second argument counts as none. Any other skips the printing, but the value is still
    // returned.
    if (arguments->rest != nullptr && second(arguments) != nullptr) {
        notModelledNamed(L"PRINC", L"printing to a file");
        return arguments->first;
    }
    Line text;
    startLine(text, before);
    addValue(text, arguments->first, quoted);
    add(text, after);
    printText(text.text);
    return arguments->first;
}

static Value* princ(Value* arguments) {
    return printValue(arguments, false, L"", L"");
}

static Value* prin1(Value* arguments) {
    return printValue(arguments, true, L"", L"");
}

static Value* print(Value* arguments) {
    return printValue(arguments, true, L"\n", L" ");
}

static Value* terpri(Value*) {
    printText(L"\n");
    return nullptr;
}

static Value* prompt(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    printText(arguments->first->string);
    return nullptr;
}

// Only the rows of the three value printers end in true.
static const Builtin kRows[] = {
    {L"princ", 0, 2, princ, true},
    {L"prin1", 0, 2, prin1, true},
    {L"print", 0, 2, print, true},
    {L"terpri", 0, 0, terpri},
    {L"prompt", 1, 1, prompt},
};

extern const Builtins kPrintingBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
