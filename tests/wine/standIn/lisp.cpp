// A small AutoLISP: strings with AutoLISP's escapes, integers, symbols and
// nested calls; princ, setq, strcat, defun without arguments and vl-load-all,
// beside the functions the module defines.
#include "lisp.h"

static bool failed;
static Line failure;

static void fail(const WCHAR* message) {
    if (failed)
        return;
    failed = true;
    startLine(failure, L"error: ");
    add(failure, message);
}

static void addValue(Line& line, const Value* value, bool quoted) {
    if (value == nullptr) {
        add(line, L"nil");
        return;
    }
    switch (value->kind) {
    case kInteger:
        addNumber(line, value->integer);
        break;
    case kString:
        if (quoted)
            addQuoted(line, value->text);
        else
            add(line, value->text);
        break;
    case kSymbol:
        for (const WCHAR* c = value->text; *c; c++) {
            WCHAR upper[2] = {upperCase(*c), 0};
            add(line, upper);
        }
        break;
    case kPair:
        add(line, L"(");
        for (const Value* item = value; item != nullptr; item = item->rest) {
            addValue(line, item->first, quoted);
            if (item->rest != nullptr)
                add(line, L" ");
        }
        add(line, L")");
        break;
    case kQuiet:
        break;
    }
}

static void failWith(const WCHAR* message, const Value* value) {
    if (failed)
        return;
    fail(message);
    addValue(failure, value, true);
}

// Reading

static bool isBlank(WCHAR c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool endsAtom(WCHAR c) {
    return c == 0 || isBlank(c) || c == '(' || c == ')' || c == '"' || c == ';';
}

// Skips blanks and comments; false at the end of the text.
static bool skipBlank(const WCHAR*& at) {
    for (;;) {
        while (isBlank(*at))
            at++;
        if (*at != ';')
            return *at != 0;
        while (*at != 0 && *at != '\n')
            at++;
    }
}

static Value* readString(const WCHAR*& at) {
    const WCHAR* end = ++at;
    while (*end != '"') {
        if (*end == 0 || (*end == '\\' && end[1] == 0)) {
            fail(L"malformed string on input");
            return nullptr;
        }
        end += *end == '\\' ? 2 : 1;
    }
    WCHAR* text = newText(static_cast<int>(end - at));
    int length = 0;
    while (at < end) {
        WCHAR c = *at++;
        if (c == '\\') {
            c = *at++;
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
                for (int digits = 1; digits < 3 && at < end && *at >= '0' && *at <= '7'; digits++)
                    code = code * 8 + (*at++ - '0');
                c = static_cast<WCHAR>(code);
            }
        }
        text[length++] = c;
    }
    text[length] = 0;
    at = end + 1;
    Value* value = makeValue(kString);
    value->text = text;
    return value;
}

static Value* readAtom(const WCHAR*& at) {
    const WCHAR* start = at;
    while (!endsAtom(*at))
        at++;
    const WCHAR* digits = start + (*start == '-' || *start == '+' ? 1 : 0);
    bool integer = digits < at;
    unsigned number = 0;
    for (const WCHAR* c = digits; c < at && integer; c++) {
        integer = *c >= '0' && *c <= '9';
        number = number * 10 + (*c - '0');
    }
    if (integer) {
        Value* value = makeValue(kInteger);
        value->integer = static_cast<int>(*start == '-' ? 0u - number : number);
        return value;
    }
    Value* value = makeValue(kSymbol);
    value->text = copyText(start, static_cast<int>(at - start));
    return value;
}

static Value* readForm(const WCHAR*& at) {
    if (*at == '"')
        return readString(at);
    if (*at == ')') {
        at++;
        fail(L"extra right paren on input");
        return nullptr;
    }
    if (*at != '(')
        return readAtom(at);
    at++;
    Value* list = nullptr;
    Value** tail = &list;
    for (;;) {
        if (!skipBlank(at)) {
            fail(L"malformed list on input");
            return nullptr;
        }
        if (*at == ')') {
            at++;
            return list;
        }
        Value* item = readForm(at);
        if (failed)
            return nullptr;
        *tail = makeValue(kPair);
        (*tail)->first = item;
        tail = &(*tail)->rest;
    }
}

// Evaluating

static Value* evaluate(Value* form);

static Value* trueValue() {
    Value* value = makeValue(kSymbol);
    value->text = L"T";
    return value;
}

static Variable* findVariable(const WCHAR* name) {
    for (Variable* variable = currentDrawing->variables; variable != nullptr; variable = variable->next) {
        if (sameName(variable->name, name))
            return variable;
    }
    return nullptr;
}

static Value* evaluateSetq(Value* arguments) {
    Value* value = nullptr;
    for (Value* pair = arguments; pair != nullptr && !failed; pair = pair->rest->rest) {
        if (pair->first == nullptr || pair->first->kind != kSymbol) {
            failWith(L"bad argument type: symbolp ", pair->first);
            return nullptr;
        }
        if (pair->rest == nullptr) {
            fail(L"too few arguments");
            return nullptr;
        }
        value = evaluate(pair->rest->first);
        Variable* variable = findVariable(pair->first->text);
        if (variable == nullptr) {
            variable = static_cast<Variable*>(hostAllocate(sizeof(Variable)));
            variable->name = pair->first->text;
            variable->next = currentDrawing->variables;
            currentDrawing->variables = variable;
        }
        variable->value = value;
    }
    return value;
}

