// accore.dll's drawings: their AutoLISP functions, the module's binding and
// the messages it gets, the queue of texts it hands the host, and the
// drawings opened one after another.
#define ACCORE_EXPORT __declspec(dllexport)
#include "session.h"
#include "../../host/codes.h"
#include "events.h"
#include "faults.h"
#include "trust.h"

// Slots are handed out from the front and given up only all at once, by resetHost, so a pointer
// into the array or an index below drawingCount stays good for the session.
static Drawing drawings[kDrawingCapacity];
static int drawingCount;
Drawing* currentDrawing;

static EntryPoint moduleEntry;
static void* moduleAppId;
static int release;
static const WCHAR* modulePath;

// The drawing current, for the events too.
static void makeCurrent(Drawing* drawing) {
    currentDrawing = drawing;
    eventsInDrawing(drawing != nullptr ? drawing->name : nullptr);
}

// The module call in progress: serving and servingCode are set while callModuleFunction waits for
// the module, and returned is the value it picks up afterwards, null for none.
bool serving;
int servingCode;
Value* returned;

struct Queued {
    const WCHAR* text;
    Queued* next;
};
// First in, first out; both ends are null when the queue is empty, and queueText and runQueue keep
// it so.
static Queued* queueHead;
static Queued* queueTail;

// Definitions, per drawing

bool undefineFunction(const WCHAR* name, int code) {
    // Needs a current drawing. Holding the address of the link rather than the function lets the
    // head of the list be removed like any other entry. Only the first match goes, and a function
    // AutoLISP defined under the same name stays.
    for (Function** link = &currentDrawing->functions; *link != nullptr; link = &(*link)->next) {
        Function* function = *link;
        if (function->fromModule && function->code == code && sameName(function->name, name)) {
            *link = function->next;
            return true;
        }
    }
    return false;
}

// The module's binding

extern "C" ACCORE_EXPORT const void* applicationHandle() {
    return moduleAppId;
}

extern "C" ACCORE_EXPORT void attachModule(EntryPoint entry, void* appId) {
    moduleEntry = entry;
    moduleAppId = appId;
}

extern "C" ACCORE_EXPORT void setHostRelease(int number) {
    release = number;
}

extern "C" ACCORE_EXPORT void nameModule(const WCHAR* path) {
    modulePath = path != nullptr ? keepText(path) : nullptr;
}

// Sends one message and tells the outcome, but leaves the queue to its callers: callModuleFunction
// can run in the middle of an evaluation, where queued texts must still wait.
static void deliver(int msg) {
    if (moduleEntry == nullptr) {
        transcriptLine(L"error: no module is loaded");
        ExitProcess(2);
    }
    Line line;
    startLine(line, L"message ");
    if (msg == kInitAppMsg)
        add(line, L"kInitAppMsg");
    else if (msg == kLoadDwgMsg)
        add(line, L"kLoadDwgMsg");
    else if (msg == kInvkSubrMsg)
        add(line, L"kInvkSubrMsg");
    else
        addNumber(line, msg);
    writeLine(line);
    depth++;
    // Timing measures the module, not the host's check around it.
    EntryOutcome outcome = quiet ? EntryOutcome{moduleEntry(msg, moduleAppId), false, 0, 0}
                                 : callEntryChecked(moduleEntry, msg, moduleAppId);
    depth--;
    if (outcome.caught) {
        startLine(line, L"caught ");
        addHex(line, outcome.code);
        add(line, outcome.changed ? L": registers changed: " : L": registers intact");
    } else {
        startLine(line, outcome.changed ? L"error: registers changed: " : L"result ");
        if (!outcome.changed)
            addNumber(line, outcome.result);
    }
    addChangedRegisters(line, outcome.changed);
    writeLine(line);
    // A timed day writes nothing, and costs the host no more than before.
    if (quiet)
        return;
    // Started only once the module has returned: events are built one at a time in a shared
    // buffer, so those written during the call would land inside this one.
    Event event;
    startEvent(event, outcome.caught ? L"caught" : L"message");
    eventNumber(event, L"message", msg);
    if (outcome.caught)
        eventNumber(event, L"exception", static_cast<int>(outcome.code));
    else
        eventNumber(event, L"result", outcome.result);
    eventBool(event, L"registersIntact", outcome.changed == 0);
    endEvent(event);
}

