// korvex7-decode: a whole decode run from a shell, without a window.
//
//   korvex7-decode --csv pass.csv --tlm pass.tlm --record 3 pass1.kss pass2.kss
//   korvex7-decode --csv - export.csv > decoded.csv      (*.csv and *.json are SatNOGS exports)
//   korvex7-decode --passes passes.csv --jsonl all.jsonl --influx all.lp pass1.kss
//   korvex7-decode pass1.kss pass2.kss            prints the records read per input
//   korvex7-decode --merge-stations --clock c.csv --stations s.csv export.csv
//   korvex7-decode --fetch-satnogs 99999 --from 2026-12-03 --to 2026-12-10 --out db.json --csv db.csv
//
// The inputs are read in the order given into one session's store, as the open commands do; the
// outputs are the session's exports, what "Write CSV File", "Write TLM File", "TLM File › Export…"
// and the Dump tab give for that store.

#include "app/session.h"
#include "core/filenames.h"
#include "core/version.h"
#include "output/channellist.h"
#include "output/outputnames.h"
#include "settings/filelocations.h"
#include "settings/serveraddress.h"
#include "tools/alarmscommand.h"
#include "tools/decodeoptions.h"
#include "tools/fetchcommand.h"
#include "tools/livedecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// 4 << 20 is 4 × 1,048,576 = 4,194,304 bytes.
constexpr qint64 ProgressAbove = 4 << 20; // inputs larger than this show progress on a terminal

// Text goes out in the local 8-bit encoding and is flushed at once, so progress lines and
// complaints appear in the order they are made.
void printTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Every complaint carries the tool's name and ends with a newline.
void complain(const QString &text)
{
    printTo(stderr, QStringLiteral("korvex7-decode: %1\n").arg(text));
}

/** The tool's report: nothing to show, but progress of a big input on a terminal. */
class ToolLoadReport final : public LoadReport
{
public:
    // The caller decides whether progress is shown at all; this class only draws it.
    ToolLoadReport(const QString &path, bool showProgress)
        : m_path(path)
        , m_showProgress(showProgress)
    { }
    // m_percent is 0 or more only after a progress line was drawn, so the newline ends that
    // carriage-return line and the next message starts on a line of its own.
    ~ToolLoadReport() override
    {
        if (m_percent >= 0)
            printTo(stderr, QStringLiteral("\n"));
    }
    ToolLoadReport(const ToolLoadReport &) = delete;
    ToolLoadReport &operator=(const ToolLoadReport &) = delete;

    // total <= 0 returns before the division. Example: done 3,000,000 of 12,000,000 gives 25; a
    // second call that also gives 25 draws nothing. The clamp keeps the value within 0 to 100 even
    // if done passes total.
    void progress(qint64 done, qint64 total) override
    {
        if (!m_showProgress || total <= 0)
            return;
        const int percent = static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100));
        if (percent == m_percent)
            return;
        m_percent = percent;
        // The carriage return moves back to the start of the line, so each percentage overwrites
        // the previous one.
        printTo(stderr, QStringLiteral("\r%1: %2%").arg(m_path).arg(percent));
    }

private:
    QString m_path;
    bool m_showProgress;
    int m_percent = -1;
};

