// The three path rules on tables of module paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../loader/pathRules.h"

namespace {

// Runs the path rules and the symbol check on tables of text, without a module or a host. A path
// goes into a writable buffer that has no spare room, the rule works on that buffer, and the text
// read back is compared with the row. The rules differ in where they cut and in whether they
// change the separators, so the three path tables repeat many of the same shapes of path with
// different results. The symbol check takes zero-terminated text and has its own row type.
struct Row {
    const char* name;
    std::u16string path;
    std::u16string expected;
};

// For failure messages only. A UTF-16 unit outside ASCII shows as a question mark, while the
// comparison itself uses the full text.
std::string show(const std::u16string& text) {
    std::string result;
    for (char16_t c : text)
        result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

// The path in a buffer of exactly its length and zero, so that a sanitised
// build sees a write past it.
std::vector<WideChar> exactBuffer(const std::u16string& path) {
    // The elements start as zero and the copy below writes none of its own, so the last one stays
    // as the terminator. An empty path gives a buffer of one zero.
    std::vector<WideChar> buffer(path.size() + 1);
    path.copy(buffer.data(), path.size());
    return buffer;
}

// Applies a rule to each row's path and compares what the path then reads as.
template <size_t count, typename Rule>
void expectTable(const Row (&rows)[count], Rule rule) {
    for (const Row& row : rows) {
        // A new buffer for every row, because a rule may write into it.
        std::vector<WideChar> buffer = exactBuffer(row.path);
        // The length passed leaves out the terminating zero.
        std::u16string found = rule(buffer.data(), static_cast<int>(row.path.size()));
        EXPECT_EQ(found, row.expected)
            << row.name << ": path \"" << show(row.path) << "\" gave \"" << show(found) << "\"";
    }
}

// 3 + 246 + 10 = 259 characters, which with the zero fills a buffer of 260.
const std::u16string k259(std::u16string(u"C:\\") + std::u16string(246, u'a') + u"\\Tools.arx");

// The base name starts after the last separator, a colon included, and ends at the first full stop
// after that. So C:\My.Apps\Tools.arx gives Tools, the full stop in the folder not counting, and
// .Tools.arx gives an empty name.
const Row kBaseNames[] = {
    // Release tags and extensions
    {"release tag", u"C:\\Cad\\Tools.ARX.24.x64.arx", u"Tools"},
    {"no full stop", u"C:\\Cad\\Tools", u"Tools"},
    {"several full stops", u"C:\\Cad\\Tools.Beta.arx", u"Tools"},
    {"two full stops in a row", u"C:\\Cad\\Tools..arx", u"Tools"},
    {"trailing full stop", u"C:\\Cad\\Tools.", u"Tools"},
    // Folders
    {"full stop in a folder", u"C:\\My.Apps\\Tools.arx", u"Tools"},
    {"full stop in a folder, no extension", u"C:\\My.Apps\\Tools", u"Tools"},
    {"spaces", u"C:\\Program Files\\My Tools\\Tool Kit.arx", u"Tool Kit"},
    {"non-ASCII letters", u"C:\\\u00C4pfel\\Gr\u00FC\u00DFe.arx", u"Gr\u00FC\u00DFe"},
    // Separators
    {"forward slashes", u"C:/Cad/Tools.arx", u"Tools"},
    {"mixed separators", u"C:\\Cad/Sub\\Tools.arx", u"Tools"},
    {"drive-relative", u"C:Tools.arx", u"Tools"},
    {"network path", u"\\\\srv\\cad\\Tools.arx", u"Tools"},
    {"no separator", u"Tools.ARX.24.x64.arx", u"Tools"},
    {"no separator, full stop in name only", u"a.b", u"a"},
    // Empty base names
    {"leading full stop", u"D:\\Kit\\.Tools.arx", u""},
    {"file name a single full stop", u"D:\\Kit\\.", u""},
    {"ends in a separator", u"D:\\Kit\\", u""},
    {"ends in a colon", u"D:", u""},
    {"empty", u"", u""},
    // Case and blanks are kept
    {"case kept", u"C:\\CAD\\tOOLS.ARX", u"tOOLS"},
    {"blanks kept", u"C:\\Cad\\ Tools .arx", u" Tools "},
    // The longest path a read can give
    {"259 characters", k259, u"Tools"},
};

TEST(BaseNameFromPath, Table) {
    // The result becomes a string of its own while the row's buffer still exists.
    expectTable(kBaseNames, [](WideChar* path, int length) { return std::u16string(baseNameFromPath(path, length)); });
}

// Backslashes turn into forward slashes, and the cut is at the first full stop after the file
// name's first character. This is where it parts from the base name: .Demo.arx keeps .Demo here,
// and a file named with two full stops keeps one.
const Row kLoadPaths[] = {
    // Paths as users deploy them
    {"release tag", u"C:\\Cad\\Apps\\Demo.ARX.24.x64.arx", u"C:/Cad/Apps/Demo"},
    {"full stop in a folder", u"C:\\My.Tools\\Demo.arx", u"C:/My.Tools/Demo"},
    {"spaces", u"C:\\Program Files\\Demo.arx", u"C:/Program Files/Demo"},
    {"non-ASCII letters", u"C:\\\u00C4pfel\\Gr\u00FC\u00DFe.arx", u"C:/\u00C4pfel/Gr\u00FC\u00DFe"},
    {"several full stops", u"C:\\Cad\\Demo.Beta.arx", u"C:/Cad/Demo"},
    // The file name's first character is never a cut
    {"leading full stop", u"D:\\Kit\\.Demo.arx", u"D:/Kit/.Demo"},
    {"leading full stop, no extension", u"D:\\Kit\\.Demo", u"D:/Kit/.Demo"},
    {"file name a single full stop", u"D:\\Kit\\.", u"D:/Kit/."},
    {"file name two full stops", u"D:\\Kit\\..", u"D:/Kit/."},
    // Separators
    {"nothing to cut", u"D:\\Kit\\Demo", u"D:/Kit/Demo"},
    {"network path", u"\\\\srv\\cad\\Demo.arx", u"//srv/cad/Demo"},
    {"drive-relative", u"C:Demo.arx", u"C:Demo"},
    {"forward slashes", u"C:/Cad/Demo.arx", u"C:/Cad/Demo"},
    {"ends in a separator", u"C:\\Cad\\", u"C:/Cad/"},
    {"no separator", u"Demo.arx", u"Demo"},
    {"no separator, leading full stop", u".Demo.arx", u".Demo"},
    {"empty", u"", u""},
    {"259 characters", k259, std::u16string(u"C:/") + std::u16string(246, u'a') + u"/Tools"},
};

TEST(ApplicationLoadPath, Table) {
    expectTable(kLoadPaths, [](WideChar* path, int length) {
        // This rule answers through the buffer, so the text is read back from there up to the zero
        // it left.
        applicationLoadPath(path, length);
        return std::u16string(path);
    });
}

// The path is kept up to and including its last separator, with nothing converted, unlike the load
// path. A colon counts too: C:Tools.arx gives C:, while Tools.arx gives an empty text.
const Row kDirectories[] = {
    // The final separator stays, and keeps its kind
    {"forward slashes", u"D:/Apps/Tools/Tools.ARX.24.x64.arx", u"D:/Apps/Tools/"},
    {"backslashes", u"D:\\Apps\\Tools\\Tools.ARX.24.x64.arx", u"D:\\Apps\\Tools\\"},
    {"mixed separators", u"D:\\Apps/Tools\\Tools.arx", u"D:\\Apps/Tools\\"},
    {"full stop in a folder", u"D:/My.Apps/Tools.arx", u"D:/My.Apps/"},
    {"network path", u"\\\\srv\\share\\Tools.arx", u"\\\\srv\\share\\"},
    {"drive-relative", u"C:Tools.arx", u"C:"},
    {"ends in a separator", u"C:\\Cad\\", u"C:\\Cad\\"},
    {"case and letters kept", u"C:\\\u00C4pfel\\TOOLS.ARX", u"C:\\\u00C4pfel\\"},
    // No directory
    {"no separator", u"Tools.arx", u""},
    {"empty", u"", u""},
    {"259 characters", k259, std::u16string(u"C:\\") + std::u16string(246, u'a') + u"\\"},
};

TEST(DirectoryFromPath, Table) {
    expectTable(kDirectories, [](WideChar* path, int length) {
        directoryFromPath(path, length);
        return std::u16string(path);
    });
}

} // namespace

namespace {

// Here the text is a whole function name, prefix included, and the answer is yes or no.
struct SymbolRow {
    const char* name;
    std::u16string text;
    bool expected;
};

// The name is later put between parentheses and evaluated. With a blank in it, (Veskard-My Tools)
// would call Veskard-My with Tools as an argument, and a semicolon would turn the rest of the line
// into a comment.
const SymbolRow kSymbols[] = {
    // Names AutoLISP reads as one symbol
    {"plain", u"Veskard-Tools", true},
    {"prefix alone", u"Veskard-", true},
    {"digits", u"Veskard-123", true},
    {"non-ASCII letters", u"Veskard-Gr\u00F6\u00DFe", true},
    {"other punctuation", u"Veskard-Tools_v2-beta+!", true},
    // Names that would read as more than a call of one function
    {"space", u"Veskard-My Tools", false},
    {"tab", u"Veskard-My\tTools", false},
    {"line feed", u"Veskard-My\nTools", false},
    {"carriage return", u"Veskard-My\rTools", false},
    {"open parenthesis", u"Veskard-Tools(old", false},
    {"close parenthesis", u"Veskard-a)(startapp calc)(", false},
    {"apostrophe", u"Veskard-Tom's", false},
    {"double quote", u"Veskard-\"x\"", false},
    {"semicolon", u"Veskard-Tools;x", false},
    {"empty", u"", false},
};

TEST(ReadsAsOneSymbol, Table) {
    for (const SymbolRow& row : kSymbols) {
        // Only a pointer is passed, so the function has to find the end by the terminating zero.
        EXPECT_EQ(readsAsOneSymbol(row.text.c_str()), row.expected)
            << row.name << ": \"" << show(row.text) << "\"";
    }
}

} // namespace
