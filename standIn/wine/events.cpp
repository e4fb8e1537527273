// The events file: JSON lines in UTF-8, written whole event by event.
#define ACCORE_EXPORT __declspec(dllexport)
#include "events.h"

#include "lines.h"

// INVALID_HANDLE_VALUE means no events are wanted: startEvent then marks the event as not open,
// and the calls that follow write nothing.
static HANDLE eventsFile = INVALID_HANDLE_VALUE;
static bool typedNow;
static const WCHAR* drawingName;
// One buffer for all events, so an event must be ended before another is started, or their fields
// would mix.
static char bytes[1 << 16];
static int used;

static void flush() {
    DWORD written;
    if (used > 0)
        WriteFile(eventsFile, bytes, static_cast<DWORD>(used), &written, nullptr);
    used = 0;
}

static void put(char c) {
    // An event longer than 65536 bytes goes out in more than one write; a shorter one waits for
    // endEvent and goes out in one.
    if (used == static_cast<int>(sizeof bytes))
        flush();
    bytes[used++] = c;
}

static void putAscii(const char* text) {
    while (*text)
        put(*text++);
}

// A JSON string: quotes, backslashes and control characters escaped, the
// rest in UTF-8.
static void putString(const WCHAR* text) {
    put('"');
    for (const WCHAR* c = text; *c; c++) {
        if (*c == '"' || *c == '\\') {
            put('\\');
            put(static_cast<char>(*c));
        } else if (*c < 0x20) {
            const char kHex[] = "0123456789abcdef";
            putAscii("\\u00");
            put(kHex[*c >> 4]);
            put(kHex[*c & 15]);
        } else if (*c < 0x80) {
            put(static_cast<char>(*c));
        } else {
            char encoded[8];
            // A high surrogate is converted with the unit after it: 0xD83D 0xDE00 become the four
            // bytes F0 9F 98 80, and the loop then skips the second unit. Testing c[1] keeps the
            // terminator from being taken as that unit.
            int length = WideCharToMultiByte(CP_UTF8, 0, c, (*c >= 0xD800 && *c < 0xDC00 && c[1]) ? 2 : 1, encoded,
                                             static_cast<int>(sizeof encoded), nullptr, nullptr);
            for (int i = 0; i < length; i++)
                put(encoded[i]);
            if (*c >= 0xD800 && *c < 0xDC00 && c[1])
                c++;
        }
    }
    put('"');
}

// Begins with a comma because startEvent has already written two fields.
static void putName(const WCHAR* name) {
    putAscii(", ");
    putString(name);
    putAscii(": ");
}

void eventsToStandardOutput() {
    eventsFile = GetStdHandle(STD_OUTPUT_HANDLE);
}

extern "C" ACCORE_EXPORT bool openEvents(const WCHAR* path) {
    // Empties a file already there, and lets others read it while it grows. On failure the handle
    // is the invalid one, so events stay off.
    eventsFile = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    return eventsFile != INVALID_HANDLE_VALUE;
}

void eventsInDrawing(const WCHAR* name) {
    drawingName = name;
}

void eventsTyped(bool typed) {
    typedNow = typed;
}

void startEvent(Event& event, const WCHAR* kind) {
    // Only a session that asked for them, and a timed day's results.
    event.open = eventsFile != INVALID_HANDLE_VALUE;
    if (!event.open)
        return;
    putAscii("{\"event\": ");
    putString(kind);
    putAscii(", \"drawing\": ");
    if (drawingName != nullptr)
        putString(drawingName);
    else
        putAscii("null");
    if (typedNow)
        putAscii(", \"typed\": true");
}

void eventText(Event& event, const WCHAR* name, const WCHAR* text) {
    if (!event.open)
        return;
    putName(name);
    if (text != nullptr)
        putString(text);
    else
        putAscii("null");
}

// A number field, with one decimal where the number counts tenths: 123 ->
// 12.3. The digits are addNumber's, all ASCII.
static void putNumber(Event& event, const WCHAR* name, int number, bool tenths) {
    if (!event.open)
        return;
    putName(name);
    Line digits;
    startLine(digits, L"");
    addNumber(digits, tenths ? number / 10 : number);
    // 5 gives 0.5. Tenths are taken to be zero or more, as the remainder carries the number's
    // sign.
    if (tenths) {
        add(digits, L".");
        addNumber(digits, number % 10);
    }
    for (int i = 0; i < digits.length; i++)
        put(static_cast<char>(digits.text[i]));
}

void eventNumber(Event& event, const WCHAR* name, int number) {
    putNumber(event, name, number, false);
}

void eventTenths(Event& event, const WCHAR* name, int tenths) {
    putNumber(event, name, tenths, true);
}

void eventBool(Event& event, const WCHAR* name, bool value) {
    if (!event.open)
        return;
    putName(name);
    putAscii(value ? "true" : "false");
}

void startEventList(Event& event, const WCHAR* name) {
    if (!event.open)
        return;
    putName(name);
    put('[');
    // Set nowhere else, so eventItem counts on startEventList having run: it puts a comma before
    // every item but the first.
    event.firstItem = true;
}

void eventItem(Event& event, const WCHAR* text) {
    if (!event.open)
        return;
    if (!event.firstItem)
        putAscii(", ");
    event.firstItem = false;
    putString(text);
}

void endEventList(Event& event) {
    if (event.open)
        put(']');
}

void endEvent(Event& event) {
    if (!event.open)
        return;
    putAscii("}\n");
    // Written out at once, so a reader sees whole lines and a later exit of the process loses no
    // finished event.
    flush();
}

void fieldsEvent(const WCHAR* kind, const EventField* fields, int count) {
    Event event;
    startEvent(event, kind);
    for (int i = 0; i < count; i++) {
        const EventField& field = fields[i];
        if (field.type == EventField::kText)
            eventText(event, field.name, field.text);
        else if (field.type == EventField::kNumber)
            eventNumber(event, field.name, field.number);
        else
            eventBool(event, field.name, field.number != 0);
    }
    endEvent(event);
}

void textEvent(const WCHAR* kind, const WCHAR* field, const WCHAR* text) {
    Event event;
    startEvent(event, kind);
    eventText(event, field, text);
    endEvent(event);
}

void tellUntold(const WCHAR* text) {
    writeHeaded(L"could not tell: ", text, false);
    textEvent(L"untold", L"text", text);
}

static void placeNumber(Event& event, const WCHAR* name, int number) {
    // Places count from 1, so 0 stands for not known and comes out as null, which eventText writes
    // for a null text.
    if (number > 0)
        eventNumber(event, name, number);
    else
        eventText(event, name, nullptr);
}

void placedEvent(const WCHAR* kind, const WCHAR* text, const WCHAR* message, const Place& place, bool stops) {
    Event event;
    startEvent(event, kind);
    eventText(event, L"text", text);
    eventText(event, L"message", message);
    eventText(event, L"file", place.file);
    // Without a file a line means nothing, so 0 is passed and null written, whatever the place
    // holds.
    placeNumber(event, L"line", place.file != nullptr ? place.line : 0);
    placeNumber(event, L"column", place.file != nullptr ? place.column : 0);
    eventBool(event, L"stops", stops);
    endEvent(event);
}

void tellUntoldAt(const WCHAR* text, const WCHAR* message, const Place& place, bool stops) {
    // The transcript gets the text alone; the message and the place go into the event.
    writeHeaded(L"could not tell: ", text, false);
    placedEvent(L"untold", text, message, place, stops);
}
