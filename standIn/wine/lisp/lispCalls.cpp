// Definitions, per drawing, and calls: of the application's functions, of
// the module's, of the built-in ones and of the host's that the stand-in
// does not model.
#include "lispEval.h"
#include "lispHost.h"

// Looks only in the functions of the drawing that is current now, so a defun made in one drawing
// is not found from another. Null means no drawing or no such name, and callers take both the same
// way.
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

// Gives the existing record when the name has one, so a function value that points to it calls the
// new definition once the caller has overwritten the record. A new record goes in at the head of
// the drawing's list, with no parameters or body until the caller fills it.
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

// Hands the visitor the address of each place that holds a value between evaluations: variables,
// the blackboard and the functions of every open drawing, not just the current one. reclaimHere
// passes this to reclaimAt, so a list that a function holds but that is not visited here would
// count as garbage.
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

// The names need no check for being symbols, because readParameters refuses a list that holds
// anything else.
bool binds(const Function* function, const WCHAR* name) {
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
bool boundNow(const WCHAR* name) {
    // Looks through every running call, not just the innermost: a binding lives in the variable
    // itself, so a caller's local is still in force inside what it calls.
    for (Frame* frame = evaluator.frames; frame != nullptr; frame = frame->next) {
        if (binds(frame->function, name))
            return true;
    }
    return false;
}

// A variable whose value is nil counts as not defined, and built-in names are not looked at.
bool isDefined(const WCHAR* name) {
    Variable* variable = findVariable(name);
    return findFunction(name) != nullptr || (variable != nullptr && variable->value != nullptr);
}

void removeFunction(const WCHAR* name) {
    // Walking the links rather than the records lets the first function be unlinked in the same
    // way as a later one. The record itself stays as it is, so pointers to it still hold.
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
    // Needed when there was no function before the call: the name is then the only way to find one
    // made since.
    const WCHAR* name;
    // Null when the name had no function before the call; the copy below is then never read.
    Function* function;
    Function was;
};

static KeptFunction* keepFunctions(Function* function, int count) {
    KeptFunction* kept = static_cast<KeptFunction*>(valueAllocate(count * static_cast<int>(sizeof(KeptFunction))));
    // Runs on across both lists, so the entries stand in the order parameters, then locals, and
    // count must be the length of the two together.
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
        // The name had no function before the call, so one the body gave it is taken out again.
        if (kept[at].function == nullptr) {
            if (Function* made = findFunction(kept[at].name))
                removeFunction(made->name);
            continue;
        }
        // The link stays as it is now, not as it was copied. With functions A, B and C in the list
        // and B removed during the call, A's old copy would link B back in.
        Function* next = kept[at].function->next;
        *kept[at].function = kept[at].was;
        kept[at].function->next = next;
    }
}

static Value* callUser(Function* function, Value* values) {
    // The numbers must match exactly, as there are no optional arguments. The binding loop below
    // relies on it when it steps through names and values together.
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
    // Up to 16 bindings are saved in arrays on the stack; 3 parameters and 14 locals make 17 and
    // take allocated ones instead.
    const int kKept = 16;
    int count = parameters + countOf(function->locals);
    Variable* keptVariables[kKept];
    Value* keptValues[kKept];
    Variable** variables = count <= kKept ? keptVariables
                                          : static_cast<Variable**>(valueAllocate(count * sizeof(Variable*)));
    Value** saved = count <= kKept ? keptValues : static_cast<Value**>(valueAllocate(count * sizeof(Value*)));
    // Copying functions is work for each call, so it is done only when holdsDefun found a defun
    // somewhere in the body.
    KeptFunction* keptFunctions = function->definesFunctions ? keepFunctions(function, count) : nullptr;
    // A call that binds nothing does not count as a change by itself, so formWhile can still tell
    // a loop that only makes such calls from one that gets on.
    if (count > 0)
        changedState();
    int bound = 0;
    // Scope is dynamic: the argument overwrites the variable's one value, and the old value waits
    // in saved until the call returns.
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
    // The frame lives on this call's own stack, so it must be taken off the list before the
    // return, as is done below.
    Frame frame = Frame{function, evaluator.frames};
    evaluator.frames = &frame;
    evaluator.frameDepth++;
    Value* result = evaluateBody(function->body);
    // (defun c:Tools (/ *error*) (defun *error* (message) ...) ...): called before it is undone.
    if (evaluator.failed && !evaluator.errorHandled && binds(function, L"*error*"))
        callErrorHandler();
    // A failure is a flag and not an exception, so a failed body comes through here too and its
    // bindings are undone.
    evaluator.frameDepth--;
    evaluator.frames = frame.next;
    // Backwards, for a name bound twice. With x at 5, calling a function of (x / x) with 1 saves 5
    // and then 1; undoing it in reverse gives 1 and then 5, where forward order would leave 1.
    while (bound > 0) {
        bound--;
        variables[bound]->value = saved[bound];
    }
    if (keptFunctions != nullptr)
        restoreFunctions(keptFunctions, count);
    return result;
}

