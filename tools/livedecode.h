#pragma once
// korvex7-decode --live: reception from a KISS TCP server without a window.

#include <QString>

struct LiveDecodeOptions {
    QString host;
    quint16 port = 0;
    QString logDir; ///< folder of the daily capture logs; "." when empty
};

/** Runs until interrupted (Ctrl-C / SIGTERM); returns the process exit status. */
int runLiveDecode(const LiveDecodeOptions &options);
