// The stand-in host's AutoLISP: values (values.cpp), the drawings that hold
// definitions and variables, the reader (lispRead.cpp), the evaluator
// (lisp.cpp and its stages, lispEval.h) with where it stands (lispState.cpp),
// printing (lispPrint.cpp), the built-in functions (builtin.h, found by
// lispNames.cpp) and reals (lispNumber.cpp). Inside accore.dll, which embeds
// it: what it asks of the host goes through lispHost.h alone.
#pragma once

#include "../events.h"
#include "../lines.h"

// nil is the null pointer; kQuiet is what (princ) gives, which the command
// line does not echo; kUnknown is what the host would give and the stand-in
// cannot know: the value of a host function it does not model and all that is
// made of one. kCaught is the error object vl-catch-all-apply gives; kFile is
// what open gives (lispFiles.cpp). kMoved marks a value while it is being
// reclaimed (values.cpp).
enum Kind { kInteger, kReal, kString, kSymbol, kPair, kFunction, kQuiet, kUnknown, kCaught, kFile, kMoved };

struct Function;

// Each kind's own fields, under names of their own; the others stay zero.
// An unknown value's cause names the host function it depends on.
struct Value {
    Kind kind;
    union {
        int number;  // an integer's
        // A pair the reader made: the line it was read on, 0 for others.
        int line;
        // An unknown that is a string with holes: "Version 1.0 ‹menucmd›".
        bool holes;
        int fileSlot;  // an open file's place among the files (lispFiles.cpp)
    };
    union {
        double real;
        // A pair the reader made: the column its parenthesis stands in, from 1.
        int column;
    };
    union {
        const WCHAR* string;  // a string's characters
        const WCHAR* name;    // a symbol's, or a function's
        // A pair the reader made: the file it was read from, null for typed text.
        const WCHAR* sourceFile;
        const WCHAR* shown;    // how an unknown value shows
        const WCHAR* message;  // a caught error's
        const WCHAR* path;     // an open file's
    };
    Value* first;
    Value* rest;
    Function* function;  // what a lambda made
    const WCHAR* cause;
};

