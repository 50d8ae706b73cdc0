#include "tools/decodeoptions.h"

#include "core/passes.h"

#include <QRegularExpression>

QString decodeUsage()
{
    return QStringLiteral(
        "Usage: korvex7-decode [--satnogs|--kiss] [--csv FILE] [--tlm FILE [--record N]] [--dump FILE]\n"
        "                      [--passes FILE [--pass-gap MINUTES]] [--jsonl FILE] [--influx FILE] INPUT...\n"
        "       korvex7-decode --live HOST:PORT [--log-dir DIR] [--idle-timeout MINUTES]\n"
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
        "  --live HOST:PORT receive from a KISS server until interrupted; an IPv6 address is\n"
        "                   written [::1]:8001\n"
        "  --log-dir DIR    folder of the daily capture logs in live mode (default: the program's\n"
        "                   folder when it can be written, else ~/.local/share/korvex7)\n"
        "  --idle-timeout MINUTES\n"
        "                   in live mode, a connection without a byte for this long is taken as\n"
        "                   lost and made anew (default 10, 0 never)\n"
        "  --channels       print the 78 channels as a JSON array, in index order: index, caption\n"
        "                   (the name in every export), unit (\"\" for none), kind (analog, warning,\n"
        "                   flag) and chart group (0 for none)\n"
        "  --help           show this text\n"
        "  --version        show the name and version\n"
        "\n"
        "FILE \"-\" is standard output. Without --csv, --tlm and --dump the number of records\n"
        "read from each input is printed. An input that holds no frame is named on standard error,\n"
        "as is the number of lines of a SatNOGS export that carried none. CSV and TLM numbers follow\n"
        "LC_ALL, LC_NUMERIC or LANG (LC_ALL=C for a decimal point); --passes, --jsonl and --influx\n"
        "always use a decimal point. An output is never written over one of the inputs.\n"
        "\n"
        "Exit status: 0 done, 1 an input or output failed, 2 wrong usage.\n");
}

DecodeArguments parseDecodeArguments(const QStringList &arguments)
{
    DecodeArguments result;
    DecodeOptions &options = result.options;
    bool recordGiven = false;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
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
        if (argument == u"--satnogs" || argument == u"--kiss") {
            (argument == u"--kiss" ? options.kiss : options.satnogs) = true;
            if (options.kiss && options.satnogs) {
                result.error = QStringLiteral("--satnogs and --kiss exclude each other");
                return result;
            }
            continue;
        }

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
        else if (argument != u"--record" && argument != u"--pass-gap" && argument != u"--idle-timeout") {
            result.error = QStringLiteral("unknown option %1").arg(argument);
            return result;
        }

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
            options.passGapMs = parsePassGapMinutes(value);
            if (!options.passGapMs) {
                result.error = QStringLiteral("--pass-gap needs a number of minutes of 0 or more");
                return result;
            }
            continue;
        }
        if (argument == u"--idle-timeout") {
            bool ok = false;
            const double minutes = value.toDouble(&ok);
            if (!ok || !(minutes >= 0) || minutes > 35791 || options.idleTimeoutMinutes) {
                result.error = options.idleTimeoutMinutes
                    ? QStringLiteral("--idle-timeout given twice")
                    : QStringLiteral("--idle-timeout needs a number of minutes, 0 or more");
                return result;
            }
            options.idleTimeoutMinutes = minutes;
            continue;
        }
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
        if (target->has_value()) {
            result.error = QStringLiteral("%1 given twice").arg(argument);
            return result;
        }
        *target = value;
    }

    if (options.live) {
        if (!options.inputs.isEmpty() || options.hasOutput() || options.satnogs || options.kiss || recordGiven
            || options.passGapMs)
            result.error
                = QStringLiteral("--live takes no inputs and no other options besides --log-dir and --idle-timeout");
        return result;
    }
    if (options.logDir)
        result.error = QStringLiteral("--log-dir belongs to --live");
    else if (options.idleTimeoutMinutes)
        result.error = QStringLiteral("--idle-timeout belongs to --live");
    else if (recordGiven && !options.tlm)
        result.error = QStringLiteral("--record belongs to --tlm");
    else if (options.passGapMs && !options.passes)
        result.error = QStringLiteral("--pass-gap belongs to --passes");
    else if (options.inputs.isEmpty())
        result.error = QStringLiteral("no input given");
    return result;
}

QLocale localeFromNames(const QString &lcAll, const QString &lcNumeric, const QString &lang)
{
    QString name = !lcAll.isEmpty() ? lcAll : !lcNumeric.isEmpty() ? lcNumeric : lang;
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        name.truncate(cut);
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return QLocale::c();
    return QLocale(name);
}

QLocale localeFromEnvironment()
{
    return localeFromNames(
        qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_NUMERIC"), qEnvironmentVariable("LANG"));
}
