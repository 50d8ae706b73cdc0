/*
 * Sends one export to the writer its format takes and words the tool's messages around exports.
 * Every writer runs as a callback inside writeOutput, which writes to standard output for "-" and
 * otherwise hands the callback to saveFile; a false return from the callback becomes the result's
 * error.
 */
#include "app/exports.h"

#include "core/filenames.h"

#include "core/passes.h"
#include "output/clockexports.h"
#include "output/csvexport.h"
#include "output/savefile.h"
#include "output/timeexports.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <unistd.h>

namespace {

/** Writes to standard output for "-", else to the file as a whole. */
Outcome writeOutput(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    if (path != u"-")
        return saveFile(path, write);
    QFile out;
    // DontCloseHandle leaves standard output open when out is destroyed, so later output still
    // reaches it.
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return { QStringLiteral("standard output could not be opened: %1").arg(out.errorString()) };
    // The flush makes a failure of buffered output show up here, in the returned error.
    if (!write(out) || !out.flush())
        return { QStringLiteral("standard output could not be written: %1").arg(out.errorString()) };
    return {};
}

} // namespace

std::optional<ExportFormat> toolExportFormatForPath(const QString &path)
{
    // The suffix is the text after the last dot, lowercased: "Run.JSONL" gives "jsonl"; for this
    // tool ".csv" means the pass list, not the record CSV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv")
        return ExportFormat::Passes;
    if (suffix == u"jsonl")
        return ExportFormat::JsonLines;
    if (suffix == u"lp")
        return ExportFormat::LineProtocol;
    return std::nullopt;
}

QString leftOutText(const ExportResult &result)
{
    QStringList parts;
    // outOfRange is part of leftOut; with leftOut 7 and outOfRange 2 the text is "5 records
    // without a reception time and 2 records outside the time range…".
    if (result.leftOut > result.outOfRange)
        parts << QStringLiteral("%1 records without a reception time").arg(result.leftOut - result.outOfRange);
    if (result.outOfRange > 0)
        parts << QStringLiteral("%1 records outside the time range the line protocol can hold (1677–2262)")
                     .arg(result.outOfRange);
    return parts.join(QLatin1StringView(" and "));
}

QString inputNotWrittenOverText(const QString &path)
{
    return QStringLiteral("%1 is one of the inputs; it is not written over").arg(displayFileName(path));
}

QString unknownToolExportText(const QString &path)
{
    return path + QStringLiteral(": the export formats are .csv (passes), .jsonl and .lp");
}

ExportResult writeExport(ExportFormat format, const QString &path, const Telemetry &telemetry, const ExportTexts &texts)
{
    const RecordStore &store = telemetry.store;
    ExportResult result;
    result.path = path;
    switch (format) {
    case ExportFormat::Csv: {
        // No captions given: the catalogue's.
        const QStringList captions = texts.captions.isEmpty() ? catalogueCaptions() : texts.captions;
        result.error = writeOutput(path, [&](QIODevice &device) {
            return writeCsv(device, store, captions, texts.locale);
        }).error;
        break;
    }
    case ExportFormat::Tlm: {
        // The window's texts when given; otherwise they are built from texts.record.
        const TlmTexts channels = texts.tlm ? *texts.tlm : tlmTextsForRecord(store, texts.record, texts.locale);
        result.error = writeOutput(path, [&](QIODevice &device) { return writeTlm(device, channels); }).error;
        break;
    }
    case ExportFormat::Dump:
        result.error = writeOutput(path, [&](QIODevice &device) { return telemetry.dump.writeTo(device); }).error;
        break;
    case ExportFormat::Passes: {
        // No gap given: DefaultPassGapMs.
        const std::vector<Pass> passes = findPasses(store, texts.passGapMs.value_or(DefaultPassGapMs));
        result.error = writeOutput(path, [&](QIODevice &device) { return writePassList(device, passes); }).error;
        break;
    }
    case ExportFormat::JsonLines: {
        // Estimated times belong to the records of a merge, while the store still holds them.
        const bool current
            = texts.stations && texts.stations->merged && texts.stations->generation == store.generation();
        // A stale merge (another generation) or no merge gives an empty span, so no estimated
        // times are written.
        const std::span<const std::uint8_t> estimated = current
            ? std::span<const std::uint8_t>(texts.stations->merged->estimatedTime)
            : std::span<const std::uint8_t>();
        result.error = writeOutput(path, [&](QIODevice &device) {
            return writeJsonLines(device, store, texts.alarms, estimated);
        }).error;
        break;
    }
    case ExportFormat::ClockSegments:
    case ExportFormat::Stations:
        // Without stations the error is set and writeOutput is never called, so an existing file
        // stays as it was.
        if (!texts.stations) {
            result.error = QStringLiteral("%1: the stations and the mission clock have not been worked out")
                               .arg(displayFileName(path));
            break;
        }
        result.error = writeOutput(path, [&](QIODevice &device) {
            return format == ExportFormat::ClockSegments
                ? writeClockSegments(device, texts.stations->fit, texts.locale)
                : writeStationList(device, texts.stations->stations, texts.unnamedStation, texts.locale);
        }).error;
        break;
    case ExportFormat::LineProtocol:
        result.error = writeOutput(path, [&](QIODevice &device) {
            const InfluxResult influx = writeInfluxLines(device, store);
            // The counts are taken inside the write, so result carries them along with any error
            // writeOutput returns.
            result.leftOut = influx.skipped;
            result.outOfRange = influx.outOfRange;
            return influx.ok();
        }).error;
        break;
    }
    return result;
}
