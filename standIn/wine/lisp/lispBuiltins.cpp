// The built-in functions the stand-in models, in one table, and the names of
// the host's functions it does not model.
#include "lisp.h"
#include "lispArguments.h"
#include "lispHost.h"

#include "../cRuntime.h"
#include "../events.h"

// Arguments

static Value* second(Value* arguments) {
    // Reads through arguments->rest without a check: only for functions whose row asks for at
    // least two arguments, or after the caller has seen that rest is not null.
    return arguments->rest->first;
}

static Value* third(Value* arguments) {
    // Needs two arguments to be there, and gives nil both for a third left out and for a third
    // that is nil. hasThird tells the two apart.
    return arguments->rest->rest ? arguments->rest->rest->first : nullptr;
}

static bool hasThird(Value* arguments) {
    return arguments->rest != nullptr && arguments->rest->rest != nullptr;
}

// An integer's number and a real's real are separate fields, so the kind decides which is read.
// The value must already have passed isNumber or needNumber: null would crash here, and another
// kind would be read as a real.
static double realOf(const Value* value) {
    return value->kind == kInteger ? value->number : value->real;
}

// False is the null pointer, because that is how nil is represented throughout.
static Value* truth(bool value) {
    return value ? trueValue() : nullptr;
}

static Value* copyLine(Line& line) {
    return makeString(line.text);
}

// Lists

static Value* list(Value* arguments) {
    // The evaluator has already built a list of the evaluated arguments, so that list itself is
    // the result; with no arguments it is null, which is nil.
    return arguments;
}

// The second argument may be any value: a list gives a longer list that shares it as its tail,
// while an atom gives a dotted pair.
static Value* cons(Value* arguments) {
    return makePair(arguments->first, second(arguments));
}

// The car of nil is nil and no error, which lets walkList run off the end of a short list quietly.
// A value that is neither nil nor a pair fails.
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

// car, cdr and their kin to four levels, by one rule: the letters between c
// and r, the last applied first. (caddr x) is (car (cdr (cdr x))).
static bool isListWalk(const WCHAR* name) {
    // Three to six characters means one to four letters between c and r, so "cr" is no walk and
    // neither is a name with five letters inside. Case does not count.
    int length = textLength(name);
    if (length < 3 || length > 6 || upperCase(name[0]) != 'C' || upperCase(name[length - 1]) != 'R')
        return false;
    for (int i = 1; i < length - 1; i++) {
        if (upperCase(name[i]) != 'A' && upperCase(name[i]) != 'D')
            return false;
    }
    return true;
}

static Value* walkList(const WCHAR* name, Value* arguments) {
    Value* value = arguments->first;
    // Goes from the letter before r back to the one after c. For cadr on (1 2 3), i = 2 is D and
    // gives (2 3), then i = 1 is A and gives 2. A failed step ends the walk, so that only one
    // error is raised.
    for (int i = textLength(name) - 2; i >= 1 && !hasFailed(); i--)
        value = upperCase(name[i]) == 'A' ? carOf(value) : cdrOf(value);
    return value;
}

static Value* nth(Value* arguments) {
    if (!needInteger(arguments->first) || !needList(second(arguments)))
        return nullptr;
    Value* item = second(arguments);
    // Stops early when the pairs run out, so an index past the end gives nil and no error. For
    // index 2 on (a b c) the loop takes two steps and item stands at the pair of c.
    for (int i = arguments->first->number; i > 0 && item != nullptr && item->kind == kPair; i--)
        item = item->rest;
    // A negative index never enters the loop, so without this test it would wrongly give the first
    // item.
    return arguments->first->number >= 0 && item != nullptr && item->kind == kPair ? item->first : nullptr;
}

static Value* length(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    // Counts pairs alone: nil gives 0, and the tail of a dotted list is not counted.
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    return makeInteger(count);
}

// The one comparison behind equal, eq, member, assoc, subst, vl-position and vl-remove. It goes
// down into lists, and fuzz is how far two numbers may lie apart, at every depth. Callers that
// want an exact match pass 0.
static bool same(const Value* a, const Value* b, double fuzz) {
    // An unknown cannot be told equal or different. It is noted, which makes the whole builtin's
    // result unknown, and the false returned here only lets the caller's loop go on.
    if (isUnknown(a) || isUnknown(b)) {
        noteUnknownCompared(isUnknown(a) ? a : b);
        return false;
    }
    if (a == nullptr || b == nullptr)
        return a == b;
    // Comes before the test of kinds so that an integer and a real can match by value: 1 and 1.0
    // differ by 0, which is within a fuzz of 0.
    if (isNumber(a) && isNumber(b)) {
        double difference = realOf(a) - realOf(b);
        return (difference < 0 ? -difference : difference) <= fuzz;
    }
    if (a->kind != b->kind)
        return false;
    switch (a->kind) {
    case kString:
        return sameText(a->string, b->string);
    case kSymbol:
        return sameName(a->name, b->name);
    // Compares the items, then the rests, so lists of different length differ where one rest is
    // null and the other is not. With fuzz 0.1, (1.0 2.0) and (1.05 2.0) are the same.
    case kPair:
        return same(a->first, b->first, fuzz) && same(a->rest, b->rest, fuzz);
    // Kinds with no case of their own, such as functions, are the same only when they are one
    // object.
    default:
        return a == b;
    }
}

static Value* member(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        // Gives the pair itself, not a copy: the result shares its tail with the list searched.
        if (same(arguments->first, item->first, 0))
            return item;
    }
    return nullptr;
}

static Value* assoc(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        Value* entry = item->first;
        // Items that are not pairs are passed over, not refused, so a list mixing atoms and pairs
        // can be searched. The first entry with the key wins when several have it.
        if (entry != nullptr && entry->kind == kPair && same(arguments->first, entry->first, 0))
            return entry;
    }
    return nullptr;
}

