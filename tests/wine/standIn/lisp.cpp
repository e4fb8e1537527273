// The evaluator: symbols, the special forms and calls of the application's
// functions, of the module's, of the built-in ones and of the host's that
// the stand-in does not model. Variables are dynamically bound, as in
// AutoLISP: a function's arguments and locals hide the drawing's variables
// of the same names while it runs.
#include "lisp.h"

// Errors travel by this flag, not by exceptions: once it is set, evaluate returns null at once, so
// nested evaluations unwind by ordinary returns and saved bindings are put back on the way. It
// stays set until evaluateText, called with onItsOwn, writes the failure line.
static bool failed;
// Whether the failure line already names a file and line, so that outer files do not add theirs as
// well.
static bool located;
static Line failure;

// Keeps the first error only; what goes wrong while the evaluation unwinds does not replace it.
// Clearing located lets evaluateText add the place afterwards.
void fail(const WCHAR* message) {
    if (failed)
        return;
    failed = true;
    located = false;
    startLine(failure, L"error: ");
    add(failure, message);
}

bool hasFailed() {
    return failed;
}

// An unknown result counts as false, just as nil does, so a test on something not modelled takes
// the else branch or ends a loop.
bool isTrue(const Value* value) {
    return value != nullptr && value->kind != kUnknown;
}

// One shared value stands for every unknown result. Callers must not change it, and they recognise
// it by its kind.
Value* unknownValue() {
    static Value unknown = Value{kUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr};
    return &unknown;
}

// Writes a value as the host prints it. quoted chooses between a string in its source form and its
// bare text, and is passed down into lists.
void addValue(Line& line, const Value* value, bool quoted) {
    if (value == nullptr) {
        add(line, L"nil");
        return;
    }
    switch (value->kind) {
    case kUnknown:
        add(line, L"nil");
        break;
    case kInteger:
        addNumber(line, value->integer);
        break;
    case kReal:
        addReal(line, value->real);
        break;
    case kString:
        if (quoted)
            addQuoted(line, value->text);
        else
            add(line, value->text);
        break;
    case kSymbol:
        // Symbols keep the case they were read in and are raised only here, one character at a
        // time as a string of its own.
        for (const WCHAR* c = value->text; *c; c++) {
            WCHAR upper[2] = {upperCase(*c), 0};
            add(line, upper);
        }
        break;
    case kPair:
        add(line, L"(");
        // Walks the cells of the list: a null rest ends it, and a rest that is not a pair is
        // written after a dot. So the cells 1, 2 and null give (1 2), and the single cell 1 with
        // rest 2 gives (1 . 2).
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
        // A function value that carries a Function was defined by a program or the module; one
        // without is known by its name alone. The name goes through makeSymbol to come out in
        // capitals.
        add(line, value->function != nullptr ? L"#<USUBR " : L"#<SUBR ");
        addValue(line, makeSymbol(value->text), false);
        add(line, L">");
        break;
    case kQuiet:
        break;
    case kFile:
        add(line, L"#<file ");
        addQuoted(line, value->text);
        add(line, L">");
        break;
    }
}

void failWith(const WCHAR* message, const Value* value) {
    // Tested here as well as in fail, since otherwise the value would be appended to the message
    // of an earlier error.
    if (failed)
        return;
    fail(message);
    addValue(failure, value, true);
}

void printText(const WCHAR* text) {
    writeHeaded(L"printed ", text, true);
}

// What the stand-in did not model, each said once.
struct Said {
    const WCHAR* text;
    Said* next;
};
static Said* said;

void notModelled(const WCHAR* what) {
    for (Said* item = said; item != nullptr; item = item->next) {
        if (sameText(item->text, what))
            return;
    }
    // The text is copied because the list outlives it: callNotModelled passes the text of a Line
    // that ends with its call.
    Said* item = static_cast<Said*>(hostAllocate(sizeof(Said)));
    *item = Said{copyText(what, textLength(what)), said};
    said = item;
    writeHeaded(L"not modelled: ", what, false);
}

// Variables

