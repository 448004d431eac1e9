// libFuzzer target: any bytes as the content of IDVAL.DAT.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    return wardix::fuzz::stopIfBroken("ID list", wardix::fuzz::checkIdListParse(content));
}
