// The built-in functions that find and load files, and the host's facts.
#include "builtin.h"
#include "lispArguments.h"
#include "lispHost.h"

#include "../events.h"

// Files: only absolute paths; where the host finds a relative name depends
// on its search path.

static bool isAbsolute(const WCHAR* path) {
    bool separator0 = path[0] == '\\' || path[0] == '/';
    bool drive = ((path[0] | 32) >= 'a' && (path[0] | 32) <= 'z') && path[1] == ':';
    return (separator0 && (path[1] == '\\' || path[1] == '/')) || (drive && (path[2] == '\\' || path[2] == '/'));
}

static bool relativeName(const WCHAR* function, Value* name) {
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
    return isAbsolute(name->string) ? name->string : lispHost.findOnPath(name->string, chooseKind, besideOnly);
}

static Value* findfile(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    bool beside = false;
    const WCHAR* found = onPath(arguments->first, false, &beside);
    if (found != nullptr && !beside)
        return isAbsolute(arguments->first->string) ? (lispHost.isFile(found) ? arguments->first : nullptr)
                                                    : makeString(found);
    if (relativeName(L"findfile", arguments->first))
        return unknownValue(L"findfile");
    return nullptr;
}

static Value* loadFound(Value* path) {
    Value* value = nullptr;
    lispHost.loadFile(path->string, &value);
    return value;
}

static Value* load(Value* arguments) {
    if (!needString(arguments->first))
        return nullptr;
    bool beside = false;
    const WCHAR* found = onPath(arguments->first, true, &beside);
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
    if (found != nullptr && lispHost.loadFile(found, &value))
        return value;
    if (found == nullptr && !isAbsolute(arguments->first->string) && loadsFromSeat(arguments->first->string))
        return unknownValue(L"load");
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

static const Builtin kRows[] = {
    {L"findfile", 1, 1, findfile},
    {L"load", 1, 2, load},
    {L"vl-load-all", 1, 1, loadAll},
    {L"arx", 0, 0, arx},
};

extern const Builtins kLoadingBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
