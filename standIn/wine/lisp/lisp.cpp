// The evaluator: symbols, the special forms and calls of the application's
// functions, of the module's, of the built-in ones and of the host's that
// the stand-in does not model. Variables are dynamically bound, as in
// AutoLISP: a function's arguments and locals hide the drawing's variables
// of the same names while it runs.
//
// A value the stand-in cannot know stays unknown through everything made of
// it. A test that gives one chooses no branch here: each branch the host
// might take runs as a guess, and what fails in a guess, the stand-in could
// not tell; it is said apart from the application's own errors.
//
// What it keeps from one call to the next is the one Evaluator, evaluator
// (lispState.h).
#include "lisp.h"
#include "lispArguments.h"
#include "lispHost.h"
#include "lispState.h"

#include "../events.h"

bool isUnknown(const Value* value) {
    return value != nullptr && value->kind == kUnknown;
}

bool isHoledString(const Value* value) {
    return isUnknown(value) && value->holes;
}

// A string with holes is a string whatever fills them, and so true.
bool isTrue(const Value* value) {
    return value != nullptr && (value->kind != kUnknown || isHoledString(value));
}

bool choosesNoBranch(const Value* value) {
    return isUnknown(value) && !isHoledString(value);
}

Value* unknownText(const WCHAR* shown, const Value* from, bool isString) {
    Value* unknown = makeValue(kUnknown);
    unknown->shown = copyText(shown, textLength(shown));
    unknown->holes = isString;
    unknown->cause = from != nullptr ? from->cause : L"the host";
    return unknown;
}

// ‹getenv›: the hole a host function's value leaves.
Value* unknownValue(const WCHAR* cause) {
    Line shown;
    startLine(shown, L"\u2039");
    add(shown, cause);
    add(shown, L"\u203a");
    Value* unknown = unknownText(shown.text, nullptr, false);
    unknown->cause = copyText(cause, textLength(cause));
    return unknown;
}

// The file and line of the innermost form read from a file that failed.
static void locate(const WCHAR* fileName, int line, int column) {
    if (!evaluator.failed || evaluator.located || fileName == nullptr)
        return;
    evaluator.located = true;
    evaluator.failurePlace = Place{fileName, line, column};
    add(evaluator.failure, L" (file ");
    addQuoted(evaluator.failure, fileName);
    add(evaluator.failure, L", line ");
    addNumber(evaluator.failure, line);
    add(evaluator.failure, L")");
}

void printText(const WCHAR* text) {
    writeHeaded(evaluator.guessing > 0 ? L"printed perhaps " : L"printed ", text, true);
    Event event;
    startEvent(event, L"printed");
    eventText(event, L"text", text);
    eventBool(event, L"perhaps", evaluator.guessing > 0);
    endEvent(event);
}

// What the stand-in did not model, each said once.
struct AlreadyTold {
    const WCHAR* text;
    AlreadyTold* next;
};

void notModelled(const WCHAR* what) {
    notModelledNamed(nullptr, what);
}

void notModelledNamed(const WCHAR* name, const WCHAR* what) {
    for (AlreadyTold* item = evaluator.alreadyTold; item != nullptr; item = item->next) {
        if (sameText(item->text, what))
            return;
    }
    AlreadyTold* item = static_cast<AlreadyTold*>(lispHost.keep(sizeof(AlreadyTold)));
    *item = AlreadyTold{keepText(what), evaluator.alreadyTold};
    evaluator.alreadyTold = item;
    writeHeaded(L"not modelled: ", what, false);
    const EventField fields[] = {textField(L"what", what), textField(L"name", name)};
    fieldsEvent(L"notModelled", fields);
}

// Definitions, per drawing

Function* findFunction(const WCHAR* name) {
    Drawing* drawing = lispHost.drawingNow();
    if (drawing == nullptr)
        return nullptr;
    for (Function* function = drawing->functions; function != nullptr; function = function->next) {
        if (sameName(function->name, name))
            return function;
    }
    return nullptr;
}

Function* defineFunction(const WCHAR* name) {
    Function* function = findFunction(name);
    if (function == nullptr) {
        Drawing* drawing = lispHost.drawingNow();
        function = static_cast<Function*>(lispHost.keep(sizeof(Function)));
        *function = Function{keepText(name), false, 0, nullptr, nullptr, nullptr, drawing->functions, false};
        drawing->functions = function;
    }
    return function;
}

static bool isSymbol(const Value* value) {
    return value != nullptr && value->kind == kSymbol;
}

void eachRoot(void (*visit)(Value** place)) {
    eachVariable(visit);
    for (int i = 0; Drawing* drawing = lispHost.openDrawingAt(i); i++) {
        for (Function* function = drawing->functions; function != nullptr; function = function->next) {
            visit(&function->parameters);
            visit(&function->locals);
            visit(&function->body);
        }
    }
    eachOnBlackboard(visit);
}

