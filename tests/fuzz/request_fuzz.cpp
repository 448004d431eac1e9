// libFuzzer target: any bytes as one request line to the keeper.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    return wardix::fuzz::stopIfBroken("request", wardix::fuzz::checkRequestDecode(line));
}