static Variable* findVariable(const WCHAR* name) {
    for (Variable* variable = currentDrawing->variables; variable != nullptr; variable = variable->next) {
        if (sameName(variable->name, name))
            return variable;
    }
    return nullptr;
}

// Finds the variable or adds it, with the value nil, to the current drawing's list. Reading a
// symbol uses findVariable instead, so that merely looking at a name creates nothing.
static Variable* variableOf(const WCHAR* name) {
    Variable* variable = findVariable(name);
    if (variable == nullptr) {
        variable = static_cast<Variable*>(hostAllocate(sizeof(Variable)));
        *variable = Variable{name, nullptr, currentDrawing->variables};
        currentDrawing->variables = variable;
    }
    return variable;
}

static bool isSymbol(const Value* value) {
    return value != nullptr && value->kind == kSymbol;
}

// A null function marks a built-in or host function; applyFunction then looks it up again by name
// when it is called.
static Value* functionValue(const WCHAR* name, Function* function) {
    Value* value = makeValue(kFunction);
    value->text = name;
    value->function = function;
    return value;
}

static Value* evaluateSymbol(Value* symbol) {
    // T is tested before the variables, so a variable of that name cannot hide it. pi comes after
    // them, so (setq pi 3) does change what pi gives. A variable that exists but holds nil also
    // ends the search here, even if a function has the same name.
    if (sameName(symbol->text, L"T"))
        return trueValue();
    if (Variable* variable = findVariable(symbol->text))
        return variable->value;
    if (sameName(symbol->text, L"pi"))
        return makeReal(3.14159265358979323846);
    // A function's name gives the function, so that (if (not c:Tools) ...) works.
    if (Function* function = findFunction(symbol->text))
        return functionValue(function->name, function);
    if (findBuiltin(symbol->text) != nullptr || isHostFunction(symbol->text))
        return functionValue(symbol->text, nullptr);
    return nullptr;
}

// The special forms

static int countOf(const Value* list) {
    // Counts pairs only, so the tail of a dotted list is not counted: (1 2 . 3) gives 2.
    int count = 0;
    for (; list != nullptr && list->kind == kPair; list = list->rest)
        count++;
    return count;
}

// A negative most means no upper limit. The result is also false when an error was already
// pending, so callers can simply return on it.
static bool arity(Value* arguments, int least, int most) {
    int count = countOf(arguments);
    if (count < least)
        fail(L"too few arguments");
    else if (most >= 0 && count > most)
        fail(L"too many arguments");
    return !failed;
}

// Evaluates the forms in order and gives the last one's value, or nil for an empty body.
static Value* evaluateBody(Value* body) {
    Value* value = nullptr;
    for (; body != nullptr && !failed; body = body->rest)
        value = evaluate(body->first);
    return value;
}

static Value* formQuote(Value* arguments) {
    return arity(arguments, 1, 1) ? arguments->first : nullptr;
}

static Value* formSetq(Value* arguments) {
    Value* value = nullptr;
    // Pairs are assigned one after another, so (setq a 1 b a) gives b the value 1. With an odd
    // count, as in (setq a 1 b), a is set before the error is raised.
    for (Value* pair = arguments; pair != nullptr && !failed; pair = pair->rest->rest) {
        if (!isSymbol(pair->first)) {
            failWith(L"bad argument type: symbolp ", pair->first);
            return nullptr;
        }
        if (pair->rest == nullptr) {
            fail(L"too few arguments");
            return nullptr;
        }
        value = evaluate(pair->rest->first);
        // A value whose evaluation failed is not stored; the variable keeps what it had.
        if (!failed)
            variableOf(pair->first->text)->value = value;
    }
    return value;
}

// (a b / c d): the parameters before the slash, the locals after it.
static bool readParameters(Value* list, Function* function) {
    if (list != nullptr && list->kind != kPair) {
        failWith(L"bad argument type: listp ", list);
        return false;
    }
    // tail points at the link to fill next, which keeps the names in order without a search for
    // the end. At the slash it moves to the locals, so (a / b) gives one parameter and one local.
    // Only the first slash separates.
    Value** tail = &function->parameters;
    bool inLocals = false;
    for (Value* item = list; item != nullptr; item = item->rest) {
        if (!isSymbol(item->first)) {
            failWith(L"bad argument type: symbolp ", item->first);
            return false;
        }
        if (sameText(item->first->text, L"/") && !inLocals) {
            inLocals = true;
            tail = &function->locals;
            continue;
        }
        *tail = makePair(item->first, nullptr);
        tail = &(*tail)->rest;
    }
    return true;
}

