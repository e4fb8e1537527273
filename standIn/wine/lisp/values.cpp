// AutoLISP values. What lives as long as the host (drawings, variables,
// definitions, names) is the host's (lispHost.keep); values and their texts
// are in one region of their own, where what a finished form or loop step no
// longer holds is given back (reclaimAt) and nothing else is freed but what a
// timed call took.
#include "lisp.h"
#include "lispHost.h"

#include "../cRuntime.h"
#include "../events.h"

// Objects lie 16 bytes apart, and take 16 bytes each: whole words at a time.
static void copyWords(void* target, const void* source, int size) {
    unsigned long long* to = static_cast<unsigned long long*>(target);
    const unsigned long long* from = static_cast<const unsigned long long*>(source);
    for (int i = 0; i < size / 8; i++)
        to[i] = from[i];
}

// Values past this stop the evaluation as a limit of ours. As much again is
// left for it to end in, for what a built-in function still makes as it
// ends is of the size of what it was given: (append big big).
const int kValueLimit = 256 << 20;
// Values made since the last reclaim, past those that lived through it, before the next one.
const int kReclaimAfter = 8 << 20;
// Nearly at the limit, no less than this is worth giving back.
const int kReclaimAtLeast = 4 << 20;

static char* values;
static int valuesUsed;
static int valuesRoom;

static void outOfMemory() {
    tellUntold(L"the stand-in ran out of memory");
    ExitProcess(4);
}

int arenaMark() {
    return valuesUsed;
}

void arenaRelease(int mark) {
    valuesUsed = mark;
}

// Twice the limit where the address space allows it, as on x86-64; less on i386 if it must.
static void openValues() {
    const int kRooms[] = {2 * kValueLimit, kValueLimit + kValueLimit / 2, kValueLimit + kValueLimit / 4};
    for (int room : kRooms) {
        values = static_cast<char*>(allocatePages(static_cast<ULONG_PTR>(room)));
        if (values != nullptr) {
            valuesRoom = room;
            return;
        }
    }
    outOfMemory();
}

void* valueAllocate(int size) {
    if (values == nullptr)
        openValues();
    size = (size + 15) & ~15;
    if (size < 0 || size > valuesRoom - valuesUsed)
        outOfMemory();
    if (valuesUsed + size > kValueLimit && !hasFailed())
        reachLimit(L"the stand-in ran out of memory");
    void* place = values + valuesUsed;
    valuesUsed += size;
    return place;
}

// Before each text among the values: what tells a reclaim where it begins
// and, once copied, where its copy lies.
struct TextHead {
    unsigned mark;
    WCHAR* moved;
};
const unsigned kTextMark = 0x7e47a11c;
const int kHeadSize = (sizeof(TextHead) + 15) & ~15;

static WCHAR* startText(void* place) {
    TextHead* head = static_cast<TextHead*>(place);
    *head = TextHead{kTextMark, nullptr};
    return reinterpret_cast<WCHAR*>(static_cast<char*>(place) + kHeadSize);
}

WCHAR* newText(int length) {
    WCHAR* text = startText(valueAllocate(kHeadSize + (length + 1) * static_cast<int>(sizeof(WCHAR))));
    text[0] = 0;
    return text;
}

