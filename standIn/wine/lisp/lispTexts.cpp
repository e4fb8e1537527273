// What the evaluator tells, and the texts it evaluates: printed text, what
// it did not model, failures with their file and line, the application's
// *error*, and the files read, each name once.
#include "lispEval.h"
#include "lispHost.h"
#include "../events.h"

// The file and line of the innermost form read from a file that failed.
void locate(const WCHAR* fileName, int line, int column) {
    if (!evaluator.failed || evaluator.located || fileName == nullptr)
        return;
    evaluator.located = true;
    evaluator.failurePlace = Place{fileName, line, column};
    add(evaluator.failure, L" (file ");
    addQuoted(evaluator.failure, fileName);
    add(evaluator.failure, L", line ");
    addNumber(evaluator.failure, line);
    add(evaluator.failure, L")");
}

void printText(const WCHAR* text) {
    writeHeaded(evaluator.guessing > 0 ? L"printed perhaps " : L"printed ", text, true);
    Event event;
    startEvent(event, L"printed");
    eventText(event, L"text", text);
    eventBool(event, L"perhaps", evaluator.guessing > 0);
    endEvent(event);
}

// What the stand-in did not model, each said once.
struct AlreadyTold {
    const WCHAR* text;
    AlreadyTold* next;
};

void notModelled(const WCHAR* what) {
    notModelledNamed(nullptr, what);
}

void notModelledNamed(const WCHAR* name, const WCHAR* what) {
    for (AlreadyTold* item = evaluator.alreadyTold; item != nullptr; item = item->next) {
        if (sameText(item->text, what))
            return;
    }
    AlreadyTold* item = static_cast<AlreadyTold*>(lispHost.keep(sizeof(AlreadyTold)));
    *item = AlreadyTold{keepText(what), evaluator.alreadyTold};
    evaluator.alreadyTold = item;
    writeHeaded(L"not modelled: ", what, false);
    const EventField fields[] = {textField(L"what", what), textField(L"name", name)};
    fieldsEvent(L"notModelled", fields);
}

void tellUntoldHere(const WCHAR* text) {
    if (evaluator.callingPlace.file == nullptr) {
        tellUntoldAt(text, text, evaluator.callingPlace, false);
        return;
    }
    Line placed;
    startLine(placed, text);
    add(placed, L" (file ");
    addQuoted(placed, evaluator.callingPlace.file);
    add(placed, L", line ");
    addNumber(placed, evaluator.callingPlace.line);
    add(placed, L")");
    tellUntoldAt(placed.text, text, evaluator.callingPlace, false);
}

// The failure told, as a text evaluated on its own tells it; stops, where
// it ended the load (an error of *error* itself does not).
static void tellFailure(bool stops) {
    if (evaluator.ownLimit) {
        tellUntoldAt(failureMessage(), failureAlone(), evaluator.failurePlace, stops);
    } else {
        writeLine(evaluator.failure);
        placedEvent(evaluator.stopping ? L"stopped" : L"error", failureMessage(), failureAlone(), evaluator.failurePlace, stops);
    }
}

// The application's *error*, called as the host calls it for an error
// nothing caught: with its message, "quit / exit abort" for (exit) and
// (quit). The error still stops what it stopped.
__attribute__((noinline)) void callErrorHandler() {
    if (!evaluator.failed || evaluator.errorHandled || evaluator.catching > 0 || evaluator.ownLimit || evaluator.beyondTelling || evaluator.guessing > 0)
        return;
    evaluator.errorHandled = true;
    Variable* variable = findVariable(L"*error*");
    Value* handler = variable != nullptr ? variable->value : nullptr;
    if (findFunction(L"*error*") == nullptr &&
        !(handler != nullptr && (handler->kind == kFunction || isDefunQList(handler))))
        return;
    Line saved = evaluator.failure;
    int savedStart = evaluator.messageStart;
    int savedEnd = evaluator.messageEnd;
    bool wasLocated = evaluator.located;
    Place wasPlace = evaluator.failurePlace;
    bool wasStopping = evaluator.stopping;
    Line message;
    if (evaluator.stopping) {
        startLine(message, L"quit / exit abort");
    } else {
        startLine(message, L"");
        for (int i = evaluator.messageStart; i < evaluator.messageEnd && message.length < kLineCapacity - 1; i++)
            message.text[message.length++] = evaluator.failure.text[i];
        message.text[message.length] = 0;
    }
    clearFailure();
    writeHeaded(L"call *error* with ", message.text, true);
    evaluate(makePair(makeSymbol(L"*error*"), makePair(makeString(message.text), nullptr)));
    if (evaluator.failed)
        tellFailure(false);
    clearFailure();
    evaluator.failure = saved;
    evaluator.messageStart = savedStart;
    evaluator.messageEnd = savedEnd;
    evaluator.failed = true;
    evaluator.located = wasLocated;
    evaluator.failurePlace = wasPlace;
    evaluator.stopping = wasStopping;
    evaluator.errorHandled = true;
}