// Checks the output names, reads every input in order into one session, then prints a summary or
// writes the requested exports, and finally applies the alarm options when limits were given.
int decodeFiles(const DecodeOptions &options)
{
    // Refuse before anything is read, so a typo cannot cost a recording.
    const QStringList outputs = [&] {
        QStringList list;
        // An output named "-" goes to standard output, so it is left out of the name checks.
        for (const auto &output : { options.csv, options.tlm, options.dump, options.passes, options.jsonl,
                 options.influx, options.alarms, options.clock, options.stations }) {
            if (output && *output != u"-")
                list << *output;
        }
        return list;
    }();
    // The limits file is read as well, so it is guarded like the inputs.
    QStringList kept = options.inputs; // read, never written
    if (options.limits)
        kept << *options.limits;
    // Each output is compared with every input (exit 1) and with every earlier output (exit 2).
    // Example: --csv a.csv --jsonl a.csv matches at i=1, j=0 and returns 2.
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        for (const QString &input : std::as_const(kept)) {
            if (OutputNames::sameFile(outputs[i], input)) {
                complain(inputNotWrittenOverText(outputs[i]));
                return 1;
            }
        }
        for (qsizetype j = 0; j < i; ++j) {
            if (OutputNames::sameFile(outputs[i], outputs[j])) {
                complain(QStringLiteral("%1 is named for two outputs").arg(displayFileName(outputs[i])));
                return 2;
            }
        }
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int status = 0;
    Session session;
    const RecordStore &store = session.telemetry().store;
    // --satnogs or --kiss forces one kind for every input; nullopt leaves readFile to choose a
    // kind for each input.
    const std::optional<RecordingKind> kind = options.satnogs ? std::optional(RecordingKind::Satnogs)
        : options.kiss                                        ? std::optional(RecordingKind::Kiss)
                                                              : std::nullopt;
    // Limits are loaded before any input is read, so a bad limits file ends the run without
    // reading anything.
    if (options.limits && !loadToolLimits(session, *options.limits))
        return 1;
    QList<int> added;
    for (const QString &input : options.inputs) {
        FileLoad load;
        const QString shown = displayFileName(input);
        {
            // The report lives only in this block, so its closing newline is printed before any
            // complaint about this input.
            ToolLoadReport view(shown, terminal && QFileInfo(input).size() > ProgressAbove);
            load = session.readFile(input, kind, view);
        }
        // An input that cannot be opened ends the run at once with 1. A SatNOGS export that cannot
        // be read or parsed only sets status 1, and the run goes on with the next input.
        if (!load.opened) {
            complain(load.read.error.isEmpty()
                    ? QStringLiteral("%1 could not be opened").arg(shown)
                    : QStringLiteral("%1 could not be opened: %2").arg(shown, load.read.error));
            return 1;
        }
        const ReadResult &satnogs = load.read;
        // The empty branch keeps the following checks for SatNOGS exports only; other recordings
        // skip them.
        if (load.kind != RecordingKind::Satnogs) {
        } else if (!satnogs.readable) {
            complain(QStringLiteral("%1 could not be read; taken as empty (%2)").arg(shown, satnogs.error));
            status = 1;
        } else if (!satnogs.ok()) {
            complain(QStringLiteral("%1: %2; nothing loaded from it").arg(shown, satnogs.error));
            status = 1;
        } else if (satnogs.withoutFrame > 0) {
            complain(QStringLiteral("%1: %2 of %3 lines carried no frame")
                         .arg(shown)
                         .arg(satnogs.withoutFrame)
                         .arg(satnogs.lines));
        }
        // Skipped entries and inputs without frames are reported for every kind of input.
        if (satnogs.skipped > 0)
            complain(FileLoad::skippedText(shown, satnogs.skipped));
        if (load.noFrames)
            complain(FileLoad::noFramesText(shown));
        // One count per input, in input order, which the summary below indexes alongside
        // options.inputs.
        added << load.records;
    }

    // The station step runs when any of the three options is given; setMergeStations receives
    // false when only --clock or --stations asked for it.
    if (options.mergeStations || options.clock || options.stations) {
        session.setMergeStations(options.mergeStations);
        const StationRecord &stations = session.updateStations();
        if (stations.merged)
            complain(stations.merged->text());
        const QString why = stations.fit.why();
        if (!why.isEmpty())
            complain(QStringLiteral("mission clock not fitted: %1").arg(why));
    }

    // Without outputs a summary goes to standard output. The total is the store's own count, read
    // after the station step, not a sum of the lines above.
    if (!options.hasOutput()) {
        QString summary;
        for (qsizetype i = 0; i < options.inputs.size(); ++i)
            summary += QStringLiteral("%1: %2 records\n").arg(displayFileName(options.inputs[i])).arg(added[i]);
        summary += QStringLiteral("total: %1 records\n").arg(store.recordCount());
        printTo(stdout, summary);
        return options.limits ? finishToolAlarms(session, options.alarms, options.failOn, status) : status;
    }

    // --record counts from 1, so record N exists when N ≤ recordCount. Example: 5 records and
    // --record 6 is refused; with no records even the first is missing.
    if (options.tlm && options.record > store.recordCount()) {
        complain(QStringLiteral("there is no record %1 for the TLM report (%2 records read)")
                     .arg(options.record)
                     .arg(store.recordCount()));
        return 1;
    }

    ExportTexts texts;
    texts.record = options.record;
    texts.locale = localeFromEnvironment();
    texts.passGapMs = options.passGapMs;
    QList<ExportResult> results;
    // Exports run in this fixed order, whatever the order on the command line; the pairs refer to
    // the options rather than copying them.
    const std::pair<const std::optional<QString> &, ExportFormat> outputsByFormat[] = {
        { options.csv, ExportFormat::Csv },
        { options.tlm, ExportFormat::Tlm },
        { options.dump, ExportFormat::Dump },
        { options.passes, ExportFormat::Passes },
        { options.jsonl, ExportFormat::JsonLines },
        { options.influx, ExportFormat::LineProtocol },
        { options.clock, ExportFormat::ClockSegments },
        { options.stations, ExportFormat::Stations },
    };
    for (const auto &[path, format] : outputsByFormat) {
        if (!path)
            continue;
        // Every requested export is tried, even after an earlier one failed.
        const ExportResult result = session.exportTo(format, *path, texts);
        if (result.leftOut > 0)
            complain(QStringLiteral("%1: %2 were left out").arg(displayFileName(result.path), leftOutText(result)));
        results << result;
    }
    // Failures are reported together after all outputs were attempted, so one bad path does not
    // prevent the other files.
    for (const ExportResult &result : std::as_const(results)) {
        if (!result.ok()) {
            complain(result.error);
            status = 1;
        }
    }
    // Alarm handling runs only with --limits; the parser already refuses --alarms and --fail-on
    // without it.
    return options.limits ? finishToolAlarms(session, options.alarms, options.failOn, status) : status;
}