static Value* formDefun(Value* arguments) {
    if (!arity(arguments, 2, -1))
        return nullptr;
    if (!isSymbol(arguments->first)) {
        failWith(L"bad argument type: symbolp ", arguments->first);
        return nullptr;
    }
    // Built aside first, so that a bad parameter list leaves an earlier definition of the same
    // name as it was.
    Function made = Function{arguments->first->text, false, 0, nullptr, nullptr, arguments->rest->rest, nullptr};
    if (!readParameters(arguments->rest->first, &made))
        return nullptr;
    Function* function = defineFunction(arguments->first->text);
    // The assignment below overwrites the whole entry, so the name and the link to the next
    // function are taken over from it; without the link the rest of the list would be lost.
    made.name = function->name;
    made.next = function->next;
    *function = made;
    return arguments->first;
}

// Makes a new Function at each evaluation. It captures no variables: free names in the body are
// looked up when it runs, as dynamic binding requires.
static Function* makeLambda(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Function* function = static_cast<Function*>(hostAllocate(sizeof(Function)));
    *function = Function{L"lambda", false, 0, nullptr, nullptr, arguments->rest, nullptr};
    return readParameters(arguments->first, function) ? function : nullptr;
}

static Value* formLambda(Value* arguments) {
    Function* function = makeLambda(arguments);
    return function ? functionValue(function->name, function) : nullptr;
}

// (function f) and (function (lambda ...)): as quote, for mapcar and apply.
static Value* formFunction(Value* arguments) {
    if (!arity(arguments, 1, 1))
        return nullptr;
    Value* named = arguments->first;
    if (named != nullptr && named->kind == kPair && isSymbol(named->first) && sameName(named->first->text, L"lambda"))
        return formLambda(named->rest);
    // Anything but a lambda comes back unevaluated, so (function f) gives the symbol f, which
    // applyFunction looks up when it is called.
    return named;
}

static Value* formIf(Value* arguments) {
    if (!arity(arguments, 2, 3))
        return nullptr;
    Value* test = evaluate(arguments->first);
    // Without this test a failed condition would be taken for nil and lead on to the else branch.
    if (failed)
        return nullptr;
    if (isTrue(test))
        return evaluate(arguments->rest->first);
    return arguments->rest->rest ? evaluate(arguments->rest->rest->first) : nullptr;
}

static Value* formCond(Value* arguments) {
    for (Value* clause = arguments; clause != nullptr && !failed; clause = clause->rest) {
        if (clause->first == nullptr || clause->first->kind != kPair) {
            failWith(L"bad argument type: consp ", clause->first);
            return nullptr;
        }
        Value* test = evaluate(clause->first->first);
        // A clause with only a test gives the test's own value: (cond (nil 1) (5)) gives 5.
        if (!failed && isTrue(test))
            return clause->first->rest ? evaluateBody(clause->first->rest) : test;
    }
    return nullptr;
}

static Value* formProgn(Value* arguments) {
    return evaluateBody(arguments);
}

static Value* formWhile(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Value* value = nullptr;
    // The flag is tested again after the condition, since an evaluation that failed may still have
    // returned a value. An unknown condition counts as false, so a loop waiting on something not
    // modelled ends instead of running forever.
    while (!failed && isTrue(evaluate(arguments->first)) && !failed)
        value = evaluateBody(arguments->rest);
    return value;
}

