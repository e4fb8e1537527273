// What the seat has beside the host itself, as the user declares it
// (script/try --assume), and the host's system variables as a new drawing
// has them.
#include "lisp.h"
#include "lispHost.h"

#include "../events.h"

static bool seatParts[kSeatParts];
static bool comLoaded;

static const WCHAR* const kSeatPartNames[kSeatParts] = {L"express-tools", L"activex"};

bool assumeSeat(const WCHAR* name) {
    for (int part = 0; part < kSeatParts; part++) {
        if (sameText(name, kSeatPartNames[part])) {
            seatParts[part] = true;
            return true;
        }
    }
    return false;
}

bool seatHas(SeatPart part) {
    return seatParts[part];
}

bool activeXLoaded() {
    return comLoaded || seatParts[kActiveX];
}

static bool beginsWith(const WCHAR* name, const WCHAR* family) {
    int i = 0;
    while (family[i] != 0 && upperCase(name[i]) == upperCase(family[i]))
        i++;
    return family[i] == 0;
}

// The names already told, each once in each drawing, so that what each
// drawing met is told of it.
struct ToldName {
    const WCHAR* name;
    const Drawing* drawing;
    ToldName* next;
};
static ToldName* toldNames;

static bool toldBefore(const WCHAR* name) {
    const Drawing* drawing = lispHost.drawingNow();
    for (ToldName* item = toldNames; item != nullptr; item = item->next) {
        if (sameName(item->name, name) && item->drawing == drawing)
            return true;
    }
    ToldName* item = static_cast<ToldName*>(lispHost.keep(sizeof(ToldName)));
    *item = ToldName{keepText(name), drawing, toldNames};
    toldNames = item;
    return false;
}

bool seatDefines(const WCHAR* name) {
    const WCHAR* missing = nullptr;
    if ((beginsWith(name, L"acet-") || beginsWith(name, L"bns_")) && !seatParts[kExpressTools])
        missing = L" is an Express Tools function, which a host has only where they are installed"
                  L" (--assume express-tools says the seat has them)";
    else if ((beginsWith(name, L"vla-") || beginsWith(name, L"vlax-") || beginsWith(name, L"vlr-")) &&
             !activeXLoaded())
        missing = L" is defined only once (vl-load-com) has run, and it has not"
                  L" (--assume activex says the seat loads it at start)";
    if (missing == nullptr)
        return true;
    if (!toldBefore(name)) {
        Line line;
        startLine(line, L"");
        for (const WCHAR* c = name; *c; c++) {
            WCHAR upper[2] = {upperCase(*c), 0};
            add(line, upper);
        }
        add(line, missing);
        tellUntoldHere(line.text);
    }
    return false;
}

bool loadsFromSeat(const WCHAR* name) {
    const WCHAR* base = fileNameOf(name);
    bool express = beginsWith(base, L"acet");
    if (!express && !beginsWith(base, L"ai_utils"))
        return false;
    Line line;
    startLine(line, L"(load ");
    addQuoted(line, name);
    if (express && !seatParts[kExpressTools]) {
        add(line, L") loads a file of the Express Tools, which a host has only where they are installed"
                  L" (--assume express-tools says the seat has them)");
        if (!toldBefore(base))
            tellUntoldHere(line.text);
    } else {
        add(line, express ? L"), a file of the Express Tools, which the stand-in does not read"
                          : L"), a file of the host's own, which the stand-in does not read");
        notModelledNamed(L"LOAD", line.text);
    }
    return true;
}

// (vl-load-com): the ActiveX functions from now on, in every drawing.
static Value* loadCom(Value*) {
    comLoaded = true;
    changedState();
    return nullptr;
}

// System variables

enum VariableType { kInt, kRealNumber, kText, kHostText };

// A documented default of a new drawing from the default template, or of a
// new profile; kHostText: a string the stand-in cannot know (a folder, a
// name), a string with a hole all the same.
struct SystemVariable {
    const WCHAR* name;
    VariableType type;
    int number = 0;
    double real = 0;
    const WCHAR* text = nullptr;
};

static const SystemVariable kSystemVariables[] = {
    {L"ACADPREFIX", kHostText},     {L"ANGBASE", kRealNumber, 0, 0.0}, {L"ANGDIR", kInt, 0},
    {L"ATTDIA", kInt, 0},           {L"ATTREQ", kInt, 1},               {L"AUNITS", kInt, 0},
    {L"AUPREC", kInt, 0},           {L"BLIPMODE", kInt, 0},             {L"CECOLOR", kText, 0, 0, L"BYLAYER"},
    {L"CELTYPE", kText, 0, 0, L"BYLAYER"}, {L"CELWEIGHT", kInt, -1},   {L"CLAYER", kText, 0, 0, L"0"},
    {L"CMDDIA", kInt, 1},           {L"CMDECHO", kInt, 1},              {L"CTAB", kText, 0, 0, L"Model"},
    {L"DELOBJ", kInt, 3},           {L"DIMSCALE", kRealNumber, 0, 1.0}, {L"DIMSTYLE", kText, 0, 0, L"Standard"},
    {L"DWGPREFIX", kHostText},      {L"EXPERT", kInt, 0},               {L"FILEDIA", kInt, 1},
    {L"HIGHLIGHT", kInt, 1},        {L"LOGINNAME", kHostText},          {L"LTSCALE", kRealNumber, 0, 1.0},
    {L"LUPREC", kInt, 4},           {L"MENUECHO", kInt, 0},             {L"MIRRTEXT", kInt, 0},
    {L"NOMUTT", kInt, 0},           {L"ORTHOMODE", kInt, 0},            {L"OSMODE", kInt, 4133},
    {L"PDMODE", kInt, 0},           {L"PDSIZE", kRealNumber, 0, 0.0},   {L"PEDITACCEPT", kInt, 0},
    {L"PICKFIRST", kInt, 1},        {L"PLINEWID", kRealNumber, 0, 0.0}, {L"PRODUCT", kText, 0, 0, L"AutoCAD"},
    {L"PROGRAM", kText, 0, 0, L"acad"}, {L"SECURELOAD", kInt, 1},      {L"SNAPMODE", kInt, 0},
    {L"TEXTSIZE", kRealNumber, 0, 0.2}, {L"TEXTSTYLE", kText, 0, 0, L"Standard"},
};

