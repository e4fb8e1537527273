// The built-in functions the stand-in models, in one table, and the names of
// the host's functions it does not model.
#include "lisp.h"

// Arguments

static Value* second(Value* arguments) {
    // Reads through rest unchecked, so it needs two arguments: either the table row's least is 2
    // or the caller has tested rest first, as strcase and load do.
    return arguments->rest->first;
}

// Gives null both for an absent third argument and for one that is nil; hasThird tells the two
// apart. It still needs a second argument to be there.
static Value* third(Value* arguments) {
    return arguments->rest->rest ? arguments->rest->rest->first : nullptr;
}

static bool hasThird(Value* arguments) {
    return arguments->rest != nullptr && arguments->rest->rest != nullptr;
}

static bool isNumber(const Value* value) {
    return value != nullptr && (value->kind == kInteger || value->kind == kReal);
}

// Only for values isNumber accepts. A double holds every 32-bit integer exactly, so comparing
// integers through it loses nothing.
static double realOf(const Value* value) {
    return value->kind == kInteger ? value->integer : value->real;
}

// A failure is recorded, not thrown: failWith comes back here, so each caller must itself return
// as soon as this gives false, or it would go on with a value of the wrong kind.
static bool need(bool good, const WCHAR* message, const Value* value) {
    if (!good)
        failWith(message, value);
    return good;
}

static bool needNumber(const Value* value) {
    return need(isNumber(value), L"bad argument type: numberp: ", value);
}

static bool needInteger(const Value* value) {
    return need(value != nullptr && value->kind == kInteger, L"bad argument type: fixnump: ", value);
}

static bool needString(const Value* value) {
    return need(value != nullptr && value->kind == kString, L"bad argument type: stringp ", value);
}

// Nil passes as the empty list. Only the first cell is looked at, so a dotted list such as (1 2 .
// 3) passes too, and the loops that walk lists test each cell's kind for themselves.
static bool needList(const Value* value) {
    return need(value == nullptr || value->kind == kPair, L"bad argument type: listp ", value);
}

static bool needSymbol(const Value* value) {
    return need(value != nullptr && value->kind == kSymbol, L"bad argument type: symbolp ", value);
}

static Value* truth(bool value) {
    return value ? trueValue() : nullptr;
}

static Value* copyLine(Line& line) {
    return makeString(line.text);
}

// Lists

static Value* list(Value* arguments) {
    // The evaluated arguments are already chained as a list, so that chain is the result and no
    // new pairs are made.
    return arguments;
}

static Value* cons(Value* arguments) {
    // The second argument becomes the rest as it is: a list there grows by one at the front, and
    // anything else but nil makes a dotted pair.
    return makePair(arguments->first, second(arguments));
}

// Nil gives nil without an error, which lets cadr, caddr and the others chain these steps. For
// (cadr '(1)) cdrOf gives null and carOf passes it on. A step that fails also gives null, so the
// steps around it add no second error.
static Value* carOf(Value* value) {
    if (value == nullptr)
        return nullptr;
    return need(value->kind == kPair, L"bad argument type: consp ", value) ? value->first : nullptr;
}

static Value* cdrOf(Value* value) {
    if (value == nullptr)
        return nullptr;
    return need(value->kind == kPair, L"bad argument type: consp ", value) ? value->rest : nullptr;
}

static Value* car(Value* arguments) {
    return carOf(arguments->first);
}

static Value* cdr(Value* arguments) {
    return cdrOf(arguments->first);
}

static Value* cadr(Value* arguments) {
    return carOf(cdrOf(arguments->first));
}

static Value* cddr(Value* arguments) {
    return cdrOf(cdrOf(arguments->first));
}

static Value* caar(Value* arguments) {
    return carOf(carOf(arguments->first));
}

static Value* cdar(Value* arguments) {
    return cdrOf(carOf(arguments->first));
}

static Value* caddr(Value* arguments) {
    return carOf(cdrOf(cdrOf(arguments->first)));
}

// Counts from 0: for (nth 1 '(a b)) the loop takes one step and stops at the pair holding b. An
// index past the end, or a negative one, gives nil and not an error.
static Value* nth(Value* arguments) {
    if (!needInteger(arguments->first) || !needList(second(arguments)))
        return nullptr;
    Value* item = second(arguments);
    for (int i = arguments->first->integer; i > 0 && item != nullptr && item->kind == kPair; i--)
        item = item->rest;
    // The loop may have stopped on null or on a dotted tail, so the kind is tested again before
    // first is read.
    return arguments->first->integer >= 0 && item != nullptr && item->kind == kPair ? item->first : nullptr;
}