static Value* append(Value* arguments) {
    Value* result = nullptr;
    // tail points at the place where the next pair goes, first result itself and then each new
    // pair's rest, so items are added at the end without walking the list again.
    Value** tail = &result;
    for (Value* argument = arguments; argument != nullptr; argument = argument->rest) {
        if (!needList(argument->first))
            return nullptr;
        // Every list's pairs are made anew, the last list's included, so changing the result's
        // pairs leaves the arguments alone. mapcar and someOrEvery rely on this to get a copy they
        // can step through. Null lists add nothing.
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
    Value* result = nullptr;
    // Putting each item in front of what is built so far turns the order round: (1 2 3) gives (1),
    // (2 1), (3 2 1).
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        result = makePair(item->first, result);
    return result;
}

static Value* last(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    Value* item = arguments->first;
    // Stops at the last pair, not at the last rest, so (1 2 . 3) gives 2. An empty list leaves
    // item null, and the result is nil.
    while (item != nullptr && item->rest != nullptr && item->rest->kind == kPair)
        item = item->rest;
    return item ? item->first : nullptr;
}

// A list given unknown, as a host value: the function runs once, in a
// branch that depends on it, on items unknown (count of them), as vlax-for's
// body does, so that what fails in it shows. Null when no list is unknown.
static Value* overUnknown(Value* function, Value* lists, int count) {
    Value* unknown = nullptr;
    // The first unknown list is taken; its cause is what the guess and all its items are said to
    // depend on.
    for (; lists != nullptr && unknown == nullptr; lists = lists->rest) {
        if (isUnknown(lists->first))
            unknown = lists->first;
    }
    if (unknown == nullptr)
        return nullptr;
    Value* items = nullptr;
    for (int i = 0; i < count; i++)
        items = makePair(unknownValue(unknown->cause), items);
    // The function is called with made-up items, so its answer is no real result: what comes back
    // is an unknown of the same cause.
    return guessCall(unknown, function, items);
}

// The callers count the lists they were given with this, since the function takes one item from
// each list and so as many arguments as there are lists.
static int listCount(const Value* list) {
    int count = 0;
    for (; list != nullptr && list->kind == kPair; list = list->rest)
        count++;
    return count;
}

static Value* mapcar(Value* arguments) {
    // Comes before the lists are checked, because an unknown list is no pair and needList would
    // report it as an error.
    if (Value* guess = overUnknown(arguments->first, arguments->rest, listCount(arguments->rest)))
        return guess;
    Value* result = nullptr;
    Value** tail = &result;
    // Where each list has got to; the lists themselves stay as they are.
    Value* lists = append(makePair(arguments->rest, nullptr));
    // All lists are checked before the first call, so a bad later list fails before the function
    // has had any effect.
    for (Value* list = lists; list != nullptr; list = list->rest) {
        if (isUnknown(list->first))
            return list->first;
        if (!needList(list->first))
            return nullptr;
    }
    for (;;) {
        Value* values = nullptr;
        Value** valuesTail = &values;
        for (Value* list = lists; list != nullptr; list = list->rest) {
            // The shortest list decides the end: (mapcar '+ '(1 2 3) '(10 20)) gives (11 22). The
            // arguments gathered so far for the round that cannot be filled are dropped.
            if (list->first == nullptr)
                return result;
            *valuesTail = makePair(list->first->first, nullptr);
            valuesTail = &(*valuesTail)->rest;
            // Moves only the copied pair on to the next item; the caller's list is not touched.
            list->first = list->first->rest;
        }
        Value* value = applyFunction(arguments->first, values);
        // A failed call ends the loop at once, and the results gathered before it are dropped.
        if (hasFailed())
            return nullptr;
        *tail = makePair(value, nullptr);
        tail = &(*tail)->rest;
    }
}

static Value* apply(Value* arguments) {
    // How many arguments a list unknown holds, only a function of the application's own tells.
    int parameters = parameterCount(arguments->first);
    // A count of -1 means that the function is not the application's own. With a count there is
    // something to run as a guess; without one the unknown list itself is the answer.
    if (isUnknown(second(arguments)) && parameters >= 0)
        return overUnknown(arguments->first, arguments->rest, parameters);
    if (isUnknown(second(arguments)))
        return second(arguments);
    // The list becomes the argument list as it stands, so (apply '+ '(1 2 3)) calls + with three
    // arguments, and nil calls the function with none.
    return needList(second(arguments)) ? applyFunction(arguments->first, second(arguments)) : nullptr;
}

static Value* subst(Value* arguments) {
    if (!needList(third(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    // Looks at the top level alone: an item that is a list is replaced whole or kept whole, never
    // searched. Each pair is made anew, so the list given keeps its items.
    for (Value* item = third(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        *tail = makePair(same(item->first, second(arguments), 0) ? arguments->first : item->first, nullptr);
        tail = &(*tail)->rest;
    }
    return result;
}

// (vl-list* 1 2 '(3)): (1 2 3), the last argument the tail.
static Value* listStar(Value* arguments) {
    // The last argument ends the recursion and becomes the tail as it is, so one argument gives
    // just itself and a last argument that is an atom gives a dotted list.
    if (arguments->rest == nullptr)
        return arguments->first;
    return makePair(arguments->first, listStar(arguments->rest));
}

static Value* listLength(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    Value* item = arguments->first;
    for (; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    // Unlike length, a dotted list gives nil here: after the pairs item must be null, and in (1 2
    // . 3) it is 3.
    return item == nullptr ? makeInteger(count) : nullptr;
}

static Value* position(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    int at = 0;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest, at++) {
        // Positions count from 0, and the first match wins; an item not found gives nil, not -1.
        if (same(arguments->first, item->first, 0))
            return makeInteger(at);
    }
    return nullptr;
}

static Value* consp(Value* arguments) {
    // nil is the null pointer and no pair, so unlike listp this is false for the empty list.
    return truth(arguments->first != nullptr && arguments->first->kind == kPair);
}

static Value* symbolp(Value* arguments) {
    return truth(arguments->first == nullptr || arguments->first->kind == kSymbol);
}

static Value* symbolName(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    Line line;
    startLine(line, L"");
    addValue(line, arguments->first, false);
    return copyLine(line);
}

// What a test gave a list's items: what the caller keeps, unknown as soon
// as one answer is.
static Value* testOf(Value* test, Value* item, Value** unknown) {
    // The test takes one argument, so the item is wrapped in a list of its own.
    Value* answer = applyFunction(test, makePair(item, nullptr));
    // Only the first unknown answer is kept, so the result names the cause that was met first. The
    // caller must start with *unknown null.
    if (isUnknown(answer) && *unknown == nullptr)
        *unknown = answer;
    return answer;
}

// vl-remove-if and vl-remove-if-not: the items whose test is not keep.
static Value* removeIf(Value* arguments, bool keep) {
    // The rest holds the one list, and the test takes one argument; hence the count of 1.
    if (Value* guess = overUnknown(arguments->first, arguments->rest, 1))
        return guess;
    if (!needList(second(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    Value* unknown = nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        bool passes = isTrue(testOf(arguments->first, item->first, &unknown));
        // Checked before the answer is used, since a failed test gives null, which would pass for
        // a plain false.
        if (hasFailed())
            return nullptr;
        // Keeps the items whose answer agrees with keep: with keep true those that pass stay, with
        // keep false those that do not.
        if (passes == keep) {
            *tail = makePair(item->first, nullptr);
            tail = &(*tail)->rest;
        }
    }
    // The loop goes through all items even after an unknown answer, so that the test's effects and
    // errors on the later ones still show. Which items stay can then not be told, and the unknown
    // stands for the list.
    return unknown != nullptr ? unknown : result;
}

// vl-remove-if-not keeps what passes the test, so it asks for true.
static Value* removeIfNot(Value* arguments) {
    return removeIf(arguments, true);
}

// vl-remove-if drops what passes the test, so it asks for false.
static Value* removeIfTrue(Value* arguments) {
    return removeIf(arguments, false);
}

static Value* remove(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        // Removes every item that matches, not just the first, and compares without fuzz.
        if (!same(arguments->first, item->first, 0)) {
            *tail = makePair(item->first, nullptr);
            tail = &(*tail)->rest;
        }
    }
    return result;
}

static Value* memberIf(Value* arguments, bool wanted) {
    if (Value* guess = overUnknown(arguments->first, arguments->rest, 1))
        return guess;
    if (!needList(second(arguments)))
        return nullptr;
    Value* unknown = nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        bool passes = isTrue(testOf(arguments->first, item->first, &unknown));
        if (hasFailed())
            return nullptr;
        // Stops at the first unknown answer, unlike removeIf: whether the search ends at this item
        // depends on it, so no later item is certain to be tested.
        if (unknown != nullptr)
            return unknown;
        // Gives the rest of the list from the item on, as member does: for a test of n > 1 on (1 2
        // 3), it is (2 3).
        if (passes == wanted)
            return item;
    }
    return nullptr;
}

static Value* memberIfTrue(Value* arguments) {
    return memberIf(arguments, true);
}

static Value* memberIfNot(Value* arguments) {
    return memberIf(arguments, false);
}

// vl-some and vl-every: the test on the lists' items side by side.
static Value* someOrEvery(Value* arguments, bool every) {
    // The test takes one item from each list, so the guess needs as many unknown items as there
    // are lists.
    if (Value* guess = overUnknown(arguments->first, arguments->rest, listCount(arguments->rest)))
        return guess;
    // Copies the pairs that hold the lists, since the loop moves each one on through its list and
    // must not alter the arguments.
    Value* lists = append(makePair(arguments->rest, nullptr));
    for (Value* list = lists; list != nullptr; list = list->rest) {
        if (!needList(list->first))
            return nullptr;
    }
    for (;;) {
        Value* values = nullptr;
        Value** tail = &values;
        for (Value* list = lists; list != nullptr; list = list->rest) {
            // The shortest list ends the search with nothing decided: vl-every then holds and
            // vl-some does not. An empty list does so before any call, so (vl-every 'f nil) is T.
            if (list->first == nullptr)
                return truth(every);
            *tail = makePair(list->first->first, nullptr);
            tail = &(*tail)->rest;
            list->first = list->first->rest;
        }
        Value* answer = applyFunction(arguments->first, values);
        // A failed call gives no value to go on with, and an unknown answer leaves open whether
        // the search would stop, so either one is returned as it came.
        if (hasFailed() || isUnknown(answer))
            return answer;
        // One test serves both: vl-every stops at the first false answer with nil, and vl-some at
        // the first true one, giving that answer itself and not just T.
        if (isTrue(answer) != every)
            return every ? nullptr : answer;
    }
}

static Value* some(Value* arguments) {
    return someOrEvery(arguments, false);
}

static Value* every(Value* arguments) {
    return someOrEvery(arguments, true);
}

// vl-sort: a stable merge sort by the caller's test; vl-sort-i gives the
// places the items came from.
static Value* sortBy(Value* arguments, bool places) {
    // vl-sort takes the list first and the test second, while overUnknown wants them the other way
    // round, so the list is put in a list of its own. The test compares two items, hence 2.
    if (Value* guess = overUnknown(second(arguments), makePair(arguments->first, nullptr), 2))
        return guess;
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    // One block holds two arrays of count pointers, items and then spare, which the merges copy
    // between. The added 16 bytes keep the size above zero for an empty list.
    Value** items = static_cast<Value**>(valueAllocate(2 * count * static_cast<int>(sizeof(Value*)) + 16));
    Value** spare = items + count;
    int at = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest, at++)
        items[at] = places ? makePair(makeInteger(at), item->first) : makePair(nullptr, item->first);
    Value* unknown = nullptr;
    // Merges runs of width items into runs of twice that. With five items, width 1 gives runs of
    // 2, 2 and 1, width 2 gives 4 and 1, and width 4 gives all five. With none or one the loop
    // does not run.
    for (int width = 1; width < count; width *= 2) {
        for (int start = 0; start < count; start += 2 * width) {
            // Both ends are cut off at count, so a last run may be short or have no partner: with
            // five items, start 4 and width 1, middle and end are both 5.
            int middle = start + width < count ? start + width : count;
            int end = start + 2 * width < count ? start + 2 * width : count;
            int a = start;
            int b = middle;
            for (int out = start; out < end; out++) {
                bool takeB = false;
                if (a < middle && b < end) {
                    // Asks whether the right item goes before the left one, in that order. Only a
                    // true answer takes the right one, so items that tie keep the order they came
                    // in; asking the other way round would lose that.
                    Value* pair = makePair(items[b]->rest, makePair(items[a]->rest, nullptr));
                    Value* answer = applyFunction(second(arguments), pair);
                    if (hasFailed())
                        return nullptr;
                    // Sorting goes on with the unknown taken as isTrue takes it, so that the test
                    // still runs on the other items and its errors show; the result is dropped
                    // after the loop.
                    if (isUnknown(answer) && unknown == nullptr)
                        unknown = answer;
                    takeB = isTrue(answer);
                } else {
                    // One run is used up: the right one is taken from when the left is empty,
                    // otherwise the left.
                    takeB = a >= middle;
                }
                spare[out] = takeB ? items[b++] : items[a++];
            }
        }
        // The merged runs are now in spare, so the two arrays change places for the next width;
        // after the loop items is the sorted one, whichever half of the block that is.
        Value** swap = items;
        items = spare;
        spare = swap;
    }
    if (unknown != nullptr)
        return unknown;
    Value* result = nullptr;
    // Built from the last item backwards, so the list comes out in sorted order. Items that tie
    // are all kept. With places, the integer stored beside each item is given in its place.
    for (int i = count - 1; i >= 0; i--)
        result = makePair(places ? items[i]->first : items[i]->rest, result);
    return result;
}

static Value* sort(Value* arguments) {
    return sortBy(arguments, false);
}

static Value* sortPlaces(Value* arguments) {
    return sortBy(arguments, true);
}

// Tests

static Value* null(Value* arguments) {
    // The row lets unknowns through, so they must be dealt with here: not of an unknown is as
    // unknown as the value. A string with holes is no such guess and takes the ordinary path.
    if (choosesNoBranch(arguments->first))
        return arguments->first;
    return truth(!isTrue(arguments->first));
}

static Value* atom(Value* arguments) {
    // nil counts as an atom and, in listp, as a list too; it is the one value for which both hold.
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
    // Looks the symbol up by evaluating it, so it is bound when that gives anything but nil: a
    // variable set to nil counts as not bound unless its name has another meaning, such as a
    // function's.
    Value* value = evaluate(arguments->first);
    return choosesNoBranch(value) ? value : truth(value != nullptr);
}

static Value* eq(Value* arguments) {
    Value* a = arguments->first;
    Value* b = second(arguments);
    // Symbols and integers are matched by name or number, since equal ones may be separate values.
    // Reals, strings and lists fall to the comparison of pointers, so two reals made apart are not
    // eq even when equal gives T.
    if (a != nullptr && b != nullptr && a->kind == b->kind && (a->kind == kSymbol || a->kind == kInteger))
        return truth(same(a, b, 0));
    return truth(a == b);
}

static Value* equal(Value* arguments) {
    double fuzz = 0;
    // Without a third argument the match is exact. A third given as nil is not taken as left out:
    // it fails needNumber.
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
        // Testing x for its end is enough: if y ends first, its zero differs from x's character
        // and the loop stops there. The characters where it stops decide the order, by their
        // codes, so 'B' comes before 'a'.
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
    // order is set only when compare gives true, so it must not be read otherwise.
    if (compare(a, b, &order))
        return order == 0;
    return a == b || (a != nullptr && b != nullptr && a->kind == kSymbol && b->kind == kSymbol &&
                      sameName(a->name, b->name));
}

static Value* equals(Value* arguments) {
    // Compares each argument with the next, and a chain of equal neighbours makes all of them
    // equal. A single argument gives T with nothing compared.
    for (Value* item = arguments; item->rest != nullptr; item = item->rest) {
        if (!equalValues(item->first, item->rest->first))
            return nullptr;
    }
    return trueValue();
}

static Value* notEquals(Value* arguments) {
    // Stops at the first equal neighbours; equal values further apart are not noticed, as the 1s
    // in (/= 1 2 1).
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
            // Chooses the value the message names: the right one when the left could have been
            // compared, otherwise the left. So (< 1 "a") names "a", and (< nil 1) names nil.
            const Value* odd = isNumber(item->first) || (item->first && item->first->kind == kString)
                                   ? item->rest->first
                                   : item->first;
            failWith(L"bad argument type: numberp: ", odd);
            return nullptr;
        }
        // Adding 1 turns the order into a bit number. For (<= 2 1) the order is 1, the bit is 4,
        // and wanted is 3, so the result is nil; for (<= 1 1) the bit is 2, which 3 holds.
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

// Numbers

// Arithmetic: integers while every argument is one, wrapping at 32 bits as
// the host's do; reals as soon as one is real.

enum Operation { kAdd, kSubtract, kMultiply, kDivide };

static Value* arithmetic(Value* arguments, Operation operation) {
    if (arguments == nullptr)
        return makeInteger(0);
    bool real = false;
    // The running result is held twice: whole as unsigned, where overflow wraps and is well
    // defined, and number as a double. Which of them counts is decided by real, at the end.
    unsigned whole = 0;
    double number = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        // At the first real after integers, number starts again from the integer result, so that
        // the steps before it count as integer steps. (/ 7 2 2.0) is 3 and then 1.5, not 1.75; a
        // sum that had wrapped stays wrapped.
        if (item->first->kind == kReal && !real) {
            real = true;
            number = static_cast<int>(whole);
        }
        // The first argument starts the result and is not operated on; without the continue below,
        // it would be added to or subtracted from itself.
        if (item == arguments) {
            whole = static_cast<unsigned>(item->first->number);
            number = realOf(item->first);
            // (- x) is -x; (/ x) is x.
            if (item->rest == nullptr && operation == kSubtract) {
                // Subtracting from an unsigned zero negates without overflow, even for the lowest
                // integer, which stays as it is.
                whole = 0u - whole;
                number = -number;
            }
            continue;
        }
        double x = realOf(item->first);
        unsigned y = static_cast<unsigned>(item->first->number);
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
            // Tested on the double, so it catches 0 and 0.0 alike, before the integer division
            // below, which would otherwise stop the program.
            if (x == 0) {
                fail(L"divide by zero");
                return nullptr;
            }
            number /= x;
            if (!real) {
                int a = static_cast<int>(whole);
                int b = static_cast<int>(y);
                // Division by -1 is done by negating, because the lowest integer divided by -1
                // does not fit an int and would trap on common processors. Other quotients are cut
                // towards zero: (/ -7 2) is -3.
                whole = b == -1 ? 0u - whole : static_cast<unsigned>(a / b);
            }
            break;
        }
    }
    // One real anywhere makes the result real, so (+ 1 2.0) is 3.0 while (+ 1 2) is 3.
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

static Value* stepBy(Value* arguments, int step) {
    // Goes through the ordinary sum, so 1+ and 1- share its type check, its wrapping at 32 bits
    // and its real results: (1+ 2.5) is 3.5.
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
    if (x->kind == kInteger)
        return x->number < 0 ? makeInteger(static_cast<int>(0u - static_cast<unsigned>(x->number))) : x;
    return x->real < 0 ? makeReal(-x->real) : x;
}

// max and min in one: sign 1 looks for the largest, -1 for the smallest, by turning the difference
// round. On a tie the earlier argument stays.
static Value* extreme(Value* arguments, int sign) {
    Value* best = nullptr;
    bool real = false;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        // Every argument is looked at for this, not just the winner, because one real among them
        // makes the result real: (max 3 2.5) is 3.0.
        real = real || item->first->kind == kReal;
        if (best == nullptr || (realOf(item->first) - realOf(best)) * sign > 0)
            best = item->first;
    }
    if (best == nullptr)
        return makeInteger(0);
    return real && best->kind == kInteger ? makeReal(best->number) : best;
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
    // The range is checked before the cast, because casting a double that does not fit an int is
    // undefined.
    if (x >= 2147483648.0 || x < -2147483648.0) {
        failWith(L"bad argument value: ", arguments->first);
        return nullptr;
    }
    // The cast cuts towards zero, so (fix 3.7) is 3 and (fix -3.7) is -3.
    return makeInteger(static_cast<int>(x));
}

static Value* integerOperation(Value* arguments, int operation) {
    // Starts from the value that changes nothing: all bits set for and, none for or. So one
    // argument gives itself.
    unsigned result = operation == 0 ? ~0u : 0u;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
        unsigned x = static_cast<unsigned>(item->first->number);
        result = operation == 0 ? result & x : operation == 1 ? result | x : result ^ x;
    }
    // Without arguments the start value for and would come out as -1; the result is set to 0
    // instead.
    return makeInteger(arguments == nullptr ? 0 : static_cast<int>(result));
}

static Value* logand(Value* arguments) {
    return integerOperation(arguments, 0);
}

static Value* logior(Value* arguments) {
    return integerOperation(arguments, 1);
}

// (boole operation i ...): operation's bits 8, 4, 2, 1 say what a bit of the
// result is for the bits 00, 01, 10, 11 of the two numbers.
static Value* boole(Value* arguments) {
    // Checks all the arguments first, because the code below reads their numbers directly.
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
    }
    int operation = arguments->first->number;
    unsigned result = static_cast<unsigned>(second(arguments)->number);
    // Works from left to right, each result being the left number of the next step. With operation
    // 6, exclusive or, on 12 and 10: bit 2 gives 12 & ~10 = 4, bit 4 gives ~12 & 10 = 2, together
    // 6.
    for (Value* item = arguments->rest->rest; item != nullptr; item = item->rest) {
        unsigned x = static_cast<unsigned>(item->first->number);
        unsigned next = 0;
        if (operation & 1)
            next |= result & x;
        if (operation & 2)
            next |= result & ~x;
        if (operation & 4)
            next |= ~result & x;
        if (operation & 8)
            next |= ~result & ~x;
        result = next;
    }
    return makeInteger(static_cast<int>(result));
}

