#include "tools/livedecode.h"

#include <cstdio>

// Placeholder until the live client lands; replaced by the real reception loop.
int runLiveDecode(const LiveDecodeOptions &options)
{
    Q_UNUSED(options);
    std::fprintf(stderr, "korvex7-decode: --live is not available in this build\n");
    return 1;
}