// A value setvar gave one, kept as long as the host: an atom.
struct SetVariable {
    const WCHAR* name;
    Kind kind;
    int number;
    double real;
    const WCHAR* text;
    SetVariable* next;
};
static SetVariable* setVariables;

static const SystemVariable* systemVariable(const WCHAR* name) {
    for (const SystemVariable& variable : kSystemVariables) {
        if (sameName(variable.name, name))
            return &variable;
    }
    return nullptr;
}

static Value* holeOf(const WCHAR* cause) {
    Value* hole = unknownValue(cause);
    return unknownText(hole->shown, hole, true);
}

// ACADVER: the release this host is built for and the rest unknown, for
// the minor version and the text after it are not the host's to know.
static Value* acadver(int release) {
    Line shown;
    startLine(shown, L"");
    addNumber(shown, release);
    add(shown, L".");
    Value* hole = unknownValue(L"getvar");
    add(shown, hole->shown);
    return unknownText(shown.text, hole, true);
}

static bool nameOf(Value* name, const WCHAR** named) {
    if (name == nullptr || (name->kind != kString && name->kind != kSymbol)) {
        failWith(L"bad argument type: stringp ", name);
        return false;
    }
    *named = name->kind == kSymbol ? name->name : name->string;
    return true;
}

// (getvar NAME): what setvar gave it, or its default; DWGNAME, the current
// drawing's name as it was opened; another name, unknown. The name is a
// string or a symbol, as the host takes it: (getvar 'osmode).
static Value* getvar(Value* arguments) {
    const WCHAR* named = nullptr;
    if (!nameOf(arguments->first, &named))
        return nullptr;
    Drawing* drawing = lispHost.drawingNow();
    if (sameName(named, L"DWGNAME") && drawing != nullptr)
        return makeString(drawing->name);
    int release = lispHost.hostRelease();
    if (sameName(named, L"ACADVER") && release > 0)
        return acadver(release);
    for (SetVariable* set = setVariables; set != nullptr; set = set->next) {
        if (!sameName(set->name, named))
            continue;
        if (set->kind == kInteger)
            return makeInteger(set->number);
        if (set->kind == kReal)
            return makeReal(set->real);
        if (set->kind == kString)
            return makeString(set->text);
        return unknownValue(L"setvar");
    }
    int level = 0;
    const WCHAR* paths = nullptr;
    if ((sameName(named, L"SECURELOAD") || sameName(named, L"TRUSTEDPATHS")) && lispHost.seatTrust(&level, &paths))
        return sameName(named, L"SECURELOAD") ? makeInteger(level) : makeString(paths);
    if (const SystemVariable* variable = systemVariable(named)) {
        switch (variable->type) {
        case kInt:
            return makeInteger(variable->number);
        case kRealNumber:
            return makeReal(variable->real);
        case kText:
            return makeString(variable->text);
        case kHostText:
            return holeOf(L"getvar");
        }
    }
    notModelledNamed(L"GETVAR", L"GETVAR");
    return unknownValue(L"getvar");
}

// (setvar NAME VALUE): kept for getvar, as the host keeps it; of a name
// the stand-in does not know, or a value that is no atom, what getvar gives
// after it is unknown.
static Value* setvar(Value* arguments) {
    if (isUnknown(arguments->first))
        return arguments->first;
    const WCHAR* named = nullptr;
    if (!nameOf(arguments->first, &named))
        return nullptr;
    Value* value = arguments->rest->first;
    SetVariable* set = setVariables;
    while (set != nullptr && !sameName(set->name, named))
        set = set->next;
    if (set == nullptr) {
        set = static_cast<SetVariable*>(lispHost.keep(sizeof(SetVariable)));
        *set = SetVariable{keepText(named), kUnknown, 0, 0, nullptr, setVariables};
        setVariables = set;
    }
    changedState();
    const SystemVariable* known = systemVariable(named);
    bool fits = known != nullptr && value != nullptr &&
                ((known->type == kInt && value->kind == kInteger) ||
                 (known->type == kRealNumber && (value->kind == kReal || value->kind == kInteger)) ||
                 (known->type == kText && value->kind == kString));
    // What a guess sets is unknown after it.
    if (!fits || guessingNow()) {
        set->kind = kUnknown;
        if (!fits)
            notModelledNamed(L"SETVAR", L"SETVAR");
        return isUnknown(value) ? value : unknownValue(L"setvar");
    }
    set->kind = known->type == kRealNumber ? kReal : value->kind;
    set->number = value->kind == kInteger ? value->number : 0;
    set->real = value->kind == kReal ? value->real : value->number;
    // Kept as long as the host: once for each text, for a loop that sets the same one.
    if (value->kind != kString)
        set->text = nullptr;
    else if (set->text == nullptr || !sameText(set->text, value->string))
        set->text = keepText(value->string);
    return value;
}

static const Builtin kRows[] = {
    {L"getvar", 1, 1, getvar},
    {L"setvar", 2, 2, setvar, true},
    {L"vl-load-com", 0, 0, loadCom},
};

extern const Builtins kSeatBuiltins = {kRows, sizeof kRows / sizeof kRows[0]};
