// accore.dll's memory and AutoLISP values: everything lives in one arena as
// long as the host, and nothing is freed but what a timed call took.
#define HOST_CORE __declspec(dllexport)
#include "session.h"

// Room for the largest applications read whole, with what they make.
const int kArenaSize = 256 << 20;

// The aligned start, with sizes rounded up to 16, keeps each allocation on a 16-byte boundary.
alignas(16) static char arena[kArenaSize];
static int arenaUsed;

int arenaMark() {
    return arenaUsed;
}

// Whatever was allocated since the mark will be overwritten, so no pointer to it may be kept.
// Nested marks are released newest first.
void arenaRelease(int mark) {
    arenaUsed = mark;
}

int arenaCapacity() {
    return kArenaSize;
}

// Never returns null: when the arena is full the process ends, so callers need no check. Released
// space is handed out again with its old contents.
extern "C" HOST_CORE void* hostAllocate(int size) {
    // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
    size = (size + 15) & ~15;
    if (size > kArenaSize - arenaUsed) {
        transcriptLine(L"error: the stand-in host ran out of memory");
        ExitProcess(4);
    }
    void* place = arena + arenaUsed;
    arenaUsed += size;
    return place;
}

// Only the first character is set; whoever fills the text must end it.
WCHAR* newText(int length) {
    WCHAR* text = static_cast<WCHAR*>(hostAllocate((length + 1) * static_cast<int>(sizeof(WCHAR))));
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

Value* makeValue(Kind kind) {
    Value* value = static_cast<Value*>(hostAllocate(sizeof(Value)));
    *value = Value{kind, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    return value;
}

Value* makeString(const WCHAR* text) {
    Value* value = makeValue(kString);
    value->text = copyText(text, textLength(text));
    return value;
}

Value* makeInteger(int number) {
    Value* value = makeValue(kInteger);
    value->integer = number;
    return value;
}

Value* makeReal(double number) {
    Value* value = makeValue(kReal);
    value->real = number;
    return value;
}

// Keeps the caller's pointer, unlike makeString, so the name must live as long as the value.
Value* makeSymbol(const WCHAR* name) {
    Value* value = makeValue(kSymbol);
    value->text = name;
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

