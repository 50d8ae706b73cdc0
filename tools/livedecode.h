#pragma once
// korvex7-decode --live: reception from a KISS TCP server without a window.

#include "app/forwarding.h"

#include <QString>

struct LiveDecodeOptions {
    QString host;
    quint16 port = 0;
    QString logDir; ///< folder of the daily capture logs; "." when empty
    int idleTimeoutMs = 10 * 60 * 1000; ///< no byte for this long: the connection is made anew; 0 never
    /** Where live frames go besides the capture log (cursors in logDir); nothing set: nowhere. */
    ForwardingRequest forwarding;
    int reportIntervalMs = 60 * 1000; ///< how often the counts are printed on standard error
    int flushTimeoutMs = 10 * 1000; ///< how long a stop waits for forwarding to catch up
    QString limitsPath; ///< frames judged against these limits (tools/alarmscommand.h); empty: none
    QString alarmCommand; ///< started for each change of a channel's level
    /** A line per frame on standard output and per change of level; otherwise the journal stays quiet. */
    bool verbose = false;
};

struct Telemetry;

/** The line printed for a received frame: reception time, sequence number and operating mode name. */
QString liveDecodeLine(const Telemetry &telemetry, int recordIndex);

/**
 * Connects to options.host:options.port and decodes every frame the server sends, appending it to the
 * day's capture log in options.logDir. When the server refuses, goes away or stays silent for
 * options.idleTimeoutMs it tries again after 1 s, doubling the wait up to 30 s (LiveClient's back-off).
 * Nothing is kept per frame, so memory stays flat however long it runs.
 * Creates the QCoreApplication when there is none yet.
 * With options.forwarding each frame, once logged, also goes to the SatNOGS DB and/or InfluxDB through
 * cursors in options.logDir (app/forwarding.h).
 *
 * What it says is a station's journal (standard error, which systemd keeps), quiet enough to read: every
 * reportIntervalMs, and at the end, one line of counts (forwardingReport, oversized frames counted one
 * by one); a line for each change of the connection (a failure that repeats with the same reason is
 * said once) and of forwarding (a peer failing, sending again, the first frame it refuses in an
 * interval); a line for each channel that turns red. With options.verbose, also liveDecodeLine for each
 * frame on standard output once its log entry is written, and every change of level; a closed standard
 * output (a pipe whose reader has gone) stops that printing, never the capture.
 * Runs until interrupted (Ctrl-C / SIGTERM); a stop first waits up to flushTimeoutMs for forwarding
 * to catch up (a second signal ends the wait); what is left waits in the capture logs for the next run.
 * Returns the process exit status (0 after a clean stop, 1 for forwarding settings the forwarder refuses, 2 for a
 * missing host or port or log folder, wrong forwarding values or a limits file that cannot be read).
 */
int runLiveDecode(const LiveDecodeOptions &options);