// The same value for what a loop can tell: atoms by their content, the rest by identity.
static bool sameAtom(const Value* a, const Value* b) {
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->kind != b->kind)
        return false;
    switch (a->kind) {
    case kInteger:
        return a->number == b->number;
    case kReal:
        return a->real == b->real;
    case kString:
        return sameText(a->string, b->string);
    case kSymbol:
        return sameName(a->name, b->name);
    default:
        return false;
    }
}

static Value* functionValue(const WCHAR* name, Function* function) {
    Value* value = makeValue(kFunction);
    value->name = name;
    value->function = function;
    return value;
}

static Value* evaluateSymbol(Value* symbol) {
    if (sameName(symbol->name, L"T"))
        return trueValue();
    Variable* variable = findVariable(symbol->name);
    if (variable != nullptr && (variable->value != nullptr || findFunction(symbol->name) == nullptr))
        return variable->value;
    if (sameName(symbol->name, L"pi"))
        return makeReal(3.14159265358979323846);
    // A function's name gives the function, so that (if (not c:Tools) ...) works:
    // as it is now, for (setq olderr *error*) keeps the one a later defun replaces.
    if (Function* function = findFunction(symbol->name)) {
        Function* now = static_cast<Function*>(valueAllocate(sizeof(Function)));
        *now = *function;
        now->next = nullptr;
        return functionValue(function->name, now);
    }
    if (findBuiltin(symbol->name) != nullptr || isHostFunction(symbol->name))
        return functionValue(symbol->name, nullptr);
    return nullptr;
}

// Guesses

// The functions running now, innermost first, for what their return restores.
struct Frame {
    Function* function;
    Frame* next;
};

static bool binds(const Function* function, const WCHAR* name) {
    const Value* lists[] = {function->parameters, function->locals};
    for (const Value* names : lists) {
        for (; names != nullptr; names = names->rest) {
            if (sameName(names->first->name, name))
                return true;
        }
    }
    return false;
}

// A name a function running now binds as an argument or a local.
static bool boundNow(const WCHAR* name) {
    for (Frame* frame = evaluator.frames; frame != nullptr; frame = frame->next) {
        if (binds(frame->function, name))
            return true;
    }
    return false;
}

static void removeFunction(const WCHAR* name);

const int kGuessSteps = 2000000;
struct Touched {
    Variable* variable;
    Touched* next;
};

static void touch(Variable* variable) {
    if (evaluator.guessing == 0)
        return;
    Frame* frame = evaluator.frames;
    for (int depth = evaluator.frameDepth; depth > evaluator.guessFrameDepth; depth--, frame = frame->next) {
        if (binds(frame->function, variable->name))
            return;
    }
    for (Touched* item = evaluator.touched; item != nullptr; item = item->next) {
        if (item->variable == variable)
            return;
    }
    Touched* item = static_cast<Touched*>(valueAllocate(sizeof(Touched)));
    *item = Touched{variable, evaluator.touched};
    evaluator.touched = item;
}

// What failed in a guess, said as what the stand-in could not tell.
static void couldNotTell() {
    Line told;
    startLine(told, failureMessage());
    if (evaluator.stopping)
        add(told, L" may stop the load");
    add(told, L", in a branch that depends on `");
    add(told, evaluator.guessCause);
    add(told, L"`");
    Line alone;
    startLine(alone, failureAlone());
    add(alone, told.text + textLength(failureMessage()));
    tellUntoldAt(told.text, alone.text, evaluator.failurePlace, false);
    clearFailure();
}

// Runs what the host might or might not run, as the test allows; gives what
// such a test gives: unknown.
static Value* guessed(const Value* test, Value* (*run)(Value*), Value* what) {
    bool outermost = evaluator.guessing == 0;
    if (outermost) {
        evaluator.guessCause = test->cause;
        evaluator.guessFrameDepth = evaluator.frameDepth;
        evaluator.guessSteps = 0;
        evaluator.touched = nullptr;
    }
    evaluator.guessing++;
    run(what);
    evaluator.guessing--;
    changedState();
    if (outermost) {
        if (evaluator.failed)
            couldNotTell();
        for (Touched* item = evaluator.touched; item != nullptr; item = item->next)
            item->variable->value = unknownValue(evaluator.guessCause);
        evaluator.touched = nullptr;
    }
    return unknownValue(test->cause);
}

bool isDefined(const WCHAR* name) {
    Variable* variable = findVariable(name);
    return findFunction(name) != nullptr || (variable != nullptr && variable->value != nullptr);
}

bool guessingNow() {
    return evaluator.guessing > 0;
}

// A function applied as (function . arguments).
static Value* applyListed(Value* listed) {
    return applyFunction(listed->first, listed->rest);
}

Value* guessCall(const Value* cause, Value* function, Value* arguments) {
    return guessed(cause, applyListed, makePair(function, arguments));
}

Value* guessLoad(const Value* cause, Value* (*load)(Value*), Value* path) {
    return guessed(cause, load, path);
}

// The special forms

static int countOf(const Value* list) {
    int count = 0;
    for (; list != nullptr && list->kind == kPair; list = list->rest)
        count++;
    return count;
}