static Value* length(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    // Only pairs count, so a dotted tail does not: (1 2 . 3) has length 2.
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    return makeInteger(count);
}

// Equality by content, used by member, assoc, equal and eq. The fuzz reaches numbers at any depth
// of a list, so with a fuzz of 0.1 the lists (1 2.0) and (1 2.05) are the same.
static bool same(const Value* a, const Value* b, double fuzz) {
    if (a == nullptr || b == nullptr)
        return a == b;
    // Comes before the test of kinds so that an integer and a real compare by value: 1 and 1.0 are
    // the same here even with a fuzz of 0.
    if (isNumber(a) && isNumber(b)) {
        double difference = realOf(a) - realOf(b);
        return (difference < 0 ? -difference : difference) <= fuzz;
    }
    if (a->kind != b->kind)
        return false;
    switch (a->kind) {
    case kString:
        return sameText(a->text, b->text);
    case kSymbol:
        return sameName(a->text, b->text);
    case kPair:
        // Compares the first parts, then the rests, so lists of different length differ where one
        // reaches null before the other.
        return same(a->first, b->first, fuzz) && same(a->rest, b->rest, fuzz);
    default:
        // Functions, files and the special nils have no content to compare, so they match only as
        // the very same value.
        return a == b;
    }
}

// Gives the list from the match onward, not the item: (member 2 '(1 2 3)) gives (2 3). Those are
// the list's own pairs, not copies.
static Value* member(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        if (same(arguments->first, item->first, 0))
            return item;
    }
    return nullptr;
}

// Entries that are not pairs are passed over without an error. The first entry whose key matches
// is given whole, so an earlier entry hides a later one with the same key.
static Value* assoc(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        Value* entry = item->first;
        if (entry != nullptr && entry->kind == kPair && same(arguments->first, entry->first, 0))
            return entry;
    }
    return nullptr;
}

// Copies the cells of every argument, the last one included, so the result shares no top-level
// cell with them; mapcar depends on that. The items themselves are shared, and a dotted tail is
// dropped.
static Value* append(Value* arguments) {
    Value* result = nullptr;
    // Points at the link the next pair goes into, first result itself and then each new pair's
    // rest, so the order is kept without walking the list again.
    Value** tail = &result;
    for (Value* argument = arguments; argument != nullptr; argument = argument->rest) {
        if (!needList(argument->first))
            return nullptr;
        for (Value* item = argument->first; item != nullptr && item->kind == kPair; item = item->rest) {
            *tail = makePair(item->first, nullptr);
            tail = &(*tail)->rest;
        }
    }
    return result;
}

static Value* reverse(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    // Each item goes in front of those before it: for (1 2 3) the result grows as (1), (2 1), (3 2
    // 1). The pairs are new, and the argument keeps its order.
    Value* result = nullptr;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        result = makePair(item->first, result);
    return result;
}

static Value* last(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    Value* item = arguments->first;
    // Stops at the last pair and not at its rest, so (1 2 . 3) gives 2. For an empty list the loop
    // does not run and the result is nil.
    while (item != nullptr && item->rest != nullptr && item->rest->kind == kPair)
        item = item->rest;
    return item ? item->first : nullptr;
}

// The arguments are the function and then one or more lists. They are wrapped as a single argument
// for append, which copies the cells that hold the lists; the loop below can then move each copied
// cell along without touching the caller's chain.
static Value* mapcar(Value* arguments) {
    Value* result = nullptr;
    Value** tail = &result;
    // Where each list has got to; the lists themselves stay as they are.
    Value* lists = append(makePair(arguments->rest, nullptr));
    // Checks every list before the function is first called, so a bad argument fails before any
    // call has had an effect.
    for (Value* list = lists; list != nullptr; list = list->rest) {
        if (!needList(list->first))
            return nullptr;
    }
    // Each round takes one item from every list, calls the function with them and adds what it
    // gives to the result. The table asks for at least one list, so the loop has an end.
    for (;;) {
        Value* values = nullptr;
        Value** valuesTail = &values;
        for (Value* list = lists; list != nullptr; list = list->rest) {
            // The shortest list ends the work, and items already taken in this round are dropped.
            // (mapcar '+ '(1 2 3) '(10 20)) gives (11 22): in the third round 3 has been taken
            // when the second list turns out empty.
            if (list->first == nullptr)
                return result;
            *valuesTail = makePair(list->first->first, nullptr);
            valuesTail = &(*valuesTail)->rest;
            list->first = list->first->rest;
        }
        Value* value = applyFunction(arguments->first, values);
        // The function may have failed and still come back with a value, so the failure is asked
        // for after each call; otherwise the remaining items would be run after the error.
        if (hasFailed())
            return nullptr;
        *tail = makePair(value, nullptr);
        tail = &(*tail)->rest;
    }
}

