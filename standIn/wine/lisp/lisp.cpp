// The evaluator: a form's value, a symbol's, and a call dispatched to its
// special form (lispForms.cpp) or its function (lispCalls.cpp). Variables
// are dynamically bound, as in AutoLISP: a function's arguments and locals
// hide the drawing's variables of the same names while it runs. Unknowns and
// the guesses they make are in lispGuesses.cpp, the stand-in's own limits in
// lispLimits.cpp, the texts it evaluates and what it tells in lispTexts.cpp;
// they share lispEval.h.
//
// What it keeps from one call to the next is the one Evaluator, evaluator
// (lispState.h).
#include "lispEval.h"
#include "lispHost.h"

Value* functionValue(const WCHAR* name, Function* function) {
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

static Value* evaluateCall(Value* form) {
    evaluator.callingForm = form;
    Value* head = form->first;
    if (isSymbol(head)) {
        if (const SpecialForm* special = findSpecialForm(head->name))
            return special->run(form->rest);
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