static bool arity(Value* arguments, int least, int most) {
    int count = countOf(arguments);
    if (count < least)
        fail(L"too few arguments");
    else if (most >= 0 && count > most)
        fail(L"too many arguments");
    return !evaluator.failed;
}

static Value* evaluateBody(Value* body) {
    Value* value = nullptr;
    for (; body != nullptr && !evaluator.failed; body = body->rest)
        value = evaluate(body->first);
    return value;
}

static Value* formQuote(Value* arguments) {
    return arity(arguments, 1, 1) ? arguments->first : nullptr;
}

static Value* formSetq(Value* arguments) {
    Value* value = nullptr;
    for (Value* pair = arguments; pair != nullptr && !evaluator.failed; pair = pair->rest->rest) {
        if (!needSymbol(pair->first))
            return nullptr;
        if (pair->rest == nullptr) {
            fail(L"too few arguments");
            return nullptr;
        }
        value = evaluate(pair->rest->first);
        if (!evaluator.failed) {
            // A symbol has one value: (setq *error* nil) undoes (defun *error* ...),
            // and so does (setq *error* olderr).
            if ((value == nullptr || value->kind == kFunction) && !boundNow(pair->first->name) &&
                findFunction(pair->first->name) != nullptr) {
                removeFunction(pair->first->name);
                changedState();
            }
            Variable* variable = variableOf(pair->first->name);
            if (!sameAtom(variable->value, value))
                changedState();
            variable->value = value;
            touch(variable);
        }
    }
    return value;
}

// (a b / c d): the parameters before the slash, the locals after it.
static bool readParameters(Value* list, Function* function) {
    if (!needList(list))
        return false;
    Value** tail = &function->parameters;
    bool inLocals = false;
    for (Value* item = list; item != nullptr; item = item->rest) {
        if (!needSymbol(item->first))
            return false;
        if (sameText(item->first->name, L"/") && !inLocals) {
            inLocals = true;
            tail = &function->locals;
            continue;
        }
        *tail = makePair(item->first, nullptr);
        tail = &(*tail)->rest;
    }
    return true;
}

static bool holdsDefun(const Value* form) {
    for (; form != nullptr && form->kind == kPair; form = form->rest) {
        const Value* item = form->first;
        if (isSymbol(item) && (sameName(item->name, L"defun") || sameName(item->name, L"defun-q")))
            return true;
        if (item != nullptr && item->kind == kPair && holdsDefun(item))
            return true;
    }
    return false;
}

void tellUntoldHere(const WCHAR* text) {
    if (evaluator.callingPlace.file == nullptr) {
        tellUntoldAt(text, text, evaluator.callingPlace, false);
        return;
    }
    Line placed;
    startLine(placed, text);
    add(placed, L" (file ");
    addQuoted(placed, evaluator.callingPlace.file);
    add(placed, L", line ");
    addNumber(placed, evaluator.callingPlace.line);
    add(placed, L")");
    tellUntoldAt(placed.text, text, evaluator.callingPlace, false);
}

static Value* formDefun(Value* arguments) {
    Place defined = Place{evaluator.callingForm->sourceFile, evaluator.callingForm->line, evaluator.callingForm->column};
    if (!arity(arguments, 2, -1))
        return nullptr;
    if (!needSymbol(arguments->first))
        return nullptr;
    Value* body = arguments->rest->rest;
    Function made = Function{arguments->first->name, false, 0, nullptr, nullptr, body, nullptr, holdsDefun(body)};
    if (!readParameters(arguments->rest->first, &made))
        return nullptr;
    Function* function = defineFunction(arguments->first->name);
    changedState();
    Variable* variable = findVariable(arguments->first->name);
    if (variable != nullptr && !boundNow(variable->name))
        variable->value = nullptr;
    made.name = function->name;
    made.next = function->next;
    made.defined = defined;
    *function = made;
    return arguments->first;
}

// (defun-q name (args / locals) body...): the name's value is the list
// ((args / locals) body...), which a call evaluates as a lambda's.
static Value* formDefunQ(Value* arguments) {
    if (!arity(arguments, 2, -1))
        return nullptr;
    if (!needSymbol(arguments->first))
        return nullptr;
    Function checked = Function{};
    if (!readParameters(arguments->rest->first, &checked))
        return nullptr;
    if (findFunction(arguments->first->name) != nullptr)
        removeFunction(arguments->first->name);
    Variable* variable = variableOf(arguments->first->name);
    variable->value = arguments->rest;
    changedState();
    touch(variable);
    return arguments->first;
}

// A list the host calls as defun-q made it: ((args / locals) body...).
static bool isDefunQList(const Value* value) {
    if (value == nullptr || value->kind != kPair)
        return false;
    const Value* parameters = value->first;
    for (; parameters != nullptr; parameters = parameters->rest) {
        if (parameters->kind != kPair || !isSymbol(parameters->first))
            return false;
    }
    return true;
}