// Texts and files

// The files read, each name once, as long as the host: what their forms name.
struct FileName {
    const WCHAR* name;
    FileName* next;
};

static const WCHAR* keptFileName(const WCHAR* name) {
    if (name == nullptr)
        return nullptr;
    for (FileName* item = evaluator.fileNames; item != nullptr; item = item->next) {
        if (sameText(item->name, name))
            return item->name;
    }
    FileName* item = static_cast<FileName*>(lispHost.keep(sizeof(FileName)));
    *item = FileName{keepText(name), evaluator.fileNames};
    evaluator.fileNames = item;
    return item->name;
}

void evaluateText(const WCHAR* text, bool echo, bool onItsOwn, const WCHAR* fileName, Value** last) {
    if (stackHere() > evaluator.stackStart)
        evaluator.stackStart = stackHere();
    bool outermost = evaluator.textsOpen++ == 0;
    if (outermost)
        startClock();
    // A text the host evaluates on its own counts its nesting from none, also
    // where vl-load-all's load runs within a form: the same limit in each drawing.
    int outerDepth = evaluator.evaluationDepth;
    if (onItsOwn)
        evaluator.evaluationDepth = 0;
    fileName = keptFileName(fileName);
    Reader reader;
    startReader(reader, text, fileName);
    // Between the texts the host evaluates on its own, no value is held but by the roots.
    Reclaim reclaim;
    startReclaim(reclaim, outermost);
    Value* value = nullptr;
    Value* form = nullptr;
    while (!evaluator.failed) {
        if (!readExpression(reader, &form)) {
            if (reader.error != nullptr && reader.beyondLimit)
                reachLimit(reader.error);
            else if (reader.error != nullptr)
                fail(reader.error);
            break;
        }
        value = evaluate(form);
        form = nullptr;
        reclaimHere(reclaim, &value);
    }
    // What the last form or its failure left, too.
    reclaimHere(reclaim, &value);
    evaluator.textsOpen--;
    evaluator.evaluationDepth = outerDepth;
    // The innermost file names where it stopped, when no form of it did.
    if (reader.error != nullptr)
        locate(fileName, reader.errorLine, reader.errorColumn);
    else
        locate(fileName, reader.formLine, reader.formColumn);
    if (last != nullptr)
        *last = evaluator.failed ? nullptr : value;
    // Like the command line, echo the last value; (princ) gives one that shows nothing.
    if (!evaluator.failed && echo && !(value != nullptr && value->kind == kQuiet)) {
        Line line;
        startLine(line, L"value ");
        addValue(line, value, true);
        writeLine(line);
    }
    if (evaluator.failed && onItsOwn) {
        callErrorHandler();
        tellFailure(true);
        // A file cut short by a limit of the stand-in's own was not read whole.
        const WCHAR* cutShort = evaluator.failurePlace.file != nullptr ? evaluator.failurePlace.file : fileName;
        if (evaluator.ownLimit && cutShort != nullptr) {
            const EventField fields[] = {textField(L"file", cutShort), textField(L"why", failureAlone())};
            fieldsEvent(L"unread", fields);
        }
        clearFailure();
    }
}