static Value* lsh(Value* arguments) {
    if (arguments == nullptr)
        return makeInteger(0);
    if (!needInteger(arguments->first) || (arguments->rest != nullptr && !needInteger(second(arguments))))
        return nullptr;
    // A shift left out counts as 0 and gives the integer back unchanged.
    int bits = arguments->rest != nullptr ? second(arguments)->number : 0;
    unsigned value = static_cast<unsigned>(arguments->first->number);
    // Shifting by the width of the type or more is undefined in C++, so the answer, no bits left,
    // is given here.
    if (bits >= 32 || bits <= -32)
        return makeInteger(0);
    // Positive shifts go left, negative ones right. The value is unsigned, so zeros come in from
    // the left and the sign is not kept: (lsh -1 -28) is 15.
    return makeInteger(static_cast<int>(bits >= 0 ? value << bits : value >> -bits));
}

static Value* bitNot(Value* arguments) {
    return needInteger(arguments->first) ? makeInteger(~arguments->first->number) : nullptr;
}

static Value* gcd(Value* arguments) {
    if (!needInteger(arguments->first) || !needInteger(second(arguments)))
        return nullptr;
    int a = arguments->first->number;
    int b = second(arguments)->number;
    // Zero and negative numbers are refused, and the message names the first one that is not
    // positive. The loop below can thus count on both being above zero.
    if (a <= 0 || b <= 0) {
        failWith(L"bad argument value: positive ", a <= 0 ? arguments->first : second(arguments));
        return nullptr;
    }
    // Euclid's steps: for 12 and 18 the pair becomes 18 and 12, then 12 and 6, then 6 and 0, which
    // gives 6. The smaller number need not come second, since the first step swaps them.
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return makeInteger(a);
}

