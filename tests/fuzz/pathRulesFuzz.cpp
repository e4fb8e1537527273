// The three path rules on any module path a read can give: 0 to 259 UTF-16
// characters. Each rule edits its own copy, in a buffer of exactly the path
// and its zero, so AddressSanitizer stops a write or read outside it.
#include <cstdint>
#include <memory>

#include "../../loader/capacities.h"
#include "../../loader/pathRules.h"
#include "fuzzCheck.h"

namespace {

const size_t kLongestPath = kModulePathCapacity - 1;

// The size counts the ending zero, so even an empty path gives the rule a buffer of one character
// to work on.
struct Copy {
    explicit Copy(const std::u16string& path) : buffer(new WideChar[path.size() + 1]), size(path.size() + 1) {
        path.copy(buffer.get(), path.size());
        // u16string::copy writes no ending zero, and both the rules and textAt need one.
        buffer[path.size()] = 0;
    }

    // What the buffer reads as from at; a text without a zero breaks the rule.
    std::u16string textAt(const WideChar* at, const std::u16string& path) const {
        require(at >= buffer.get() && at < buffer.get() + size, "the result lies inside the path's buffer", path);
        std::u16string text;
        // The bound is tested before the character is read, so a rule that overwrote the zero
        // fails the require below instead of causing a read past the buffer.
        for (; at < buffer.get() + size && *at != 0; at++)
            text += *at;
        require(at < buffer.get() + size, "the result is ended by a zero inside the buffer", path);
        return text;
    }

    std::unique_ptr<WideChar[]> buffer;
    size_t size;
};

// Compares the result with the untouched path, since the rule may have edited its copy. With
// C:\Kit\Tools.arx the name Tools starts at 7 and ends at 12, where the path has its full stop;
// with .Demo.arx the name is empty, and start and end are both 0.
void checkBaseName(const std::u16string& path) {
    Copy copy(path);
    const WideChar* found = baseNameFromPath(copy.buffer.get(), static_cast<int>(path.size()));
    std::u16string name = copy.textAt(found, path);
    size_t start = static_cast<size_t>(found - copy.buffer.get());
    require(name.size() <= path.size(), "the base name is never longer than the path", path);
    require(name.find_first_of(u"/:\\.") == std::u16string::npos, "the base name holds no separator or full stop",
            path);
    require(start == fileNameStart(path), "the base name begins right after the last separator", path);
    require(path.compare(start, name.size(), name) == 0, "the base name is a piece of the path", path);
    size_t end = start + name.size();
    require(end == path.size() || path[end] == u'.', "the base name runs to a full stop or the path's end", path);
}

void checkLoadPath(const std::u16string& path) {
    Copy copy(path);
    applicationLoadPath(copy.buffer.get(), static_cast<int>(path.size()));
    std::u16string loadPath = copy.textAt(copy.buffer.get(), path);
    // Has to come before the loop, which uses the load path's indexes on path.
    require(loadPath.size() <= path.size(), "the load path is never longer than the path", path);
    require(loadPath.find(u'\\') == std::u16string::npos, "the load path holds no backslash", path);
    for (size_t i = 0; i < loadPath.size(); i++) {
        char16_t expected = path[i] == u'\\' ? u'/' : path[i];
        require(loadPath[i] == expected, "the load path is the path with slashes for backslashes", path);
    }
    // The cut is the file name's first full stop after its first character.
    size_t cuttable = fileNameStart(path) + 1;
    // D:\Kit\.Demo.arx has its file name at 7, so the search starts at 8, passes over the leading
    // full stop and cuts at 12: D:/Kit/.Demo. A full stop in a directory name lies before the
    // search and cuts nothing.
    size_t firstStop = cuttable < path.size() ? path.find(u'.', cuttable) : std::u16string::npos;
    size_t expectedEnd = firstStop == std::u16string::npos ? path.size() : firstStop;
    require(loadPath.size() == expectedEnd, "the load path runs to the path's end or the file name's cut", path);
}

void checkDirectory(const std::u16string& path) {
    Copy copy(path);
    directoryFromPath(copy.buffer.get(), static_cast<int>(path.size()));
    std::u16string directory = copy.textAt(copy.buffer.get(), path);
    require(directory.size() <= path.size(), "the directory is never longer than the path", path);
    require(path.compare(0, directory.size(), directory) == 0, "the directory is a prefix of the path", path);
    require(directory.empty() || isSeparator(directory.back()), "the directory is empty or ends in a separator",
            path);
    // Together with the check before it this leaves one answer: the prefix up to the last
    // separator, or nothing when there is none.
    require(path.find_first_of(u"/:\\", directory.size()) == std::u16string::npos,
            "the directory ends at the last separator", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string path = pathFrom(data, data + size);
    // Longer input is cut rather than refused. pathFrom stopped at the first zero character, so
    // path holds none that could end textAt early.
    if (path.size() > kLongestPath)
        path.resize(kLongestPath);
    checkBaseName(path);
    checkLoadPath(path);
    checkDirectory(path);
    return 0;
}
