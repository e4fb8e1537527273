// The drawings' variables, found by name.
#include "lispHost.h"
#include "lispState.h"

// Every drawing's variables by name, for applications that set thousands.
struct VariableSlot {
    // The hash comes from the name alone, so variables of the same name in two drawings share a
    // bucket and are told apart by this.
    Drawing* drawing;
    Variable* variable;
    VariableSlot* next;
    unsigned hash;
};
// 262144 buckets: with pointers of 8 bytes, a table of 2 MB.
const unsigned kVariableBuckets = 1 << 18;

// Makes the table on first use and returns the place of the chain's head, not the head itself, so
// that variableOf can put a slot in front.
static VariableSlot** bucketOf(unsigned hash) {
    if (evaluator.variableBuckets == nullptr) {
        int size = static_cast<int>(kVariableBuckets * sizeof(VariableSlot*));
        evaluator.variableBuckets = static_cast<VariableSlot**>(lispHost.keep(size));
        for (unsigned i = 0; i < kVariableBuckets; i++)
            evaluator.variableBuckets[i] = nullptr;
    }
    return &evaluator.variableBuckets[hash % kVariableBuckets];
}

Variable* findVariable(const WCHAR* name) {
    unsigned hash = nameHash(name);
    Drawing* drawing = lispHost.drawingNow();
    for (VariableSlot* slot = *bucketOf(hash); slot != nullptr; slot = slot->next) {
        // The cheap comparisons come first. Names that sameName takes as equal must have equal
        // hashes, or they would not be found.
        if (slot->hash == hash && slot->drawing == drawing && sameName(slot->variable->name, name))
            return slot->variable;
    }
    return nullptr;
}

// A new variable starts with a null value and is linked twice: into its drawing's list and into
// the bucket. Lookups see only the bucket, so without the slot the next call would make a second
// variable of that name.
Variable* variableOf(const WCHAR* name) {
    Variable* variable = findVariable(name);
    if (variable == nullptr) {
        Drawing* drawing = lispHost.drawingNow();
        variable = static_cast<Variable*>(lispHost.keep(sizeof(Variable)));
        *variable = Variable{keepText(name), nullptr, drawing->variables};
        drawing->variables = variable;
        unsigned hash = nameHash(name);
        VariableSlot** bucket = bucketOf(hash);
        VariableSlot* slot = static_cast<VariableSlot*>(lispHost.keep(sizeof(VariableSlot)));
        *slot = VariableSlot{drawing, variable, *bucket, hash};
        *bucket = slot;
    }
    return variable;
}

// The visitor gets the address of each value, since a reclaim moves values and must write the new
// place back. The table is read directly, so a walk before the first lookup does not create it.
void eachVariable(void (*visit)(Value** place)) {
    if (evaluator.variableBuckets != nullptr) {
        for (unsigned i = 0; i < kVariableBuckets; i++) {
            for (VariableSlot* slot = evaluator.variableBuckets[i]; slot != nullptr; slot = slot->next)
                visit(&slot->variable->value);
        }
    }
}
