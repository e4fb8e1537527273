// The deferred load: the first drawing gets a loader function that removes
// itself and queues (vl-load-all "<load path>")(princ).
#include "../host/hostApi.h"
#include "identity.h"
#include "loader.h"
#include "pathRules.h"

static bool firstDrawingPending = true;

static void callExpression(WideChar* expression, const WideChar* name) {
    lstrcpyW(expression, WIDE("("));
    lstrcatW(expression, name);
    lstrcatW(expression, WIDE(")"));
}

static void loadExpression(WideChar* expression, const WideChar* loadPath) {
    lstrcpyW(expression, VESKARD_LOAD_OPENING);
    lstrcatW(expression, loadPath);
    lstrcatW(expression, VESKARD_LOAD_CLOSING);
}

static void queueApplicationLoad() {
    WideChar path[kModulePathCapacity] = {};
    readModulePath(path);
    // A path that could not be read names no application: (vl-load-all "")
    // would have the host search its own folders for one.
    if (path[0] == 0)
        return;
    applicationLoadPath(path, lstrlenW(path));
    WideChar expression[kLoadExpressionCapacity] = {};
    loadExpression(expression, path);
    ads_queueexpr(expression);
}

void defineLoaderFunction() {
    if (!firstDrawingPending)
        return;
    firstDrawingPending = false;
    // The name goes into a text the host evaluates: a file name that is not
    // one symbol would make the text do something else than call it.
    if (!readsAsOneSymbol(getLoaderFunctionName()))
        return;
    acedDefun(getLoaderFunctionName(), kLoaderFunctionCode);
    WideChar expression[kCallExpressionCapacity] = {};
    callExpression(expression, getLoaderFunctionName());
    ads_queueexpr(expression);
}

void runLoaderFunction() {
    acedUndef(getLoaderFunctionName(), kLoaderFunctionCode);
    queueApplicationLoad();
    acedRetList(nullptr);
}
