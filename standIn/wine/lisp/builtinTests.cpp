// The built-in tests: not, atom, eq, equal, boundp...
#include "builtin.h"
#include "lispArguments.h"

// Serves both not and null, whose rows hold unknowns, so the argument arrives even when it cannot
// be told. An unknown that would only guess a branch is handed back as the answer; a string with
// holes goes on to the truth test.
static Value* null(Value* arguments) {
    if (choosesNoBranch(arguments->first))
        return arguments->first;
    return truth(!isTrue(arguments->first));
}

static Value* atom(Value* arguments) {
    return truth(arguments->first == nullptr || arguments->first->kind != kPair);
}

static Value* listp(Value* arguments) {
    return truth(arguments->first == nullptr || arguments->first->kind == kPair);
}

static Value* numberp(Value* arguments) {
    return truth(isNumber(arguments->first));
}

static Value* boundp(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    // Evaluating the symbol, rather than searching the variables, makes a function's name, T and
    // pi count as bound too, since evaluateSymbol gives a value for each.
    Value* value = evaluate(arguments->first);
    return choosesNoBranch(value) ? value : truth(value != nullptr);
}

// Symbols and integers are compared by what they hold, because two values can stand for one name
// or number. Everything else must be the same object, so two separate strings spelled alike are
// not eq.
static Value* eq(Value* arguments) {
    Value* a = arguments->first;
    Value* b = second(arguments);
    if (a != nullptr && b != nullptr && a->kind == b->kind && (a->kind == kSymbol || a->kind == kInteger))
        return truth(same(a, b, 0));
    return truth(a == b);
}

static Value* equal(Value* arguments) {
    double fuzz = 0;
    if (hasThird(arguments)) {
        if (!needNumber(third(arguments)))
            return nullptr;
        fuzz = realOf(third(arguments));
    }
    return truth(same(arguments->first, second(arguments), fuzz));
}

// -1, 0 or 1 for numbers or strings alike; false when they are not alike.
static bool compare(const Value* a, const Value* b, int* order) {
    if (isNumber(a) && isNumber(b)) {
        double x = realOf(a);
        double y = realOf(b);
        *order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    if (a != nullptr && b != nullptr && a->kind == kString && b->kind == kString) {
        const WCHAR* x = a->string;
        const WCHAR* y = b->string;
        // Stops at the first difference or at the end of x, so "ab" against "abc" ends with 0
        // against 'c' and gives -1.
        while (*x != 0 && *x == *y) {
            x++;
            y++;
        }
        *order = *x < *y ? -1 : *x > *y ? 1 : 0;
        return true;
    }
    return false;
}

// = and /= take any values: those neither numbers nor strings are the same
// only when they are one value.
static bool equalValues(const Value* a, const Value* b) {
    int order;
    if (compare(a, b, &order))
        return order == 0;
    return a == b || (a != nullptr && b != nullptr && a->kind == kSymbol && b->kind == kSymbol &&
                      sameName(a->name, b->name));
}

static Value* equals(Value* arguments) {
    // With one argument there is no neighbour and the answer is T. The row's least count of 1 is
    // what makes reading item->rest possible.
    for (Value* item = arguments; item->rest != nullptr; item = item->rest) {
        if (!equalValues(item->first, item->rest->first))
            return nullptr;
    }
    return trueValue();
}

static Value* notEquals(Value* arguments) {
    // Only neighbours are compared, so (/= 1 2 1) is T.
    for (Value* item = arguments; item->rest != nullptr; item = item->rest) {
        if (equalValues(item->first, item->rest->first))
            return nullptr;
    }
    return trueValue();
}

// Each neighbour in order: wanted holds which orders pass (bit 0 less, 1 same, 2 greater).
static Value* ordered(Value* arguments, int wanted) {
    for (Value* item = arguments; item->rest != nullptr; item = item->rest) {
        int order;
        if (!compare(item->first, item->rest->first, &order)) {
            // Names the left value unless it is a number or a string; then the right one is the
            // odd one: (< 1 'a) names a.
            const Value* odd = isNumber(item->first) || (item->first && item->first->kind == kString)
                                   ? item->rest->first
                                   : item->first;
            failWith(L"bad argument type: numberp: ", odd);
            return nullptr;
        }
        // Order -1, 0 or 1 becomes 1, 2 or 4; <= passes 3, so 1 against 1 gives 2 and goes on.
        if (!(wanted & (1 << (order + 1))))
            return nullptr;
    }
    return trueValue();
}

static Value* less(Value* arguments) {
    return ordered(arguments, 1);
}

static Value* greater(Value* arguments) {
    return ordered(arguments, 4);
}

static Value* lessOrSame(Value* arguments) {
    return ordered(arguments, 3);
}

static Value* greaterOrSame(Value* arguments) {
    return ordered(arguments, 6);
}

static const Builtin kRows[] = {
    {L"not", 1, 1, null, true},
    {L"null", 1, 1, null, true},
    {L"atom", 1, 1, atom},
    {L"listp", 1, 1, listp},
    {L"numberp", 1, 1, numberp},
    {L"boundp", 1, 1, boundp},
    {L"eq", 2, 2, eq},
    {L"equal", 2, 3, equal},
    {L"=", 1, -1, equals},
    {L"/=", 1, -1, notEquals},
    {L"<", 1, -1, less},
    {L">", 1, -1, greater},
    {L"<=", 1, -1, lessOrSame},
    {L">=", 1, -1, greaterOrSame},
};

extern const Builtins kTestBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
