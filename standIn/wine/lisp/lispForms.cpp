// The special forms, each by its name in kSpecialForms, at the end.
#include "lispEval.h"
#include "lispArguments.h"

// The same value for what a loop can tell: atoms by their content, the rest by identity.
static bool sameAtom(const Value* a, const Value* b) {
    // Covers two nils as well, so the test below only has to deal with nil on one side.
    if (a == b)
        return true;
    // Kinds must match: the integer 1 and the real 1.0 count as different.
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
    // Two lists of equal content are different here, so a setq that builds its list anew counts as
    // a change each time.
    default:
        return false;
    }
}

// Counts pairs and stops at whatever else ends the list: nil gives 0 and (a b . c) gives 2.
int countOf(const Value* list) {
    int count = 0;
    for (; list != nullptr && list->kind == kPair; list = list->rest)
        count++;
    return count;
}

// A most below zero means no upper limit. The answer is false for an earlier failure too, even
// when the count fits.
bool arity(Value* arguments, int least, int most) {
    int count = countOf(arguments);
    if (count < least)
        fail(L"too few arguments");
    else if (most >= 0 && count > most)
        fail(L"too many arguments");
    return !evaluator.failed;
}

// Gives the value of the last form, or nil for an empty body. After a failure the value means
// nothing, so callers that go on must look at the failed flag.
Value* evaluateBody(Value* body) {
    Value* value = nullptr;
    for (; body != nullptr && !evaluator.failed; body = body->rest)
        value = evaluate(body->first);
    return value;
}

// Gives the very list in the source, not a copy, so each evaluation of the same quote yields the
// same value.
static Value* formQuote(Value* arguments) {
    return arity(arguments, 1, 1) ? arguments->first : nullptr;
}