// (rem 7 2) is 1; with a real, the remainder of reals: (rem 7.5 2) is 1.5.
static Value* rem(Value* arguments) {
    Value* result = arguments->first;
    if (!needNumber(result))
        return nullptr;
    // Goes on from the remainder so far: (rem 17 10 4) is 7 and then 3. With one argument the loop
    // does not run, and the number comes back as it is.
    for (Value* item = arguments->rest; item != nullptr; item = item->rest) {
        if (!needNumber(item->first))
            return nullptr;
        if (realOf(item->first) == 0) {
            fail(L"divide by zero");
            return nullptr;
        }
        if (result->kind == kInteger && item->first->kind == kInteger) {
            int b = item->first->number;
            // Any integer leaves 0 when divided by -1, and computing it for the lowest one would
            // overflow. Otherwise the sign follows the left number: (rem -7 2) is -1.
            result = makeInteger(b == -1 ? 0 : result->number % b);
        } else {
            result = makeReal(crt::fmod(realOf(result), realOf(item->first)));
        }
    }
    return result;
}

// Shared by the functions of one number: checks the type, takes integers as reals, and always
// gives a real, so (sqrt 4) is 2.0. positive refuses numbers below zero but lets zero through.
static Value* realResult(Value* arguments, double (*function)(double), bool positive) {
    if (!needNumber(arguments->first))
        return nullptr;
    double x = realOf(arguments->first);
    if (positive && x < 0) {
        failWith(L"function undefined for argument: ", arguments->first);
        return nullptr;
    }
    return makeReal(function(x));
}

static Value* sqrt(Value* arguments) {
    return realResult(arguments, crt::sqrt, true);
}

static Value* exp(Value* arguments) {
    return realResult(arguments, crt::exp, false);
}

static Value* log(Value* arguments) {
    // Zero is refused here because realResult lets it pass, as sqrt needs. Testing isNumber first
    // leaves a value of the wrong type to realResult, which reports it.
    if (isNumber(arguments->first) && realOf(arguments->first) == 0) {
        failWith(L"function undefined for argument: ", arguments->first);
        return nullptr;
    }
    return realResult(arguments, crt::log, true);
}

static Value* sin(Value* arguments) {
    return realResult(arguments, crt::sin, false);
}

static Value* cos(Value* arguments) {
    return realResult(arguments, crt::cos, false);
}

static Value* atan(Value* arguments) {
    if (!needNumber(arguments->first) || (arguments->rest != nullptr && !needNumber(second(arguments))))
        return nullptr;
    // With one argument x is 1, which makes atan2 the plain arc tangent. With two, the signs of
    // both choose the quadrant, so (atan 1 -1) is three quarters of pi, and the second may be 0.
    double x = arguments->rest != nullptr ? realOf(second(arguments)) : 1;
    return makeReal(crt::atan2(realOf(arguments->first), x));
}

// (expt 2 10) is 1024; a real base or power gives a real. An integer power
// of an integer wraps around as the host's integers do, and one below zero
// is 1 divided by it: (expt 2 -1) is 0, (expt -1 -3) is -1.
static Value* expt(Value* arguments) {
    if (!needNumber(arguments->first) || !needNumber(second(arguments)))
        return nullptr;
    Value* base = arguments->first;
    Value* exponent = second(arguments);
    if (base->kind == kInteger && exponent->kind == kInteger) {
        // Works out 1 divided by the power without dividing: a base of 1 stays 1, and -1 gives its
        // sign by whether the power is odd. A base of 2 or more, either side of zero, gives a
        // fraction, cut to 0.
        if (exponent->number < 0) {
            bool odd = exponent->number & 1;
            return makeInteger(base->number == 1 ? 1 : base->number == -1 ? (odd ? -1 : 1) : 0);
        }
        unsigned result = 1;
        unsigned square = static_cast<unsigned>(base->number);
        // Squares the base once per bit of the power and multiplies in the squares whose bit is
        // set. For 2 to the 10, binary 1010, these are 4 and 256, which make 1024. Unsigned
        // arithmetic makes the wrapping well defined.
        for (unsigned n = static_cast<unsigned>(exponent->number); n != 0; n >>= 1) {
            if (n & 1)
                result *= square;
            square *= square;
        }
        return makeInteger(static_cast<int>(result));
    }
    double x = realOf(base);
    double y = realOf(exponent);
    // A negative base has no real power when the exponent has a fraction; crt::fmod(y, 1) is that
    // fraction. Whole exponents pass, so (expt -2.0 3) is -8.0.
    if (x < 0 && crt::fmod(y, 1) != 0) {
        failWith(L"function undefined for argument: ", base);
        return nullptr;
    }
    return makeReal(crt::pow(x, y));
}

// Points are lists of two or three reals.
static bool needPoint(const Value* value, double* x, double* y, double* z) {
    const Value* items[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    // Takes at most three items, and further ones are ignored. count then tells a 2D point from a
    // 3D one.
    for (const Value* item = value; item != nullptr && item->kind == kPair && count < 3; item = item->rest)
        items[count++] = item->first;
    // The message names the whole value, not the item at fault. x, y and z are written only once
    // all items have passed, so a caller must not read them after false.
    if (count < 2 || !isNumber(items[0]) || !isNumber(items[1]) || (count == 3 && !isNumber(items[2]))) {
        failWith(L"bad argument type: 2D/3D point: ", value);
        return false;
    }
    *x = realOf(items[0]);
    *y = realOf(items[1]);
    *z = count == 3 ? realOf(items[2]) : 0;
    return true;
}

static Value* angle(Value* arguments) {
    double x1, y1, z1, x2, y2, z2;
    if (!needPoint(arguments->first, &x1, &y1, &z1) || !needPoint(second(arguments), &x2, &y2, &z2))
        return nullptr;
    double a = crt::atan2(y2 - y1, x2 - x1);
    // atan2 gives an angle from -pi to pi, and a full turn is added below zero to bring it into 0
    // to 2 pi. From (0 0) to (0 -1), -1.5708 becomes 4.7124. z plays no part.
    return makeReal(a < 0 ? a + 2 * 3.14159265358979323846 : a);
}

static Value* distance(Value* arguments) {
    double x1, y1, z1, x2, y2, z2;
    if (!needPoint(arguments->first, &x1, &y1, &z1) || !needPoint(second(arguments), &x2, &y2, &z2))
        return nullptr;
    // A 2D point measures in the plane.
    bool flat = arguments->first->rest->rest == nullptr || second(arguments)->rest->rest == nullptr;
    // From (0 0 0) to (3 4 12) the distance is 13; were either point 2D, the z part would be left
    // out and it would be 5.
    double dz = flat ? 0 : z2 - z1;
    return makeReal(crt::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + dz * dz));
}

static Value* polar(Value* arguments) {
    double x, y, z;
    if (!needPoint(arguments->first, &x, &y, &z) || !needNumber(second(arguments)) || !needNumber(third(arguments)))
        return nullptr;
    double a = realOf(second(arguments));
    double d = realOf(third(arguments));
    // The new point has as many coordinates as the one given: a 3D point keeps its z, and a 2D one
    // gets none. The angle turns in the plane of x and y alone.
    Value* tail = arguments->first->rest->rest == nullptr ? nullptr : makePair(makeReal(z), nullptr);
    return makePair(makeReal(x + d * crt::cos(a)), makePair(makeReal(y + d * crt::sin(a)), tail));
}

// Strings

// Known parts and unknown ones make a string with holes: "Version 1.0 ‹menucmd›".
static Value* strcat(Value* arguments) {
    int size = 0;
    const Value* unknown = nullptr;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        // Only the first unknown is remembered, as the cause of the result. Known arguments must
        // be strings; an unknown one is let through whatever it may turn out to be.
        if (isUnknown(item->first) && unknown == nullptr)
            unknown = item->first;
        else if (!isUnknown(item->first) && !needString(item->first))
            return nullptr;
        // The first pass adds up the lengths, so that one block of the right size can be made; the
        // second copies. An unknown counts with the text it is shown as, its hole included.
        size += textLength(charactersOf(item->first));
    }
    WCHAR* text = newText(size);
    int at = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        for (const WCHAR* c = charactersOf(item->first); *c; c++)
            text[at++] = *c;
    }
    text[at] = 0;
    // The joined text holds at least one hole, so it is given as an unknown that is a string for
    // certain, which later string functions can still partly use.
    if (unknown != nullptr)
        return unknownText(text, unknown, true);
    Value* value = makeValue(kString);
    value->string = text;
    return value;
}

static Value* strlen(Value* arguments) {
    int size = 0;
    for (Value* item = arguments; item != nullptr; item = item->rest) {
        if (!needString(item->first))
            return nullptr;
        size += textLength(item->first->string);
    }
    return makeInteger(size);
}

// How many characters of a string with holes come before its first hole.
static int knownStart(const Value* value) {
    int length = 0;
    // 0x2039 is the opening mark a hole is shown with, so the characters before it are known ones.
    while (value->shown[length] != 0 && value->shown[length] != 0x2039)
        length++;
    return length;
}

static Value* substr(Value* arguments);

