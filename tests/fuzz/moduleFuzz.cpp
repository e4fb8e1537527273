// The whole module, built for one release, in the stand-in host: a module
// path of any length, then a run of the host's messages, function codes,
// version queries and thread notices. Each input gets a freshly loaded module.
//
// Input: the module path as UTF-16LE up to a zero character, then steps, each
// a byte (its value modulo 6 picks the step) and what the step takes.
#include <cstdint>
#include <memory>

#include "../../host/codes.h"
#include "../native/loadedModule.h"
#include "../native/standInHost.h"
#include "fuzzCheck.h"

namespace {

// What holds each text the module hands over, the zero included.
const size_t kFunctionNameCapacity = 276;
const size_t kCallExpressionCapacity = 324;
const size_t kLoadExpressionCapacity = 284;

enum Step { kInitApp, kLoadDrawing, kInvoke, kAnyMessage, kVersionQuery, kThreadNotice, kStepCount };

struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool has(size_t count) const { return static_cast<size_t>(end - at) >= count; }
    uint8_t byte() { return *at++; }
    int32_t word() {
        uint32_t value = at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
        at += 4;
        return static_cast<int32_t>(value);
    }
};

// What the module should hand over for a module path, worked out plainly.
struct Expected {
    explicit Expected(const std::u16string& modulePath) {
        // A path that does not fit the 260-character read gives the empty path.
        std::u16string path = modulePath.size() < kModulePathCapacity ? modulePath : u"";
        size_t start = fileNameStart(path);
        std::u16string fileName = path.substr(start);
        std::u16string baseName = fileName.substr(0, fileName.find(u'.'));
        loaderName = u"Veskard-" + baseName;
        pathName = u"GetPathOf" + baseName;
        callExpression = u"(" + loaderName + u")";
        directory = path.substr(0, start);
        std::u16string loadPath = directory + fileName.substr(0, fileName.find(u'.', 1));
        for (char16_t& c : loadPath) {
            if (c == u'\\')
                c = u'/';
        }
        loadExpression = u"(vl-load-all \"" + loadPath + u"\")(princ)\n";
    }

    std::u16string loaderName, pathName, callExpression, loadExpression, directory;
};

// What the host asked of the module, counted by what each should give.
struct Asked {
    int drawingLoads = 0;
    int loaderCalls = 0;
    int otherCalls = 0;
};

// The module of the last input stays loaded until the next one begins:
// libFuzzer reads the coverage counters inside it after each run.
std::unique_ptr<ModuleSession> session;
const void* firstAddress;

void loadFreshModule(const std::u16string& path) {
    session.reset();
    session = std::make_unique<ModuleSession>(VESKARD_FUZZ_RELEASE, path);
    // libFuzzer knows the counters only at the address of the first load.
    if (firstAddress == nullptr)
        firstAddress = session->module.address();
    require(session->module.address() == firstAddress, "the fresh module is mapped where the first one was", path);
}

void deliver(int msg, Asked& asked, const std::u16string& path) {
    if (msg == kLoadDwgMsg)
        asked.drawingLoads++;
    if (msg == kInvkSubrMsg)
        (standIn::host().funCode == kLoaderFunctionCode ? asked.loaderCalls : asked.otherCalls)++;
    void* appId = msg == kInitAppMsg ? standIn::host().appId : nullptr;
    require(session->module.entryPoint(msg, appId) == kRetOK, "every message is answered with kRetOK", path);
}

// Runs the steps; a step that lacks its bytes ends the run.
Asked runSteps(Reader& input, const std::u16string& path) {
    Asked asked;
    while (input.has(1)) {
        switch (input.byte() % kStepCount) {
        case kInitApp:
            deliver(kInitAppMsg, asked, path);
            break;
        case kLoadDrawing:
            deliver(kLoadDwgMsg, asked, path);
            break;
        case kInvoke:
            if (!input.has(1))
                return asked;
            standIn::host().funCode = static_cast<int8_t>(input.byte());
            deliver(kInvkSubrMsg, asked, path);
            break;
        case kAnyMessage:
            if (!input.has(4))
                return asked;
            deliver(input.word(), asked, path);
            break;
        case kVersionQuery:
            if (!input.has(4))
                return asked;
            session->module.apiVersion(static_cast<uint32_t>(input.word()));
            break;
        case kThreadNotice: {
            if (!input.has(1))
                return asked;
            const DWORD kThreadAttach = 2, kThreadDetach = 3;
            session->module.dllMain(standIn::host().moduleInstance, input.byte() & 1 ? kThreadDetach : kThreadAttach);
            break;
        }
        }
    }
    return asked;
}

void checkTexts(const Asked& asked, const std::u16string& path) {
    Expected expected(path);
    int loaderDefinitions = 0, pathDefinitions = 0, removals = 0, calls = 0, loads = 0, directories = 0;
    for (const standIn::HandedText& handed : standIn::host().texts) {
        const std::u16string& text = handed.text;
        if (handed.operation == "acedDefun" || handed.operation == "acedUndef") {
            require(text.size() < kFunctionNameCapacity, "a function name fits its buffer", path);
            bool loader = handed.code == kLoaderFunctionCode;
            require(loader || (handed.code == kPathFunctionCode && handed.operation == "acedDefun"),
                    "only the two functions are defined, only the loader removed", path);
            require(text == (loader ? expected.loaderName : expected.pathName),
                    "a function name is its prefix and the base name once", path);
            (handed.operation == "acedUndef" ? removals : loader ? loaderDefinitions : pathDefinitions)++;
        } else if (handed.operation == "ads_queueexpr") {
            bool call = text.compare(0, 9, u"(Veskard-") == 0;
            require(text.size() < (call ? kCallExpressionCapacity : kLoadExpressionCapacity),
                    "a queued expression fits its buffer", path);
            require(text == (call ? expected.callExpression : expected.loadExpression),
                    "a queued expression is the call or the load of the application", path);
            (call ? calls : loads)++;
        } else {
            require(text.size() < kModulePathCapacity, "the directory fits its buffer", path);
            require(text == expected.directory, "the directory is the path up to its last separator", path);
            directories++;
        }
    }
    require(loaderDefinitions == (asked.drawingLoads > 0 ? 1 : 0),
            "the loader function is defined once per load, on the first drawing", path);
    require(calls == loaderDefinitions, "the loader's call is queued once with its definition", path);
    require(pathDefinitions == asked.drawingLoads, "every drawing defines the directory function", path);
    require(removals == asked.loaderCalls && loads == asked.loaderCalls,
            "every loader call removes it and queues the load", path);
    require(directories == asked.otherCalls, "every other call returns the directory", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader input{data, data + size};
    std::u16string path = pathFrom(input.at, input.end);
    loadFreshModule(path);
    Asked asked = runSteps(input, path);
    checkTexts(asked, path);
    return 0;
}
