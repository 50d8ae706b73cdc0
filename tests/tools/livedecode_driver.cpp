// Runs runLiveDecode as korvex7-decode --live does, for the tests:
//   livedecode_driver --live HOST:PORT [--log-dir DIR]

#include "tools/livedecode.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    LiveDecodeOptions options;
    // Reads arguments in option/value pairs. A last option with no value after it is skipped by
    // the loop condition.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--live") == 0) {
            const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
            options.host = value.left(colon);
            options.port = static_cast<quint16>(value.mid(colon + 1).toUInt());
        } else if (std::strcmp(argv[i], "--log-dir") == 0) {
            options.logDir = value;
        } else {
            // An unknown option prints the usage and exits with 64.
            std::fprintf(stderr, "usage: %s --live HOST:PORT [--log-dir DIR]\n", argv[0]);
            return 64;
        }
    }
    return runLiveDecode(options);
}
