// What the fuzz targets share: stopping the run on a broken rule, and what
// a module path's separators mark.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Ends the run, so that libFuzzer keeps the input that broke the rule.
inline void require(bool holds, const char* rule, const std::u16string& path) {
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\nmodule path (%zu characters):", rule, path.size());
    for (char16_t c : path)
        std::fprintf(stderr, c >= 0x20 && c < 0x7f ? " %c" : " U+%04X", static_cast<unsigned>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

inline bool isSeparator(char16_t c) {
    return c == u'/' || c == u':' || c == u'\\';
}

// Where the file name begins: right after the last separator.
inline size_t fileNameStart(const std::u16string& path) {
    size_t last = path.find_last_of(u"/:\\");
    return last == std::u16string::npos ? 0 : last + 1;
}

// The input as UTF-16LE characters, up to the first zero character or its end.
inline std::u16string pathFrom(const unsigned char*& data, const unsigned char* end) {
    std::u16string path;
    for (; end - data >= 2; data += 2) {
        char16_t c = static_cast<char16_t>(data[0] | data[1] << 8);
        if (c == 0) {
            data += 2;
            break;
        }
        path += c;
    }
    return path;
}
