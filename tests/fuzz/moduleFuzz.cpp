// The whole module, built for one release, in the stand-in host: a module
// path of any length, then a run of the host's messages, function codes,
// version queries and thread notices. Each input meets the module as freshly
// loaded.
//
// Input: the module path as UTF-16LE up to a zero character, then steps, each
// a byte (its value modulo 6 picks the step) and what the step takes: the
// initialisation a byte for what the registry holds, a call its function
// code byte, any message and a version query 32 bits, a thread notice a byte.
#include <link.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../../host/codes.h"
#include "../../loader/capacities.h"
#include "../../loader/loader.h"
#include "../../standIn/native/loadedModule.h"
#include "../../standIn/native/recordingHost.h"
#include "fuzzCheck.h"

namespace {

// The five kinds of what the registry holds (standIn::LinkerEntry).
const int kLinkerEntries = 5;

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
        // The loader is armed only under a name AutoLISP reads as one symbol,
        // and nothing is loaded for a path that could not be read.
        loaderArmed = loaderName.find_first_of(u" \t\n\r()'\";") == std::u16string::npos;
        loads = !path.empty();
    }

    std::u16string loaderName, pathName, callExpression, loadExpression, directory;
    bool loaderArmed, loads;
};

// What the host asked of the module, counted by what each should give.
struct Asked {
    int drawingLoads = 0;
    int loaderCalls = 0;
    int otherCalls = 0;
};

// The module's writable data as the loader left it, put back before each
// input: that is all a fresh load would give the module, and the module
// stays where libFuzzer met its coverage counters. A module loaded again
// after dlclose may be mapped elsewhere (where is the loader's choice), and
// libFuzzer would then read counters that are no longer mapped.
class WritableData {
public:
    // The writable parts of the loaded object that holds address.
    explicit WritableData(const void* address) : address(reinterpret_cast<uintptr_t>(address)) {
        dl_iterate_phdr([](dl_phdr_info* info, size_t, void* self) { return static_cast<WritableData*>(self)->take(*info); },
                        this);
        require(!parts.empty(), "(fuzzer) the module's writable data is found", u"");
    }

    // Byte by byte and unchecked: the data holds the sanitizers' redzones.
    __attribute__((no_sanitize("address"))) void restore() const {
        for (const Part& part : parts) {
            volatile unsigned char* to = part.at;
            for (size_t i = 0; i < part.image.size(); i++)
                to[i] = part.image[i];
        }
    }

private:
    struct Part {
        unsigned char* at;
        std::vector<unsigned char> image;
    };

    // Takes the object's writable segments if it holds the address; the
    // part made read-only after relocation stays as it is.
    int take(const dl_phdr_info& info) {
        bool mine = false;
        uintptr_t relroFrom = 0, relroTo = 0;
        for (int i = 0; i < info.dlpi_phnum; i++) {
            const ElfW(Phdr)& segment = info.dlpi_phdr[i];
            uintptr_t from = info.dlpi_addr + segment.p_vaddr, to = from + segment.p_memsz;
            if (segment.p_type == PT_LOAD && from <= address && address < to)
                mine = true;
            if (segment.p_type == PT_GNU_RELRO)
                relroFrom = from, relroTo = to;
        }
        if (!mine)
            return 0;
        for (int i = 0; i < info.dlpi_phnum; i++) {
            const ElfW(Phdr)& segment = info.dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W))
                continue;
            uintptr_t from = info.dlpi_addr + segment.p_vaddr, to = from + segment.p_memsz;
            if (relroFrom <= from && from < relroTo)
                from = relroTo;
            if (from < to)
                keep(from, to);
        }
        return 1;
    }

    __attribute__((no_sanitize("address"))) void keep(uintptr_t from, uintptr_t to) {
        Part part{reinterpret_cast<unsigned char*>(from), std::vector<unsigned char>(to - from)};
        const volatile unsigned char* at = part.at;
        for (size_t i = 0; i < part.image.size(); i++)
            part.image[i] = at[i];
        parts.push_back(std::move(part));
    }

    uintptr_t address;
    std::vector<Part> parts;
};

// One load for the whole run, its state made fresh for each input.
std::unique_ptr<LoadedModule> module;
std::unique_ptr<WritableData> atLoad;

void freshModule(const std::u16string& path) {
    ModuleSession::FreshHost host(path);
    if (module == nullptr) {
        module = std::make_unique<LoadedModule>(VESKARD_FUZZ_RELEASE);
        atLoad = std::make_unique<WritableData>(module->address());
    }
    atLoad->restore();
    module->attach();
}