static Value* apply(Value* arguments) {
    // The list itself serves as the chain of arguments, so its items go to the function as they
    // are and are not evaluated again.
    return needList(second(arguments)) ? applyFunction(arguments->first, second(arguments)) : nullptr;
}

// Tests

static Value* null(Value* arguments) {
    // Serves both not and null in the table, since false and the empty list are the same null
    // pointer.
    return truth(arguments->first == nullptr);
}

// Nil answers true here and in listp as well: it is both an atom and the empty list.
static Value* atom(Value* arguments) {
    return truth(arguments->first == nullptr || arguments->first->kind != kPair);
}

static Value* listp(Value* arguments) {
    return truth(arguments->first == nullptr || arguments->first->kind == kPair);
}

static Value* numberp(Value* arguments) {
    return truth(isNumber(arguments->first));
}

// Judges by evaluating the symbol, so a variable set to nil counts as unbound. An unknown value is
// passed on as it is, because neither T nor nil would be a true answer for it.
static Value* boundp(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    Value* value = evaluate(arguments->first);
    return value != nullptr && value->kind == kUnknown ? value : truth(value != nullptr);
}

// Symbols and integers compare by content, as equal ones can be separate values. Reals, strings
// and lists must be the same value: two lists built alike are not eq though they are equal. Since
// the kinds must match, 1 and 1.0 are not eq either.
static Value* eq(Value* arguments) {
    Value* a = arguments->first;
    Value* b = second(arguments);
    if (a != nullptr && b != nullptr && a->kind == b->kind && (a->kind == kSymbol || a->kind == kInteger))
        return truth(same(a, b, 0));
    return truth(a == b);
}

static Value* equal(Value* arguments) {
    // Without a third argument numbers must match exactly.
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
    // An integer and a real are alike here and meet as reals. When the result is false, order has
    // not been set and must not be read.
    if (isNumber(a) && isNumber(b)) {
        double x = realOf(a);
        double y = realOf(b);
        *order = x < y ? -1 : x > y ? 1 : 0;
        return true;
    }
    if (a != nullptr && b != nullptr && a->kind == kString && b->kind == kString) {
        const WCHAR* x = a->text;
        const WCHAR* y = b->text;
        // Stops at the first difference or at the end of both. A text that begins another sorts
        // before it: for "ab" and "abc" the ending zero meets c, which gives -1. The order is that
        // of the character codes, so Z comes before a.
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
    // A number and a string cannot be ordered, so they fall through to the last test and count as
    // different, where ordered would report an error.
    int order;
    if (compare(a, b, &order))
        return order == 0;
    return a == b || (a != nullptr && b != nullptr && a->kind == kSymbol && b->kind == kSymbol &&
                      sameName(a->text, b->text));
}

static Value* equals(Value* arguments) {
    // Compares neighbours only. The first argument must exist, which the table's least of 1 sees
    // to; a single argument leaves nothing to compare and gives T.
    for (Value* item = arguments; item->rest != nullptr; item = item->rest) {
        if (!equalValues(item->first, item->rest->first))
            return nullptr;
    }
    return trueValue();
}

static Value* notEquals(Value* arguments) {
    // Looks at neighbours only, not at every pairing: (/= 1 2 1) gives T although the first and
    // last are the same.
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
            // Picks the value the error names. If the left one could be compared by itself, the
            // right one is at fault: (< 1 "a") names "a", and (< nil 1) names nil.
            const Value* odd = isNumber(item->first) || (item->first && item->first->kind == kString)
                                   ? item->rest->first
                                   : item->first;
            failWith(L"bad argument type: numberp: ", odd);
            return nullptr;
        }
        // Adding 1 turns -1, 0 and 1 into bits 0, 1 and 2. For <=, wanted is 3: equal neighbours
        // give 1 << 1 = 2, which is in 3 and passes; a greater left one gives 4, which is not, so
        // the answer is nil. Arguments after the first pair out of order are not looked at.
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

// Arithmetic: integers while every argument is one, wrapping at 32 bits as
// the host's do; reals as soon as one is real.

enum Operation { kAdd, kSubtract, kMultiply, kDivide };

// Keeps two totals side by side, whole for integers and number for reals, and the kinds of the
// arguments decide at the end which one is given.
static Value* arithmetic(Value* arguments, Operation operation) {
    if (arguments == nullptr)
        return makeInteger(0);
    bool real = false;
    // Unsigned because its overflow wraps by definition, while signed overflow is undefined in
    // C++. It is turned back to int for the result.
    unsigned whole = 0;
    double number = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        // At the first real the work goes on from the integer total, so what integer division cut
        // off stays cut off. (/ 7 2 2.0) has whole at 3 here and gives 1.5; without this step
        // number would still hold 3.5 and the result would be 1.75.
        if (item->first->kind == kReal && !real) {
            real = true;
            number = static_cast<int>(whole);
        }
        // The first argument is the starting total and not an operand, so the operations below
        // begin with the second.
        if (item == arguments) {
            whole = static_cast<unsigned>(item->first->integer);
            number = realOf(item->first);
            // (- x) is -x; (/ x) is x.
            if (item->rest == nullptr && operation == kSubtract) {
                whole = 0u - whole;
                number = -number;
            }
            continue;
        }
        double x = realOf(item->first);
        // For a real this is not its value. It does no harm in whole, because once real is set
        // whole is not read again for the result.
        unsigned y = static_cast<unsigned>(item->first->integer);
        switch (operation) {
        case kAdd:
            whole += y;
            number += x;
            break;
        case kSubtract:
            whole -= y;
            number -= x;
            break;
        case kMultiply:
            whole *= y;
            number *= x;
            break;
        case kDivide:
            // Tested before either division and for both kinds, so 0 and 0.0 alike are an AutoLISP
            // error.
            if (x == 0) {
                fail(L"divide by zero");
                return nullptr;
            }
            number /= x;
            // Integer division must stop once a real was seen, as y may then be zero although x is
            // not.
            if (!real) {
                int a = static_cast<int>(whole);
                int b = static_cast<int>(y);
                // Dividing -2147483648 by -1 does not fit in an int and is undefined, so -1 is
                // handled as an unsigned negation, which wraps back to -2147483648. Other
                // quotients are cut toward zero: -7 / 2 gives -3.
                whole = b == -1 ? 0u - whole : static_cast<unsigned>(a / b);
            }
            break;
        }
    }
    return real ? makeReal(number) : makeInteger(static_cast<int>(whole));
}

