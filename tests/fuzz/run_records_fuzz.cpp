// libFuzzer target: any bytes as the content of running.dat.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    return wardix::fuzz::stopIfBroken("run records", wardix::fuzz::checkRunRecords(content));
}