// Of a string with holes, what lies before the first hole is known:
// (substr "24.‹getvar›" 1 3) is "24.", and (substr "24.‹getvar›" 2) is
// "4.‹getvar›", a string with holes again.
static Value* substrWithHoles(Value* arguments) {
    // Where the cut falls depends on start and count, so if either is unknown nothing of the
    // result can be told.
    for (Value* item = arguments->rest; item != nullptr; item = item->rest) {
        if (isUnknown(item->first))
            return unknownValue(item->first->cause);
    }
    Value* text = arguments->first;
    // Only a string with holes is cut here. A value wholly unknown stays unknown, and an ordinary
    // string goes to substr.
    if (!isHoledString(text))
        return isUnknown(text) ? text : substr(arguments);
    if (!needInteger(second(arguments)) || (hasThird(arguments) && !needInteger(third(arguments))))
        return nullptr;
    int start = second(arguments)->number;
    // -1 stands for no count given. A count of -1 that was given is told apart by hasThird in the
    // check below, which refuses it.
    int count = hasThird(arguments) ? third(arguments)->number : -1;
    int known = knownStart(text);
    if (start < 1 || (hasThird(arguments) && count < 0)) {
        failWith(start < 1 ? L"bad argument value: positive " : L"bad argument value: non-negative ",
                 start < 1 ? second(arguments) : third(arguments));
        return nullptr;
    }
    // The part asked for ends before the hole, so it is an ordinary string. For "24.‹getvar›"
    // known is 3: start 1 and count 3 end at 3 and give "24.", while a count of 4 would reach the
    // hole.
    if (count >= 0 && start - 1 + count <= known)
        return makeString(copyText(text->shown + start - 1, count));
    Line shown;
    startLine(shown, L"");
    // Keeps the known characters from start up to the hole; with start 2 and known 3 these are 2
    // characters, "4.". A start behind them keeps none.
    if (start - 1 < known)
        add(shown, copyText(text->shown + start - 1, known - start + 1));
    // All that follows the known start is shown as one hole of the same cause, since the length of
    // what stands there cannot be told.
    add(shown, unknownValue(text->cause)->shown);
    return unknownText(shown.text, text, true);
}

static Value* substr(Value* arguments) {
    if (!needString(arguments->first) || !needInteger(second(arguments)) ||
        (hasThird(arguments) && !needInteger(third(arguments))))
        return nullptr;
    const WCHAR* text = arguments->first->string;
    int size = textLength(text);
    int start = second(arguments)->number;
    if (start < 1) {
        failWith(L"bad argument value: positive ", second(arguments));
        return nullptr;
    }
    // Without a count the whole size is asked for, which is cut down below to what is left after
    // start.
    int count = hasThird(arguments) ? third(arguments)->number : size;
    if (count < 0) {
        failWith(L"bad argument value: non-negative ", third(arguments));
        return nullptr;
    }
    // A start past the end is no error and gives the empty string. It also keeps the length worked
    // out below from falling under 1.
    if (start > size)
        return makeString(L"");
    // size - start + 1 characters are left, start counting from 1: (substr "abcd" 3 9) has 4 - 3 +
    // 1 = 2 left and gives "cd".
    if (count > size - start + 1)
        count = size - start + 1;
    Value* value = makeValue(kString);
    value->string = copyText(text + start - 1, count);
    return value;
}

static Value* strcase(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // Upper case is the rule; a second argument asks for lower case only if it is true, so nil
    // there is the same as leaving it out.
    bool lower = arguments->rest != nullptr && isTrue(second(arguments));
    const WCHAR* text = arguments->first->string;
    int size = textLength(text);
    WCHAR* changed = newText(size);
    // Runs to size itself, so that the zero at the end is written to the new text as well.
    for (int i = 0; i <= size; i++) {
        WCHAR c = text[i];
        if (lower && c >= 'A' && c <= 'Z')
            c = static_cast<WCHAR>(c - 'A' + 'a');
        changed[i] = lower ? c : upperCase(c);
    }
    Value* value = makeValue(kString);
    value->string = changed;
    return value;
}

static Value* itoa(Value* arguments) {
    if (!needInteger(arguments->first))
        return nullptr;
    Line line;
    startLine(line, L"");
    addNumber(line, arguments->first->number);
    return copyLine(line);
}

// The longest start of the text that reads as a number, as atoi and atof take it.
static Value* leadingNumber(const WCHAR* text) {
    while (*text == ' ' || *text == '\t')
        text++;
    const WCHAR* end = text;
    // Cuts the text at the first space after the leading blanks, so "12 34" reads as 12.
    while (*end != 0 && *end != ' ')
        end++;
    Value* number = makeValue(kInteger);
    // Tries the longest text first and drops one character at a time: "12abc" fails as 12abc, 12ab
    // and 12a, and is then read as 12. If nothing can be read the result is 0, not an error.
    for (; end > text; end--) {
        if (readNumber(text, end, number))
            return number;
    }
    return makeInteger(0);
}

static Value* atoi(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Value* number = leadingNumber(arguments->first->string);
    if (number->kind == kInteger)
        return number;
    double x = number->real;
    // A text that reads as a real is cut towards zero, so "3.9" gives 3. One too large for an
    // integer gives 0, since the cast would be undefined.
    return makeInteger(x >= 2147483648.0 || x < -2147483648.0 ? 0 : static_cast<int>(x));
}

static Value* atof(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    return makeReal(realOf(leadingNumber(arguments->first->string)));
}

// (rtos number [mode [precision]]) and (angtos angle [mode [precision]]):
// the number, then mode and precision where given and not nil, in place of
// the defaults they hold; mode from leastMode to mostMode, precision 0 to 8.
static bool readFormat(Value* arguments, int leastMode, int mostMode, const WCHAR* outOfRange, int* mode,
                       int* precision) {
    // The caller puts its defaults into mode and precision before the call; they are replaced only
    // by an argument that is given and not nil. So (rtos x nil 2) keeps the mode and sets the
    // precision.
    if (!needNumber(arguments->first))
        return false;
    if (arguments->rest != nullptr && second(arguments) != nullptr) {
        if (!needInteger(second(arguments)))
            return false;
        *mode = second(arguments)->number;
    }
    if (hasThird(arguments) && third(arguments) != nullptr) {
        if (!needInteger(third(arguments)))
            return false;
        *precision = third(arguments)->number;
    }
    // Both are checked here, so the callers can use mode to choose a branch or to index a table
    // without a check of their own.
    if (*mode < leastMode || *mode > mostMode || *precision < 0 || *precision > 8) {
        fail(outOfRange);
        return false;
    }
    return true;
}

// (rtos number [mode [precision]]): without them, the units and precision of
// a new drawing, decimal (2) with 4 places; architectural, engineering and
// fractional units are not modelled.
static Value* rtos(Value* arguments) {
    int mode = 2;
    int precision = 4;
    if (!readFormat(arguments, 1, 5, L"bad argument value: rtos mode or precision", &mode, &precision))
        return nullptr;
    Line line;
    startLine(line, L"");
    if (mode == 1) {
        addScientific(line, realOf(arguments->first), precision);
    } else if (mode == 2) {
        addDecimal(line, realOf(arguments->first), precision);
    } else {
        // Modes 3 to 5 are valid for the host, so they are no AutoLISP error: the call is noted as
        // not modelled and its result is unknown.
        notModelledNamed(L"RTOS", L"rtos in engineering, architectural or fractional units");
        return unknownValue(L"rtos");
    }
    return copyLine(line);
}

static Value* chr(Value* arguments) {
    if (!needInteger(arguments->first))
        return nullptr;
    // The code is cut to the width of a WCHAR, and the second place holds the zero that ends the
    // text.
    WCHAR text[2] = {static_cast<WCHAR>(arguments->first->number), 0};
    return makeString(text);
}

static Value* ascii(Value* arguments) {
    // An empty string gives 0, the code of the zero that ends it.
    return needString(arguments->first) ? makeInteger(arguments->first->string[0]) : nullptr;
}

static bool isDigitCharacter(WCHAR c) {
    return c >= '0' && c <= '9';
}

static bool isLetter(WCHAR c) {
    // Every character above 127 counts as a letter, so in a pattern accented letters match @ and
    // do not match a point.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 127;
}

// One character against a class [...] from at; gives where the class ends.
static bool inClass(WCHAR c, const WCHAR* at, const WCHAR* end, const WCHAR** after) {
    bool negated = at < end && *at == '~';
    if (negated)
        at++;
    bool found = false;
    bool first = true;
    // A ] that comes first in the class is one of its characters and does not close it: in []a]
    // the class holds ] and a.
    for (; at < end && (*at != ']' || first); at++, first = false) {
        WCHAR low = *at;
        // A - between two characters makes a range, unless the class closes right after it: [a-c]
        // holds a, b and c, while [a-] holds a and the - itself. Stepping on by 2, with the loop's
        // own step, passes all three characters.
        if (at + 2 < end && at[1] == '-' && at[2] != ']') {
            if (c >= low && c <= at[2])
                found = true;
            at += 2;
        } else if (c == low) {
            found = true;
        }
    }
    *after = at < end ? at + 1 : at;
    // found is turned round for a class that began with ~. *after must be valid in either case, as
    // the caller goes on from there.
    return found != negated;
}

