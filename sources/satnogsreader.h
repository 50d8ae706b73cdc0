#pragma once
// Reading SatNOGS telemetry: the exports of every period (one frame per line) and the DB API's JSON.

#include "core/loadreport.h"
#include "core/telemetry.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;

/** Lines longer than this carry no frame; they are counted and passed over without being held. */
inline constexpr qsizetype SatnogsMaxLineLength = 1 << 20;
/**
 * A file (any device that can seek) is read in blocks of this many bytes: once from its start to
 * count and compare the lines, then from its end to decode them, the last line first.
 */
inline constexpr qint64 SatnogsReadBlock = 1 << 20;
/** A JSON object longer than this ends the load of its file (no real telemetry object comes near). */
inline constexpr qsizetype SatnogsMaxObjectLength = 1 << 20;

/** How a SatNOGS file is laid out. */
enum class SatnogsForm {
    Detect, ///< JSON when the first byte that is not white space is "[", lines otherwise
    Lines, ///< an export, one frame per line
    Json, ///< the DB API's answer: an array of objects with "timestamp" and "frame"
};

/**
 * Loads a SatNOGS export (.csv) or API answer (.json, or any file that starts with "["), reporting
 * busy, lines left and progress, and at its end fileDone(RecordingKind::Satnogs). A file is read
 * twice in blocks, the second time from its end, so each frame goes from the text straight into
 * the store; a pipe is read as a stream, each kept frame held until it ends. A file that cannot be
 * opened or read to its end adds nothing but the two count lines of the dump, and so does a JSON
 * file that is not an array of objects. Either way error says why. A file that changes between the
 * two readings keeps the records decoded until the change was seen, and error says so. A record
 * keeps the receiving station where its line or object names one (RecordStore::station).
 */
ReadResult readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report);

/** The same for an open device (tests pass a QBuffer). */
ReadResult readSatnogsDevice(
    QIODevice &device, Telemetry &telemetry, LoadReport &report, SatnogsForm form = SatnogsForm::Detect);
