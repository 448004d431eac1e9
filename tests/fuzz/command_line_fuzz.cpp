// libFuzzer target: any bytes as a server's command line.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);
    return wardix::fuzz::stopIfBroken("command line", wardix::fuzz::checkCommandLineSplit(line));
}