static Value* plus(Value* arguments) {
    return arithmetic(arguments, kAdd);
}

static Value* minus(Value* arguments) {
    return arithmetic(arguments, kSubtract);
}

static Value* times(Value* arguments) {
    return arithmetic(arguments, kMultiply);
}

static Value* divide(Value* arguments) {
    return arithmetic(arguments, kDivide);
}

// Goes through arithmetic to get its type check, wrapping and mixing of kinds: (1+ 2.5) gives 3.5,
// and (1+ 2147483647) gives -2147483648.
static Value* stepBy(Value* arguments, int step) {
    Value* pair = makePair(arguments->first, makePair(makeInteger(step), nullptr));
    return arithmetic(pair, kAdd);
}

static Value* onePlus(Value* arguments) {
    return stepBy(arguments, 1);
}

static Value* oneMinus(Value* arguments) {
    return stepBy(arguments, -1);
}

static Value* abs(Value* arguments) {
    if (!needNumber(arguments->first))
        return nullptr;
    Value* x = arguments->first;
    // Negated as unsigned because -2147483648 has no positive counterpart in 32 bits; it comes out
    // unchanged. A value that is not negative is given back itself.
    if (x->kind == kInteger)
        return x->integer < 0 ? makeInteger(static_cast<int>(0u - static_cast<unsigned>(x->integer))) : x;
    return x->real < 0 ? makeReal(-x->real) : x;
}

// A sign of 1 finds the greatest and -1 the least, by turning the difference around. The
// difference is taken in reals, so integers far apart do not overflow, and the strict test keeps
// the first of equal values.
static Value* extreme(Value* arguments, int sign) {
    Value* best = nullptr;
    bool real = false;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        real = real || item->first->kind == kReal;
        if (best == nullptr || (realOf(item->first) - realOf(best)) * sign > 0)
            best = item->first;
    }
    if (best == nullptr)
        return makeInteger(0);
    // One real among the arguments makes the result real even when an integer wins: (max 3 1.5)
    // gives 3.0.
    return real && best->kind == kInteger ? makeReal(best->integer) : best;
}

static Value* max(Value* arguments) {
    return extreme(arguments, 1);
}

static Value* min(Value* arguments) {
    return extreme(arguments, -1);
}

static Value* zerop(Value* arguments) {
    return needNumber(arguments->first) ? truth(realOf(arguments->first) == 0) : nullptr;
}

static Value* minusp(Value* arguments) {
    return needNumber(arguments->first) ? truth(realOf(arguments->first) < 0) : nullptr;
}

static Value* toReal(Value* arguments) {
    return needNumber(arguments->first) ? makeReal(realOf(arguments->first)) : nullptr;
}