void deliver(int msg, Asked& asked, const std::u16string& path) {
    if (msg == kLoadDwgMsg)
        asked.drawingLoads++;
    if (msg == kInvkSubrMsg && standIn::host().funCode == kLoaderFunctionCode)
        asked.loaderCalls++;
    else if (msg == kInvkSubrMsg)
        asked.otherCalls++;
    void* appId = msg == kInitAppMsg ? standIn::host().appId : nullptr;
    require(module->entryPoint(msg, appId) == kRetOK, "every message is answered with kRetOK", path);
}

// Runs the steps; a step that lacks its bytes ends the run.
Asked runSteps(Reader& input, const std::u16string& path) {
    Asked asked;
    while (input.has(1)) {
        switch (input.byte() % kStepCount) {
        case kInitApp:
            // What the host's registry then holds as its dynamic linker.
            if (!input.has(1))
                return asked;
            standIn::host().linkerEntry = static_cast<standIn::LinkerEntry>(input.byte() % kLinkerEntries);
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
            module->apiVersion(static_cast<uint32_t>(input.word()));
            break;
        case kThreadNotice: {
            if (!input.has(1))
                return asked;
            const DWORD kThreadAttach = 2, kThreadDetach = 3;
            module->dllMain(standIn::host().moduleInstance, input.byte() & 1 ? kThreadDetach : kThreadAttach);
            break;
        }
        }
    }
    return asked;
}

// What the host was handed, counted by kind.
struct Handed {
    int loaderDefinitions = 0;
    int pathDefinitions = 0;
    int loaderRemovals = 0;
    int callExpressions = 0;
    int loadExpressions = 0;
    int directories = 0;
};

void checkName(const standIn::HandedText& handed, const Expected& expected, Handed& counts,
               const std::u16string& path) {
    require(handed.text.size() < kFunctionNameCapacity, "a function name fits its buffer", path);
    if (handed.code == kLoaderFunctionCode) {
        require(handed.text == expected.loaderName, "the loader's name is its prefix and the base name once", path);
        (handed.operation == "acedDefun" ? counts.loaderDefinitions : counts.loaderRemovals)++;
        return;
    }
    require(handed.operation == "acedDefun" && handed.code == kPathFunctionCode,
            "only the loader and the directory function are defined, only the loader removed", path);
    require(handed.text == expected.pathName, "the directory function's name is its prefix and the base name once",
            path);
    counts.pathDefinitions++;
}

void checkExpression(const std::u16string& text, const Expected& expected, Handed& counts,
                     const std::u16string& path) {
    if (text.compare(0, 9, u"(Veskard-") == 0) {
        require(text.size() < kCallExpressionCapacity, "the call expression fits its buffer", path);
        require(text == expected.callExpression, "the call expression calls the loader", path);
        counts.callExpressions++;
        return;
    }
    require(text.size() < kLoadExpressionCapacity, "the load expression fits its buffer", path);
    require(text == expected.loadExpression, "the load expression loads the application", path);
    counts.loadExpressions++;
}

void checkTexts(const Asked& asked, const std::u16string& path) {
    Expected expected(path);
    Handed counts;
    for (const standIn::HandedText& handed : standIn::host().texts) {
        if (handed.operation == "ads_queueexpr") {
            checkExpression(handed.text, expected, counts, path);
        } else if (handed.operation == "acedRetStr") {
            require(handed.text.size() < kModulePathCapacity, "the directory fits its buffer", path);
            require(handed.text == expected.directory, "the directory is the path up to its last separator", path);
            counts.directories++;
        } else {
            checkName(handed, expected, counts, path);
        }
    }
    require(counts.loaderDefinitions == (asked.drawingLoads > 0 && expected.loaderArmed ? 1 : 0),
            "the loader function is defined once per load, on the first drawing, under a name that is one symbol",
            path);
    require(counts.callExpressions == counts.loaderDefinitions, "the loader's call is queued with its definition",
            path);
    require(counts.pathDefinitions == asked.drawingLoads, "every drawing defines the directory function", path);
    require(counts.loaderRemovals == asked.loaderCalls &&
                counts.loadExpressions == (expected.loads ? asked.loaderCalls : 0),
            "every call of the loader removes it and queues the load of a path that was read", path);
    require(counts.directories == asked.otherCalls, "every other call returns the directory", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader input{data, data + size};
    std::u16string path = pathFrom(input.at, input.end);
    freshModule(path);
    Asked asked = runSteps(input, path);
    checkTexts(asked, path);
    return 0;
}