// Translates the options into LiveDecodeOptions and hands over to the live loop. The forwarding
// fields carry the text as given, empty when the option is absent, for runLiveDecode to judge.
int runLive(const DecodeOptions &options)
{
    const std::optional<ServerAddress> address = parseServerAddress(*options.live);
    // A host without a port is refused like any other usage error, with status 2.
    if (!address || !address->port) {
        complain(QStringLiteral("--live needs HOST:PORT with a port of 1 to 65535 ([::1]:8001 for an IPv6 address)"));
        return 2;
    }
    LiveDecodeOptions live;
    live.host = address->host;
    live.port = *address->port;
    if (options.logDir) {
        live.logDir = *options.logDir;
    } else {
        // The window's rule: beside the program when it is portable, else the user's data folder.
        const QString program
            = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
        const FileLocations places = fileLocations(program);
        live.logDir = places.logFolder;
        // In the portable case the folder beside the program is used as it is and is not created.
        if (!places.portable)
            QDir().mkpath(live.logDir); // a missing folder is then reported as with --log-dir
    }
    if (options.idleTimeoutMinutes)
        live.idleTimeoutMs = static_cast<int>(*options.idleTimeoutMinutes * 60000.0 + 0.5);
    ForwardingRequest &forwarding = live.forwarding;
    // Sharing is switched on by --share-sids being present, not by the other station options.
    forwarding.share = options.shareSids.has_value();
    forwarding.sidsUrl = options.shareSids.value_or(QString());
    forwarding.noradId = options.norad.value_or(QString());
    forwarding.callsign = options.callsign.value_or(QString());
    forwarding.latitude = options.latitude.value_or(QString());
    forwarding.longitude = options.longitude.value_or(QString());
    forwarding.influxUrl = options.influxUrl.value_or(QString());
    forwarding.outboxLimit = options.outboxLimit.value_or(QString());
    forwarding.forwardSince = options.forwardSince.value_or(QString());
    forwarding.sidsRate = options.sidsRate.value_or(QString());
    forwarding.influxToken = qgetenv("INFLUX_TOKEN"); // never on the command line, where ps shows it
    live.limitsPath = options.limits.value_or(QString());
    live.alarmCommand = options.alarmCommand.value_or(QString());
    live.verbose = options.verbose;
    return runLiveDecode(live);
}

} // namespace

// Help, channel list and version are checked before the error, because the parser returns at once
// with no error when it meets one of them.
int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << fileNameFromBytes(argv[i]); // names are bytes: kept exactly, whatever their encoding

    const DecodeArguments parsed = parseDecodeArguments(arguments);
    if (parsed.options.help) {
        printTo(stdout, decodeUsage());
        return 0;
    }
    if (parsed.options.channels) {
        const QByteArray list = channelListJson();
        std::fwrite(list.constData(), 1, static_cast<std::size_t>(list.size()), stdout);
        // Returns 1 when the list could not be flushed or the stream reports an error, so a closed
        // pipe is not a success.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (parsed.options.version) {
        printTo(stdout, QStringLiteral("korvex7-decode %1\n").arg(QLatin1StringView(Version::Number)));
        return 0;
    }
    // Usage errors exit with 2 and point to --help.
    if (!parsed.error.isEmpty()) {
        complain(parsed.error);
        printTo(stderr, QStringLiteral("Try 'korvex7-decode --help'.\n"));
        return 2;
    }
    if (parsed.options.live)
        return runLive(parsed.options);
    if (parsed.options.fetchSatnogs) {
        // The outputs come from the fetched file, read as a SatNOGS export.
        const int fetched = runSatnogsFetch(parsed.options);
        // A failed fetch returns its own status; with no outputs asked for, the fetch alone is the
        // whole run.
        if (fetched != 0 || !parsed.options.hasOutput())
            return fetched;
        // The copy replaces the inputs with the fetched file alone and forces it to be read as a
        // SatNOGS export.
        DecodeOptions load = parsed.options;
        load.inputs = QStringList { *load.fetchOut };
        load.satnogs = true;
        return decodeFiles(load);
    }
    return decodeFiles(parsed.options);
}