int parameterCount(Value* function) {
    if (function != nullptr && function->kind == kFunction && function->function != nullptr)
        return countOf(function->function->parameters);
    if (isSymbol(function)) {
        Function* named = findFunction(function->name);
        if (named != nullptr && !named->fromModule)
            return countOf(named->parameters);
        Variable* variable = findVariable(function->name);
        function = variable != nullptr ? variable->value : nullptr;
    }
    if (function != nullptr && function->kind == kPair && isSymbol(function->first) &&
        sameName(function->first->name, L"lambda"))
        function = function->rest;
    if (!isDefunQList(function))
        return -1;
    int count = 0;
    for (Value* name = function->first; name != nullptr && !sameText(name->first->name, L"/"); name = name->rest)
        count++;
    return count;
}

static Function* makeLambda(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Function* function = static_cast<Function*>(valueAllocate(sizeof(Function)));
    *function = Function{L"lambda", false, 0, nullptr, nullptr, arguments->rest, nullptr, holdsDefun(arguments->rest)};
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
    if (named != nullptr && named->kind == kPair && isSymbol(named->first) && sameName(named->first->name, L"lambda"))
        return formLambda(named->rest);
    return named;
}

static Value* formIf(Value* arguments) {
    if (!arity(arguments, 2, 3))
        return nullptr;
    Value* test = evaluate(arguments->first);
    if (evaluator.failed)
        return nullptr;
    if (choosesNoBranch(test))
        return guessed(test, evaluateBody, arguments->rest);
    if (isTrue(test))
        return evaluate(arguments->rest->first);
    return arguments->rest->rest ? evaluate(arguments->rest->rest->first) : nullptr;
}

static Value* formCond(Value* arguments);

// A clause whose test is unknown: its body, and the clauses after it.
static Value* condFrom(Value* clauses) {
    evaluateBody(clauses->first->rest);
    return formCond(clauses->rest);
}

static Value* formCond(Value* arguments) {
    for (Value* clause = arguments; clause != nullptr && !evaluator.failed; clause = clause->rest) {
        if (clause->first == nullptr || clause->first->kind != kPair) {
            failWith(L"bad argument type: consp ", clause->first);
            return nullptr;
        }
        Value* test = evaluate(clause->first->first);
        if (!evaluator.failed && choosesNoBranch(test))
            return guessed(test, condFrom, clause);
        if (!evaluator.failed && isTrue(test))
            return clause->first->rest ? evaluateBody(clause->first->rest) : test;
    }
    return nullptr;
}

static Value* formProgn(Value* arguments) {
    return evaluateBody(arguments);
}

// Between the steps of a loop, or the forms of a text, nothing made in
// the last one is held but by the roots and keep; in a guess, the touched
// variables hold some too.
static void reclaimHere(Reclaim& reclaim, Value** keep) {
    // What a failed evaluation gives is dropped: nothing keeps it.
    if (evaluator.failed)
        *keep = nullptr;
    if (evaluator.guessing == 0)
        reclaimAt(reclaim, keep, eachRoot);
}

static Value* formWhile(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Value* value = nullptr;
    Reclaim reclaim;
    startReclaim(reclaim, false);
    for (;;) {
        unsigned changes = evaluator.stateChanges;
        Value* test = evaluate(arguments->first);
        if (evaluator.failed || !isTrue(test))
            return choosesNoBranch(test) && !evaluator.failed ? guessed(test, evaluateBody, arguments->rest) : value;
        value = evaluateBody(arguments->rest);
        if (evaluator.failed)
            return nullptr;
        if (evaluator.stateChanges == changes) {
            fail(L"endless loop: a step changes nothing that the loop tests or does");
            return nullptr;
        }
        reclaimHere(reclaim, &value);
    }
}

static Value* formRepeat(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    Value* count = evaluate(arguments->first);
    if (evaluator.failed)
        return nullptr;
    if (isUnknown(count))
        return guessed(count, evaluateBody, arguments->rest);
    if (!needInteger(count))
        return nullptr;
    Value* value = nullptr;
    Reclaim reclaim;
    startReclaim(reclaim, false);
    for (int i = 0; i < count->number && !evaluator.failed; i++) {
        value = evaluateBody(arguments->rest);
        reclaimHere(reclaim, &value);
    }
    return value;
}

// The variable bound afresh while a body runs.
static Value* bindWhile(Variable* variable, Value* value, Value* body, Value* (*run)(Value*)) {
    changedState();
    Value* saved = variable->value;
    variable->value = value;
    Value* result = run(body);
    variable->value = saved;
    return result;
}

// A body run once for an item the host would give: (name . body).
static Value* bodyForUnknown(Value* named) {
    return bindWhile(variableOf(named->first->name), unknownValue(evaluator.guessCause), named->rest, evaluateBody);
}

// (name collection body...): false unless the name is a symbol and the
// collection evaluates.
static bool loopOver(Value* arguments, Value** collection) {
    if (!arity(arguments, 2, -1))
        return false;
    if (!needSymbol(arguments->first))
        return false;
    *collection = evaluate(arguments->rest->first);
    return !evaluator.failed;
}

