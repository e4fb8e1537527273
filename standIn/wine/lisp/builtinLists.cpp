// The built-in functions of lists: car and its kin, list, member, mapcar,
// vl-sort...
#include "builtin.h"
#include "lispArguments.h"

// The argument list already is the list wanted, so it is returned without a copy and the result
// shares its pairs. (list) gives null, which is nil.
static Value* list(Value* arguments) {
    return arguments;
}

// The second argument need not be a list: (cons 1 2) makes a pair whose rest is the integer 2.
// This is why the loops over lists test for kPair and not just for null.
static Value* cons(Value* arguments) {
    return makePair(arguments->first, second(arguments));
}

// The car of nil is nil, not an error, so a walk such as caddr over a short list ends in nil. Any
// other value that is not a pair fails through need.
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
static Value* walkList(const WCHAR* name, Value* arguments) {
    Value* value = arguments->first;
    // For caddr, i runs 3, 2, 1 and meets d, d, a; the outer c and r are left out. The walk stops
    // at the first failure, whose null is then the result.
    for (int i = textLength(name) - 2; i >= 1 && !hasFailed(); i--)
        value = upperCase(name[i]) == 'A' ? carOf(value) : cdrOf(value);
    return value;
}

static Value* nth(Value* arguments) {
    if (!needInteger(arguments->first) || !needList(second(arguments)))
        return nullptr;
    Value* item = second(arguments);
    // Too large an index runs off the end: (nth 5 '(1 2)) leaves item null. A negative one skips
    // the loop, so the return has to test the sign itself or it would give the first item.
    for (int i = arguments->first->number; i > 0 && item != nullptr && item->kind == kPair; i--)
        item = item->rest;
    return arguments->first->number >= 0 && item != nullptr && item->kind == kPair ? item->first : nullptr;
}

static Value* length(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    return makeInteger(count);
}

bool same(const Value* a, const Value* b, double fuzz) {
    // An unknown is alike to nothing, itself included, and the comparison is reported. Since &&
    // stops at the first difference, an unknown further along a list goes unreported once an
    // earlier item differs.
    if (isUnknown(a) || isUnknown(b)) {
        noteUnknownCompared(isUnknown(a) ? a : b);
        return false;
    }
    if (a == nullptr || b == nullptr)
        return a == b;
    // Numbers are compared before the kinds are, as the integer 1 and the real 1.0 differ in kind
    // but are alike even with fuzz 0.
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
    case kPair:
        // Going through rest in the same way covers dotted tails and lists of unequal length,
        // where null meets a pair. The depth of the calls grows with the length of the list.
        return same(a->first, b->first, fuzz) && same(a->rest, b->rest, fuzz);
    // The remaining kinds have no content to compare, so two values are alike just when they are
    // the same object.
    default:
        return a == b;
    }
}

static Value* member(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        // The result is the list from the match onward, sharing its pairs: (member 2 '(1 2 3))
        // gives (2 3).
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
        // Items that are not pairs are passed over, and among entries with the same key the first
        // one wins.
        if (entry != nullptr && entry->kind == kPair && same(arguments->first, entry->first, 0))
            return entry;
    }
    return nullptr;
}