// wcmatch's patterns: # a digit, @ a letter, . neither, * any run, ? any
// character, [...] and [~...] classes, ` takes the next literally.
static bool matches(const WCHAR* text, const WCHAR* at, const WCHAR* end) {
    for (; at < end; at++) {
        switch (*at) {
        case '*':
            // Tries the rest of the pattern at each place in the text, from here up to its end, so
            // * may stand for nothing or for all that is left. The end itself is tried before
            // giving up.
            for (const WCHAR* from = text;; from++) {
                if (matches(from, at + 1, end))
                    return true;
                if (*from == 0)
                    return false;
            }
        case '?':
            // The step past the zero does no harm, because the same test returns before text is
            // read again. The cases for #, @ and plain characters lean on this too, as a zero
            // matches none of them.
            if (*text++ == 0)
                return false;
            break;
        case '#':
            if (!isDigitCharacter(*text++))
                return false;
            break;
        case '@':
            if (!isLetter(*text++))
                return false;
            break;
        case '.':
            if (*text == 0 || isLetter(*text) || isDigitCharacter(*text))
                return false;
            text++;
            break;
        case '[': {
            const WCHAR* after;
            // The end of the text is tested first, because a negated class would otherwise accept
            // the zero. after is set only where inClass has run, and past this test it has.
            if (*text == 0 || !inClass(*text++, at + 1, end, &after))
                return false;
            // One place back, because the loop steps at on before it reads the next pattern
            // character.
            at = after - 1;
            break;
        }
        case '`':
            // Moves on to the character to be matched literally, and the default case compares it.
            // A ` at the very end has nothing after it and is compared as itself.
            if (at + 1 < end)
                at++;
            [[fallthrough]];
        default:
            if (*text++ != *at)
                return false;
        }
    }
    // The whole text must be used up, not just its start: "ab" does not match "abc", while "ab*"
    // does.
    return *text == 0;
}

static Value* wcmatch(Value* arguments) {
    if (!needString(arguments->first) || !needString(second(arguments)))
        return nullptr;
    const WCHAR* pattern = second(arguments)->string;
    // Alternatives apart by commas, a ~ before one negates it.
    for (const WCHAR* start = pattern;;) {
        const WCHAR* end = start;
        while (*end != 0 && *end != ',') {
            // Skips a character after `, so that an escaped comma does not end the alternative.
            if (*end == '`' && end[1] != 0)
                end++;
            end++;
        }
        // A ~ standing alone is an ordinary character; it negates only when a pattern follows it.
        bool negated = *start == '~' && start + 1 < end;
        // One alternative that holds is enough. For "~A*" and the text "BC" matches gives false,
        // which differs from negated, so the result is T.
        if (matches(arguments->first->string, start + (negated ? 1 : 0), end) != negated)
            return trueValue();
        if (*end == 0)
            return nullptr;
        start = end + 1;
    }
}

static Value* stringOf(const WCHAR* text, int length) {
    Value* value = makeValue(kString);
    value->string = copyText(text, length);
    return value;
}

static bool needStart(Value* arguments, int index, int* start) {
    Value* item = arguments;
    // Walks to the argument at index, counted from 0, and copes with a list that ends before it,
    // so optional arguments need no check by the caller.
    for (int i = 0; i < index && item != nullptr; i++)
        item = item->rest;
    *start = 0;
    // A start left out or given as nil means the beginning; a negative one is raised to 0 below,
    // so the callers never read before the text.
    if (item == nullptr || item->first == nullptr)
        return true;
    if (!needInteger(item->first))
        return false;
    *start = item->first->number < 0 ? 0 : item->first->number;
    return true;
}

// (vl-string-search pattern text [start]): where pattern begins, from 0.
static Value* stringSearch(Value* arguments) {
    int start;
    if (!needString(arguments->first) || !needString(second(arguments)) || !needStart(arguments, 2, &start))
        return nullptr;
    const WCHAR* pattern = arguments->first->string;
    const WCHAR* text = second(arguments)->string;
    int size = textLength(text);
    int length = textLength(pattern);
    // Stops where the pattern no longer fits, so text[at + i] stays within the text, and a start
    // past the end finds nothing. An empty pattern matches at start itself. Case counts.
    for (int at = start; at + length <= size; at++) {
        int i = 0;
        while (i < length && text[at + i] == pattern[i])
            i++;
        if (i == length)
            return makeInteger(at);
    }
    return nullptr;
}

// (vl-string-subst new pattern text [start]): the first pattern replaced.
static Value* stringSubst(Value* arguments) {
    int start;
    if (!needString(arguments->first) || !needString(second(arguments)) || !needString(third(arguments)) ||
        !needStart(arguments, 3, &start))
        return nullptr;
    // Lets vl-string-search find the place, with its arguments put in the order it wants: pattern,
    // text and the start already checked here.
    Value* found = stringSearch(makePair(second(arguments), makePair(third(arguments),
                                                                       makePair(makeInteger(start), nullptr))));
    // Nothing to replace is no error: the text comes back as it is.
    if (found == nullptr)
        return third(arguments);
    const WCHAR* text = third(arguments)->string;
    int size = textLength(text);
    int patternLength = textLength(second(arguments)->string);
    int newLength = textLength(arguments->first->string);
    // For "X" in place of "bc" in "abcd", the length is 4 - 2 + 1 = 3: the loops copy "a" before
    // the place found, then "X", then "d" from index 1 + 2.
    WCHAR* result = newText(size - patternLength + newLength);
    int at = 0;
    for (int i = 0; i < found->number; i++)
        result[at++] = text[i];
    for (int i = 0; i < newLength; i++)
        result[at++] = arguments->first->string[i];
    for (int i = found->number + patternLength; i < size; i++)
        result[at++] = text[i];
    result[at] = 0;
    Value* value = makeValue(kString);
    value->string = result;
    return value;
}

// (vl-string-translate from to text): each character of from becomes the one
// at its place in to.
static Value* stringTranslate(Value* arguments) {
    if (!needString(arguments->first) || !needString(second(arguments)) || !needString(third(arguments)))
        return nullptr;
    const WCHAR* from = arguments->first->string;
    const WCHAR* to = second(arguments)->string;
    int toLength = textLength(to);
    // Works on a copy, which is what allows the const_cast below: the string given, which
    // variables may hold, stays as it was.
    Value* value = stringOf(third(arguments)->string, textLength(third(arguments)->string));
    WCHAR* text = const_cast<WCHAR*>(value->string);
    for (; *text; text++) {
        for (int i = 0; from[i] != 0; i++) {
            if (from[i] == *text) {
                // A character of from with no partner in to is left unchanged, when to is the
                // shorter of the two.
                if (i < toLength)
                    *text = to[i];
                // The first place in from decides, and the character just written is not looked up
                // again: from "ab" to "ba" turns "ab" into "ba" and not back.
                break;
            }
        }
    }
    return value;
}

static bool among(WCHAR c, const WCHAR* set) {
    for (; *set; set++) {
        if (*set == c)
            return true;
    }
    return false;
}

// The first argument is a set of characters, not a word: each end loses characters as long as they
// are in the set, in any order.
static Value* trim(Value* arguments, bool left, bool right) {
    if (!needString(arguments->first) || !needString(second(arguments)))
        return nullptr;
    const WCHAR* set = arguments->first->string;
    const WCHAR* text = second(arguments)->string;
    int start = 0;
    int end = textLength(text);
    // Stops at end, so a text made up wholly of such characters gives the empty string and the
    // second loop has nothing to do.
    while (left && start < end && among(text[start], set))
        start++;
    while (right && end > start && among(text[end - 1], set))
        end--;
    return stringOf(text + start, end - start);
}

static Value* stringTrim(Value* arguments) {
    return trim(arguments, true, true);
}

static Value* stringLeftTrim(Value* arguments) {
    return trim(arguments, true, false);
}

static Value* stringRightTrim(Value* arguments) {
    return trim(arguments, false, true);
}

// (vl-string-position code text [start [from-end]]).
static Value* stringPosition(Value* arguments) {
    int start;
    if (!needInteger(arguments->first) || !needString(second(arguments)) || !needStart(arguments, 2, &start))
        return nullptr;
    const WCHAR* text = second(arguments)->string;
    int size = textLength(text);
    bool fromEnd = hasThird(arguments) && arguments->rest->rest->rest != nullptr &&
                   isTrue(arguments->rest->rest->rest->first);
    if (fromEnd) {
        // Backwards, start counts characters to skip at the end: for a text of 5 and start 0 the
        // search begins at 4. The place given still counts from the front, from 0.
        for (int at = size - 1 - start; at >= 0; at--) {
            if (text[at] == arguments->first->number)
                return makeInteger(at);
        }
        return nullptr;
    }
    for (int at = start; at < size; at++) {
        if (text[at] == arguments->first->number)
            return makeInteger(at);
    }
    return nullptr;
}

static Value* stringElement(Value* arguments) {
    if (!needString(arguments->first) || !needInteger(second(arguments)))
        return nullptr;
    int at = second(arguments)->number;
    // Places count from 0, so the length itself is already outside. Unlike nth, which gives nil, a
    // place outside the text is an error.
    if (at < 0 || at >= textLength(arguments->first->string)) {
        failWith(L"bad argument value: ", second(arguments));
        return nullptr;
    }
    return makeInteger(arguments->first->string[at]);
}

static Value* stringToList(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Value* result = nullptr;
    // Goes from the last character to the first, because each new pair is put in front. An empty
    // string gives nil.
    for (int at = textLength(arguments->first->string) - 1; at >= 0; at--)
        result = makePair(makeInteger(arguments->first->string[at]), result);
    return result;
}

static Value* listToString(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    // The first pass both counts and checks, so the second can read each number directly and the
    // text is made only once the whole list has passed.
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest) {
        if (!needInteger(item->first))
            return nullptr;
        count++;
    }
    WCHAR* text = newText(count);
    int at = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        text[at++] = static_cast<WCHAR>(item->first->number);
    text[at] = 0;
    Value* value = makeValue(kString);
    value->string = text;
    return value;
}

static Value* printedString(Value* arguments, bool quoted) {
    Line line;
    startLine(line, L"");
    // Gives as a string what princ or prin1 would write; quoted is the difference between them.
    addValue(line, arguments->first, quoted);
    return copyLine(line);
}