static Value* formRepeat(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Value* count = evaluate(arguments->first);
    if (failed)
        return nullptr;
    // An unknown count runs the body not at all and makes the whole form unknown, rather than
    // raising a type error the host might not have raised.
    if (count != nullptr && count->kind == kUnknown)
        return count;
    if (count == nullptr || count->kind != kInteger) {
        failWith(L"bad argument type: fixnump: ", count);
        return nullptr;
    }
    Value* value = nullptr;
    // A count of zero or less leaves the body unrun and gives nil.
    for (int i = 0; i < count->integer && !failed; i++)
        value = evaluateBody(arguments->rest);
    return value;
}

// The variable bound afresh while a body runs.
static Value* bindWhile(Variable* variable, Value* value, Value* body, Value* (*run)(Value*)) {
    Value* saved = variable->value;
    variable->value = value;
    // run returns normally after an error too, so the old value is put back in either case.
    Value* result = run(body);
    variable->value = saved;
    return result;
}

static Value* formForeach(Value* arguments) {
    if (!arity(arguments, 2, -1))
        return nullptr;
    if (!isSymbol(arguments->first)) {
        failWith(L"bad argument type: symbolp ", arguments->first);
        return nullptr;
    }
    Value* list = evaluate(arguments->rest->first);
    if (failed)
        return nullptr;
    if (list != nullptr && list->kind == kUnknown)
        return list;
    if (list != nullptr && list->kind != kPair) {
        failWith(L"bad argument type: listp ", list);
        return nullptr;
    }
    Variable* variable = variableOf(arguments->first->text);
    Value* value = nullptr;
    // The variable is bound and restored for each item, so after the loop it holds what it held
    // before. An empty list gives nil.
    for (; list != nullptr && list->kind == kPair && !failed; list = list->rest)
        value = bindWhile(variable, list->first, arguments->rest->rest, evaluateBody);
    return value;
}

static Value* formAnd(Value* arguments) {
    for (; arguments != nullptr; arguments = arguments->rest) {
        // Stops at the first false argument; the rest are not evaluated. With no arguments the
        // result is T.
        if (!isTrue(evaluate(arguments->first)) || failed)
            return nullptr;
    }
    return trueValue();
}

static Value* formOr(Value* arguments) {
    for (; arguments != nullptr && !failed; arguments = arguments->rest) {
        // Gives T, not the value that was true, and leaves the later arguments unevaluated.
        if (isTrue(evaluate(arguments->first)) && !failed)
            return trueValue();
    }
    return nullptr;
}

struct SpecialForm {
    const WCHAR* name;
    Value* (*run)(Value* arguments);
};

// These receive their arguments unevaluated and decide themselves what to evaluate. Only
// evaluateCall consults the table, and before anything else, so a function or variable of the same
// name does not replace a form there.
static const SpecialForm kSpecialForms[] = {
    {L"quote", formQuote},     {L"setq", formSetq},       {L"defun", formDefun}, {L"defun-q", formDefun},
    {L"lambda", formLambda},   {L"function", formFunction}, {L"if", formIf},     {L"cond", formCond},
    {L"progn", formProgn},     {L"while", formWhile},     {L"repeat", formRepeat}, {L"foreach", formForeach},
    {L"and", formAnd},         {L"or", formOr},
};

// Calls

static Value* callUser(Function* function, Value* values) {
    int parameters = countOf(function->parameters);
    int given = countOf(values);
    if (given < parameters) {
        fail(L"too few arguments");
        return nullptr;
    }
    if (given > parameters) {
        fail(L"too many arguments");
        return nullptr;
    }
    // Up to 16 bindings are kept in the frame itself; longer lists get their arrays from
    // hostAllocate. A larger number here makes each frame of a recursion larger and so lowers the
    // depth evaluate allows.
    const int kKept = 16;
    int count = parameters + countOf(function->locals);
    Variable* keptVariables[kKept];
    Value* keptValues[kKept];
    Variable** variables = count <= kKept ? keptVariables
                                          : static_cast<Variable**>(hostAllocate(count * sizeof(Variable*)));
    Value** saved = count <= kKept ? keptValues : static_cast<Value**>(hostAllocate(count * sizeof(Value*)));
    int bound = 0;
    // The arguments were evaluated before this point, so they saw the caller's bindings. The
    // counts match by now, which lets values advance together with names.
    for (Value* names = function->parameters; names != nullptr; names = names->rest, values = values->rest) {
        variables[bound] = variableOf(names->first->text);
        saved[bound] = variables[bound]->value;
        variables[bound++]->value = values->first;
    }
    for (Value* names = function->locals; names != nullptr; names = names->rest) {
        variables[bound] = variableOf(names->first->text);
        saved[bound] = variables[bound]->value;
        variables[bound++]->value = nullptr;
    }
    Value* result = evaluateBody(function->body);
    // Undone in reverse order, which matters when a name is bound twice. With a at 5, calling a
    // function with the list (a / a) on 1 saves 5 and then 1; going backwards puts back 1 and then
    // 5. This runs after errors too.
    while (bound > 0) {
        bound--;
        variables[bound]->value = saved[bound];
    }
    return result;
}

