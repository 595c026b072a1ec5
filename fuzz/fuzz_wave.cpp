// libFuzzer target: see FuzzWaveFile in FuzzBodies.h.
#include <cstdio>
#include <cstdlib>

#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = FuzzWaveFile(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_wave: %s\n", problem.c_str());
        std::abort(); // a finding, with the input kept by libFuzzer
    }
    return 0;
}
