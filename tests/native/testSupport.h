#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadedModule.h"
#include "recordingHost.h"

typedef std::vector<std::string> Calls;

// The calls the module made since the last take.
inline Calls takeCalls() {
    Calls calls;
    calls.swap(standIn::host().calls);
    return calls;
}

inline std::string showCalls(const Calls& calls) {
    std::string text;
    for (const std::string& call : calls)
        text += "\n    " + call;
    return text.empty() ? "\n    (none)" : text;
}

const std::u16string kToolsPath = u"C:\\Cad\\Apps\\Tools.ARX.24.x64.arx";

// Each test of the suite runs once for every release of the native build,
// the run named after its release (LoadDwg.FirstDrawing.../release21); in a
// test, GetParam() is the release.
inline std::string releaseName(const ::testing::TestParamInfo<int>& run) {
    return "release" + std::to_string(run.param);
}

#define NATIVE_RELEASE_SUITE(suite)                        \
    class suite : public ::testing::TestWithParam<int> {}; \
    INSTANTIATE_TEST_SUITE_P(, suite, ::testing::ValuesIn(nativeReleases()), releaseName)