// What a result the stand-in could not know gives to a built-in function
// is unknown as well: the host's answer might have suited it.
static Value* callBuiltin(const Builtin* builtin, Value* values) {
    if (!arity(values, builtin->least, builtin->most))
        return nullptr;
    // Looks at the arguments themselves, not inside lists: an unknown item within a list still
    // reaches the built-in function.
    for (Value* item = values; item != nullptr; item = item->rest) {
        if (item->first != nullptr && item->first->kind == kUnknown)
            return item->first;
    }
    return builtin->call(values);
}

// Apart from callNamed, so that its line takes no room in each frame of a
// recursion.
__attribute__((noinline)) static Value* callNotModelled(const WCHAR* name, const Value* head) {
    Line line;
    startLine(line, L"");
    // Written through the symbol, so the name is in capitals and notModelled reports foo and FOO
    // once.
    addValue(line, head, false);
    if (!isHostFunction(name))
        add(line, L", perhaps defined by a compiled file");
    notModelled(line.text);
    return unknownValue();
}

// Once compiledLoaded is set for the drawing, every name counts as known, because a compiled file
// may have defined it. A call to such a name then gives an unknown result instead of an error.
static bool isKnown(const WCHAR* name) {
    return findFunction(name) != nullptr || findBuiltin(name) != nullptr || isHostFunction(name) ||
           currentDrawing->compiledLoaded;
}

// A call by name of what is not a special form.
static Value* callNamed(const WCHAR* name, Value* values, const Value* head) {
    // Defined functions come before built-in ones, so a defun with a built-in function's name
    // takes its place.
    if (Function* function = findFunction(name)) {
        // The module's functions take whatever they are given and never read it.
        if (function->fromModule)
            return callModuleFunction(function->code);
        return callUser(function, values);
    }
    if (const Builtin* builtin = findBuiltin(name))
        return callBuiltin(builtin, values);
    if (!isKnown(name)) {
        failWith(L"no function definition: ", head);
        return nullptr;
    }
    return callNotModelled(name, head);
}

// Takes arguments that are already evaluated. The function may be a function value, a symbol or a
// quoted lambda list, the last of which is turned into a new Function on each call.
Value* applyFunction(Value* function, Value* arguments) {
    if (function != nullptr && function->kind == kFunction) {
        if (function->function != nullptr)
            return callUser(function->function, arguments);
        return callNamed(function->text, arguments, makeSymbol(function->text));
    }
    if (isSymbol(function))
        return callNamed(function->text, arguments, function);
    if (function != nullptr && function->kind == kPair && isSymbol(function->first) &&
        sameName(function->first->text, L"lambda")) {
        Function* lambda = makeLambda(function->rest);
        return lambda ? callUser(lambda, arguments) : nullptr;
    }
    failWith(L"bad function: ", function);
    return nullptr;
}

