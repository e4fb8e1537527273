// Finding a built-in function by its name, and telling the host's functions
// that the stand-in does not model by theirs.
#include "lisp.h"

// Names looked up at every call: by a hash of their letters, case not
// counting; each slot holds a row's number and one, or 0 when empty.
const unsigned kNameSlots = 1024;

unsigned nameHash(const WCHAR* name) {
    unsigned hash = 2166136261u;
    for (const WCHAR* c = name; *c; c++)
        hash = (hash ^ upperCase(*c)) * 16777619u;
    return hash;
}

static void addName(unsigned short* slots, const WCHAR* name, int row) {
    unsigned at = nameHash(name) % kNameSlots;
    while (slots[at] != 0)
        at = (at + 1) % kNameSlots;
    slots[at] = static_cast<unsigned short>(row + 1);
}

// The row of the name among names, or -1.
static int findName(const unsigned short* slots, const WCHAR* name, const WCHAR* (*nameOf)(int row)) {
    for (unsigned at = nameHash(name) % kNameSlots; slots[at] != 0; at = (at + 1) % kNameSlots) {
        if (sameName(nameOf(slots[at] - 1), name))
            return slots[at] - 1;
    }
    return -1;
}

static const Builtins* const kTables[] = {&kListBuiltins,     &kTestBuiltins,   &kNumberBuiltins,
                                          &kStringBuiltins,   &kPrintingBuiltins, &kLoadingBuiltins,
                                          &kEvaluatingBuiltins, &kFileBuiltins,   &kBlackboardBuiltins,
                                          &kSeatBuiltins};
const int kBuiltinCapacity = 512;

// Every table's rows one after another, numbered as the slots number them.
static const Builtin* builtinRows[kBuiltinCapacity];
static unsigned short builtinSlots[kNameSlots];

static const WCHAR* builtinName(int row) {
    return builtinRows[row]->name;
}

const Builtin* findBuiltin(const WCHAR* name) {
    static bool indexed;
    if (!indexed) {
        int count = 0;
        for (const Builtins* table : kTables) {
            for (int i = 0; i < table->count && count < kBuiltinCapacity; i++) {
                builtinRows[count] = &table->rows[i];
                addName(builtinSlots, table->rows[i].name, count++);
            }
        }
        indexed = true;
    }
    int row = findName(builtinSlots, name, builtinName);
    return row >= 0 ? builtinRows[row] : nullptr;
}

// The host's AutoLISP functions that the stand-in does not model, beside
// every name of the families below.
static const WCHAR* const kHostFunctions[] = {
    L"acad_colordlg", L"acad_helpdlg", L"acad_strlsort", L"acad_truecolorcli", L"acad_truecolordlg",
    L"acad-pop-dbmod", L"acad-push-dbmod", L"acdimenableupdate", L"action_tile", L"add_list", L"alert", L"alloc",
    L"angtof", L"arxload", L"arxunload", L"atoms-family",
    L"autoarxload", L"autoload", 
    L"client_data_tile", L"command", L"command-s", L"cvunit",
    L"dictadd", L"dictnext", L"dictremove", L"dictrename",
    L"dictsearch", L"dimx_tile", L"dimy_tile", L"done_dialog", L"end_image", L"end_list",
    L"entdel", L"entget", L"entlast", L"entmake", L"entmakex", L"entmod", L"entnext", L"entsel", L"entupd",
    L"expand", L"fill_image", L"findtrustedfile", L"gc", L"get_attr",
    L"get_tile", L"getangle", L"getcfg", L"getcname", L"getcorner", L"getdist", L"getenv", L"getfiled", L"getint",
    L"getkword", L"getorient", L"getpoint", L"getpropertyvalue", L"getreal", L"getstring", L"graphscr",
    L"grclear", L"grdraw", L"grread", L"grtext", L"grvecs", L"handent", L"help", L"initdia", L"initget",
    L"inters", L"ispropertyreadonly", L"dumpallproperties", L"layoutlist", L"load_dialog", L"mem", L"menucmd",
    L"menugroup", L"mode_tile", L"namedobjdict", L"nentsel", L"nentselp", L"new_dialog", L"osnap",
    L"read-char", L"read-line", L"redraw", L"regapp", L"regappx", L"set_tile",
    L"setcfg", L"setenv", L"setfunhelp", L"setpropertyvalue", L"setview", L"slide_image",
    L"snvalid", L"ssadd", L"ssdel", L"ssget", L"ssgetfirst", L"sslength", L"ssmemb", L"ssname",
    L"ssnamex", L"sssetfirst", L"start_dialog", L"start_image", L"start_list", L"startapp", 
    L"tablet", L"tblnext", L"tblobjname", L"tblsearch", L"term_dialog", L"textbox", L"textpage", L"textscr",
    L"trace", L"trans", L"unload_dialog", L"untrace", L"vector_image", L"ver", L"vports", 
    L"write-char", L"xdroom", L"xdsize",
    // Of the host's optional tools, which a host may have loaded or not:
    // julian.lsp's dates as Julian days.
    L"ctoj", L"dtoj", L"jtod", L"jtow",
};

static const WCHAR* hostFunctionName(int row) {
    return kHostFunctions[row];
}

bool isHostFunction(const WCHAR* name) {
    // Visual LISP's, the layer states', and the Express Tools' that the host
    // installs by default.
    const WCHAR* const kFamilies[] = {L"vl-", L"vla-", L"vlax-", L"vlr-", L"vlisp-", L"layerstate-", L"acet-", L"bns_"};
    for (const WCHAR* family : kFamilies) {
        int i = 0;
        while (family[i] != 0 && upperCase(name[i]) == upperCase(family[i]))
            i++;
        if (family[i] == 0)
            return true;
    }
    static unsigned short slots[kNameSlots];
    static bool indexed;
    if (!indexed) {
        for (int row = 0; row < static_cast<int>(sizeof kHostFunctions / sizeof kHostFunctions[0]); row++)
            addName(slots, kHostFunctions[row], row);
        indexed = true;
    }
    return findName(slots, name, hostFunctionName) >= 0;
}