static void runQueue() {
    while (queueHead != nullptr) {
        Queued* next = queueHead;
        // Unlinked before it is evaluated, since the evaluation may queue more. The tail must go
        // with the last entry: queueText would otherwise hang a new text on an entry already
        // taken, and the loop would not see it.
        queueHead = next->next;
        if (queueHead == nullptr)
            queueTail = nullptr;
        writeHeaded(L"evaluate queued ", next->text, true);
        depth++;
        evaluateText(next->text, true, true, nullptr, nullptr);
        depth--;
    }
}

Value* callModuleFunction(int code) {
    // Saved and put back so that calls can nest: should function 1 lead to a call of function 2,
    // servingCode goes 1, 2 and back to 1.
    bool wasServing = serving;
    int wasCode = servingCode;
    serving = true;
    servingCode = code;
    // Cleared first, so a module that sets nothing, or ends in a caught exception before it does,
    // gives null and not the previous call's value.
    returned = nullptr;
    changedState();
    deliver(kInvkSubrMsg);
    Value* result = returned;
    serving = wasServing;
    servingCode = wasCode;
    return result;
}

extern "C" ACCORE_EXPORT void sendMessage(int msg) {
    deliver(msg);
    runQueue();
}

extern "C" ACCORE_EXPORT void invokeFunction(int code) {
    Line line;
    startLine(line, L"call of function code ");
    addNumber(line, code);
    writeLine(line);
    Value* value = callModuleFunction(code);
    startLine(line, L"value ");
    if (value == nullptr)
        add(line, L"nil");
    else
        addQuoted(line, value->string);
    writeLine(line);
    runQueue();
}

extern "C" ACCORE_EXPORT void evaluateTyped(const WCHAR* text) {
    writeHeaded(L"evaluate typed ", text, true);
    if (currentDrawing == nullptr) {
        transcriptLine(L"error: no drawing is open");
        return;
    }
    textEvent(L"typed", L"text", text);
    // Set after the typed event and cleared before the queue runs, so only events from the
    // evaluation itself carry the typed mark, not those of texts it queued.
    eventsTyped(true);
    depth++;
    evaluateText(text, true, true, nullptr, nullptr);
    depth--;
    eventsTyped(false);
    runQueue();
}

void queueText(const WCHAR* text) {
    Queued* queued = static_cast<Queued*>(hostAllocate(sizeof(Queued)));
    *queued = Queued{keepText(text), nullptr};
    if (queueTail != nullptr)
        queueTail->next = queued;
    else
        queueHead = queued;
    queueTail = queued;
}

extern "C" ACCORE_EXPORT void openDrawing(const WCHAR* name) {
    writeHeaded(L"open ", name, false);
    if (drawingCount == kDrawingCapacity) {
        transcriptLine(L"error: too many drawings");
        return;
    }
    // After resetHost a slot is used again, so the whole drawing is overwritten and nothing of the
    // previous session remains in it.
    Drawing* opened = &drawings[drawingCount++];
    *opened = Drawing{keepText(name), nullptr, nullptr, false};
    // Current before the module hears of it, so that what the module defines on kLoadDwgMsg goes
    // to the new drawing.
    makeCurrent(opened);
    Event event;
    startEvent(event, L"open");
    endEvent(event);
    // What vl-load-all takes while this drawing opens reaches it as an open drawing.
    int earlier = applicationsTaken();
    // A host started as a product opens drawings with no module loaded too.
    if (moduleEntry != nullptr || !startedAsProduct())
        sendMessage(kLoadDwgMsg);
    // The count was taken before the message: if two applications were taken by then and a third
    // is loaded everywhere meanwhile, loadEverywhere has already reached this drawing, and earlier
    // is still 2.
    loadEarlierApplications(earlier, currentDrawing);
    // If sendMessage ran, it emptied the queue already; this takes what the loads just above
    // queued, before the startup.
    runQueue();
    runStartup();
}

// What AutoLISP asks of its host

static Drawing* drawingRunning() {
    return currentDrawing;
}

// Null past the last open drawing, so a caller can count up from 0 until it ends; a negative index
// is not expected.
static Drawing* drawingOpenAt(int index) {
    return index < drawingCount ? &drawings[index] : nullptr;
}