static Value* fix(Value* arguments) {
    if (!needNumber(arguments->first))
        return nullptr;
    double x = realOf(arguments->first);
    // Converting a double outside the range of int is undefined, so the range is tested first.
    // Inside it the cast cuts toward zero: -2.7 gives -2.
    if (x >= 2147483648.0 || x < -2147483648.0) {
        failWith(L"bad argument value: ", arguments->first);
        return nullptr;
    }
    return makeInteger(static_cast<int>(x));
}

// Strings

static Value* strcat(Value* arguments) {
    // The first pass checks every argument and adds up the lengths, so the second can copy without
    // tests into a buffer of exactly the right size. No arguments give an empty string.
    int size = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needString(item->first))
            return nullptr;
        size += textLength(item->first->text);
    }
    WCHAR* text = newText(size);
    int at = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        for (const WCHAR* c = item->first->text; *c; c++)
            text[at++] = *c;
    }
    text[at] = 0;
    Value* value = makeValue(kString);
    value->text = text;
    return value;
}

static Value* strlen(Value* arguments) {
    // Adds the lengths of all the arguments, so none at all gives 0.
    int size = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needString(item->first))
            return nullptr;
        size += textLength(item->first->text);
    }
    return makeInteger(size);
}

static Value* substr(Value* arguments) {
    // A third argument that is there but nil is refused as no integer; rtos, in contrast, takes
    // nil as left out.
    if (!needString(arguments->first) || !needInteger(second(arguments)) ||
        (hasThird(arguments) && !needInteger(third(arguments))))
        return nullptr;
    const WCHAR* text = arguments->first->text;
    int size = textLength(text);
    // Positions count from 1, hence the - 1 where the copy begins.
    int start = second(arguments)->integer;
    if (start < 1) {
        failWith(L"bad argument value: positive ", second(arguments));
        return nullptr;
    }
    // Without a count the whole length stands in, and the trimming below cuts it to what is left
    // after start.
    int count = hasThird(arguments) ? third(arguments)->integer : size;
    if (count < 0) {
        failWith(L"bad argument value: non-negative ", third(arguments));
        return nullptr;
    }
    // Must come before the trimming: with start beyond the end, size - start + 1 would be zero or
    // less and the copy would begin outside the characters.
    if (start > size)
        return makeString(L"");
    // For "hello" with start 4 and count 10, 5 - 4 + 1 = 2 characters are left, so the result is
    // "lo".
    if (count > size - start + 1)
        count = size - start + 1;
    Value* value = makeValue(kString);
    value->text = copyText(text + start - 1, count);
    return value;
}

static Value* strcase(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // A second argument that is nil means upper case, the same as none.
    bool lower = arguments->rest != nullptr && isTrue(second(arguments));
    const WCHAR* text = arguments->first->text;
    int size = textLength(text);
    WCHAR* changed = newText(size);
    // Runs up to and including size so that the ending zero is carried over with the characters.
    for (int i = 0; i <= size; i++) {
        WCHAR c = text[i];
        // Lowering touches A to Z only and leaves other letters as they are; raising leaves the
        // choice to upperCase.
        if (lower && c >= 'A' && c <= 'Z')
            c = static_cast<WCHAR>(c - 'A' + 'a');
        changed[i] = lower ? c : upperCase(c);
    }
    Value* value = makeValue(kString);
    value->text = changed;
    return value;
}

static Value* itoa(Value* arguments) {
    if (!needInteger(arguments->first))
        return nullptr;
    Line line;
    startLine(line, L"");
    addNumber(line, arguments->first->integer);
    return copyLine(line);
}

// The longest start of the text that reads as a number, as atoi and atof take it.
static Value* leadingNumber(const WCHAR* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    // The candidate ends at the first space, so only the first word is tried.
    const WCHAR* end = text;
    while (*end != 0 && *end != ' ')
        end++;
    Value* number = makeValue(kInteger);
    // Tries the whole word first and drops one character at a time from its end: "12abc" is tried
    // as 12abc, 12ab and 12a before 12 is accepted. Going from long to short keeps "1.5x" from
    // being read as 1.
    for (; end > text; end--) {
        if (readNumber(text, end, number))
            return number;
    }
    // A fresh zero, so that nothing a refused try may have put into number can show.
    return makeInteger(0);
}

static Value* atoi(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Value* number = leadingNumber(arguments->first->text);
    if (number->kind == kInteger)
        return number;
    // A text that reads as a real is cut toward zero, so "2.9" gives 2. One outside the range of
    // int gives 0, where fix would fail.
    double x = number->real;
    return makeInteger(x >= 2147483648.0 || x < -2147483648.0 ? 0 : static_cast<int>(x));
}

static Value* atof(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    return makeReal(realOf(leadingNumber(arguments->first->text)));
}

