// libFuzzer target: any bytes as a server's command line.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);
    const std::string broken = wardix::fuzz::checkCommandLineSplit(line);
    if (!broken.empty()) {
        std::fprintf(stderr, "command line invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