struct Function {
    const WCHAR* name;
    bool fromModule;
    int code;           // for a function the module defined
    Value* parameters;  // for one defun or lambda made: symbols
    Value* locals;
    Value* body;
    Function* next;
    // The body holds a defun: what it defines under a local's name is undone on return.
    bool definesFunctions;
    // Where defun defined it, for a function read from a file.
    Place defined = Place{nullptr, 0, 0};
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

// Room for length characters and the zero, among the values.
WCHAR* newText(int length);
WCHAR* copyText(const WCHAR* text, int length);
// A copy that lives as long as the host, for what a root keeps (a name).
const WCHAR* keepText(const WCHAR* text);
void* valueAllocate(int size);
// A mark to go back to, dropping what was allocated since.
int arenaMark();
void arenaRelease(int mark);

// Giving back what a finished form or loop step no longer holds: the mark
// where it began, and how much lived through the last reclaim since.
struct Reclaim {
    int mark;
    int live;
};
// From the start of the values: only where nothing outside the roots holds any.
void startReclaim(Reclaim& reclaim, bool fromStart);
// Once much was made since the mark: keeps what the roots and keep hold:
// roots visits every place outside the values that holds one.
// Only where nothing made since the mark is held elsewhere, as between
// the forms of a text or the steps of a loop.
typedef void (*EachRoot)(void (*visit)(Value** place));
void reclaimAt(Reclaim& reclaim, Value** keep, EachRoot roots);
// The evaluator's roots: variables, definitions, the blackboard (lispCalls.cpp).
void eachRoot(void (*visit)(Value** place));
Value* makeValue(Kind kind);
Value* makeString(const WCHAR* text);
Value* makeInteger(int number);
Value* makeReal(double number);
Value* makeSymbol(const WCHAR* name);
Value* makePair(Value* first, Value* rest);
Value* trueValue();
// The current drawing's function of a name, or null; defineFunction gives
// the one there is, or a new one that does nothing yet.
Function* findFunction(const WCHAR* name);
Function* defineFunction(const WCHAR* name);

// The reader: text to values, knowing nothing of evaluation. Line numbers
// count from 1.
struct Reader {
    const WCHAR* at;
    const WCHAR* fileName;  // what the pairs it makes name as their file
    int line;
    const WCHAR* error;  // null until the text proves unreadable
    int errorLine;
    int formLine;  // where the last expression read begins
    int nesting;
    bool beyondLimit;  // the error is a limit of the reader's own
    // Columns count characters from 1, a tab as one.
    const WCHAR* lineStart = nullptr;
    int errorColumn = 0;
    int formColumn = 0;
    // The first string of the expression that swallowed a line, 0 for none:
    // a closing quote left out there makes the error show far below.
    int spanLine = 0;
    int spanColumn = 0;
};
void startReader(Reader& reader, const WCHAR* text, const WCHAR* fileName);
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
// A limit of the stand-in's own, not the host's (memory, nesting, time):
// the evaluation stops, and what it gives is what the stand-in could not tell.
void reachLimit(const WCHAR* message);
void failWith(const WCHAR* message, const Value* value);
bool hasFailed();
// Something a loop may test changed (lispState.cpp): a loop whose step changes
// nothing never ends.
void changedState();
// The blackboard's values.
void eachOnBlackboard(void (*visit)(Value** place));
// A host function the stand-in does not model was called: said once per name.
void notModelled(const WCHAR* what);
// The same, with the name of the host function as data: OPEN for
// "(open "x.txt" "r"), reading a file".
void notModelledNamed(const WCHAR* name, const WCHAR* what);
// What the stand-in could not tell of the call being applied, with the
// place of its form: "(load "part2") finds ... (file "Tools.lsp", line 1)".
void tellUntoldHere(const WCHAR* text);
void addValue(Line& line, const Value* value, bool quoted);
// What princ and its kin write to the command line; in a branch an unknown
// value chose, what it perhaps writes.
void printText(const WCHAR* text);
bool isTrue(const Value* value);
bool isUnknown(const Value* value);
// "Version 1.0 ‹menucmd›": unknown, yet a string for certain.
bool isHoledString(const Value* value);
// A test on it is a guess: unknown, and not a string with holes.
bool choosesNoBranch(const Value* value);
// The characters of a string, or of a string with holes as it shows.
inline const WCHAR* charactersOf(const Value* value) {
    return value->kind == kUnknown ? value->shown : value->string;
}
// What a host function gives that the stand-in does not model: shown as ‹cause›.
Value* unknownValue(const WCHAR* cause);
// An unknown made of known parts and unknown ones, shown as shown.
Value* unknownText(const WCHAR* shown, const Value* from, bool isString);
// The function applied in a branch that depends on cause, as a guess: what
// fails in it the stand-in could not tell; gives an unknown of cause.
Value* guessCall(const Value* cause, Value* function, Value* arguments);
// load run on path as such a guess: for a file the host may not find.
Value* guessLoad(const Value* cause, Value* (*load)(Value*), Value* path);
// What the seat has, as script/try's --assume says (lispSeat.cpp):
// the Express Tools, the ActiveX functions loaded at start.
enum SeatPart { kExpressTools, kActiveX, kSeatParts };
bool seatHas(SeatPart part);
// The host was told the seat has a part (express-tools, activex); false for another name.
bool assumeSeat(const WCHAR* name);
// A relative name of a file the host's own support folders hold (ai_utils),
// or the Express Tools' (acetutil...), which the stand-in does not read:
// could not tell for the Express Tools unless assumed.
bool loadsFromSeat(const WCHAR* name);
// (vl-load-com) ran: the vla-, vlax- and vlr- functions are defined.
bool activeXLoaded();
// A call of a function of an optional part the seat may lack: false when
// the stand-in could not tell whether the host has it (said once a name in each drawing).
bool seatDefines(const WCHAR* name);
// The parameters of a function of the application's own (a defun's, a
// lambda's, a defun-q list), or -1 for another.
int parameterCount(Value* function);
// A function of the name, or a variable of it that is not nil, in the current drawing.
bool isDefined(const WCHAR* name);
// Within a branch an unknown value chose.
bool guessingNow();
// (exit) and (quit): the load stops where it stands.
void stopLoad(const WCHAR* how);
// vl-catch-all-apply: the function applied with an AutoLISP error caught as
// an error object; (exit) and what the stand-in cannot tell are not caught.
Value* applyCatching(Value* function, Value* arguments);

// The built-in functions: one row each, called with their evaluated arguments
// once their number is within least and most (-1: any). An unknown argument
// makes the result unknown, unless the row holds unknowns (list, strcat,
// eval...): then the function gets it as it is. A row with no call but a
// namedCall is given the name it was called by (cadr, CADR).
typedef Value* (*BuiltinCall)(Value* arguments);
typedef Value* (*NamedBuiltinCall)(const WCHAR* name, Value* arguments);
struct Builtin {
    const WCHAR* name;
    int least;
    int most;
    BuiltinCall call;
    bool holdsUnknowns = false;
    NamedBuiltinCall namedCall = nullptr;
};
// A file's rows, beside its functions.
struct Builtins {
    const Builtin* rows;
    int count;
};
// A comparison found an unknown value: the builtin's result is unknown too.
void noteUnknownCompared(const Value* value);
// The tables, one a file (builtin.h), all found by name in lispNames.cpp.
extern const Builtins kListBuiltins, kTestBuiltins, kNumberBuiltins, kStringBuiltins, kPrintingBuiltins,
    kLoadingBuiltins, kEvaluatingBuiltins, kFileBuiltins, kBlackboardBuiltins, kSeatBuiltins;
// A hash of a name's letters, case not counting (FNV-1a of the capitals).
unsigned nameHash(const WCHAR* name);
const Builtin* findBuiltin(const WCHAR* name);
// A function of the host's that the stand-in does not model.
bool isHostFunction(const WCHAR* name);

// Reads and evaluates each expression of the text in the current drawing,
// stopping at the first AutoLISP error. A text evaluated on its own (typed,
// queued, or a file vl-load-all loads) reports the error; one evaluated
// within another, as a file that load loads, leaves it to that one. With
// echo, the last value is written as the command line shows it. A file's
// errors name the file and the line.
void evaluateText(const WCHAR* text, bool echo, bool onItsOwn, const WCHAR* fileName, Value** last);
