// What a module path gives, over a whole session: the two function names,
// the call expression, the load expression and the directory.
#include <gtest/gtest.h>

#include "../../loader/loader.h"
#include "testSupport.h"

namespace {

NATIVE_RELEASE_SUITE(ModulePath);

using standIn::narrow;

struct PathRow {
    const char* name;
    std::u16string modulePath;
    std::u16string baseName;
    std::u16string loadPath;
    std::u16string directory;
};

const std::u16string kLongFolder = u"C:\\" + std::u16string(200, u'f') + u"\\";

// A folder that makes the module path exactly length characters long.
std::u16string pathOfLength(size_t length, const std::u16string& fileName) {
    std::u16string folder = u"C:\\" + std::u16string(length - 4 - fileName.size(), u'f') + u"\\";
    return folder + fileName;
}

std::u16string slashed(std::u16string path) {
    for (char16_t& c : path) {
        if (c == u'\\')
            c = u'/';
    }
    return path;
}

std::u16string folderOf(const std::u16string& path) {
    return path.substr(0, path.rfind(u'\\') + 1);
}

const std::u16string k231 = pathOfLength(231 + 4, u"Tools.arx");  // load path of 231 characters
const std::u16string k259 = pathOfLength(259, u"Tools.ARX.24.x64.arx");
const std::u16string k259NoExtension = pathOfLength(259, u"Tools");  // load path of 259 characters
const std::u16string k260 = pathOfLength(260, u"Tools.arx");
const std::u16string k1000 = pathOfLength(1000, u"Tools.arx");

const PathRow kPaths[] = {
    // As users deploy it
    {"release tag", u"C:\\Cad\\Apps\\Tools.ARX.24.x64.arx", u"Tools", u"C:/Cad/Apps/Tools", u"C:\\Cad\\Apps\\"},
    {"spaces", u"C:\\Program Files\\My Tools\\Tools.arx", u"Tools", u"C:/Program Files/My Tools/Tools",
     u"C:\\Program Files\\My Tools\\"},
    {"full stop in a folder", u"C:\\My.Apps\\Tools.arx", u"Tools", u"C:/My.Apps/Tools", u"C:\\My.Apps\\"},
    {"several full stops", u"C:\\Cad\\Tools.Beta.ARX.22.arx", u"Tools", u"C:/Cad/Tools", u"C:\\Cad\\"},
    {"non-ASCII letters", u"C:\\\u00C4pfel\\Gr\u00F6\u00DFe.arx", u"Gr\u00F6\u00DFe", u"C:/\u00C4pfel/Gr\u00F6\u00DFe",
     u"C:\\\u00C4pfel\\"},
    {"network path", u"\\\\srv\\cad\\Tools.arx", u"Tools", u"//srv/cad/Tools", u"\\\\srv\\cad\\"},
    // Odd names
    {"leading full stop", u"D:\\Kit\\.Demo.arx", u"", u"D:/Kit/.Demo", u"D:\\Kit\\"},
    {"no separator", u"Tools.arx", u"Tools", u"Tools", u""},
    {"empty", u"", u"", u"", u""},
    // Long paths: the whole load expression still reaches the host
    {"load path of 231 characters", k231, u"Tools", slashed(folderOf(k231)) + u"Tools", folderOf(k231)},
    {"259 characters", k259, u"Tools", slashed(folderOf(k259)) + u"Tools", folderOf(k259)},
    {"load path of 259 characters", k259NoExtension, u"Tools", slashed(k259NoExtension), folderOf(k259NoExtension)},
    // Too long to read: nothing is named after a cut-off piece of it
    {"260 characters", k260, u"", u"", u""},
    {"1000 characters", k1000, u"", u"", u""},
};

TEST_P(ModulePath, WholeSessionTable) {
    const std::string kRead = "GetModuleFileNameW(module, 260)";
    for (const PathRow& row : kPaths) {
        ModuleSession session(GetParam(), row.modulePath);
        session.loadDrawing();
        session.invoke(kLoaderFunctionCode);
        session.invoke(kPathFunctionCode);

        const std::string loader = "\"Veskard-" + narrow(row.baseName) + "\"";
        Calls expected = {kRead, "acedDefun(" + loader + ", 1)",
                          "ads_queueexpr(\"(Veskard-" + narrow(row.baseName) + ")\")"};
        // An empty base name is not a cache: the second name reads again.
        if (row.baseName.empty())
            expected.push_back(kRead);
        Calls rest = {"acedDefun(\"GetPathOf" + narrow(row.baseName) + "\", 2)",
                      "acedGetFunCode()",
                      "acedUndef(" + loader + ", 1)",
                      kRead};
        expected.insert(expected.end(), rest.begin(), rest.end());
        // A path that could not be read loads nothing.
        if (!row.loadPath.empty())
            expected.push_back("ads_queueexpr(\"(vl-load-all \"" + narrow(row.loadPath) + "\")(princ)\\n\")");
        Calls end = {"acedRetList(null)", "acedGetFunCode()", kRead,
                     "acedRetStr(\"" + narrow(row.directory) + "\")"};
        expected.insert(expected.end(), end.begin(), end.end());
        Calls found = takeCalls();
        EXPECT_EQ(found, expected) << row.name << ", path of "
                                   << row.modulePath.size() << " characters \"" << narrow(row.modulePath)
                                   << "\": the module made" << showCalls(found);
    }
}

TEST_P(ModulePath, LongestLoadPathReachesTheHostWhole) {
    ModuleSession session(GetParam(), k259NoExtension);
    session.loadDrawing();
    takeCalls();
    session.invoke(kLoaderFunctionCode);
    Calls found = takeCalls();
    const std::string expression = "(vl-load-all \"" + narrow(slashed(k259NoExtension)) + "\")(princ)\\n";
    // 14 + 259 + 10 characters, the line feed shown as two.
    ASSERT_EQ(expression.size(), 14u + 259u + 10u + 1u);
    ASSERT_EQ(found.size(), 5u) << showCalls(found);
    EXPECT_EQ(found[3], "ads_queueexpr(\"" + expression + "\")");
}

TEST_P(ModulePath, NamesAreCompletedOnce) {
    for (const std::u16string& path : {kToolsPath, std::u16string(u"D:\\Kit\\.Demo.arx")}) {
        ModuleSession session(GetParam(), path);
        for (int drawing = 1; drawing <= 3; drawing++)
            session.loadDrawing();
        session.invoke(kLoaderFunctionCode);
        session.invoke(kLoaderFunctionCode);
        for (const std::string& call : takeCalls()) {
            EXPECT_EQ(call.find("ToolsTools"), std::string::npos) << call;
            EXPECT_EQ(call.find("Veskard-Veskard"), std::string::npos) << call;
        }
    }
}

TEST_P(ModulePath, EmptyBaseNameIsWorkedOutAgainEachTimeButNamesOnce) {
    ModuleSession session(GetParam(), u"D:\\Kit\\.Demo.arx");
    session.loadDrawing();
    // Once for each name, as the empty cache is no cache.
    EXPECT_EQ(standIn::host().pathReads, 2);
    session.loadDrawing();
    session.loadDrawing();
    EXPECT_EQ(standIn::host().pathReads, 2);
    EXPECT_EQ(takeCalls().back(), "acedDefun(\"GetPathOf\", 2)");
}

// A file name AutoLISP would not read as one symbol would turn the call
// expression into other code: nothing is defined or queued for it.
TEST_P(ModulePath, NamesThatAreNotOneSymbolQueueNothing) {
    const std::pair<std::u16string, std::string> kNames[] = {
        {u"C:\\Cad\\My Tools.ARX.24.x64.arx", "My Tools"},
        {u"C:\\Cad\\a)(startapp calc)(.arx", "a)(startapp calc)("},
        {u"C:\\Cad\\Tools (old).arx", "Tools (old)"},
        {u"C:\\Cad\\Tools;x.arx", "Tools;x"},
        {u"C:\\Cad\\Tom's.arx", "Tom's"},
    };
    for (const auto& name : kNames) {
        ModuleSession session(GetParam(), name.first);
        session.loadDrawing();
        session.loadDrawing();
        Calls found = takeCalls();
        const std::string definePath = "acedDefun(\"GetPathOf" + name.second + "\", 2)";
        EXPECT_EQ(found, (Calls{"GetModuleFileNameW(module, 260)", definePath, definePath}))
            << "\"" << narrow(name.first) << "\": the module made" << showCalls(found);
    }
}

} // namespace