WCHAR* copyText(const WCHAR* text, int length) {
    WCHAR* copy = newText(length);
    for (int i = 0; i < length; i++)
        copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

const WCHAR* keepText(const WCHAR* text) {
    int length = textLength(text);
    WCHAR* copy = static_cast<WCHAR*>(lispHost.keep((length + 1) * static_cast<int>(sizeof(WCHAR))));
    for (int i = 0; i <= length; i++)
        copy[i] = text[i];
    return copy;
}

Value* makeValue(Kind kind) {
    Value* value = static_cast<Value*>(valueAllocate(sizeof(Value)));
    *value = Value{kind, {0}, {0}, {nullptr}, nullptr, nullptr, nullptr, nullptr};
    return value;
}

Value* makeString(const WCHAR* text) {
    Value* value = makeValue(kString);
    value->string = copyText(text, textLength(text));
    return value;
}

Value* makeInteger(int number) {
    Value* value = makeValue(kInteger);
    value->number = number;
    return value;
}

Value* makeReal(double number) {
    Value* value = makeValue(kReal);
    value->real = number;
    return value;
}

Value* makeSymbol(const WCHAR* name) {
    Value* value = makeValue(kSymbol);
    value->name = name;
    return value;
}

Value* makePair(Value* first, Value* rest) {
    Value* value = makeValue(kPair);
    value->first = first;
    value->rest = rest;
    return value;
}

Value* trueValue() {
    return makeSymbol(L"T");
}

// Reclaiming: what was made since the mark and is still held, by the roots
// (the variables, the definitions, the blackboard) or by keep, is copied out
// and back to the mark, and the rest is dropped. Nothing older than the mark
// points into what was made since, for values never change once made; what
// does change (a variable, a definition) is a root.

static char* segment;
static char* segmentEnd;
static char* copies;
static int copied;
static int copiesRoom;
// What lived through the last reclaim from the start of the values.
static int liveFromStart;
struct Work {
    void* copy;
    bool isFunction;
};
static Work* work;
static int workCount;
// A function already copied: its name says so, its next is the copy's place.
static const WCHAR kMovedName[] = L"";

static bool inSegment(const void* place) {
    return place >= segment && place < segmentEnd;
}

// The copy goes where it will lie once the copies are put back at the mark;
// without from, the room for it.
static void* copyOut(const void* from, int size, void** copy) {
    if (size > copiesRoom - copied)
        outOfMemory();
    void* final = segment + copied;
    *copy = copies + copied;
    if (from != nullptr)
        copyWords(*copy, from, (size + 15) & ~15);
    copied += (size + 15) & ~15;
    return final;
}

static Value* moveValue(Value* value) {
    if (!inSegment(value))
        return value;
    if (value->kind == kMoved)
        return value->first;
    void* copy = nullptr;
    Value* final = static_cast<Value*>(copyOut(value, sizeof(Value), &copy));
    value->kind = kMoved;
    value->first = final;
    work[workCount++] = Work{copy, false};
    return final;
}

static Function* moveFunction(Function* function) {
    if (!inSegment(function))
        return function;
    if (function->name == kMovedName)
        return function->next;
    void* copy = nullptr;
    Function* final = static_cast<Function*>(copyOut(function, sizeof(Function), &copy));
    function->name = kMovedName;
    function->next = final;
    work[workCount++] = Work{copy, true};
    return final;
}

// A text with its head is copied once, however many values hold it; one
// held from within is copied as a text of its own.
static const WCHAR* moveText(const WCHAR* text) {
    if (!inSegment(text))
        return text;
    int size = (textLength(text) + 1) * static_cast<int>(sizeof(WCHAR));
    const char* start = reinterpret_cast<const char*>(text) - kHeadSize;
    TextHead* head = const_cast<TextHead*>(reinterpret_cast<const TextHead*>(start));
    bool headed = inSegment(start) && head->mark == kTextMark;
    if (headed && head->moved != nullptr)
        return head->moved;
    void* copy = nullptr;
    char* final = static_cast<char*>(copyOut(nullptr, kHeadSize + size, &copy));
    char* copyText = static_cast<char*>(copy);
    crt::memcpy(copyText + kHeadSize, text, static_cast<decltype(sizeof 0)>(size));
    startText(copyText);
    WCHAR* moved = reinterpret_cast<WCHAR*>(final + kHeadSize);
    if (headed)
        head->moved = moved;
    return moved;
}

// The one text a value holds, by what its kind calls it.
static void moveKindsText(Value* value) {
    switch (value->kind) {
    case kString:
        value->string = moveText(value->string);
        break;
    case kSymbol:
    case kFunction:
        value->name = moveText(value->name);
        break;
    case kPair:
        value->sourceFile = moveText(value->sourceFile);
        break;
    case kUnknown:
        value->shown = moveText(value->shown);
        break;
    case kCaught:
        value->message = moveText(value->message);
        break;
    case kFile:
        value->path = moveText(value->path);
        break;
    default:
        break;
    }
}

static void moveRoot(Value** place) {
    *place = moveValue(*place);
}

static void moveHeld() {
    while (workCount > 0) {
        Work item = work[--workCount];
        if (item.isFunction) {
            Function* function = static_cast<Function*>(item.copy);
            function->name = moveText(function->name);
            function->parameters = moveValue(function->parameters);
            function->locals = moveValue(function->locals);
            function->body = moveValue(function->body);
        } else {
            Value* value = static_cast<Value*>(item.copy);
            moveKindsText(value);
            value->cause = moveText(value->cause);
            value->first = moveValue(value->first);
            value->rest = moveValue(value->rest);
            value->function = moveFunction(value->function);
        }
    }
}

void startReclaim(Reclaim& reclaim, bool fromStart) {
    reclaim = fromStart ? Reclaim{0, liveFromStart} : Reclaim{valuesUsed, 0};
}

void reclaimAt(Reclaim& reclaim, Value** keep, EachRoot roots) {
    int made = valuesUsed - reclaim.mark;
    bool nearlyFull = valuesUsed > kValueLimit - kReclaimAfter;
    int dropped = made - reclaim.live;
    if (dropped < kReclaimAfter + reclaim.live && !(nearlyFull && dropped >= kReclaimAtLeast))
        return;
    segment = values + reclaim.mark;
    segmentEnd = values + valuesUsed;
    // Each text once: no more than was made, but for a text held from
    // within, which takes a head; and a value or function to look into per
    // 32 bytes at most.
    copiesRoom = made + made / 4 + (1 << 20);
    copies = static_cast<char*>(VirtualAlloc(nullptr, static_cast<ULONG_PTR>(copiesRoom), MEM_COMMIT | MEM_RESERVE,
                                             PAGE_READWRITE));
    work = static_cast<Work*>(VirtualAlloc(nullptr, static_cast<ULONG_PTR>(made / 32 + 1) * sizeof(Work),
                                           MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (copies == nullptr || work == nullptr) {
        if (copies != nullptr)
            VirtualFree(copies, 0, MEM_RELEASE);
        if (work != nullptr)
            VirtualFree(work, 0, MEM_RELEASE);
        return;
    }
    copied = 0;
    workCount = 0;
    roots(moveRoot);
    if (keep != nullptr)
        moveRoot(keep);
    moveHeld();
    copyWords(segment, copies, copied);
    valuesUsed = reclaim.mark + copied;
    reclaim.live = copied;
    if (reclaim.mark == 0)
        liveFromStart = copied;
    VirtualFree(copies, 0, MEM_RELEASE);
    VirtualFree(work, 0, MEM_RELEASE);
}
