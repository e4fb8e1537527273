// accore.dll's AutoLISP interface: the calls the module makes, each written
// to the transcript with what it gave.
#define ACCORE_EXPORT __declspec(dllexport)
#include "session.h"
#include "events.h"
#include "faults.h"

static void writeResult(Line& line, int result) {
    add(line, result == RTNORM ? L" -> RTNORM" : L" -> RTERROR");
    writeLine(line);
}

// acedDefun and acedUndef, as events: the name, its code and whether the
// host did it.
static void definitionEvent(const WCHAR* kind, const WCHAR* name, int code, bool done) {
    const EventField fields[] = {textField(L"name", name), numberField(L"code", code), boolField(L"done", done)};
    fieldsEvent(kind, fields);
}

// Leaves the line open after the closing parenthesis; the caller adds the result and writes it.
static void addCall(Line& line, const WCHAR* function, const WCHAR* name, int code) {
    startLine(line, function);
    add(line, L"(");
    addQuoted(line, name);
    add(line, L", ");
    addNumber(line, code);
    add(line, L")");
}

extern "C" ACCORE_EXPORT int acedDefun(const ACHAR* name, int code) {
    hostFault(L"acedDefun");
    Line line;
    addCall(line, L"acedDefun", name, code);
    // Functions are defined in a drawing, so with none current the call fails, and the event still
    // records the attempt as not done.
    if (currentDrawing == nullptr) {
        writeResult(line, RTERROR);
        definitionEvent(L"defun", name, code, false);
        return RTERROR;
    }
    Function* function = defineFunction(name);
    // Marks the function as the module's and keeps the code the module chose for it.
    function->fromModule = true;
    function->code = code;
    writeResult(line, RTNORM);
    definitionEvent(L"defun", name, code, true);
    return RTNORM;
}

extern "C" ACCORE_EXPORT int acedUndef(const ACHAR* name, int code) {
    hostFault(L"acedUndef");
    Line line;
    addCall(line, L"acedUndef", name, code);
    // Here the answer and the event differ on purpose: the module is told RTNORM, while the event
    // says done is false because the definition stays.
    if (promiseBroken(L"acedUndef")) {
        add(line, L" -> RTNORM, and removes nothing");
        writeLine(line);
        definitionEvent(L"undef", name, code, false);
        return RTNORM;
    }
    // The && binds before the ?:, so with no current drawing undefineFunction is not called and
    // the result is RTERROR.
    int result = currentDrawing != nullptr && undefineFunction(name, code) ? RTNORM : RTERROR;
    writeResult(line, result);
    definitionEvent(L"undef", name, code, result == RTNORM);
    return result;
}

extern "C" ACCORE_EXPORT int acedGetFunCode() {
    hostFault(L"acedGetFunCode");
    // servingCode counts only while a call is being served; at other times the module gets
    // RTERROR.
    int result = serving ? servingCode : RTERROR;
    Line line;
    startLine(line, L"acedGetFunCode() -> ");
    addNumber(line, result);
    writeLine(line);
    return result;
}

extern "C" ACCORE_EXPORT int acedRetStr(const ACHAR* text) {
    hostFault(L"acedRetStr");
    Line line;
    startCall(line, L"acedRetStr", text);
    if (!serving) {
        writeResult(line, RTERROR);
        return RTERROR;
    }
    // The test for an empty text keeps the shortened length from becoming -1. An empty text takes
    // the normal path below.
    if (promiseBroken(L"acedRetStr") && text[0] != 0) {
        // C:\Cad\Tools\ comes back as C:\Cad\Tools.
        const WCHAR* shortened = copyText(text, textLength(text) - 1);
        returned = makeString(shortened);
        add(line, L" -> RTNORM, and returns ");
        addQuoted(line, shortened);
        writeLine(line);
        return RTNORM;
    }
    // The int result only tells the module that the call was accepted; the value for the caller
    // waits in returned, where a later acedRetStr or acedRetList replaces it.
    returned = makeString(text);
    writeResult(line, RTNORM);
    return RTNORM;
}

extern "C" ACCORE_EXPORT int acedRetList(const struct resbuf* list) {
    hostFault(L"acedRetList");
    Line line;
    startLine(line, list == nullptr ? L"acedRetList(null)" : L"acedRetList(a list)");
    // This host returns no lists: only nil.
    int result = serving && list == nullptr ? RTNORM : RTERROR;
    // Null stands for nil here and replaces a string set earlier in the same call. A refused list
    // leaves returned as it was.
    if (result == RTNORM)
        returned = nullptr;
    writeResult(line, result);
    return result;
}

extern "C" ACCORE_EXPORT int ads_queueexpr(const ACHAR* expression) {
    hostFault(L"ads_queueexpr");
    Line line;
    startCall(line, L"ads_queueexpr", expression);
    // The expression is only queued here, and the call then answers RTNORM without waiting for a
    // result.
    queueText(expression);
    writeResult(line, RTNORM);
    return RTNORM;
}

