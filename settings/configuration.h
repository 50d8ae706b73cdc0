#pragma once
// conf.ini: the one setting file beside the program (screenshot folder, KISS server, screenshot button, pass gap).
//
// Every line is a key, "=" and a value, for example
//
//     # where screenshots go
//     IMAGE_PATH = /home/op/shots/
//     tcp_server = localhost
//     TCP_PORT=8001
//     SCREENSHOT=no
//     PASS_GAP = 20
//     CLOCK_TOLERANCE = 2
//
// Keys match in any case; values are used upper-cased (the host above becomes LOCALHOST), except
// IMAGE_PATH, LOG_PATH, LIMITS_PATH and ALARM_COMMAND, which keep their case because file names are
// case-sensitive here, the keys of forwarding below (URLs and the callsign are used as written), and
// SATNOGS_DB_URL and SATNOGS_TOKEN (the SatNOGS DB fetch, settings/satnogsaccess.h), whose case matters.
// Key and value lose their leading and trailing spaces (not tabs), only the first "=" splits, a later
// line with the same key wins. Empty lines, lines starting with "#" and lines without "=" are skipped.
// Lines end with CR LF or a lone LF. The text is 8-bit (Latin-1).
//
// TCP_SERVER takes a host alone or with its port, as in TCP_SERVER=localhost:8001,
// TCP_SERVER=[::1]:8001 or TCP_SERVER=::1 (see serveraddress.h). RECONNECT=YES makes the live client
// try a failed or lost connection again by itself.
//
// The file is read only when it is a regular file of at most 1 MiB.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/** What conf.ini sets; every member left empty keeps the program's default. */
struct Configuration {
    /** IMAGE_PATH as written (trimmed, case kept): the prefix of screenshot files; no separator added. */
    std::optional<QString> imageFolder;
    /** LOG_PATH as written (trimmed, case kept): the folder of the daily capture logs. */
    std::optional<QString> logFolder;
    /** TCP_SERVER, upper-cased; the live client cannot connect without it. */
    std::optional<QString> host;
    /** TCP_PORT when its last value is a whole number 1..65535. */
    std::optional<quint16> port;
    /** False when a SCREENSHOT line's value is not "YES" (any case). */
    bool screenshotShown = true;
    /** PASS_GAP in minutes (a decimal number, "." as point), as milliseconds; unset when not a usable number. */
    std::optional<qint64> passGapMs;
    /** CLOCK_TOLERANCE in seconds (a decimal number, "." as point), as milliseconds: beyond it a station's clock is
     * flagged. */
    std::optional<double> clockToleranceMs;
    /** "[HOST:PORT]" from the TCP_SERVER and TCP_PORT values met so far; set by either key. */
    std::optional<QString> serverText;
    /** RECONNECT=YES: the live client tries again by itself after a failed or lost connection. */
    bool reconnect = false;
    /**
     * Forwarding live frames (app/forwarding.h): SHARE=YES shares them with the SatNOGS DB as NORAD_ID,
     * CALLSIGN (as written), LATITUDE and LONGITUDE (decimal degrees, north and east positive), posted to
     * SIDS_URL at most SIDS_RATE posts a second; INFLUX_URL is an InfluxDB write URL; OUTBOX_LIMIT is how
     * far (bytes of the capture logs) a destination may fall behind; FORWARD_SINCE sends the frames logged
     * since that time once. Values
     * are kept as written (trimmed); what they mean, and what is wrong with them, is decided there.
     */
    bool share = false;
    std::optional<QString> noradId;
    std::optional<QString> callsign;
    std::optional<QString> latitude;
    std::optional<QString> longitude;
    std::optional<QString> sidsUrl;
    std::optional<QString> influxUrl;
    std::optional<QString> outboxLimit;
    std::optional<QString> sidsRate;
    std::optional<QString> forwardSince;
    /** LIMITS_PATH as written (trimmed, case kept): the limits file to use instead of limits.ini. */
    std::optional<QString> limitsPath;
    /** ALARM_COMMAND as written (trimmed, case kept): a program started for each change of a live channel's level. */
    std::optional<QString> alarmCommand;
    /** Why the file was not read (not a regular file, too large, unreadable); empty otherwise. */
    QString error;
    /** The file was read, or there was none. */
    bool ok() const { return error.isEmpty(); }

    // The SatNOGS DB fetch (settings/satnogsaccess.h).
    /** NORAD_ID when it is a whole number 1..999999999: the satellite the fetch asks for by default. */
    std::optional<int> fetchNoradId;
    /** FETCH_MAX_ITEMS when it is a whole number of 1 or more: the most frames one fetch keeps. */
    std::optional<qint64> fetchMaxItems;
    /** SATNOGS_DB_URL as written (trimmed, case kept): the API's root. */
    std::optional<QString> satnogsDbUrl;
    /** SATNOGS_TOKEN as written (case kept): the API key. Never shown, logged or written anywhere. */
    QByteArray satnogsToken;
    /** Set by readConfigurationAt when the file holds SATNOGS_TOKEN and other users may read it. */
    QString tokenWarning;

    bool operator==(const Configuration &) const = default;
};

/** Parses the bytes of a conf.ini file. Never fails: what it cannot use it skips. */
Configuration parseConfiguration(QByteArrayView bytes);

/** The largest conf.ini that is read. */
constexpr qint64 MaxConfigurationBytes = 1 << 20;

/**
 * Reads the setting file at path. A missing file is no error: it sets nothing. A file that is
 * unreadable, larger than MaxConfigurationBytes, not a regular file (a folder, a FIFO, a device) or
 * a link to nothing sets nothing either and says why in error. Never waits for a writer of a FIFO.
 */
Configuration readConfigurationAt(const QString &path);

/** Reads "conf.ini" in folder, as readConfigurationAt. */
Configuration readConfigurationFile(const QString &folder);
