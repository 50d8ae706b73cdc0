/*
 * Turns korvex7-decode's command line into DecodeOptions; also holds the usage text and the locale
 * rule for number formats. parseDecodeArguments walks the arguments once: flags set booleans,
 * value options each fill one optional, and four numeric or word options are parsed on the spot.
 * Whole-line rules then check which options belong together, split between live mode and file
 * decoding. The first problem found stops parsing: its text goes into DecodeArguments.error, and
 * the options gathered so far are left as they are. localeFromNames picks a locale from LC_ALL,
 * LC_NUMERIC and LANG, in that order.
 */
#include "tools/decodeoptions.h"

#include "core/passes.h"
#include "tools/fetchcommand.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <utility>

// One literal; nothing in code ties the option names here to those the parser below accepts.
QString decodeUsage()
{
    return QStringLiteral(
        "Usage: korvex7-decode [--satnogs|--kiss] [--csv FILE] [--tlm FILE [--record N]] [--dump FILE]\n"
        "                      [--passes FILE [--pass-gap MINUTES]] [--jsonl FILE] [--influx FILE]\n"
        "                      [--merge-stations] [--clock FILE] [--stations FILE]\n"
        "                      [--limits FILE [--alarms FILE] [--fail-on yellow|red]] INPUT...\n"
        "       korvex7-decode --live HOST:PORT [--log-dir DIR] [--idle-timeout MINUTES] [--verbose]\n"
        "                      [--share-sids URL --norad N --callsign CALL --latitude DEG --longitude DEG]\n"
        "                      [--sids-rate N] [--influx-url URL] [--outbox-limit BYTES] [--forward-since TIME]\n"
        "                      [--limits FILE [--alarm-command PROGRAM]]\n"
        "       korvex7-decode --fetch-satnogs NORAD --from TIME --to TIME --out FILE [--satnogs-url URL]\n"
        "                      [--token-file FILE] [--csv FILE] [--jsonl FILE] ...\n"
        "       korvex7-decode --channels\n"
        "\n"
        "Decodes KORVEX7 telemetry frames from KISS recordings and SatNOGS telemetry exports, read\n"
        "in the order given into one list of records. Inputs named *.csv or *.json are SatNOGS\n"
        "exports (one frame per line, or the DB API's JSON), all others KISS recordings.\n"
        "\n"
        "  --satnogs        read every input as a SatNOGS export\n"
        "  --kiss           read every input as a KISS recording\n"
        "  --csv FILE       write all records as CSV (\";\" between fields, CR LF)\n"
        "  --tlm FILE       write the TLM report of one record\n"
        "  --record N       the record of the TLM report, 1 for the first (default 1)\n"
        "  --dump FILE      write the hex dump of every frame\n"
        "  --passes FILE    write the passes: pass;start;end;frames;duplicates, times in UTC\n"
        "  --pass-gap MINUTES  records further apart start a new pass (default 20)\n"
        "  --jsonl FILE     write every record as one JSON object per line, with its reception time\n"
        "  --influx FILE    write the records that have a reception time as InfluxDB line protocol\n"
        "  --merge-stations make the copies of one transmission heard by several stations one record,\n"
        "                   at the time the mission clock's fit gives it (records without a time get\n"
        "                   an estimated one where the fit reaches them)\n"
        "  --clock FILE     write the mission clock's segments between resets, fitted to UTC:\n"
        "                   segment;first;last;epoch;ticks_per_second;ppm;residual_ms;records;stations\n"
        "  --stations FILE  write the receiving stations and their clocks:\n"
        "                   station;frames;only;passes;first;last;offset_ms;spread_ms;flag\n"
        "                   (flag 1: the station's clock is more than 2 s off the fit)\n"
        "  --live HOST:PORT receive from a KISS server until interrupted; an IPv6 address is\n"
        "                   written [::1]:8001\n"
        "  --log-dir DIR    folder of the daily capture logs in live mode (default: the program's\n"
        "                   folder when it can be written, else ~/.local/share/korvex7)\n"
        "  --idle-timeout MINUTES\n"
        "                   in live mode, a connection without a byte for this long is taken as\n"
        "                   lost and made anew (default 10, 0 never)\n"
        "  --verbose        in live mode, print a line for every frame received (on standard output)\n"
        "                   and every change of a channel's level; without it a line a minute with\n"
        "                   the counts, one for each change of the connection or of forwarding, and\n"
        "                   one for each channel that turns red (on standard error)\n"
        "  --share-sids URL share every live frame with the SatNOGS DB by the SIDS convention at URL\n"
        "                   (https://db.satnogs.org/api/telemetry/); needs the four options below\n"
        "  --norad N        the satellite's NORAD catalogue number, for --share-sids\n"
        "  --callsign CALL  the station's callsign, for --share-sids\n"
        "  --latitude DEG   the station's latitude in decimal degrees, north positive\n"
        "  --longitude DEG  the station's longitude in decimal degrees, east positive\n"
        "  --sids-rate N    posts to the SatNOGS DB a second at most, 1 to 1000 (default 10)\n"
        "  --influx-url URL write every live frame to InfluxDB at this write URL\n"
        "                   (http://HOST:8086/write?db=DB&precision=ns, or /api/v2/write?org=...&bucket=...\n"
        "                   with the token in the environment variable INFLUX_TOKEN)\n"
        "  --outbox-limit BYTES\n"
        "                   how far (bytes of the capture logs, K, M or G allowed) forwarding may fall\n"
        "                   behind (default 1G); older frames are skipped and counted\n"
        "  --forward-since TIME\n"
        "                   also forward the frames the capture logs hold since TIME (ISO 8601, UTC\n"
        "                   unless an offset is given, or a date), once for each new TIME\n"
        "  --fetch-satnogs NORAD\n"
        "                   fetch the satellite's frames from the SatNOGS DB into --out, then\n"
        "                   write the outputs asked for from that file; progress on standard error\n"
        "  --from TIME      the first reception time to fetch: ISO 8601 (UTC unless an offset\n"
        "                   is given), such as 2026-12-10T12:00:00Z, or a date\n"
        "  --to TIME        the last reception time to fetch\n"
        "  --out FILE       the JSON file of the DB's items; when it exists its items are kept and\n"
        "                   only newer ones are fetched; it is replaced only when the fetch\n"
        "                   completes (what an unfinished one got waits in FILE.part)\n"
        "  --satnogs-url URL\n"
        "                   the DB API's root (default SATNOGS_DB_URL of conf.ini, else\n"
        "                   https://db.satnogs.org/api/)\n"
        "  --token-file FILE\n"
        "                   read the API key from the first line of FILE instead of the\n"
        "                   environment variable SATNOGS_DB_TOKEN or SATNOGS_TOKEN of conf.ini\n"
        "  --limits FILE    judge the channel values against the limits in FILE (see the README); with\n"
        "                   --jsonl each record carries \"alarms\" for its channels that are not ok\n"
        "  --alarms FILE    write every change of a channel's level as CSV:\n"
        "                   record;received;channel;value;level\n"
        "  --fail-on yellow|red\n"
        "                   exit with status 3 when any channel reached that level\n"
        "  --alarm-command PROGRAM\n"
        "                   in live mode, run PROGRAM (no shell, not waited for) for each change of a\n"
        "                   channel's level, with the caption, value, level and reception time;\n"
        "                   a change to red is also printed on standard error (every change\n"
        "                   with --verbose)\n"
        "  --channels       print the 78 channels as a JSON array, in index order: index, caption\n"
        "                   (the name in every export), unit (\"\" for none), kind (analog, warning,\n"
        "                   flag) and chart group (0 for none)\n"
        "  --help           show this text\n"
        "  --version        show the name and version\n"
        "\n"
        "FILE \"-\" is standard output. Without --csv, --tlm and --dump the number of records\n"
        "read from each input is printed. An input that holds no frame is named on standard error,\n"
        "as is the number of lines of a SatNOGS export that carried none. CSV, TLM, --clock and\n"
        "--stations numbers follow LC_ALL, LC_NUMERIC or LANG (LC_ALL=C for a decimal point); --passes,\n"
        "--jsonl and --influx always use a decimal point. An output is never written over one of\n"
        "the inputs.\n"
        "\n"
        "Exit status: 0 done, 1 an input or output failed, 2 wrong usage, 3 a channel reached the\n"
        "level of --fail-on.\n");
}