static Value* princToString(Value* arguments) {
    return printedString(arguments, false);
}

static Value* prin1ToString(Value* arguments) {
    return printedString(arguments, true);
}

// File names as text: "C:\\Tools\\Draw.lsp" has the directory "C:\\Tools",
// the base "Draw" and the extension ".lsp".
static int nameStart(const WCHAR* path) {
    return static_cast<int>(fileNameOf(path) - path);
}

static int extensionStart(const WCHAR* path) {
    int start = nameStart(path);
    int end = textLength(path);
    // Looks from the end for the last point, and not at the name's first character, so ".lsp"
    // alone is a name with no extension. A point in a folder's name lies before start and is never
    // reached.
    for (int i = end - 1; i > start; i--) {
        if (path[i] == '.')
            return i;
    }
    return end;
}

static Value* filenameDirectory(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    // For "C:\\Tools\\Draw.lsp" the name starts at 9, the character before it is a separator, and
    // the first 8 characters, "C:\\Tools", are the directory.
    int start = nameStart(path);
    // The separator before the name goes, a drive's colon stays.
    int end = start > 0 && path[start - 1] != ':' ? start - 1 : start;
    return stringOf(path, end);
}

static Value* filenameBase(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    int start = nameStart(path);
    // extensionStart gives the end of the path when there is no extension, so the base is then the
    // whole name.
    return stringOf(path + start, extensionStart(path) - start);
}

static Value* filenameExtension(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    const WCHAR* path = arguments->first->string;
    int start = extensionStart(path);
    // With no extension start is at the zero that ends the path, and the result is nil rather than
    // an empty string.
    return path[start] != 0 ? makeString(path + start) : nullptr;
}

// (distof text [mode]): decimal and scientific text; nil for what is no number.
static Value* distof(Value* arguments) {
    if (!needString(arguments->first) || (arguments->rest != nullptr && !needInteger(second(arguments))))
        return nullptr;
    int mode = arguments->rest != nullptr ? second(arguments)->number : 2;
    // Decimal and scientific text are read by the same reader; the other modes are noted as not
    // modelled and give an unknown, not nil, since nil would say that the text is no number.
    if (mode != 1 && mode != 2) {
        notModelledNamed(L"DISTOF", L"distof in engineering, architectural or fractional units");
        return unknownValue(L"distof");
    }
    const WCHAR* text = arguments->first->string;
    while (*text == ' ')
        text++;
    const WCHAR* end = text + textLength(text);
    while (end > text && end[-1] == ' ')
        end--;
    Value* number = makeValue(kInteger);
    // The whole text between the blanks must be a number: "12abc" gives nil here, while atof gives
    // 12.0. The result is real even for "12".
    if (!readNumber(text, end, number))
        return nullptr;
    return makeReal(realOf(number));
}

// (angtos angle [mode [precision]]): in a new drawing's units, degrees with
// no places, angles counted from east, anticlockwise. Degrees (0), grads
// (2) and radians (3) are modelled.
static Value* angtos(Value* arguments) {
    int mode = 0;
    int precision = 0;
    if (!readFormat(arguments, 0, 4, L"bad argument value: angtos mode or precision", &mode, &precision))
        return nullptr;
    // Must come before the tables below, which are indexed by mode: the place of mode 1 is a
    // filler, and mode 4 has none.
    if (mode == 1 || mode == 4) {
        notModelledNamed(L"ANGTOS", L"angtos in degrees, minutes and seconds or in surveyor's units");
        return unknownValue(L"angtos");
    }
    const double kTurn = 2 * 3.14159265358979323846;
    double a = realOf(arguments->first);
    // Within one turn, from 0.
    a = crt::fmod(a, kTurn);
    // crt::fmod keeps the sign of the angle, so a negative one needs a turn added: minus half pi
    // becomes one and a half pi, shown as 270 degrees.
    if (a < 0)
        a += kTurn;
    const double kScale[] = {360 / kTurn, 0, 400 / kTurn, 1};
    const WCHAR* const kUnit[] = {L"", L"", L"g", L"r"};
    Line line;
    startLine(line, L"");
    addDecimal(line, a * kScale[mode], precision);
    add(line, kUnit[mode]);
    return copyLine(line);
}

// Printing: each call writes what the command line would show.

static Value* printValue(Value* arguments, bool quoted, const WCHAR* before, const WCHAR* after) {
    // Without a value there is nothing to print, and the quiet value keeps the command line from
    // echoing a result.
    if (arguments == nullptr)
        return makeValue(kQuiet);
    // A second argument that is not nil is a file: the printing is noted as not modelled, nothing
    // is written to the command line, and the value is still given back.
    if (arguments->rest != nullptr && second(arguments) != nullptr) {
        notModelledNamed(L"PRINC", L"printing to a file");
        return arguments->first;
    }
    Line text;
    startLine(text, before);
    addValue(text, arguments->first, quoted);
    add(text, after);
    printText(text.text);
    // The value itself is the result, not its text, so a printing call can stand inside another
    // expression.
    return arguments->first;
}

static Value* princ(Value* arguments) {
    return printValue(arguments, false, L"", L"");
}

static Value* prin1(Value* arguments) {
    return printValue(arguments, true, L"", L"");
}

static Value* print(Value* arguments) {
    // Unlike prin1, starts on a new line and leaves a space after the value.
    return printValue(arguments, true, L"\n", L" ");
}

static Value* terpri(Value*) {
    printText(L"\n");
    return nullptr;
}

static Value* prompt(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // Writes the characters without quotes and gives nil, unlike princ, which gives back its
    // argument; and it takes strings alone.
    printText(arguments->first->string);
    return nullptr;
}

// Files: only absolute paths; where the host finds a relative name depends
// on its search path.

static bool isAbsolute(const WCHAR* path) {
    bool separator0 = path[0] == '\\' || path[0] == '/';
    // Setting bit 32 makes a capital letter small, so one range covers both cases.
    bool drive = ((path[0] | 32) >= 'a' && (path[0] | 32) <= 'z') && path[1] == ':';
    // Two separators begin a network path, and a drive needs a separator after its colon:
    // "C:x.lsp" and "\\x.lsp" with a single one count as relative. Each test runs only if the one
    // before it held, so a short path is not read past its end.
    return (separator0 && (path[1] == '\\' || path[1] == '/')) || (drive && (path[2] == '\\' || path[2] == '/'));
}

static bool relativeName(const WCHAR* function, Value* name) {
    // False means that the path is absolute and nothing was said; true means that the call was
    // noted and the caller should give an unknown.
    if (isAbsolute(name->string))
        return false;
    Line line;
    startLine(line, L"(");
    add(line, function);
    add(line, L" ");
    addQuoted(line, name->string);
    add(line, L"), a relative name the host looks up on its search path");
    notModelledNamed(function, line.text);
    return true;
}

// Where the host finds a relative name: on the support path script/try was
// given; beside the application, only where the path holds its folder.
static const WCHAR* onPath(Value* name, bool chooseKind, bool* besideOnly) {
    *besideOnly = false;
    // An absolute path is given back without asking whether the file exists, so the caller still
    // has to find that out.
    return isAbsolute(name->string) ? name->string : lispHost.findOnPath(name->string, chooseKind, besideOnly);
}

static Value* findfile(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    bool beside = false;
    const WCHAR* found = onPath(arguments->first, false, &beside);
    // For an absolute path the file is checked here, and nil says that it is not there. For a
    // relative one the host's search has already found it, and its full result is given.
    if (found != nullptr && !beside)
        return isAbsolute(arguments->first->string) ? (lispHost.isFile(found) ? arguments->first : nullptr)
                                                    : makeString(found);
    // A relative name that was not found, or was found only beside the application, may still be
    // found by the host, so the answer is unknown and not nil.
    if (relativeName(L"findfile", arguments->first))
        return unknownValue(L"findfile");
    return nullptr;
}

static Value* loadFound(Value* path) {
    Value* value = nullptr;
    // Shaped for guessLoad, which takes a function of one value. If the load does not set a value,
    // the result stays nil.
    lispHost.loadFile(path->string, &value);
    return value;
}

static Value* load(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    bool beside = false;
    const WCHAR* found = onPath(arguments->first, true, &beside);
    // Whether the host finds this file depends on its search path, so it is loaded as a guess, and
    // what fails in it is not reported as the application's error.
    if (beside) {
        Line line;
        startLine(line, L"(load ");
        addQuoted(line, arguments->first->string);
        add(line, L") finds ");
        add(line, fileNameOf(found));
        add(line, L" beside the application only where the host's search path holds that folder"
                  L" (--support-path says it does); read as a guess");
        tellUntoldHere(line.text);
        return guessLoad(unknownValue(L"the search path"), loadFound, makeString(found));
    }
    Value* value = nullptr;
    // The file's last value is the result. If the load gives false, the steps below deal with it
    // as with a file not found.
    if (found != nullptr && lispHost.loadFile(found, &value))
        return value;
    // Asked only for a relative name found nowhere: the seat may hold the file though it is not
    // read here, so neither the fallback value nor an error would be certain.
    if (found == nullptr && !isAbsolute(arguments->first->string) && loadsFromSeat(arguments->first->string))
        return unknownValue(L"load");
    // The second argument stands in for the error, even when it is nil; hence the test for the
    // argument and not for its value.
    if (arguments->rest != nullptr)
        return second(arguments);
    Line line;
    startLine(line, L"LOAD failed: ");
    addQuoted(line, arguments->first->string);
    fail(line.text);
    return nullptr;
}

static Value* loadAll(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    // For a relative name the message has been given by relativeName, and nothing is loaded.
    if (relativeName(L"vl-load-all", arguments->first))
        return unknownValue(L"vl-load-all");
    lispHost.loadEveryDrawing(arguments->first->string);
    return nullptr;
}

