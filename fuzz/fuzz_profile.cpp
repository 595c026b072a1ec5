// libFuzzer target: see FuzzProfileFile in FuzzBodies.h.
#include <cstdio>
#include <cstdlib>

#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = FuzzProfileFile(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_profile: %s\n", problem.c_str());
        std::abort(); // a finding, with the input kept by libFuzzer
    }
    return 0;
}