static Value* formForeach(Value* arguments) {
    Value* list = nullptr;
    if (!loopOver(arguments, &list))
        return nullptr;
    if (isUnknown(list))
        return guessed(list, bodyForUnknown, makePair(arguments->first, arguments->rest->rest));
    if (!needList(list))
        return nullptr;
    Variable* variable = variableOf(arguments->first->name);
    Value* value = nullptr;
    Reclaim reclaim;
    startReclaim(reclaim, false);
    for (; list != nullptr && list->kind == kPair && !evaluator.failed; list = list->rest) {
        value = bindWhile(variable, list->first, arguments->rest->rest, evaluateBody);
        reclaimHere(reclaim, &value);
    }
    return value;
}

// (vlax-for item collection body...): the host walks its own objects; here
// the body runs once, for an item unknown.
static Value* formVlaxFor(Value* arguments) {
    Value* collection = nullptr;
    if (!loopOver(arguments, &collection))
        return nullptr;
    if (!isUnknown(collection)) {
        failWith(L"bad argument type: VLA-OBJECT ", collection);
        return nullptr;
    }
    return guessed(collection, bodyForUnknown, makePair(arguments->first, arguments->rest->rest));
}

// and and or: the forms in turn, until one is false (and) or true (or).
static Value* evaluateUntil(Value* forms, bool untilTrue) {
    for (; forms != nullptr; forms = forms->rest) {
        Value* value = evaluate(forms->first);
        if (evaluator.failed)
            return nullptr;
        if (choosesNoBranch(value))
            return guessed(value, evaluateBody, forms->rest);
        if (isTrue(value) == untilTrue)
            return untilTrue ? trueValue() : nullptr;
    }
    return untilTrue ? nullptr : trueValue();
}

static Value* formAnd(Value* arguments) {
    return evaluateUntil(arguments, false);
}

static Value* formOr(Value* arguments) {
    return evaluateUntil(arguments, true);
}

struct SpecialForm {
    const WCHAR* name;
    Value* (*run)(Value* arguments);
};

static const SpecialForm kSpecialForms[] = {
    {L"quote", formQuote},     {L"setq", formSetq},       {L"defun", formDefun}, {L"defun-q", formDefunQ},
    {L"lambda", formLambda},   {L"function", formFunction}, {L"if", formIf},     {L"cond", formCond},
    {L"progn", formProgn},     {L"while", formWhile},     {L"repeat", formRepeat}, {L"foreach", formForeach},
    {L"and", formAnd},         {L"or", formOr},           {L"vlax-for", formVlaxFor},
};

// Calls

static void removeFunction(const WCHAR* name) {
    for (Function** link = &lispHost.drawingNow()->functions; *link != nullptr; link = &(*link)->next) {
        if (sameName((*link)->name, name)) {
            *link = (*link)->next;
            return;
        }
    }
}

// A function a defun in the body gave a local's name: the symbol's function
// as it was before the call, put back when it returns.
struct KeptFunction {
    const WCHAR* name;
    Function* function;
    Function was;
};

static KeptFunction* keepFunctions(Function* function, int count) {
    KeptFunction* kept = static_cast<KeptFunction*>(valueAllocate(count * static_cast<int>(sizeof(KeptFunction))));
    int at = 0;
    const Value* lists[] = {function->parameters, function->locals};
    for (const Value* names : lists) {
        for (; names != nullptr; names = names->rest, at++) {
            kept[at].name = names->first->name;
            kept[at].function = findFunction(names->first->name);
            if (kept[at].function != nullptr)
                kept[at].was = *kept[at].function;
        }
    }
    return kept;
}

static void restoreFunctions(KeptFunction* kept, int count) {
    for (int at = 0; at < count; at++) {
        if (kept[at].function == nullptr) {
            if (Function* made = findFunction(kept[at].name))
                removeFunction(made->name);
            continue;
        }
        Function* next = kept[at].function->next;
        *kept[at].function = kept[at].was;
        kept[at].function->next = next;
    }
}

static void callErrorHandler();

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
    const int kKept = 16;
    int count = parameters + countOf(function->locals);
    Variable* keptVariables[kKept];
    Value* keptValues[kKept];
    Variable** variables = count <= kKept ? keptVariables
                                          : static_cast<Variable**>(valueAllocate(count * sizeof(Variable*)));
    Value** saved = count <= kKept ? keptValues : static_cast<Value**>(valueAllocate(count * sizeof(Value*)));
    KeptFunction* keptFunctions = function->definesFunctions ? keepFunctions(function, count) : nullptr;
    if (count > 0)
        changedState();
    int bound = 0;
    for (Value* names = function->parameters; names != nullptr; names = names->rest, values = values->rest) {
        variables[bound] = variableOf(names->first->name);
        saved[bound] = variables[bound]->value;
        variables[bound++]->value = values->first;
    }
    for (Value* names = function->locals; names != nullptr; names = names->rest) {
        variables[bound] = variableOf(names->first->name);
        saved[bound] = variables[bound]->value;
        variables[bound++]->value = nullptr;
    }
    Frame frame = Frame{function, evaluator.frames};
    evaluator.frames = &frame;
    evaluator.frameDepth++;
    Value* result = evaluateBody(function->body);
    // (defun c:Tools (/ *error*) (defun *error* (message) ...) ...): called before it is undone.
    if (evaluator.failed && !evaluator.errorHandled && binds(function, L"*error*"))
        callErrorHandler();
    evaluator.frameDepth--;
    evaluator.frames = frame.next;
    while (bound > 0) {
        bound--;
        variables[bound]->value = saved[bound];
    }
    if (keptFunctions != nullptr)
        restoreFunctions(keptFunctions, count);
    return result;
}

