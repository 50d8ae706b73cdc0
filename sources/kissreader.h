#pragma once
// Reading KISS recording files (*.kss): 126-byte frames are decoded, at the time of the timestamp frame before them.

#include "core/loadreport.h"
#include "core/telemetry.h"

#include <QString>

class QIODevice;

/**
 * Reads a whole KISS recording into the store, reporting progress, and at its end
 * fileDone(RecordingKind::Kiss). The result counts the bytes read and the records added. A file
 * that cannot be opened is not readable, and nothing is touched or reported; a read that fails part
 * way keeps the records read until then, and error says why it ended.
 */
ReadResult readKissFile(const QString &path, Telemetry &telemetry, LoadReport &report);

/** The same for an open device (tests pass a QBuffer). */
ReadResult readKissDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report);
