// The host's events as data, beside the transcript for people: one JSON
// object a line, {"event": "printed", "drawing": "Drawing1.dwg", ...}, for
// the programs that read what happened (script/try, the tests, the bench).
// Each event names the drawing current when it happened, and "typed": true
// while text typed into the drawing is evaluated.
//
// A file the host may read otherwise than the stand-in reads it gives
// {"event": "warning", "drawing": ..., "file": PATH, "line": N, "text": ...}
// (bytes that are not UTF-8, read as Windows-1252), and what the stand-in
// cannot tell, a limit of its own among it, {"event": "untold", "text": ...}.
// An error, a stop or what could not be told that has a place adds it as
// data: "message" (the text without its place), "file", "line" and
// "column" (from 1; null where the host gives none).
#pragma once

#include "win32.h"

struct Event {
    bool open;
    bool firstItem;
};

// {"event": kind, "drawing": ..., and the fields that follow, then end.
void startEvent(Event& event, const WCHAR* kind);
void eventText(Event& event, const WCHAR* name, const WCHAR* text);
void eventNumber(Event& event, const WCHAR* name, int number);
// 12.3 from 123 tenths.
void eventTenths(Event& event, const WCHAR* name, int tenths);
void eventBool(Event& event, const WCHAR* name, bool value);
// "name": [ "item", ... ]
void startEventList(Event& event, const WCHAR* name);
void eventItem(Event& event, const WCHAR* text);
void endEventList(Event& event);
void endEvent(Event& event);
// An event of one text: {"event": kind, "drawing": ..., field: text}.
void textEvent(const WCHAR* kind, const WCHAR* field, const WCHAR* text);
// What the stand-in could not tell: "could not tell: TEXT" in the
// transcript, and the event {"event": "untold", "text": TEXT}.
void tellUntold(const WCHAR* text);

// Where in a file something happened: a null file for no place, 0 for a line
// or column not known.
struct Place {
    const WCHAR* file;
    int line;
    int column;
};
// {"event": kind, "text": text, "message": message, "file", "line", "column",
// "stops"}, stops true where it ended the load of the file (or the typed text).
void placedEvent(const WCHAR* kind, const WCHAR* text, const WCHAR* message, const Place& place, bool stops);
// tellUntold, with the place as data.
void tellUntoldAt(const WCHAR* text, const WCHAR* message, const Place& place, bool stops);

// An event of a few fields given in one go, each a text, a number or a truth:
//   const EventField fields[] = {textField(L"name", name), numberField(L"code", 2)};
//   fieldsEvent(L"defun", fields);
struct EventField {
    const WCHAR* name;
    enum Type { kText, kNumber, kBool } type;
    const WCHAR* text;
    int number;  // a number's, or 1 for true
};
inline EventField textField(const WCHAR* name, const WCHAR* text) {
    return EventField{name, EventField::kText, text, 0};
}
inline EventField numberField(const WCHAR* name, int number) {
    return EventField{name, EventField::kNumber, nullptr, number};
}
inline EventField boolField(const WCHAR* name, bool value) {
    return EventField{name, EventField::kBool, nullptr, value ? 1 : 0};
}
void fieldsEvent(const WCHAR* kind, const EventField* fields, int count);
template <int count>
void fieldsEvent(const WCHAR* kind, const EventField (&fields)[count]) {
    fieldsEvent(kind, fields, count);
}

// What the drawing's events say while typed text is evaluated.
void eventsTyped(bool typed);
// The events go to standard output from now on (timing.cpp).
void eventsToStandardOutput();
// The drawing the events name from now on, null for none (drawings.cpp
// tells it as the current drawing changes).
void eventsInDrawing(const WCHAR* name);
