#pragma once
// Reading SatNOGS telemetry: the exports of every period (one frame per line) and the DB API's JSON.

#include "core/telemetry.h"
#include "sources/loadreport.h"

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

/** What one SatNOGS file gave. */
struct SatnogsLoad {
    /**
     * Empty when the file was read to its end; otherwise why not (the file then adds nothing): the
     * system's reason when it could not be read, or what keeps a JSON file from being the API's array.
     */
    QString error;
    bool readable = true; ///< false: the file could not be opened or read (error says why)
    qint64 bytes = 0; ///< bytes read
    qsizetype lines = 0; ///< lines (JSON: objects) read
    qsizetype kept = 0; ///< of those, left after removing repeated receptions
    qsizetype withoutFrame = 0; ///< lines (objects) read that carried no 125-byte frame
    qsizetype records = 0; ///< frames handed to the decoder

    bool ok() const { return error.isEmpty(); }
};

/**
 * Loads a SatNOGS export (.csv) or API answer (.json, or any file that starts with "["), reporting
 * busy, lines left and progress, and at its end fileDone(RecordingKind::Satnogs). A file is read
 * twice in blocks, the second time from its end, so each frame goes from the text straight into
 * the store; a pipe is read as a stream, each kept frame held until it ends. A file that cannot be
 * opened or read to its end adds nothing but the two count lines of the dump, and so does a JSON
 * file that is not an array of objects. Either way error says why. A file that changes between the
 * two readings keeps the records decoded until the change was seen, and error says so.
 */
SatnogsLoad readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report);

/** The same for an open device (tests pass a QBuffer). */
SatnogsLoad readSatnogsDevice(
    QIODevice &device, Telemetry &telemetry, LoadReport &report, SatnogsForm form = SatnogsForm::Detect);

/**
 * The reception time of a field in one of the forms "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ssZ"
 * and "yyyyMMddTHH:mm:ssZ" (each with or without a fraction of a second) as "yyyy-MM-dd HH:mm:ss";
 * an empty text when the field is none of them or names no valid date and time.
 */
QString satnogsTimeText(QByteArrayView field);