void noteUnknownCompared(const Value* value) {
    if (evaluator.unknownCompared == nullptr && isUnknown(value))
        evaluator.unknownCompared = const_cast<Value*>(value);
}

// What a function gives for an unknown it was given: that unknown, but a
// string with holes only as the hole it leaves, for (= s "x") is no string.
static Value* unknownResult(Value* given) {
    return isHoledString(given) ? unknownValue(given->cause) : given;
}

static Value* callBuiltin(const Builtin* builtin, const WCHAR* name, Value* values) {
    if (!arity(values, builtin->least, builtin->most))
        return nullptr;
    if (!builtin->holdsUnknowns) {
        for (Value* item = values; item != nullptr; item = item->rest) {
            if (isUnknown(item->first))
                return unknownResult(item->first);
        }
    }
    Value* outerUnknownCompared = evaluator.unknownCompared;
    evaluator.unknownCompared = nullptr;
    Value* result = builtin->call != nullptr ? builtin->call(values) : builtin->namedCall(name, values);
    Value* unknown = evaluator.unknownCompared;
    evaluator.unknownCompared = outerUnknownCompared;
    return unknown != nullptr && !evaluator.failed ? unknownResult(unknown) : result;
}

// Apart from callNamed, so that its line takes no room in each frame of a
// recursion.
__attribute__((noinline)) static Value* callNotModelled(const WCHAR* name, const Value* head) {
    changedState();
    Line line;
    startLine(line, L"");
    addValue(line, head, false);
    if (!isHostFunction(name))
        add(line, L", perhaps defined by a compiled file");
    if (!isHostFunction(name) || seatDefines(name))
        notModelledNamed(name, line.text);
    WCHAR lower[64];
    int length = 0;
    for (; name[length] != 0 && length < 63; length++)
        lower[length] = name[length] >= 'A' && name[length] <= 'Z' ? static_cast<WCHAR>(name[length] + 32) : name[length];
    lower[length] = 0;
    return unknownValue(lower);
}

static bool isKnown(const WCHAR* name) {
    return findFunction(name) != nullptr || findBuiltin(name) != nullptr || isHostFunction(name) ||
           lispHost.drawingNow()->compiledLoaded;
}

// A call by name of what is not a special form.
static Value* callNamed(const WCHAR* name, Value* values, const Value* head) {
    Function* function = findFunction(name);
    // (mapcar 'twice ...) of a defun-q list, or of a variable that holds a function.
    if (function == nullptr) {
        Variable* variable = findVariable(name);
        Value* held = variable != nullptr ? variable->value : nullptr;
        if (isDefunQList(held) || (held != nullptr && held->kind == kFunction && held->function != nullptr))
            return applyFunction(held, values);
    }
    if (function != nullptr) {
        // The module's functions take whatever they are given and never read it.
        if (function->fromModule)
            return lispHost.callModule(function->code);
        return callUser(function, values);
    }
    if (const Builtin* builtin = findBuiltin(name))
        return callBuiltin(builtin, name, values);
    if (!isKnown(name)) {
        failWith(L"no function definition: ", head);
        return nullptr;
    }
    return callNotModelled(name, head);
}

Value* applyFunction(Value* function, Value* arguments) {
    if (isUnknown(function))
        return function;
    if (function != nullptr && function->kind == kFunction) {
        if (function->function != nullptr && function->function->fromModule)
            return lispHost.callModule(function->function->code);
        if (function->function != nullptr)
            return callUser(function->function, arguments);
        return callNamed(function->name, arguments, makeSymbol(function->name));
    }
    if (isSymbol(function))
        return callNamed(function->name, arguments, function);
    if (function != nullptr && function->kind == kPair && isSymbol(function->first) &&
        sameName(function->first->name, L"lambda")) {
        Function* lambda = makeLambda(function->rest);
        return lambda ? callUser(lambda, arguments) : nullptr;
    }
    if (isDefunQList(function)) {
        Function* listed = makeLambda(function);
        return listed ? callUser(listed, arguments) : nullptr;
    }
    failWith(L"bad function: ", function);
    return nullptr;
}

Value* applyCatching(Value* function, Value* arguments) {
    evaluator.catching++;
    Value* value = applyFunction(function, arguments);
    evaluator.catching--;
    if (!evaluator.failed || evaluator.stopping || evaluator.beyondTelling || evaluator.ownLimit)
        return value;
    Value* caught = makeValue(kCaught);
    caught->message = copyText(failureMessage(), evaluator.messageEnd - evaluator.messageStart);
    evaluator.failed = false;
    return caught;
}

