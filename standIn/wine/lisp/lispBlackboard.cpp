// The blackboard: variables that every drawing shares, beside each drawing's
// own, through vl-bb-set and vl-bb-ref.
#include "lisp.h"
#include "lispArguments.h"
#include "lispHost.h"

static Variable* blackboard;

static Variable* onBlackboard(const Value* symbol) {
    if (!needSymbol(symbol))
        return nullptr;
    for (Variable* variable = blackboard; variable != nullptr; variable = variable->next) {
        if (sameName(variable->name, symbol->name))
            return variable;
    }
    Variable* variable = static_cast<Variable*>(lispHost.keep(sizeof(Variable)));
    *variable = Variable{keepText(symbol->name), nullptr, blackboard};
    blackboard = variable;
    return variable;
}

// (vl-bb-set 'name value): the value.
static Value* setOnBlackboard(Value* arguments) {
    Variable* variable = onBlackboard(arguments->first);
    if (variable == nullptr)
        return nullptr;
    variable->value = arguments->rest->first;
    changedState();
    return variable->value;
}

void eachOnBlackboard(void (*visit)(Value** place)) {
    for (Variable* variable = blackboard; variable != nullptr; variable = variable->next)
        visit(&variable->value);
}

// (vl-bb-ref 'name): the value, nil when none was set.
static Value* readBlackboard(Value* arguments) {
    Variable* variable = onBlackboard(arguments->first);
    return variable ? variable->value : nullptr;
}

static const Builtin kRows[] = {
    {L"vl-bb-set", 2, 2, setOnBlackboard},
    {L"vl-bb-ref", 1, 1, readBlackboard},
};

extern const Builtins kBlackboardBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