// (rtos number [mode [precision]]): without them, the units and precision of
// a new drawing, decimal (2) with 4 places; architectural, engineering and
// fractional units are not modelled.
static Value* rtos(Value* arguments) {
    if (!needNumber(arguments->first))
        return nullptr;
    int mode = 2;
    int precision = 4;
    // A nil mode, and below a nil precision, keeps the default, so a precision can be given
    // without choosing a mode.
    if (arguments->rest != nullptr && arguments->rest->first != nullptr) {
        if (!needInteger(second(arguments)))
            return nullptr;
        mode = second(arguments)->integer;
    }
    if (hasThird(arguments) && third(arguments) != nullptr) {
        if (!needInteger(third(arguments)))
            return nullptr;
        precision = third(arguments)->integer;
    }
    // Modes 3 to 5 pass this test although they are not modelled: they are valid for the host, so
    // they give an unknown value further down and not an AutoLISP error.
    if (mode < 1 || mode > 5 || precision < 0 || precision > 8) {
        fail(L"bad argument value: rtos mode or precision");
        return nullptr;
    }
    Line line;
    startLine(line, L"");
    if (mode == 1) {
        addScientific(line, realOf(arguments->first), precision);
    } else if (mode == 2) {
        addDecimal(line, realOf(arguments->first), precision);
    } else {
        notModelled(L"rtos in engineering, architectural or fractional units");
        return unknownValue();
    }
    return copyLine(line);
}

static Value* read(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Reader reader;
    startReader(reader, arguments->first->text);
    Value* form = nullptr;
    // False without an error means the text ended before an expression, as an empty one does, and
    // the result is then nil. Only the first expression is read; what follows it is ignored.
    if (!readExpression(reader, &form) && reader.error != nullptr)
        fail(reader.error);
    return form;
}

static Value* eval(Value* arguments) {
    // The argument has been evaluated once as any argument is, so this evaluates what came out of
    // it.
    return evaluate(arguments->first);
}

static Value* set(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    // Builds (setq symbol (quote value)) and evaluates it, so that assignment has a single path.
    // The quote keeps the value from being evaluated again: without it (set 'a '(b c)) would call
    // b.
    Value* setq = makePair(makeSymbol(L"setq"),
                           makePair(arguments->first,
                                    makePair(makePair(makeSymbol(L"quote"), makePair(second(arguments), nullptr)),
                                             nullptr)));
    return evaluate(setq);
}

static Value* type(Value* arguments) {
    Value* x = arguments->first;
    if (x == nullptr)
        return nullptr;
    // In the order of Kind, which indexes it. It has no entry for kFile, the last kind, so that
    // one must be answered before the lookup; a kind added earlier in the enum needs its name at
    // the same place here.
    const WCHAR* const kNames[] = {L"INT", L"REAL", L"STR", L"SYM", L"LIST", L"USUBR", L"SYM", L"SYM"};
    // A function value without a Function behind it is told apart from one made by a lambda, which
    // falls through to USUBR.
    if (x->kind == kFunction && x->function == nullptr)
        return makeSymbol(L"SUBR");
    if (x->kind == kFile)
        return makeSymbol(L"FILE");
    return makeSymbol(kNames[x->kind]);
}

// Printing: each call writes what the command line would show.

static Value* printValue(Value* arguments, bool quoted, const WCHAR* before, const WCHAR* after) {
    // With no argument the result is the value the command line does not echo, which is why
    // scripts end with (princ).
    if (arguments == nullptr)
        return makeValue(kQuiet);
    // The second argument is the file; nil there still means the command line. The value is given
    // back even though nothing was printed, so the caller's expression goes on as usual.
    if (arguments->rest != nullptr && second(arguments) != nullptr) {
        notModelled(L"printing to a file");
        return arguments->first;
    }
    // The parts are gathered first and sent with a single call, so they reach the command line as
    // one piece.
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
    // Differs from prin1 only in the new line before the value and the space after it.
    return printValue(arguments, true, L"\n", L" ");
}

static Value* terpri(Value*) {
    printText(L"\n");
    return nullptr;
}

static Value* prompt(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // Takes strings only and gives nil, where princ takes any value and gives it back.
    printText(arguments->first->text);
    return nullptr;
}

// Files: only absolute paths; where the host finds a relative name depends
// on its search path.

static bool isAbsolute(const WCHAR* path) {
    // Each later character is read only once those before it have matched, so an empty or very
    // short path is not read beyond its zero. C:\a and \\server\a are absolute; C:a and \a are
    // not, since both still depend on a current folder or drive.
    bool separator0 = path[0] == '\\' || path[0] == '/';
    // Setting bit 32 turns A to Z into a to z, so one range covers both cases: C is 67, and 67 |
    // 32 is 99, which is c.
    bool drive = ((path[0] | 32) >= 'a' && (path[0] | 32) <= 'z') && path[1] == ':';
    return (separator0 && (path[1] == '\\' || path[1] == '/')) || (drive && (path[2] == '\\' || path[2] == '/'));
}