static Value* formSetq(Value* arguments) {
    Value* value = nullptr;
    // Pairs are done one by one, so a later one sees what an earlier one set. A missing last value
    // shows only when it is reached: (setq a 1 b) sets a and then fails.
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
                // Other values leave the function in place: after (setq f 5) a call of f still
                // runs the defun, as callNamed looks there first. While a running call binds the
                // name, the function is left to that call's own restoring.
                removeFunction(pair->first->name);
                changedState();
            }
            Variable* variable = variableOf(pair->first->name);
            // Setting an equal atom is no change, and formWhile depends on that to notice a loop
            // that stands still.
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
    // The names go into new pairs, appended through the address of the last link, so their order
    // is kept and the source list is untouched. Both lists in the record must be empty beforehand.
    Value** tail = &function->parameters;
    bool inLocals = false;
    for (Value* item = list; item != nullptr; item = item->rest) {
        if (!needSymbol(item->first))
            return false;
        // Only the first slash divides the list; another one would become a local of that name.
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

// Searches nested lists at any depth without asking whether they would be evaluated. A defun
// inside quoted data also counts, which costs only some needless saving in callUser.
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

static Value* formDefun(Value* arguments) {
    Place defined = Place{evaluator.callingForm->sourceFile, evaluator.callingForm->line, evaluator.callingForm->column};
    if (!arity(arguments, 2, -1))
        return nullptr;
    if (!needSymbol(arguments->first))
        return nullptr;
    Value* body = arguments->rest->rest;
    // Built apart from the real record, so that a bad parameter list fails before an existing
    // definition of the name is touched.
    Function made = Function{arguments->first->name, false, 0, nullptr, nullptr, body, nullptr, holdsDefun(body)};
    if (!readParameters(arguments->rest->first, &made))
        return nullptr;
    Function* function = defineFunction(arguments->first->name);
    changedState();
    Variable* variable = findVariable(arguments->first->name);
    // A name has one value, and now it is the function. If a running call binds the name, the
    // variable is left alone.
    if (variable != nullptr && !boundNow(variable->name))
        variable->value = nullptr;
    // The record keeps its own name and its link. Without the link, overwriting the record would
    // cut off every function after it in the list.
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
    // Filled only to check the parameters, then dropped; what is stored is the list itself.
    Function checked = Function{};
    if (!readParameters(arguments->rest->first, &checked))
        return nullptr;
    // callNamed tries functions before variables, so an older defun would hide the new list.
    if (findFunction(arguments->first->name) != nullptr)
        removeFunction(arguments->first->name);
    Variable* variable = variableOf(arguments->first->name);
    variable->value = arguments->rest;
    changedState();
    touch(variable);
    return arguments->first;
}

// A list the host calls as defun-q made it: ((args / locals) body...).
bool isDefunQList(const Value* value) {
    if (value == nullptr || value->kind != kPair)
        return false;
    const Value* parameters = value->first;
    // An empty parameter list passes, so (nil ...) is callable. (1 2) is not, as its first item is
    // no list, but any list that starts with a list of symbols is.
    for (; parameters != nullptr; parameters = parameters->rest) {
        if (parameters->kind != kPair || !isSymbol(parameters->first))
            return false;
    }
    return true;
}

// Gives the number of arguments a function takes, or -1 when it cannot be told, as for a built-in
// name.
int parameterCount(Value* function) {
    if (function != nullptr && function->kind == kFunction && function->function != nullptr)
        return countOf(function->function->parameters);
    if (isSymbol(function)) {
        Function* named = findFunction(function->name);
        // A module function takes whatever it is given, so its record says nothing of a number.
        if (named != nullptr && !named->fromModule)
            return countOf(named->parameters);
        Variable* variable = findVariable(function->name);
        function = variable != nullptr ? variable->value : nullptr;
    }
    // With the word lambda gone, what is left has the form of a defun-q list, and one count below
    // serves both.
    if (function != nullptr && function->kind == kPair && isSymbol(function->first) &&
        sameName(function->first->name, L"lambda"))
        function = function->rest;
    if (!isDefunQList(function))
        return -1;
    int count = 0;
    // Locals are not arguments, so the count ends at the slash: (a b / c) gives 2.
    for (Value* name = function->first; name != nullptr && !sameText(name->first->name, L"/"); name = name->rest)
        count++;
    return count;
}

Function* makeLambda(Value* arguments) {
    if (!arity(arguments, 1, -1))
        return nullptr;
    // This record never enters the drawing's list, so no lookup by name finds it; only the value
    // or the call that holds it can use it.
    Function* function = static_cast<Function*>(valueAllocate(sizeof(Function)));
    *function = Function{L"lambda", false, 0, nullptr, nullptr, arguments->rest, nullptr, holdsDefun(arguments->rest)};
    return readParameters(arguments->first, function) ? function : nullptr;
}

static Value* formLambda(Value* arguments) {
    // Nothing of the surroundings is captured: a free variable in the body has whatever value it
    // holds at the time of the call.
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
    // A plain name comes back as a symbol, unevaluated; applyFunction looks it up when it is
    // called.
    return named;
}

static Value* formIf(Value* arguments) {
    if (!arity(arguments, 2, 3))
        return nullptr;
    Value* test = evaluate(arguments->first);
    if (evaluator.failed)
        return nullptr;
    // The rest of the arguments is the list of both branches, so with an unknown test the then and
    // the else form are both handed over.
    if (choosesNoBranch(test))
        return guessed(test, evaluateBody, arguments->rest);
    if (isTrue(test))
        return evaluate(arguments->rest->first);
    // Without an else form a false test gives nil.
    return arguments->rest->rest ? evaluate(arguments->rest->rest->first) : nullptr;
}

// Declared early because condFrom and formCond call each other.
static Value* formCond(Value* arguments);

// A clause whose test is unknown: its body, and the clauses after it.
static Value* condFrom(Value* clauses) {
    // The value of this body is dropped; what counts as the result is what the later clauses give.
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
        // The clause is passed with its link to the following ones, so condFrom can go on from
        // here.
        if (!evaluator.failed && choosesNoBranch(test))
            return guessed(test, condFrom, clause);
        // A clause with only a test gives the test's own value: (cond (5)) is 5.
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
void reclaimHere(Reclaim& reclaim, Value** keep) {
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
        // Read before the test, so a change made by the test itself also counts as progress.
        unsigned changes = evaluator.stateChanges;
        Value* test = evaluate(arguments->first);
        // When the test turns false, the result is the last body's value, or nil if the body never
        // ran. An unknown test ends the loop, with the body handed to guessed instead of further
        // steps.
        if (evaluator.failed || !isTrue(test))
            return choosesNoBranch(test) && !evaluator.failed ? guessed(test, evaluateBody, arguments->rest) : value;
        value = evaluateBody(arguments->rest);
        if (evaluator.failed)
            return nullptr;
        // (while T (setq i 1)) gets through its first step if i was something else, but the second
        // sets the same 1 and fails here.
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
    // Evaluated once, so a body that sets the variable the count came from does not alter the
    // number of steps.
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
    // A count of zero or less runs nothing and gives nil.
    for (int i = 0; i < count->number && !evaluator.failed; i++) {
        value = evaluateBody(arguments->rest);
        reclaimHere(reclaim, &value);
    }
    return value;
}

// The variable bound afresh while a body runs.
static Value* bindWhile(Variable* variable, Value* value, Value* body, Value* (*run)(Value*)) {
    // The binding counts as a change even when the new value equals the old one.
    changedState();
    Value* saved = variable->value;
    variable->value = value;
    Value* result = run(body);
    // Put back after a failure as well. What the body itself set the variable to is lost, so the
    // name of a foreach has its old value again after each item.
    variable->value = saved;
    return result;
}

// A body run once for an item the host would give: (name . body).
static Value* bodyForUnknown(Value* named) {
    // guessed passes a single value to the function it runs, so the name and the body arrive
    // joined in one pair.
    return bindWhile(variableOf(named->first->name), unknownValue(evaluator.guessCause), named->rest, evaluateBody);
}

// (name collection body...): false unless the name is a symbol and the
// collection evaluates.
static bool loopOver(Value* arguments, Value** collection) {
    // The name is taken as written, and only the collection is evaluated. A false answer means
    // that the failure is already recorded.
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
    // Comes after the test for an unknown, which would otherwise go through the check for a list.
    if (!needList(list))
        return nullptr;
    Variable* variable = variableOf(arguments->first->name);
    Value* value = nullptr;
    Reclaim reclaim;
    startReclaim(reclaim, false);
    // A dotted end is ignored: for (1 2 . 3) the body runs for 1 and 2. An empty list gives nil.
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
    // Host objects exist here only as unknowns, so a collection with a known value is of the wrong
    // type.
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
        // Whether the remaining forms would run depends on this value, so they are handed over as
        // a guess.
        if (choosesNoBranch(value))
            return guessed(value, evaluateBody, forms->rest);
        // The result is T and not the value that decided it: (or 5) gives T.
        if (isTrue(value) == untilTrue)
            return untilTrue ? trueValue() : nullptr;
    }
    // Also the answer for no forms at all: (and) is T and (or) is nil.
    return untilTrue ? nullptr : trueValue();
}

static Value* formAnd(Value* arguments) {
    return evaluateUntil(arguments, false);
}

static Value* formOr(Value* arguments) {
    return evaluateUntil(arguments, true);
}

// Each function gets its arguments unevaluated and decides itself which to evaluate, and when;
// that is why these cannot be rows of built-in functions.
static const SpecialForm kSpecialForms[] = {
    {L"quote", formQuote},     {L"setq", formSetq},       {L"defun", formDefun}, {L"defun-q", formDefunQ},
    {L"lambda", formLambda},   {L"function", formFunction}, {L"if", formIf},     {L"cond", formCond},
    {L"progn", formProgn},     {L"while", formWhile},     {L"repeat", formRepeat}, {L"foreach", formForeach},
    {L"and", formAnd},         {L"or", formOr},           {L"vlax-for", formVlaxFor},
};

// Null tells the caller that the name is no special form.
const SpecialForm* findSpecialForm(const WCHAR* name) {
    for (const SpecialForm& special : kSpecialForms) {
        if (sameName(name, special.name))
            return &special;
    }
    return nullptr;
}
