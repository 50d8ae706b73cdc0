#pragma once
// The exports by format: which writer a format takes, the format a file name asks for, and the result of one export.

#include "core/copymerge.h"
#include "core/limits.h"
#include "core/passes.h"
#include "core/telemetry.h"
#include "output/tlmreport.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

/** Every file the program writes from the store (the screenshot and the chart image aside). */
enum class ExportFormat {
    Csv, ///< every record, one row each ("Write CSV File")
    Tlm, ///< one record's channel texts ("Write TLM File")
    Dump, ///< the Dump tab's text
    Passes, ///< the pass list, CSV
    JsonLines, ///< one JSON object per record
    LineProtocol, ///< InfluxDB line protocol
    ClockSegments, ///< the mission clock's segments, CSV
    Stations, ///< the stations' record, CSV
};

/** What an export needs besides the store; the defaults are the tool's. */
struct ExportTexts {
    /** The CSV's header captions; empty: the catalogue's. */
    QStringList captions;
    /** The TLM report's texts as the window shows them; empty: those of record below. */
    std::optional<TlmTexts> tlm;
    /** The record of the TLM report (1-based) when tlm is empty. */
    int record = 1;
    /** Decimal separator of the CSV and the TLM texts. */
    QLocale locale;
    /** The gap that ends a pass, in milliseconds; empty: the session's setting (DefaultPassGapMs without one). */
    std::optional<qint64> passGapMs;
    /** Levels to mark in the JSON Lines records ("alarms"); none without limits. */
    const AlarmEvaluator *alarms = nullptr;
    /** The copies, the clock's fit and the stations (ClockSegments, Stations; estimated times in JSON Lines). */
    const StationRecord *stations = nullptr;
    /** The name of the station of copies that name none (Stations). */
    QString unnamedStation = QStringLiteral("this station");
};

struct ExportResult {
    /** Why nothing was written, naming the file; empty on success. */
    QString error;
    bool ok() const { return error.isEmpty(); }
    /** The file written; "-" for standard output. */
    QString path;
    /** Line protocol: records without a reception time, left out of the file. */
    qint64 leftOut = 0;
    /** Of leftOut, the records whose time lies outside what the line protocol can hold (1677–2262). */
    qint64 outOfRange = 0;
};

/**
 * What an export left out, in words: "n records without a reception time", and "m records outside the
 * time range the line protocol can hold (1677–2262)" for those that have one.
 */
QString leftOutText(const ExportResult &result);

/**
 * The format "TLM File › Export…" writes for a file name, by its suffix (any case): ".csv" the pass list,
 * ".jsonl" JSON Lines, ".lp" line protocol; nullopt for any other.
 */
std::optional<ExportFormat> toolExportFormatForPath(const QString &path);
/** The message for a name toolExportFormatForPath refuses. */
QString unknownToolExportText(const QString &path);
/** The refusal of an output that is one of the inputs: "<path> is one of the inputs; it is not written over". */
QString inputNotWrittenOverText(const QString &path);

/**
 * Writes one export of the telemetry: to standard output for the path "-", else to the file as a whole
 * through saveFile (an older file stays as it was when the write fails).
 */
ExportResult writeExport(
    ExportFormat format, const QString &path, const Telemetry &telemetry, const ExportTexts &texts);