static Value* evaluateCall(Value* form) {
    Value* head = form->first;
    if (isSymbol(head)) {
        for (const SpecialForm& special : kSpecialForms) {
            if (sameName(head->text, special.name))
                return special.run(form->rest);
        }
    }
    Value* function = head;
    if (head != nullptr && head->kind == kPair) {
        // Lets a list stand at the head, as in ((lambda (x) x) 5), where evaluating it gives the
        // function to call.
        function = evaluate(head);
    } else if (isSymbol(head) && findFunction(head->text) == nullptr) {
        // A variable that holds a function, as (setq f (lambda ...)) makes.
        Variable* variable = findVariable(head->text);
        if (variable != nullptr && variable->value != nullptr && variable->value->kind == kFunction)
            function = variable->value;
    }
    if (failed)
        return nullptr;
    if (!isSymbol(function) && (function == nullptr || function->kind != kFunction)) {
        failWith(L"bad function: ", function);
        return nullptr;
    }
    // Checked before the arguments are evaluated, so a call to an undefined function fails without
    // running their side effects.
    if (isSymbol(function) && !isKnown(function->text)) {
        failWith(L"no function definition: ", function);
        return nullptr;
    }
    Value* values = nullptr;
    Value** tail = &values;
    for (Value* argument = form->rest; argument != nullptr && !failed; argument = argument->rest) {
        *tail = makePair(evaluate(argument->first), nullptr);
        tail = &(*tail)->rest;
    }
    if (failed)
        return nullptr;
    return applyFunction(function, values);
}

// Calls nested too deep stop as the host's do, well before standInHost.exe's
// stack of 16 MB ends, whatever a frame takes on the architecture.
typedef decltype(sizeof 0) Address;
// 12 << 20 is 12 MB, which leaves 4 of the 16 for the frames above the starting point and for what
// the deepest evaluation still calls.
const Address kStackRoom = 12 << 20;
// The shallowest place a text was evaluated from: the stack grows down from it.
static Address stackStart;

// Inlined by force, so that the address is that of the caller's frame and not of a frame of its
// own.
static inline __attribute__((always_inline)) Address stackHere() {
    return reinterpret_cast<Address>(__builtin_frame_address(0));
}

Value* evaluate(Value* form) {
    if (form == nullptr || failed)
        return nullptr;
    if (form->kind == kPair) {
        // The difference is unsigned: a call from a place higher than stackStart would wrap to a
        // huge number and be reported as an overflow. evaluateText must therefore have run at
        // least that high on the stack first.
        if (stackStart - stackHere() > kStackRoom) {
            fail(L"stack overflow");
            return nullptr;
        }
        return evaluateCall(form);
    }
    if (form->kind == kSymbol)
        return evaluateSymbol(form);
    // Numbers, strings and the other kinds evaluate to themselves.
    return form;
}

// Texts and files

void evaluateText(const WCHAR* text, bool echo, bool onItsOwn, const WCHAR* fileName, Value** last) {
    // Only a higher address moves the start. A text evaluated from within another lies deeper and
    // keeps the outer start, so nested files share one limit.
    if (stackHere() > stackStart)
        stackStart = stackHere();
    Reader reader;
    startReader(reader, text);
    Value* value = nullptr;
    Value* form = nullptr;
    while (!failed) {
        // A false result means either the end of the text or a reading error; reader.error tells
        // which. Each form is evaluated before the next is read, so forms ahead of a syntax error
        // have already taken effect.
        if (!readExpression(reader, &form)) {
            if (reader.error != nullptr)
                fail(reader.error);
            break;
        }
        value = evaluate(form);
    }
    if (failed && !located && fileName != nullptr) {
        // The innermost file names where it stopped.
        located = true;
        add(failure, L" (file ");
        addQuoted(failure, fileName);
        add(failure, L", line ");
        // A reading error has its own line; any other error is placed at the line of the form
        // being evaluated.
        addNumber(failure, reader.error != nullptr ? reader.errorLine : reader.formLine);
        add(failure, L")");
    }
    if (last != nullptr)
        *last = failed ? nullptr : value;
    // Like the command line, echo the last value; (princ) gives one that shows nothing.
    if (!failed && echo && !(value != nullptr && value->kind == kQuiet)) {
        Line line;
        startLine(line, L"value ");
        addValue(line, value, true);
        writeLine(line);
    }
    // Only a text run on its own reports and clears the error. A nested one leaves the flag set,
    // so that the evaluation that started it stops as well.
    if (failed && onItsOwn) {
        writeLine(failure);
        failed = false;
    }
}