static Value* append(Value* arguments) {
    Value* result = nullptr;
    // tail points at the place where the next pair belongs: result itself at first, then the rest
    // of the pair last made. The list grows in order without being reversed, and the other
    // functions here that build lists in order do the same.
    Value** tail = &result;
    for (Value* argument = arguments; argument != nullptr; argument = argument->rest) {
        if (!needList(argument->first))
            return nullptr;
        // Every argument is copied pair by pair, the last one too, so the result shares no
        // top-level pair with the arguments. mapcar and someOrEvery rely on this to get a list
        // they may change.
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
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        result = makePair(item->first, result);
    return result;
}

static Value* last(Value* arguments) {
    if (!needList(arguments->first))
        return nullptr;
    Value* item = arguments->first;
    // Stops at the last pair rather than the last value: (last '(1 2 . 3)) gives 2.
    while (item != nullptr && item->rest != nullptr && item->rest->kind == kPair)
        item = item->rest;
    return item ? item->first : nullptr;
}

// A list given unknown, as a host value: the function runs once, in a
// branch that depends on it, on items unknown (count of them), as vlax-for's
// body does, so that what fails in it shows. Null when no list is unknown.
static Value* overUnknown(Value* function, Value* lists, int count) {
    Value* unknown = nullptr;
    for (; lists != nullptr && unknown == nullptr; lists = lists->rest) {
        if (isUnknown(lists->first))
            unknown = lists->first;
    }
    if (unknown == nullptr)
        return nullptr;
    Value* items = nullptr;
    // Each item is an unknown of its own that carries the cause of the list, so what depends on it
    // can be traced to the same source. With a count of 0 the function gets no arguments.
    for (int i = 0; i < count; i++)
        items = makePair(unknownValue(unknown->cause), items);
    return guessCall(unknown, function, items);
}

static int listCount(const Value* list) {
    int count = 0;
    for (; list != nullptr && list->kind == kPair; list = list->rest)
        count++;
    return count;
}

static Value* mapcar(Value* arguments) {
    // The function takes one item from each list, so the number of lists is the number of
    // arguments to make up.
    if (Value* guess = overUnknown(arguments->first, arguments->rest, listCount(arguments->rest)))
        return guess;
    Value* result = nullptr;
    Value** tail = &result;
    // Where each list has got to; the lists themselves stay as they are.
    Value* lists = append(makePair(arguments->rest, nullptr));
    for (Value* list = lists; list != nullptr; list = list->rest) {
        // An unknown list gets this far just when guessCall answered null. It has no items to
        // walk, so it becomes the result.
        if (isUnknown(list->first))
            return list->first;
        if (!needList(list->first))
            return nullptr;
    }
    for (;;) {
        Value* values = nullptr;
        Value** valuesTail = &values;
        for (Value* list = lists; list != nullptr; list = list->rest) {
            // The shortest list ends the walk, and the values gathered for the unfinished round
            // are dropped: (mapcar '+ '(1 2 3) '(10 20)) takes 3, finds the second list used up
            // and returns (11 22).
            if (list->first == nullptr)
                return result;
            *valuesTail = makePair(list->first->first, nullptr);
            valuesTail = &(*valuesTail)->rest;
            // This moves the place kept in the copied outer list; the pairs of the caller's list
            // are not touched.
            list->first = list->first->rest;
        }
        Value* value = applyFunction(arguments->first, values);
        // A null value may be a plain nil, which belongs in the result, so hasFailed and not the
        // value tells a failure.
        if (hasFailed())
            return nullptr;
        *tail = makePair(value, nullptr);
        tail = &(*tail)->rest;
    }
}

static Value* apply(Value* arguments) {
    // How many arguments a list unknown holds, only a function of the application's own tells.
    int parameters = parameterCount(arguments->first);
    // A negative count means the number of parameters is not known, so no call can be made up; the
    // unknown list is then returned as it is.
    if (isUnknown(second(arguments)) && parameters >= 0)
        return overUnknown(arguments->first, arguments->rest, parameters);
    if (isUnknown(second(arguments)))
        return second(arguments);
    // The list itself is handed over as the argument list, without a copy.
    return needList(second(arguments)) ? applyFunction(arguments->first, second(arguments)) : nullptr;
}

static Value* subst(Value* arguments) {
    if (!needList(third(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    // The order is new, old, list: (subst 9 1 '(1 2 1)) gives (9 2 9). Lists inside the list are
    // compared whole and not entered, so (subst 9 1 '((1) 2)) changes nothing.
    for (Value* item = third(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        *tail = makePair(same(item->first, second(arguments), 0) ? arguments->first : item->first, nullptr);
        tail = &(*tail)->rest;
    }
    return result;
}

// (vl-list* 1 2 '(3)): (1 2 3), the last argument the tail.
static Value* listStar(Value* arguments) {
    // A last argument that is no list becomes a dotted tail: (vl-list* 1 2) gives (1 . 2), and
    // (vl-list* 5) gives 5.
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
    // A proper list ends in null. For (1 2 . 3) the loop stops at the integer 3, and the answer is
    // nil instead of 2, where length would give 2.
    return item == nullptr ? makeInteger(count) : nullptr;
}

static Value* position(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    int at = 0;
    // Places count from 0, and at moves on together with item: (vl-position 'b '(a b)) gives 1.
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest, at++) {
        if (same(arguments->first, item->first, 0))
            return makeInteger(at);
    }
    return nullptr;
}

static Value* consp(Value* arguments) {
    return truth(arguments->first != nullptr && arguments->first->kind == kPair);
}

static Value* symbolp(Value* arguments) {
    // nil is the null pointer and has no kind to read, yet counts as a symbol, so it is tested
    // first.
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
    Value* answer = applyFunction(test, makePair(item, nullptr));
    // Just the first unknown is kept, but the answer is still returned, so the caller decides
    // whether the walk goes on.
    if (isUnknown(answer) && *unknown == nullptr)
        *unknown = answer;
    return answer;
}

// vl-remove-if and vl-remove-if-not: the items whose test is not keep.
static Value* removeIf(Value* arguments, bool keep) {
    if (Value* guess = overUnknown(arguments->first, arguments->rest, 1))
        return guess;
    if (!needList(second(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    Value* unknown = nullptr;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        // The walk goes on after an unknown answer, so the later items are still tested and a
        // failure among them still shows.
        bool passes = isTrue(testOf(arguments->first, item->first, &unknown));
        if (hasFailed())
            return nullptr;
        // For (1 a 2) and numberp, keep true leaves (1 2) and keep false leaves (a).
        if (passes == keep) {
            *tail = makePair(item->first, nullptr);
            tail = &(*tail)->rest;
        }
    }
    // One undecided item makes the contents of the whole list undecided, so the partial result is
    // given up.
    return unknown != nullptr ? unknown : result;
}

static Value* removeIfNot(Value* arguments) {
    return removeIf(arguments, true);
}

static Value* removeIfTrue(Value* arguments) {
    return removeIf(arguments, false);
}

static Value* remove(Value* arguments) {
    if (!needList(second(arguments)))
        return nullptr;
    Value* result = nullptr;
    Value** tail = &result;
    for (Value* item = second(arguments); item != nullptr && item->kind == kPair; item = item->rest) {
        // An unknown item is alike to nothing and therefore stays in the list.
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
        // Unlike removeIf, this ends at the first unknown answer: whether a later item would be
        // the first match can no longer be told.
        if (unknown != nullptr)
            return unknown;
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
    if (Value* guess = overUnknown(arguments->first, arguments->rest, listCount(arguments->rest)))
        return guess;
    Value* lists = append(makePair(arguments->rest, nullptr));
    for (Value* list = lists; list != nullptr; list = list->rest) {
        if (!needList(list->first))
            return nullptr;
    }
    for (;;) {
        Value* values = nullptr;
        Value** tail = &values;
        for (Value* list = lists; list != nullptr; list = list->rest) {
            // A list used up ends the walk without a deciding answer: true for vl-every, nil for
            // vl-some. An empty list gets there before the test has run once.
            if (list->first == nullptr)
                return truth(every);
            *tail = makePair(list->first->first, nullptr);
            tail = &(*tail)->rest;
            list->first = list->first->rest;
        }
        Value* answer = applyFunction(arguments->first, values);
        // An unknown answer leaves the outcome open, so it is returned at once and the remaining
        // items are not tested.
        if (hasFailed() || isUnknown(answer))
            return answer;
        // The first answer that settles the matter ends the walk: a nil for vl-every, anything
        // else for vl-some, which returns that answer itself and not just T.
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
    // Here the list comes before the function, so the two are turned round and the list is wrapped
    // in a list of lists, as overUnknown expects. The test takes 2 items.
    if (Value* guess = overUnknown(second(arguments), makePair(arguments->first, nullptr), 2))
        return guess;
    if (!needList(arguments->first))
        return nullptr;
    int count = 0;
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest)
        count++;
    // One block holds both arrays, items and spare, of count pointers each; the 16 bytes more keep
    // the request above zero for an empty list.
    Value** items = static_cast<Value**>(valueAllocate(2 * count * static_cast<int>(sizeof(Value*)) + 16));
    Value** spare = items + count;
    int at = 0;
    // Each entry pairs a place with its item, so the place travels along through the merging.
    // vl-sort leaves the place null.
    for (Value* item = arguments->first; item != nullptr && item->kind == kPair; item = item->rest, at++)
        items[at] = places ? makePair(makeInteger(at), item->first) : makePair(nullptr, item->first);
    Value* unknown = nullptr;
    // Before each pass, runs of width items are in order; the pass merges neighbouring runs into
    // spare. Five items take three passes, with widths 1, 2 and 4.
    for (int width = 1; width < count; width *= 2) {
        for (int start = 0; start < count; start += 2 * width) {
            // Both ends are held to count for the last, shorter runs. With 5 items and width 2,
            // start 4 gives middle 5 and end 5, so the single item is just copied.
            int middle = start + width < count ? start + width : count;
            int end = start + 2 * width < count ? start + 2 * width : count;
            int a = start;
            int b = middle;
            for (int out = start; out < end; out++) {
                bool takeB = false;
                if (a < middle && b < end) {
                    // The test is asked whether the later item goes before the earlier one. For
                    // two equal items < says no and the earlier is taken, which keeps the sort
                    // stable; asking the other way round would swap them.
                    Value* pair = makePair(items[b]->rest, makePair(items[a]->rest, nullptr));
                    Value* answer = applyFunction(second(arguments), pair);
                    if (hasFailed())
                        return nullptr;
                    // The sort runs to its end on an unknown answer, so failures in later
                    // comparisons still show, and the first unknown then replaces the result.
                    if (isUnknown(answer) && unknown == nullptr)
                        unknown = answer;
                    takeB = isTrue(answer);
                } else {
                    // One run is used up, so the other supplies the item without a call of the
                    // test.
                    takeB = a >= middle;
                }
                spare[out] = takeB ? items[b++] : items[a++];
            }
        }
        // After the exchange items holds the merged pass, so the result is read from items
        // whatever the number of passes.
        Value** swap = items;
        items = spare;
        spare = swap;
    }
    if (unknown != nullptr)
        return unknown;
    Value* result = nullptr;
    // Pairs are put in front, so going from the last entry to the first gives the right order.
    // (vl-sort-i '(30 10 20) '<) gives (1 2 0).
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

// Each name of car's kin is a row of its own, called by its name.
static constexpr Builtin listWalk(const WCHAR* name) {
    // The plain function is null and walkList stands in the last place, because it needs the name
    // to know which steps to take.
    return Builtin{name, 1, 1, nullptr, false, walkList};
}

// -1 sets no upper limit. The lower limits matter: mapcar must have a list besides the function,
// since with none its inner loop would never find a list used up and the outer loop would not end.
static const Builtin kRows[] = {
    listWalk(L"car"), listWalk(L"cdr"), listWalk(L"caar"), listWalk(L"cadr"), listWalk(L"cdar"), listWalk(L"cddr"),
    listWalk(L"caaar"), listWalk(L"caadr"), listWalk(L"cadar"), listWalk(L"caddr"), listWalk(L"cdaar"),
    listWalk(L"cdadr"), listWalk(L"cddar"), listWalk(L"cdddr"), listWalk(L"caaaar"), listWalk(L"caaadr"),
    listWalk(L"caadar"), listWalk(L"caaddr"), listWalk(L"cadaar"), listWalk(L"cadadr"), listWalk(L"caddar"),
    listWalk(L"cadddr"), listWalk(L"cdaaar"), listWalk(L"cdaadr"), listWalk(L"cdadar"), listWalk(L"cdaddr"),
    listWalk(L"cddaar"), listWalk(L"cddadr"), listWalk(L"cdddar"), listWalk(L"cddddr"),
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
};

// The count comes from the table itself, so a new row needs no other change here.
extern const Builtins kListBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
