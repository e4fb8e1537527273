// The stand-in host's AutoLISP: values, the drawings that hold definitions
// and variables, and the reader and evaluator (lisp.cpp). Inside accore.dll.
#pragma once

#include "hostCore.h"
#include "text.h"

// nil is the null pointer; kQuiet is what (princ) gives, which the command
// line does not echo.
enum Kind { kInteger, kString, kSymbol, kPair, kQuiet };

struct Value {
    Kind kind;
    int integer;
    const WCHAR* text;
    Value* first;
    Value* rest;
};

struct Function {
    const WCHAR* name;
    bool fromModule;
    int code;     // for a function the module defined
    Value* body;  // for one a defun defined
    Function* next;
};

struct Variable {
    const WCHAR* name;
    Value* value;
    Variable* next;
};

struct Drawing {
    const WCHAR* name;
    Function* functions;
    Variable* variables;
};

// The drawing whose AutoLISP runs now.
extern Drawing* currentDrawing;

// Room for length characters and the zero.
WCHAR* newText(int length);
WCHAR* copyText(const WCHAR* text, int length);
Value* makeValue(Kind kind);
Value* makeString(const WCHAR* text);
Function* findFunction(const WCHAR* name);
Function* defineFunction(const WCHAR* name);

// Sends kInvkSubrMsg under the function code and gives what the module returned.
Value* callModuleFunction(int code);
// vl-load-all: into every open drawing, and into every drawing opened later.
void loadEverywhere(const WCHAR* path);

// Reads and evaluates each expression of the text in the current drawing,
// stopping at the first AutoLISP error, which it reports. With echo, each
// value is written as the command line shows it.
void evaluateText(const WCHAR* text, bool echo);
