// libFuzzer target: conf.ini parsing takes any bytes.
#include "settings/configuration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Configuration config
        = parseConfiguration(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    // A port that is set is always a usable one.
    if (config.port && *config.port == 0)
        std::abort();
    // Host and server text come from the same lines: no host, no host part in the text.
    if (config.host && !config.serverText)
        std::abort();
    return 0;
}
