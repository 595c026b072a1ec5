#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzBodies.h"

namespace {

// Every input that once broke a parser (found by a fuzz target or by hand)
// is kept under tests/fuzz-inputs/<target>/ and goes through that target's
// body again here, in every build.
struct TTarget {
    const char* folder;
    std::string (*body)(const std::uint8_t*, std::size_t);
    friend void PrintTo(const TTarget& target, std::ostream* out) { *out << target.folder; }
};

class TFuzzInputsTest : public testing::TestWithParam<TTarget> {};

TEST_P(TFuzzInputsTest, EveryKeptInputIsHandled)
{
    const std::filesystem::path folder = std::filesystem::path(SONIVAL_FUZZ_INPUTS) / GetParam().folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder;
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(GetParam().body(bytes.data(), bytes.size()), "") << input.filename();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TFuzzInputsTest,
                         testing::Values(TTarget{"wave", FuzzWaveFile}, TTarget{"clipboard", FuzzClipboardRecord},
                                         TTarget{"profile", FuzzProfileFile}),
                         [](const testing::TestParamInfo<TTarget>& info) { return std::string(info.param.folder); });

} // namespace