// True means the name is relative and has already been reported, so the caller has only to return
// the unknown value.
static bool relativeName(const WCHAR* function, Value* name) {
    if (isAbsolute(name->text))
        return false;
    Line line;
    // The function and the path are both part of the reported text, so each pair of them counts as
    // a name of its own for notModelled.
    startLine(line, L"(");
    add(line, function);
    add(line, L" ");
    addQuoted(line, name->text);
    add(line, L"), a relative name the host looks up on its search path");
    notModelled(line.text);
    return true;
}

static Value* findfile(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    if (relativeName(L"findfile", arguments->first))
        return unknownValue();
    // Gives the path back just as it was written when the file exists, and nil when it does not.
    return fileExists(arguments->first->text) ? arguments->first : nullptr;
}

static Value* load(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    if (relativeName(L"load", arguments->first))
        return unknownValue();
    Value* value = nullptr;
    if (loadInto(arguments->first->text, &value))
        return value;
    // Asks whether a second argument is there, not what it is: (load path nil) gives nil quietly
    // when the file is missing, while (load path) fails.
    if (arguments->rest != nullptr)
        return second(arguments);
    Line line;
    startLine(line, L"LOAD failed: ");
    addQuoted(line, arguments->first->text);
    fail(line.text);
    return nullptr;
}

static Value* loadAll(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    if (relativeName(L"vl-load-all", arguments->first))
        return unknownValue();
    // Gives nil whatever comes of the loading; unlike load, it has no value to hand back and no
    // argument for a failure.
    loadEverywhere(arguments->first->text);
    return nullptr;
}

// The counts are more than a check for the user: the functions read their arguments without
// testing for them, so lowering a least, as from 2 to 1 for cons, would let second follow a null
// pointer. A most of -1 goes with the functions that loop over their arguments.
static const Builtin kBuiltins[] = {
    {L"list", 0, -1, list},
    {L"cons", 2, 2, cons},
    {L"car", 1, 1, car},
    {L"cdr", 1, 1, cdr},
    {L"cadr", 1, 1, cadr},
    {L"cddr", 1, 1, cddr},
    {L"caar", 1, 1, caar},
    {L"cdar", 1, 1, cdar},
    {L"caddr", 1, 1, caddr},
    {L"nth", 2, 2, nth},
    {L"length", 1, 1, length},
    {L"member", 2, 2, member},
    {L"assoc", 2, 2, assoc},
    {L"append", 0, -1, append},
    {L"reverse", 1, 1, reverse},
    {L"last", 1, 1, last},
    {L"mapcar", 2, -1, mapcar},
    {L"apply", 2, 2, apply},
    {L"not", 1, 1, null},
    {L"null", 1, 1, null},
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
    {L"+", 0, -1, plus},
    {L"-", 0, -1, minus},
    {L"*", 0, -1, times},
    {L"/", 0, -1, divide},
    {L"1+", 1, 1, onePlus},
    {L"1-", 1, 1, oneMinus},
    {L"abs", 1, 1, abs},
    {L"max", 0, -1, max},
    {L"min", 0, -1, min},
    {L"zerop", 1, 1, zerop},
    {L"minusp", 1, 1, minusp},
    {L"float", 1, 1, toReal},
    {L"fix", 1, 1, fix},
    {L"strcat", 0, -1, strcat},
    {L"strlen", 0, -1, strlen},
    {L"substr", 2, 3, substr},
    {L"strcase", 1, 2, strcase},
    {L"itoa", 1, 1, itoa},
    {L"atoi", 1, 1, atoi},
    {L"atof", 1, 1, atof},
    {L"rtos", 1, 3, rtos},
    {L"read", 1, 1, read},
    {L"eval", 1, 1, eval},
    {L"set", 2, 2, set},
    {L"type", 1, 1, type},
    {L"princ", 0, 2, princ},
    {L"prin1", 0, 2, prin1},
    {L"print", 0, 2, print},
    {L"terpri", 0, 0, terpri},
    {L"prompt", 1, 1, prompt},
    {L"findfile", 1, 1, findfile},
    {L"load", 1, 2, load},
    {L"vl-load-all", 1, 1, loadAll},
    {L"open", 2, 2, openFile},
    {L"write-line", 1, 2, writeLineTo},
    {L"close", 1, 1, closeFile},
    {L"vl-bb-set", 2, 2, setOnBlackboard},
    {L"vl-bb-ref", 1, 1, readBlackboard},
};