static bool loadHere(const WCHAR* path, Value** value) {
    return loadInto(path, currentDrawing, value);
}

// vl-load-all: into every open drawing, each current while it loads, and
// into every drawing opened later.
static void loadEverywhere(const WCHAR* path) {
    takeApplication(path);
    for (int i = 0; i < drawingCount; i++) {
        Drawing* wasCurrent = currentDrawing;
        makeCurrent(&drawings[i]);
        loadApplication(path, &drawings[i]);
        makeCurrent(wasCurrent);
    }
}

static int releaseBuiltFor() {
    return release;
}

static const WCHAR* moduleLoaded() {
    return modulePath;
}

static int timeLimitSeconds = 20;

extern "C" ACCORE_EXPORT void setTimeLimit(int seconds) {
    timeLimitSeconds = seconds;
}

static int timeLimit() {
    return timeLimitSeconds;
}

extern "C" ACCORE_EXPORT bool assumeSeatPart(const WCHAR* name) {
    return assumeSeat(name);
}

// Filled by position, so the order must follow LispHost's members. A const at namespace scope is
// internal to its file by default; extern makes the table visible to the others.
extern const LispHost lispHost = {hostAllocate, drawingRunning, drawingOpenAt, callModuleFunction, loadHere,
                                  loadEverywhere, fileExists, inApplicationFolder, releaseBuiltFor, moduleLoaded,
                                  findOnPath, seatTrust, timeLimit};

extern "C" ACCORE_EXPORT void startCase(const WCHAR* name) {
    writeHeaded(L"case ", name, false);
    textEvent(L"case", L"name", name);
}

// The release and the time limit stay as set, so a caller need not give them again for the next
// session.
extern "C" ACCORE_EXPORT void resetHost() {
    moduleEntry = nullptr;
    moduleAppId = nullptr;
    modulePath = nullptr;
    drawingCount = 0;
    makeCurrent(nullptr);
    forgetApplications();
    queueHead = queueTail = nullptr;
    serving = false;
    disarmFault();
    forgetTrust();
}

static void addNames(Line& line, const Value* names) {
    for (; names != nullptr; names = names->rest) {
        addValue(line, names->first, false);
        if (names->rest != nullptr)
            add(line, L" ");
    }
}

static void eventNames(Event& event, const WCHAR* field, const Value* names) {
    startEventList(event, field);
    for (; names != nullptr; names = names->rest) {
        Line name;
        startLine(name, L"");
        addValue(name, names->first, false);
        eventItem(event, name.text);
    }
    endEventList(event);
}

extern "C" ACCORE_EXPORT void listFunctions() {
    if (currentDrawing == nullptr) {
        transcriptLine(L"error: no drawing is open");
        return;
    }
    writeHeaded(L"functions of ", currentDrawing->name, false);
    int count = 0;
    for (Function* function = currentDrawing->functions; function != nullptr; function = function->next)
        count++;
    depth++;
    // In the order they were defined: the list holds the newest first.
    for (int index = count - 1; index >= 0; index--) {
        // Walked from the head each time, as the links go one way: of three functions, index 2 is
        // the oldest and comes first, index 0 the newest and comes last.
        Function* function = currentDrawing->functions;
        for (int i = 0; i < index; i++)
            function = function->next;
        Line line;
        startLine(line, L"");
        addValue(line, makeSymbol(function->name), false);
        Event event;
        startEvent(event, L"function");
        eventText(event, L"name", line.text);
        eventBool(event, L"module", function->fromModule);
        if (!function->fromModule) {
            eventNames(event, L"parameters", function->parameters);
            eventNames(event, L"locals", function->locals);
            if (function->defined.file != nullptr) {
                eventText(event, L"file", function->defined.file);
                eventNumber(event, L"line", function->defined.line);
                eventNumber(event, L"column", function->defined.column);
            }
        }
        endEvent(event);
        if (function->fromModule) {
            add(line, L", the module's");
        } else {
            add(line, L" (");
            addNames(line, function->parameters);
            if (function->locals != nullptr) {
                // AutoLISP's own form: (a b / x), (/ x) without parameters, (a b) without locals,
                // () with neither.
                add(line, function->parameters != nullptr ? L" / " : L"/ ");
                addNames(line, function->locals);
            }
            add(line, L")");
        }
        writeLine(line);
    }
    depth--;
}