static Value* evaluateDefun(Value* arguments) {
    if (arguments == nullptr || arguments->first == nullptr || arguments->first->kind != kSymbol) {
        failWith(L"bad argument type: symbolp ", arguments ? arguments->first : nullptr);
        return nullptr;
    }
    if (arguments->rest == nullptr || arguments->rest->first != nullptr) {
        fail(L"this host's defun takes no arguments");
        return nullptr;
    }
    Function* function = defineFunction(arguments->first->text);
    function->fromModule = false;
    function->body = arguments->rest->rest;
    return arguments->first;
}

static Value* evaluateBody(Value* body) {
    Value* value = nullptr;
    for (; body != nullptr && !failed; body = body->rest)
        value = evaluate(body->first);
    return value;
}

static Value* princ(Value* values) {
    if (values == nullptr)
        return makeValue(kQuiet);
    Line text;
    startLine(text, L"");
    addValue(text, values->first, false);
    Line line;
    startLine(line, L"printed ");
    addQuoted(line, text.text);
    writeLine(line);
    return values->first;
}

static Value* oneString(Value* values) {
    if (values == nullptr) {
        fail(L"too few arguments");
        return nullptr;
    }
    if (values->rest != nullptr) {
        fail(L"too many arguments");
        return nullptr;
    }
    if (values->first == nullptr || values->first->kind != kString) {
        failWith(L"bad argument type: stringp ", values->first);
        return nullptr;
    }
    return values->first;
}

static Value* strcat(Value* values) {
    int length = 0;
    for (Value* item = values; item != nullptr; item = item->rest) {
        if (item->first == nullptr || item->first->kind != kString) {
            failWith(L"bad argument type: stringp ", item->first);
            return nullptr;
        }
        length += textLength(item->first->text);
    }
    WCHAR* text = newText(length);
    int at = 0;
    for (Value* item = values; item != nullptr; item = item->rest) {
        for (const WCHAR* c = item->first->text; *c; c++)
            text[at++] = *c;
    }
    text[at] = 0;
    return makeString(text);
}

enum Builtin { kNotBuiltin, kPrinc, kStrcat, kLoadAll };

static Builtin builtin(const WCHAR* name) {
    if (sameName(name, L"princ"))
        return kPrinc;
    if (sameName(name, L"strcat"))
        return kStrcat;
    if (sameName(name, L"vl-load-all"))
        return kLoadAll;
    return kNotBuiltin;
}

static Value* evaluateCall(Value* form) {
    Value* head = form->first;
    if (head == nullptr || head->kind != kSymbol) {
        failWith(L"bad function: ", head);
        return nullptr;
    }
    if (sameName(head->text, L"setq"))
        return evaluateSetq(form->rest);
    if (sameName(head->text, L"defun"))
        return evaluateDefun(form->rest);
    Builtin kind = builtin(head->text);
    Function* function = kind == kNotBuiltin ? findFunction(head->text) : nullptr;
    if (kind == kNotBuiltin && function == nullptr) {
        failWith(L"no function definition: ", head);
        return nullptr;
    }
    Value* values = nullptr;
    Value** tail = &values;
    for (Value* argument = form->rest; argument != nullptr && !failed; argument = argument->rest) {
        *tail = makeValue(kPair);
        (*tail)->first = evaluate(argument->first);
        tail = &(*tail)->rest;
    }
    if (failed)
        return nullptr;
    switch (kind) {
    case kPrinc:
        return princ(values);
    case kStrcat:
        return strcat(values);
    case kLoadAll:
        if (Value* path = oneString(values))
            loadEverywhere(path->text);
        return nullptr;
    case kNotBuiltin:
        break;
    }
    // The module's functions take whatever they are given and never read it.
    if (function->fromModule)
        return callModuleFunction(function->code);
    if (values != nullptr) {
        fail(L"too many arguments");
        return nullptr;
    }
    return evaluateBody(function->body);
}

static Value* evaluate(Value* form) {
    if (form == nullptr || failed)
        return nullptr;
    if (form->kind == kPair)
        return evaluateCall(form);
    if (form->kind != kSymbol)
        return form;
    if (sameName(form->text, L"nil"))
        return nullptr;
    if (sameName(form->text, L"T"))
        return trueValue();
    Variable* variable = findVariable(form->text);
    return variable ? variable->value : nullptr;
}

void evaluateText(const WCHAR* text, bool echo) {
    const WCHAR* at = text;
    Value* value = nullptr;
    while (!failed && skipBlank(at)) {
        Value* form = readForm(at);
        value = failed ? nullptr : evaluate(form);
    }
    // Like the command line, echo the last value; (princ) gives one that shows nothing.
    if (!failed && echo && !(value != nullptr && value->kind == kQuiet)) {
        Line line;
        startLine(line, L"value ");
        addValue(line, value, true);
        writeLine(line);
    }
    if (failed) {
        writeLine(failure);
        failed = false;
    }
}
