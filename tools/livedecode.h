#pragma once
// korvex7-decode --live: reception from a KISS TCP server without a window.

#include <QString>

struct LiveDecodeOptions {
    QString host;
    quint16 port = 0;
    QString logDir; ///< folder of the daily capture logs; "." when empty
    int idleTimeoutMs = 10 * 60 * 1000; ///< no byte for this long: the connection is made anew; 0 never
    QString limitsPath; ///< frames judged against these limits (tools/alarmscommand.h); empty: none
    QString alarmCommand; ///< started for each change of a channel's level
};

struct Telemetry;

/** The line printed for a received frame: reception time, sequence number and operating mode name. */
QString liveDecodeLine(const Telemetry &telemetry, int recordIndex);

/**
 * Connects to options.host:options.port and decodes every frame the server sends, appending it to the
 * day's capture log in options.logDir and then printing liveDecodeLine for it. When the server refuses,
 * goes away or stays silent for options.idleTimeoutMs it tries again after 1 s, doubling the wait up to
 * 30 s (LiveClient's back-off). Nothing is kept per frame, so memory stays flat however long it runs.
 * A closed standard output (a pipe whose reader has gone) stops the printing, never the capture.
 * Creates the QCoreApplication when there is none yet.
 * Runs until interrupted (Ctrl-C / SIGTERM); returns the process exit status
 * (0 after a clean stop, 2 for a missing host or port or log folder or a limits file that cannot be read).
 */
int runLiveDecode(const LiveDecodeOptions &options);
