// libFuzzer target: any bytes as the content of IDVAL.DAT.
#include "fuzz/fuzz_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string broken = wardix::fuzz::checkIdListParse(content);
    if (!broken.empty()) {
        std::fprintf(stderr, "ID list invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