// An empty result.error means the options can be used. --help, --version and --channels return at
// once with no error and skip every whole-line check, so arguments after them are never examined.
DecodeArguments parseDecodeArguments(const QStringList &arguments)
{
    DecodeArguments result;
    DecodeOptions &options = result.options;
    // options.record always holds a number, so only this flag tells whether --record appeared,
    // both for "given twice" and for "belongs to --tlm".
    bool recordGiven = false;
    // After "--" every argument is an input even if it starts with '-'. Example: -- -odd.kss reads
    // a file named -odd.kss.
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is refused even after "--", because inputs cannot come from standard input;
        // "-" is accepted only as an output name.
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            if (argument == u"-") {
                result.error = QStringLiteral("reading from standard input is not supported");
                return result;
            }
            options.inputs << argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        // -h is the only short form; any other single-dash argument falls through to "unknown
        // option".
        if (argument == u"--help" || argument == u"-h") {
            options.help = true;
            return result;
        }
        if (argument == u"--version") {
            options.version = true;
            return result;
        }
        if (argument == u"--channels") {
            options.channels = true;
            return result;
        }
        if (argument == u"--verbose") {
            options.verbose = true;
            continue;
        }
        if (argument == u"--merge-stations") {
            options.mergeStations = true;
            continue;
        }
        // Each may be repeated on its own, but both together are an error whatever their order.
        // Example: --kiss --satnogs sets satnogs second, finds both true, and stops.
        if (argument == u"--satnogs" || argument == u"--kiss") {
            (argument == u"--kiss" ? options.kiss : options.satnogs) = true;
            if (options.kiss && options.satnogs) {
                result.error = QStringLiteral("--satnogs and --kiss exclude each other");
                return result;
            }
            continue;
        }

        // target points at the optional that receives the value. It stays null for --record,
        // --fail-on, --pass-gap and --idle-timeout, which pass the unknown check below and are
        // parsed by hand.
        std::optional<QString> *target = nullptr;
        if (argument == u"--csv")
            target = &options.csv;
        else if (argument == u"--tlm")
            target = &options.tlm;
        else if (argument == u"--dump")
            target = &options.dump;
        else if (argument == u"--live")
            target = &options.live;
        else if (argument == u"--log-dir")
            target = &options.logDir;
        else if (argument == u"--passes")
            target = &options.passes;
        else if (argument == u"--jsonl")
            target = &options.jsonl;
        else if (argument == u"--influx")
            target = &options.influx;
        else if (argument == u"--clock")
            target = &options.clock;
        else if (argument == u"--stations")
            target = &options.stations;
        else if (argument == u"--share-sids")
            target = &options.shareSids;
        else if (argument == u"--norad")
            target = &options.norad;
        else if (argument == u"--callsign")
            target = &options.callsign;
        else if (argument == u"--latitude")
            target = &options.latitude;
        else if (argument == u"--longitude")
            target = &options.longitude;
        else if (argument == u"--influx-url")
            target = &options.influxUrl;
        else if (argument == u"--outbox-limit")
            target = &options.outboxLimit;
        else if (argument == u"--forward-since")
            target = &options.forwardSince;
        else if (argument == u"--sids-rate")
            target = &options.sidsRate;
        else if (argument == u"--fetch-satnogs")
            target = &options.fetchSatnogs;
        else if (argument == u"--from")
            target = &options.fetchFrom;
        else if (argument == u"--to")
            target = &options.fetchTo;
        else if (argument == u"--out")
            target = &options.fetchOut;
        else if (argument == u"--satnogs-url")
            target = &options.satnogsUrl;
        else if (argument == u"--token-file")
            target = &options.tokenFile;
        else if (argument == u"--limits")
            target = &options.limits;
        else if (argument == u"--alarms")
            target = &options.alarms;
        else if (argument == u"--alarm-command")
            target = &options.alarmCommand;
        else if (argument != u"--record" && argument != u"--fail-on" && argument != u"--pass-gap"
            && argument != u"--idle-timeout") {
            // Names are matched whole, so abbreviations such as --rec are unknown.
            result.error = QStringLiteral("unknown option %1").arg(argument);
            return result;
        }

        // Both a missing and an empty value are refused. A value that starts with '-' is taken as
        // it stands: --csv --tlm writes CSV to a file named --tlm.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            result.error = QStringLiteral("%1 needs a value").arg(argument);
            return result;
        }
        const QString value = arguments[++i];
        if (argument == u"--pass-gap") {
            if (options.passGapMs) {
                result.error = QStringLiteral("--pass-gap given twice");
                return result;
            }
            // parsePassGapMinutes gives no value for bad input; the check for a repeat comes
            // first, so it keeps its own message.
            options.passGapMs = parsePassGapMinutes(value);
            if (!options.passGapMs) {
                result.error = QStringLiteral("--pass-gap needs a number of minutes of 0 or more");
                return result;
            }
            continue;
        }
        if (argument == u"--fail-on") {
            // The repeat is tested before the word, and the words are case-sensitive: --fail-on
            // Red is refused as "needs yellow or red".
            if (options.failOn || (value != u"yellow" && value != u"red")) {
                result.error = options.failOn ? QStringLiteral("--fail-on given twice")
                                              : QStringLiteral("--fail-on needs yellow or red");
                return result;
            }
            options.failOn = value == u"red" ? Level::Red : Level::Yellow;
            continue;
        }
        if (argument == u"--idle-timeout") {
            bool ok = false;
            const double minutes = value.toDouble(&ok);
            // !(minutes >= 0) also refuses NaN. The 35791 limit keeps minutes × 60000 within an
            // int for runLive. 0 is allowed, and the usage text calls it never. When the option is
            // repeated, the "given twice" message wins.
            if (!ok || !(minutes >= 0) || minutes > 35791 || options.idleTimeoutMinutes) {
                result.error = options.idleTimeoutMinutes
                    ? QStringLiteral("--idle-timeout given twice")
                    : QStringLiteral("--idle-timeout needs a number of minutes, 0 or more");
                return result;
            }
            options.idleTimeoutMinutes = minutes;
            continue;
        }
        // Only --record arrives here with a null target. toInt refuses fractions and numbers out
        // of range; the stored value is irrelevant once an error is returned.
        if (target == nullptr) {
            bool ok = false;
            options.record = value.toInt(&ok);
            if (!ok || options.record < 1 || recordGiven) {
                result.error = recordGiven ? QStringLiteral("--record given twice")
                                           : QStringLiteral("--record needs a record number of 1 or more");
                return result;
            }
            recordGiven = true;
            continue;
        }
        // Every value option may appear once; a repeat is an error even when the value is the
        // same.
        if (target->has_value()) {
            result.error = QStringLiteral("%1 given twice").arg(argument);
            return result;
        }
        *target = value;
    }

    // The fetch rules are checked first, and any text they give ends the parse.
    result.error = checkFetchOptions(options);
    if (!result.error.isEmpty())
        return result;
    // References to the options, used by both branches below.
    const std::pair<const std::optional<QString> &, const char *> sharing[]
        = { { options.norad, "--norad" }, { options.callsign, "--callsign" }, { options.latitude, "--latitude" },
              { options.longitude, "--longitude" }, { options.sidsRate, "--sids-rate" } };
    // Live mode accepts no inputs, no file outputs and none of the options that shape file
    // decoding.
    if (options.live) {
        if (!options.inputs.isEmpty() || options.hasOutput() || options.satnogs || options.kiss || recordGiven
            || options.passGapMs || options.failOn || options.mergeStations) {
            result.error = QStringLiteral("--live takes no inputs and no options of file decoding");
            return result;
        }
        if (options.alarmCommand && !options.limits) {
            result.error = QStringLiteral("--alarm-command needs --limits");
            return result;
        }
        // Each station option needs --share-sids in live mode. Example: --norad 99999 alone gives
        // "--norad belongs to --share-sids".
        for (const auto &[value, name] : sharing) {
            if (value && !options.shareSids) {
                result.error = QStringLiteral("%1 belongs to --share-sids").arg(QLatin1StringView(name));
                return result;
            }
        }
        return result;
    }
    // File decoding: the first matching rule supplies the message, so with both --alarms and
    // --fail-on but no --limits, --alarms is the one named.
    if (options.alarmCommand)
        result.error = QStringLiteral("--alarm-command belongs to --live");
    else if ((options.alarms || options.failOn) && !options.limits)
        result.error = QStringLiteral("%1 needs --limits").arg(options.alarms ? u"--alarms" : u"--fail-on");
    else if (options.shareSids || options.influxUrl || options.outboxLimit || options.forwardSince
        || std::any_of(
            std::begin(sharing), std::end(sharing), [](const auto &option) { return option.first.has_value(); }))
        result.error = QStringLiteral("--share-sids, --influx-url and their options belong to --live");
    // Returns here so a later rule cannot overwrite the message above.
    if (!result.error.isEmpty())
        return result;
    // Checked in order, and only the first problem is reported. A line with no input is refused
    // last, and only when no SatNOGS fetch supplies one.
    if (options.logDir)
        result.error = QStringLiteral("--log-dir belongs to --live");
    else if (options.verbose)
        result.error = QStringLiteral("--verbose belongs to --live");
    else if (options.idleTimeoutMinutes)
        result.error = QStringLiteral("--idle-timeout belongs to --live");
    else if (recordGiven && !options.tlm)
        result.error = QStringLiteral("--record belongs to --tlm");
    else if (options.passGapMs && !options.passes)
        result.error = QStringLiteral("--pass-gap belongs to --passes");
    else if (options.inputs.isEmpty() && !options.fetchSatnogs)
        result.error = QStringLiteral("no input given");
    return result;
}

// Example: LC_ALL empty, LC_NUMERIC "de_DE.UTF-8" becomes "de_DE", a German locale with a decimal
// comma; "C.UTF-8" becomes "C", which gives QLocale::c().
QLocale localeFromNames(const QString &lcAll, const QString &lcNumeric, const QString &lang)
{
    // The first non-empty name wins; an empty LC_ALL counts as unset. If all three are empty, the
    // C locale results.
    QString name = !lcAll.isEmpty() ? lcAll : !lcNumeric.isEmpty() ? lcNumeric : lang;
    // Both a codeset such as ".UTF-8" and a modifier after '@' are cut off, whichever comes first.
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        name.truncate(cut);
    // C, POSIX and no name give QLocale::c(), with a decimal point and no group separators.
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return QLocale::c();
    return QLocale(name);
}

// The environment's values go through the same rule as localeFromNames, so that rule can be tested
// without changing the environment.
QLocale localeFromEnvironment()
{
    return localeFromNames(
        qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_NUMERIC"), qEnvironmentVariable("LANG"));
}