static Value* evaluateCall(Value* form) {
    evaluator.callingForm = form;
    Value* head = form->first;
    if (isSymbol(head)) {
        for (const SpecialForm& special : kSpecialForms) {
            if (sameName(head->name, special.name))
                return special.run(form->rest);
        }
    }
    Value* function = head;
    if (head != nullptr && head->kind == kPair) {
        function = evaluate(head);
    } else if (isSymbol(head) && findFunction(head->name) == nullptr) {
        // A variable that holds a function, as (setq f (lambda ...)) makes.
        Variable* variable = findVariable(head->name);
        if (variable != nullptr && variable->value != nullptr &&
            (variable->value->kind == kFunction || isDefunQList(variable->value)))
            function = variable->value;
    }
    if (evaluator.failed)
        return nullptr;
    if (isUnknown(function))
        return function;
    if (!isSymbol(function) && (function == nullptr || function->kind != kFunction) && !isDefunQList(function)) {
        failWith(L"bad function: ", function);
        return nullptr;
    }
    if (isSymbol(function) && !isKnown(function->name)) {
        failWith(L"no function definition: ", function);
        return nullptr;
    }
    Value* values = nullptr;
    Value** tail = &values;
    for (Value* argument = form->rest; argument != nullptr && !evaluator.failed; argument = argument->rest) {
        *tail = makePair(evaluate(argument->first), nullptr);
        tail = &(*tail)->rest;
    }
    if (evaluator.failed)
        return nullptr;
    evaluator.callingPlace = Place{form->sourceFile, form->line, form->column};
    return applyFunction(function, values);
}

// Calls nested too deep stop as the host's do, at the same depth on every
// architecture, well before standInHost.exe's stack of 64 MB ends; should a
// frame take more than it does today, the stack's own end is a limit of ours.
const int kEvaluationDepth = 20000;
const Address kStackRoom = 56 << 20;

static inline __attribute__((always_inline)) Address stackHere() {
    return reinterpret_cast<Address>(__builtin_frame_address(0));
}

// Apart from evaluate, so that it takes no room in each frame of a recursion.
__attribute__((noinline)) static void guessedTooMuch() {
    fail(L"too much depends on it to follow");
    evaluator.beyondTelling = true;
}

const int kStepsBetweenClocks = 1 << 16;

static long long now() {
    long long count = 0;
    QueryPerformanceCounter(&count);
    return count;
}

static void startClock() {
    long long frequency = 0;
    QueryPerformanceFrequency(&frequency);
    evaluator.deadline = now() + frequency * lispHost.timeLimit();
    evaluator.stepsToClock = kStepsBetweenClocks;
}

__attribute__((noinline)) static void lookAtClock() {
    evaluator.stepsToClock = kStepsBetweenClocks;
    if (now() <= evaluator.deadline)
        return;
    Line line;
    startLine(line, L"it runs past the stand-in's time limit of ");
    addNumber(line, lispHost.timeLimit());
    add(line, L" seconds");
    reachLimit(line.text);
}

// How deep the host's own stack lets a recursion go, the stand-in cannot
// know: at its own limit, or its stack's end, it could not tell.
__attribute__((noinline)) static void tooDeep(const Value* form) {
    reachLimit(L"calls nested deeper than the stand-in follows (20000 forms within each other)");
    locate(form->sourceFile, form->line, form->column);
}

Value* evaluate(Value* form) {
    if (form == nullptr || evaluator.failed)
        return nullptr;
    if (form->kind == kPair) {
        if (evaluator.evaluationDepth >= kEvaluationDepth || evaluator.stackStart - stackHere() > kStackRoom) {
            evaluator.evaluationDepth++;
            tooDeep(form);
            evaluator.evaluationDepth--;
            return nullptr;
        }
        if (evaluator.guessing > 0 && ++evaluator.guessSteps > kGuessSteps) {
            guessedTooMuch();
            return nullptr;
        }
        if (--evaluator.stepsToClock <= 0)
            lookAtClock();
        evaluator.evaluationDepth++;
        Value* value = evaluateCall(form);
        evaluator.evaluationDepth--;
        if (evaluator.failed)
            locate(form->sourceFile, form->line, form->column);
        return value;
    }
    if (form->kind == kSymbol)
        return evaluateSymbol(form);
    return form;
}

// The failure told, as a text evaluated on its own tells it; stops, where
// it ended the load (an error of *error* itself does not).
static void tellFailure(bool stops) {
    if (evaluator.ownLimit) {
        tellUntoldAt(failureMessage(), failureAlone(), evaluator.failurePlace, stops);
    } else {
        writeLine(evaluator.failure);
        placedEvent(evaluator.stopping ? L"stopped" : L"error", failureMessage(), failureAlone(), evaluator.failurePlace, stops);
    }
}