// Keeps only the first unknown met; callBuiltin reads it after the built-in function has returned.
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
    // The first unknown argument becomes the result without a call: given (1 u 2) with u unknown,
    // the answer is u. Functions marked holdsUnknowns get such arguments and deal with them
    // themselves.
    if (!builtin->holdsUnknowns) {
        for (Value* item = values; item != nullptr; item = item->rest) {
            if (isUnknown(item->first))
                return unknownResult(item->first);
        }
    }
    // A built-in function may call back into the evaluator and so come through here again. Setting
    // the outer note aside keeps the inner call from clearing it or adding its own.
    Value* outerUnknownCompared = evaluator.unknownCompared;
    evaluator.unknownCompared = nullptr;
    // A row has either call or namedCall; the second is told the name it was called by.
    Value* result = builtin->call != nullptr ? builtin->call(values) : builtin->namedCall(name, values);
    Value* unknown = evaluator.unknownCompared;
    evaluator.unknownCompared = outerUnknownCompared;
    // A result that came from comparing an unknown is itself unknown, whatever the function
    // returned. After a failure the result is passed on as it is.
    return unknown != nullptr && !evaluator.failed ? unknownResult(unknown) : result;
}

// Apart from callNamed, so that its line takes no room in each frame of a
// recursion.
__attribute__((noinline)) static Value* callNotModelled(const WCHAR* name, const Value* head) {
    // What the host would do is not known, so the call counts as a change, and a loop around it is
    // not taken for an endless one.
    changedState();
    Line line;
    startLine(line, L"");
    addValue(line, head, false);
    if (!isHostFunction(name))
        add(line, L", perhaps defined by a compiled file");
    // A plain host function gives an unknown without a note from here.
    if (!isHostFunction(name) || seatDefines(name))
        notModelledNamed(name, line.text);
    // The cause is the name in lower case, with only A to Z changed, cut to 63 characters to leave
    // room for the final zero.
    WCHAR lower[64];
    int length = 0;
    for (; name[length] != 0 && length < 63; length++)
        lower[length] = name[length] >= 'A' && name[length] <= 'Z' ? static_cast<WCHAR>(name[length] + 32) : name[length];
    lower[length] = 0;
    return unknownValue(lower);
}

bool isKnown(const WCHAR* name) {
    // Once a compiled file is loaded in the drawing every name counts as known, since that file
    // may have defined it. A misspelt name then gives an unknown instead of an error.
    return findFunction(name) != nullptr || findBuiltin(name) != nullptr || isHostFunction(name) ||
           lispHost.drawingNow()->compiledLoaded;
}

// A call by name of what is not a special form.
static Value* callNamed(const WCHAR* name, Value* values, const Value* head) {
    // The application's and the module's functions come first, so a defun hides a built-in
    // function of the same name.
    Function* function = findFunction(name);
    // (mapcar 'twice ...) of a defun-q list, or of a variable that holds a function.
    if (function == nullptr) {
        Variable* variable = findVariable(name);
        Value* held = variable != nullptr ? variable->value : nullptr;
        // A function value without a record is left out: applyFunction would send it back here by
        // its name, without end if the variable has that same name.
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
    // Calling an unknown gives that same unknown; the arguments play no part.
    if (isUnknown(function))
        return function;
    if (function != nullptr && function->kind == kFunction) {
        if (function->function != nullptr && function->function->fromModule)
            return lispHost.callModule(function->function->code);
        if (function->function != nullptr)
            return callUser(function->function, arguments);
        // A function value without a record stands for a name only, which is looked up at each
        // call.
        return callNamed(function->name, arguments, makeSymbol(function->name));
    }
    if (isSymbol(function))
        return callNamed(function->name, arguments, function);
    if (function != nullptr && function->kind == kPair && isSymbol(function->first) &&
        sameName(function->first->name, L"lambda")) {
        // The word lambda is skipped here, while a defun-q list below goes in whole, for it
        // already starts with its parameters. Both get a new record at each call.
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
    // Only an ordinary failure is caught. The other three leave the failed flag set, so every
    // level above stops as well.
    if (!evaluator.failed || evaluator.stopping || evaluator.beyondTelling || evaluator.ownLimit)
        return value;
    Value* caught = makeValue(kCaught);
    // The message is copied while the failure still stands, and only then is the flag cleared so
    // that evaluation can go on.
    caught->message = copyText(failureMessage(), evaluator.messageEnd - evaluator.messageStart);
    evaluator.failed = false;
    return caught;
}
