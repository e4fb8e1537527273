// The stand-in host's AutoLISP: values, the drawings that hold definitions
// and variables, the reader (lispRead.cpp), the evaluator (lisp.cpp), the
// built-in functions (lispBuiltins.cpp) and reals (lispNumber.cpp). Inside
// accore.dll.
#pragma once

#include "hostCore.h"
#include "text.h"

// nil is the null pointer; kQuiet is what (princ) gives, which the command
// line does not echo; kUnknown is the nil a host function the stand-in does
// not model gives (unknownValue()); kFile is what open gives (lispFiles.cpp).
enum Kind { kInteger, kReal, kString, kSymbol, kPair, kFunction, kQuiet, kUnknown, kFile };

struct Function;

struct Value {
    Kind kind;
    int integer;
    double real;
    const WCHAR* text;  // a string's or a symbol's
    Value* first;
    Value* rest;
    Function* function;  // what a lambda made
};

struct Function {
    const WCHAR* name;
    bool fromModule;
    int code;           // for a function the module defined
    Value* parameters;  // for one defun or lambda made: symbols
    Value* locals;
    Value* body;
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
    // A compiled file was loaded: what it defines is unknown here.
    bool compiledLoaded;
};

// The drawing whose AutoLISP runs now.
extern Drawing* currentDrawing;

// Room for length characters and the zero.
WCHAR* newText(int length);
WCHAR* copyText(const WCHAR* text, int length);
Value* makeValue(Kind kind);
Value* makeString(const WCHAR* text);
Value* makeInteger(int number);
Value* makeReal(double number);
Value* makeSymbol(const WCHAR* name);
Value* makePair(Value* first, Value* rest);
Value* trueValue();
Function* findFunction(const WCHAR* name);
Function* defineFunction(const WCHAR* name);

// Sends kInvkSubrMsg under the function code and gives what the module returned.
Value* callModuleFunction(int code);
// vl-load-all: into every open drawing, and into every drawing opened later.
void loadEverywhere(const WCHAR* path);
// load of an absolute path into the current drawing; false when there is no such file.
bool loadInto(const WCHAR* path, Value** value);
// The file the host opens for a path: with an extension, the path itself;
// without, the newest of NAME.vlx, NAME.fas and NAME.lsp, and on equal
// times the first of them in that order. Null when there is none.
const WCHAR* chooseLispFile(const WCHAR* path);
bool fileExists(const WCHAR* path);
// Whether a path names a file right in the folder of an application that
// vl-load-all took, the only place the stand-in writes files.
bool inApplicationFolder(const WCHAR* path);

// The reader: text to values, knowing nothing of evaluation. Line numbers
// count from 1.
struct Reader {
    const WCHAR* at;
    int line;
    const WCHAR* error;  // null until the text proves unreadable
    int errorLine;
    int formLine;  // where the last expression read begins
};
void startReader(Reader& reader, const WCHAR* text);
// The next expression into form; false at the end of the text or on an error.
bool readExpression(Reader& reader, Value** form);

// Numbers as text: a whole token, or false when it is no number.
bool readNumber(const WCHAR* start, const WCHAR* end, Value* number);
// A real as the host prints it: six significant digits, always with a point.
void addReal(Line& line, double number);
// rtos's decimal (mode 2) and scientific (mode 1) forms.
void addDecimal(Line& line, double number, int precision);
void addScientific(Line& line, double number, int precision);

// Evaluation. An AutoLISP error stops evaluation up to the text or file
// being evaluated, which reports it.
Value* evaluate(Value* form);
Value* applyFunction(Value* function, Value* arguments);
void fail(const WCHAR* message);
void failWith(const WCHAR* message, const Value* value);
bool hasFailed();
// A host function the stand-in does not model was called: said once per name.
void notModelled(const WCHAR* what);
void addValue(Line& line, const Value* value, bool quoted);
// What princ and its kin write to the command line.
void printText(const WCHAR* text);
bool isTrue(const Value* value);
Value* unknownValue();

// The built-in functions: one row each, called with their evaluated arguments
// once their number is within least and most (-1: any).
typedef Value* (*BuiltinCall)(Value* arguments);
struct Builtin {
    const WCHAR* name;
    int least;
    int most;
    BuiltinCall call;
};
const Builtin* findBuiltin(const WCHAR* name);
// A function of the host's that the stand-in does not model.
bool isHostFunction(const WCHAR* name);
// open, write-line and close, in lispFiles.cpp.
Value* openFile(Value* arguments);
Value* writeLineTo(Value* arguments);
Value* closeFile(Value* arguments);
// vl-bb-set and vl-bb-ref, in lispBlackboard.cpp.
Value* setOnBlackboard(Value* arguments);
Value* readBlackboard(Value* arguments);

// Reads and evaluates each expression of the text in the current drawing,
// stopping at the first AutoLISP error. A text evaluated on its own (typed,
// queued, or a file vl-load-all loads) reports the error; one evaluated
// within another, as a file that load loads, leaves it to that one. With
// echo, the last value is written as the command line shows it. A file's
// errors name the file and the line.
void evaluateText(const WCHAR* text, bool echo, bool onItsOwn, const WCHAR* fileName, Value** last);