// The application's *error*, called as the host calls it for an error
// nothing caught: with its message, "quit / exit abort" for (exit) and
// (quit). The error still stops what it stopped.
__attribute__((noinline)) static void callErrorHandler() {
    if (!evaluator.failed || evaluator.errorHandled || evaluator.catching > 0 || evaluator.ownLimit || evaluator.beyondTelling || evaluator.guessing > 0)
        return;
    evaluator.errorHandled = true;
    Variable* variable = findVariable(L"*error*");
    Value* handler = variable != nullptr ? variable->value : nullptr;
    if (findFunction(L"*error*") == nullptr &&
        !(handler != nullptr && (handler->kind == kFunction || isDefunQList(handler))))
        return;
    Line saved = evaluator.failure;
    int savedStart = evaluator.messageStart;
    int savedEnd = evaluator.messageEnd;
    bool wasLocated = evaluator.located;
    Place wasPlace = evaluator.failurePlace;
    bool wasStopping = evaluator.stopping;
    Line message;
    if (evaluator.stopping) {
        startLine(message, L"quit / exit abort");
    } else {
        startLine(message, L"");
        for (int i = evaluator.messageStart; i < evaluator.messageEnd && message.length < kLineCapacity - 1; i++)
            message.text[message.length++] = evaluator.failure.text[i];
        message.text[message.length] = 0;
    }
    clearFailure();
    writeHeaded(L"call *error* with ", message.text, true);
    evaluate(makePair(makeSymbol(L"*error*"), makePair(makeString(message.text), nullptr)));
    if (evaluator.failed)
        tellFailure(false);
    clearFailure();
    evaluator.failure = saved;
    evaluator.messageStart = savedStart;
    evaluator.messageEnd = savedEnd;
    evaluator.failed = true;
    evaluator.located = wasLocated;
    evaluator.failurePlace = wasPlace;
    evaluator.stopping = wasStopping;
    evaluator.errorHandled = true;
}

// Texts and files

// The files read, each name once, as long as the host: what their forms name.
struct FileName {
    const WCHAR* name;
    FileName* next;
};

static const WCHAR* keptFileName(const WCHAR* name) {
    if (name == nullptr)
        return nullptr;
    for (FileName* item = evaluator.fileNames; item != nullptr; item = item->next) {
        if (sameText(item->name, name))
            return item->name;
    }
    FileName* item = static_cast<FileName*>(lispHost.keep(sizeof(FileName)));
    *item = FileName{keepText(name), evaluator.fileNames};
    evaluator.fileNames = item;
    return item->name;
}

void evaluateText(const WCHAR* text, bool echo, bool onItsOwn, const WCHAR* fileName, Value** last) {
    if (stackHere() > evaluator.stackStart)
        evaluator.stackStart = stackHere();
    bool outermost = evaluator.textsOpen++ == 0;
    if (outermost)
        startClock();
    // A text the host evaluates on its own counts its nesting from none, also
    // where vl-load-all's load runs within a form: the same limit in each drawing.
    int outerDepth = evaluator.evaluationDepth;
    if (onItsOwn)
        evaluator.evaluationDepth = 0;
    fileName = keptFileName(fileName);
    Reader reader;
    startReader(reader, text, fileName);
    // Between the texts the host evaluates on its own, no value is held but by the roots.
    Reclaim reclaim;
    startReclaim(reclaim, outermost);
    Value* value = nullptr;
    Value* form = nullptr;
    while (!evaluator.failed) {
        if (!readExpression(reader, &form)) {
            if (reader.error != nullptr && reader.beyondLimit)
                reachLimit(reader.error);
            else if (reader.error != nullptr)
                fail(reader.error);
            break;
        }
        value = evaluate(form);
        form = nullptr;
        reclaimHere(reclaim, &value);
    }
    // What the last form or its failure left, too.
    reclaimHere(reclaim, &value);
    evaluator.textsOpen--;
    evaluator.evaluationDepth = outerDepth;
    // The innermost file names where it stopped, when no form of it did.
    if (reader.error != nullptr)
        locate(fileName, reader.errorLine, reader.errorColumn);
    else
        locate(fileName, reader.formLine, reader.formColumn);
    if (last != nullptr)
        *last = evaluator.failed ? nullptr : value;
    // Like the command line, echo the last value; (princ) gives one that shows nothing.
    if (!evaluator.failed && echo && !(value != nullptr && value->kind == kQuiet)) {
        Line line;
        startLine(line, L"value ");
        addValue(line, value, true);
        writeLine(line);
    }
    if (evaluator.failed && onItsOwn) {
        callErrorHandler();
        tellFailure(true);
        // A file cut short by a limit of the stand-in's own was not read whole.
        const WCHAR* cutShort = evaluator.failurePlace.file != nullptr ? evaluator.failurePlace.file : fileName;
        if (evaluator.ownLimit && cutShort != nullptr) {
            const EventField fields[] = {textField(L"file", cutShort), textField(L"why", failureAlone())};
            fieldsEvent(L"unread", fields);
        }
        clearFailure();
    }
}
