#pragma once
// The command line of korvex7-decode and the locale its numbers follow.

#include "core/limits.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

/** What one run of korvex7-decode is asked to do. */
struct DecodeOptions {
    bool help = false;
    bool version = false; ///< --version: print the name and version only
    bool channels = false; ///< --channels: print the channel catalogue as JSON only
    bool satnogs = false; ///< every input is a SatNOGS export (--satnogs)
    bool kiss = false; ///< every input is a KISS recording (--kiss); neither: by the file's name
    QStringList inputs; ///< read in the order given
    std::optional<QString> csv; ///< "-" is standard output
    std::optional<QString> tlm;
    std::optional<QString> dump;
    std::optional<QString> passes; ///< the pass list
    std::optional<QString> jsonl; ///< every record as JSON Lines
    std::optional<QString> influx; ///< records with a reception time as InfluxDB line protocol
    bool mergeStations = false; ///< --merge-stations: one record per transmission heard by several stations
    std::optional<QString> clock; ///< --clock: the mission clock's segments as CSV
    std::optional<QString> stations; ///< --stations: the stations' record as CSV
    std::optional<qint64> passGapMs; ///< --pass-gap, in milliseconds
    int record = 1; ///< the record the TLM report shows, 1-based
    std::optional<QString> live; ///< HOST:PORT, [V6]:PORT
    std::optional<QString> logDir;
    std::optional<double> idleTimeoutMinutes; ///< --idle-timeout; 0 switches the watchdog off
    bool verbose = false; ///< --verbose: a line per live frame and per change of level
    // Forwarding live frames, each as written (app/forwarding.h checks the values).
    std::optional<QString> shareSids; ///< the SIDS URL of --share-sids
    std::optional<QString> norad;
    std::optional<QString> callsign;
    std::optional<QString> latitude;
    std::optional<QString> longitude;
    std::optional<QString> influxUrl;
    std::optional<QString> outboxLimit;
    std::optional<QString> forwardSince;
    std::optional<QString> sidsRate;
    // --fetch-satnogs NORAD and its options, as given (tools/fetchcommand.h checks them).
    std::optional<QString> fetchSatnogs;
    std::optional<QString> fetchFrom;
    std::optional<QString> fetchTo;
    std::optional<QString> fetchOut;
    std::optional<QString> satnogsUrl;
    std::optional<QString> tokenFile;
    std::optional<QString> limits; ///< --limits: the limits file
    std::optional<QString> alarms; ///< --alarms: the alarm events as CSV
    std::optional<Level> failOn; ///< --fail-on yellow|red: exit status 3 when a channel reached it
    std::optional<QString> alarmCommand; ///< --alarm-command, in live mode

    bool hasOutput() const { return csv || tlm || dump || passes || jsonl || influx || alarms || clock || stations; }
};

/** The options, or the reason the command line is wrong (exit status 2). */
struct DecodeArguments {
    DecodeOptions options;
    QString error;
};

/** Parses the arguments after the program name. */
DecodeArguments parseDecodeArguments(const QStringList &arguments);

/** The text --help prints. */
QString decodeUsage();

/**
 * The locale of the environment's numbers: the first set of LC_ALL, LC_NUMERIC and LANG, as
 * "language_TERRITORY[.codeset][@modifier]"; "C", "POSIX" and nothing set give the C locale.
 */
QLocale localeFromEnvironment();

/** The same for given values of LC_ALL, LC_NUMERIC and LANG. */
QLocale localeFromNames(const QString &lcAll, const QString &lcNumeric, const QString &lang);