const Builtin* findBuiltin(const WCHAR* name) {
    // Looks through the rows in order and gives a pointer into the table itself, which stays valid
    // for the whole run and is not to be freed.
    for (const Builtin& builtin : kBuiltins) {
        if (sameName(builtin.name, name))
            return &builtin;
    }
    return nullptr;
}

// The host's AutoLISP functions that the stand-in does not model, beside
// every name of the families below.
static const WCHAR* const kHostFunctions[] = {
    L"acad_colordlg", L"acad_helpdlg", L"acad_strlsort", L"acad_truecolorcli", L"acad_truecolordlg",
    L"acad-pop-dbmod", L"acad-push-dbmod", L"acdimenableupdate", L"action_tile", L"add_list", L"alert", L"alloc",
    L"angle", L"angtof", L"angtos", L"arx", L"arxload", L"arxunload", L"ascii", L"atan", L"atoms-family",
    L"autoarxload", L"autoload", L"boole", L"caadr", L"caaar", L"cadar", L"cdadr", L"cdaar", L"cddar",
    L"cdddr", L"chr", L"client_data_tile", L"close", L"command", L"command-s", L"cos", L"cvunit",
    L"defun-q-list-ref", L"defun-q-list-set", L"dictadd", L"dictnext", L"dictremove", L"dictrename",
    L"dictsearch", L"dimx_tile", L"dimy_tile", L"distance", L"distof", L"done_dialog", L"end_image", L"end_list",
    L"entdel", L"entget", L"entlast", L"entmake", L"entmakex", L"entmod", L"entnext", L"entsel", L"entupd",
    L"exit", L"exp", L"expand", L"expt", L"fill_image", L"findtrustedfile", L"gc", L"gcd", L"get_attr",
    L"get_tile", L"getangle", L"getcfg", L"getcname", L"getcorner", L"getdist", L"getenv", L"getfiled", L"getint",
    L"getkword", L"getorient", L"getpoint", L"getpropertyvalue", L"getreal", L"getstring", L"getvar", L"graphscr",
    L"grclear", L"grdraw", L"grread", L"grtext", L"grvecs", L"handent", L"help", L"initdia", L"initget",
    L"inters", L"ispropertyreadonly", L"dumpallproperties", L"layoutlist", L"load_dialog", L"log", L"logand", L"logior", L"lsh", L"mem", L"menucmd",
    L"menugroup", L"mode_tile", L"namedobjdict", L"nentsel", L"nentselp", L"new_dialog", L"open", L"osnap",
    L"polar", L"quit", L"read-char", L"read-line", L"redraw", L"regapp", L"regappx", L"rem", L"set_tile",
    L"setcfg", L"setenv", L"setfunhelp", L"setpropertyvalue", L"setvar", L"setview", L"sin", L"slide_image",
    L"snvalid", L"sqrt", L"ssadd", L"ssdel", L"ssget", L"ssgetfirst", L"sslength", L"ssmemb", L"ssname",
    L"ssnamex", L"sssetfirst", L"start_dialog", L"start_image", L"start_list", L"startapp", L"subst",
    L"tablet", L"tblnext", L"tblobjname", L"tblsearch", L"term_dialog", L"textbox", L"textpage", L"textscr",
    L"trace", L"trans", L"unload_dialog", L"untrace", L"vector_image", L"ver", L"vports", L"wcmatch",
    L"write-char", L"write-line", L"xdroom", L"xdsize", L"~",
};

// Also answers true for some names the table above does model, such as open by the list and
// vl-bb-set by its family, so a true answer alone does not mean that findBuiltin has no row for
// the name.
bool isHostFunction(const WCHAR* name) {
    // Visual LISP's, the layer states', and the Express Tools' that the host
    // installs by default.
    const WCHAR* const kFamilies[] = {L"vl-", L"vla-", L"vlax-", L"vlr-", L"vlisp-", L"layerstate-", L"acet-"};
    for (const WCHAR* family : kFamilies) {
        int i = 0;
        // Compares the start of the name without regard to case. A name shorter than the family
        // stops at its own zero, so it is not read further: "vl" differs from "vl-" at the third
        // character.
        while (family[i] != 0 && upperCase(name[i]) == upperCase(family[i]))
            i++;
        // Reaching the family's end means that all of it matched, whatever follows in the name.
        if (family[i] == 0)
            return true;
    }
    // Outside the families the whole name has to match, so a name that merely begins like one of
    // these is not taken for the host's.
    for (const WCHAR* host : kHostFunctions) {
        if (sameName(host, name))
            return true;
    }
    return false;
}