// The host's facts

// (arx): the ObjectARX applications loaded, by file name without the folder:
// here the module alone, the only one this host loads.
static Value* arx(Value*) {
    const WCHAR* modulePath = lispHost.moduleFile();
    return modulePath != nullptr ? makePair(makeString(fileNameOf(modulePath)), nullptr) : nullptr;
}

// Reading, evaluating and types

static Value* read(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    Reader reader;
    startReader(reader, arguments->first->string, nullptr);
    Value* form = nullptr;
    // Reads the first expression and ignores what follows. Reaching the end of the text also gives
    // false, but without an error, so an empty text gives nil.
    if (!readExpression(reader, &form) && reader.error != nullptr)
        fail(reader.error);
    return form;
}

static Value* eval(Value* arguments) {
    // The argument was already evaluated once by the call, and this evaluates its value: (eval '(+
    // 1 2)) gets the list and gives 3.
    return evaluate(arguments->first);
}

static Value* set(Value* arguments) {
    if (!needSymbol(arguments->first))
        return nullptr;
    // Builds (setq name (quote value)) and evaluates it, so that set follows the same path as
    // setq. The quote is needed because the value is already evaluated: without it, a list would
    // be run as a call.
    Value* setq = makePair(makeSymbol(L"setq"),
                           makePair(arguments->first,
                                    makePair(makePair(makeSymbol(L"quote"), makePair(second(arguments), nullptr)),
                                             nullptr)));
    return evaluate(setq);
}

// (defun-q-list-ref 'f): the list defun-q made, the symbol's value.
static Value* defunQListRef(Value* arguments) {
    return needSymbol(arguments->first) ? evaluate(arguments->first) : nullptr;
}

// (defun-q-list-set 'f '((x) (* x 2))): the symbol, its value the list.
static Value* defunQListSet(Value* arguments) {
    // An unknown is let past the check for a list, because it may turn out to be one; a known
    // value must be a list.
    if (!needSymbol(arguments->first) || (!isUnknown(second(arguments)) && !needList(second(arguments))))
        return nullptr;
    set(arguments);
    return hasFailed() ? nullptr : arguments->first;
}

static Value* type(Value* arguments) {
    Value* x = arguments->first;
    if (x == nullptr)
        return nullptr;
    // Comes before the test for unknowns: part of the text cannot be told, but that it is a string
    // can.
    if (isHoledString(x))
        return makeSymbol(L"STR");
    if (isUnknown(x))
        return x;
    const WCHAR* const kNames[] = {L"INT", L"REAL", L"STR", L"SYM", L"LIST", L"USUBR", L"SYM", L"SYM"};
    // A function value without a Function behind it is a built-in or a host function, as
    // evaluateSymbol makes for such names.
    if (x->kind == kFunction && x->function == nullptr)
        return makeSymbol(L"SUBR");
    if (x->kind == kFile)
        return makeSymbol(L"FILE");
    return makeSymbol(kNames[x->kind]);
}

// Caught errors, exit and quit

// The host takes a function without its list of arguments: as one of none.
static Value* catchAll(Value* arguments) {
    Value* list = arguments->rest != nullptr ? second(arguments) : nullptr;
    // Comes before needList, which would report an unknown list as an error. Without the list the
    // function is called with no arguments.
    if (isUnknown(list))
        return list;
    return needList(list) ? applyCatching(arguments->first, list) : nullptr;
}

static Value* caughtError(Value* arguments) {
    return truth(arguments->first != nullptr && arguments->first->kind == kCaught);
}

static Value* caughtMessage(Value* arguments) {
    // Only an error object holds a message; in other kinds the same field means something else, so
    // it must not be read for them.
    if (!need(arguments->first != nullptr && arguments->first->kind == kCaught,
              L"bad argument type: VL-CATCH-ALL-APPLY-ERROR: ", arguments->first))
        return nullptr;
    return makeString(arguments->first->message);
}

static Value* quit(Value*) {
    stopLoad(L"quit / exit abort, by (quit)");
    return nullptr;
}

static Value* exit(Value*) {
    stopLoad(L"quit / exit abort, by (exit)");
    return nullptr;
}

// The counts in each row are what the functions above rely on when they read second or third
// unchecked, so lowering a least count means adding a check to the function. A final true means
// that the function deals with unknowns itself. extern is needed because a const at file level is
// otherwise visible to this file alone.
extern const Builtin kBuiltins[] = {
    {L"c...r", 1, 1, nullptr, false, walkList, isListWalk},
    {L"list", 0, -1, list, true},
    {L"cons", 2, 2, cons, true},
    {L"nth", 2, 2, nth},
    {L"length", 1, 1, length},
    {L"member", 2, 2, member},
    {L"assoc", 2, 2, assoc},
    {L"append", 0, -1, append},
    {L"reverse", 1, 1, reverse},
    {L"last", 1, 1, last},
    {L"mapcar", 2, -1, mapcar, true},
    {L"apply", 2, 2, apply, true},
    {L"subst", 3, 3, subst},
    {L"vl-list*", 1, -1, listStar, true},
    {L"vl-list-length", 1, 1, listLength},
    {L"vl-position", 2, 2, position},
    {L"vl-remove", 2, 2, remove},
    {L"vl-remove-if", 2, 2, removeIfTrue, true},
    {L"vl-remove-if-not", 2, 2, removeIfNot, true},
    {L"vl-member-if", 2, 2, memberIfTrue, true},
    {L"vl-member-if-not", 2, 2, memberIfNot, true},
    {L"vl-some", 2, -1, some, true},
    {L"vl-every", 2, -1, every, true},
    {L"vl-sort", 2, 2, sort, true},
    {L"vl-sort-i", 2, 2, sortPlaces, true},
    {L"vl-consp", 1, 1, consp},
    {L"vl-symbolp", 1, 1, symbolp},
    {L"vl-symbol-name", 1, 1, symbolName},
    {L"vl-catch-all-apply", 1, 2, catchAll, true},
    {L"vl-catch-all-error-p", 1, 1, caughtError},
    {L"vl-catch-all-error-message", 1, 1, caughtMessage},
    {L"exit", 0, 0, exit},
    {L"quit", 0, 0, quit},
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
    {L"rem", 1, -1, rem},
    {L"logand", 0, -1, logand},
    {L"logior", 0, -1, logior},
    {L"boole", 3, -1, boole},
    {L"lsh", 0, 2, lsh},
    {L"~", 1, 1, bitNot},
    {L"gcd", 2, 2, gcd},
    {L"sqrt", 1, 1, sqrt},
    {L"expt", 2, 2, expt},
    {L"exp", 1, 1, exp},
    {L"log", 1, 1, log},
    {L"sin", 1, 1, sin},
    {L"cos", 1, 1, cos},
    {L"atan", 1, 2, atan},
    {L"angle", 2, 2, angle},
    {L"distance", 2, 2, distance},
    {L"polar", 3, 3, polar},
    {L"strcat", 0, -1, strcat, true},
    {L"strlen", 0, -1, strlen},
    {L"substr", 2, 3, substrWithHoles, true},
    {L"strcase", 1, 2, strcase},
    {L"itoa", 1, 1, itoa},
    {L"atoi", 1, 1, atoi},
    {L"atof", 1, 1, atof},
    {L"rtos", 1, 3, rtos},
    {L"chr", 1, 1, chr},
    {L"ascii", 1, 1, ascii},
    {L"wcmatch", 2, 2, wcmatch},
    {L"vl-string-search", 2, 3, stringSearch},
    {L"vl-string-subst", 3, 4, stringSubst},
    {L"vl-string-translate", 3, 3, stringTranslate},
    {L"vl-string-trim", 2, 2, stringTrim},
    {L"vl-string-left-trim", 2, 2, stringLeftTrim},
    {L"vl-string-right-trim", 2, 2, stringRightTrim},
    {L"vl-string-position", 2, 4, stringPosition},
    {L"vl-string-elt", 2, 2, stringElement},
    {L"vl-string->list", 1, 1, stringToList},
    {L"vl-list->string", 1, 1, listToString},
    {L"vl-princ-to-string", 1, 1, princToString},
    {L"vl-prin1-to-string", 1, 1, prin1ToString},
    {L"vl-filename-directory", 1, 1, filenameDirectory},
    {L"vl-filename-base", 1, 1, filenameBase},
    {L"vl-filename-extension", 1, 1, filenameExtension},
    {L"distof", 1, 2, distof},
    {L"angtos", 1, 3, angtos},
    {L"read", 1, 1, read},
    {L"eval", 1, 1, eval, true},
    {L"set", 2, 2, set, true},
    {L"type", 1, 1, type, true},
    {L"princ", 0, 2, princ, true},
    {L"prin1", 0, 2, prin1, true},
    {L"print", 0, 2, print, true},
    {L"terpri", 0, 0, terpri},
    {L"prompt", 1, 1, prompt},
    {L"findfile", 1, 1, findfile},
    {L"load", 1, 2, load},
    {L"vl-load-all", 1, 1, loadAll},
    {L"open", 2, 2, openFile},
    {L"write-line", 1, 2, writeLineTo, true},
    {L"close", 1, 1, closeFile},
    {L"vl-bb-set", 2, 2, setOnBlackboard},
    {L"vl-bb-ref", 1, 1, readBlackboard},
    {L"getvar", 1, 1, getvar},
    {L"setvar", 2, 2, setvar, true},
    {L"vl-load-com", 0, 0, loadCom},
    {L"defun-q-list-ref", 1, 1, defunQListRef},
    {L"defun-q-list-set", 2, 2, defunQListSet, true},
    {L"arx", 0, 0, arx},
};

// Worked out from the table, so that adding a row needs no second change.
extern const int kBuiltinCount = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
