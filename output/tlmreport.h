#pragma once
// The TLM report: the record on screen as fixed-width text, two channels to a line.
//
//   KORVEX-7 Telemetry Decoder
//   ======================================================
//
//   Battery #1 Temp          21.5      C          |  Battery #2 Temp          21.7      C
//   Battery #3 Temp          21.6      C          |  Reserved                 0.0
//   ...
//
// 42 lines, CR LF, Latin-1. A pair line is caption, value text and unit of channel a padded to
// 25, 10 and 10, " |  ", then those of channel a + 1 padded to 25, 10 and 8: 92 characters when
// every field fits. padRight never cuts: a longer text pushes the rest of its line to the right.

#include "core/channelcatalogue.h"
#include "core/outcome.h"
#include "core/recordstore.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <array>

class QIODevice;

/** What one channel row of the record view shows. */
struct TlmChannelText {
    QString caption;
    QString value;
    QString unit;
};

using TlmTexts = std::array<TlmChannelText, ChannelCount>;

/** text followed by blanks up to width; a text of width characters or more is returned unchanged. */
QString padRight(const QString &text, int width);

/** The 42 lines of the report, each ended by CR LF. */
QString tlmReportText(const TlmTexts &channels);

/** Writes the report (Latin-1) to an open device; false when the write fails. */
bool writeTlm(QIODevice &device, const TlmTexts &channels);

/** Writes the report to a file as a whole; error says why it failed. */
Outcome writeTlmFile(const QString &path, const TlmTexts &channels);

/**
 * The texts the record view shows for a record: catalogue captions and units, valueText of every
 * value in locale. Blank value texts for an index outside 1..recordCount (nothing shown).
 */
TlmTexts tlmTextsForRecord(const RecordStore &store, int index, const QLocale &locale);
