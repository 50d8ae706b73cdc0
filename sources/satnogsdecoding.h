#pragma once
// The second pass of the SatNOGS reader: the kept frames decoded into the store from the last line to
// the first, from the frames held or by reading the file again from its end.

#include "core/loadreport.h"
#include "core/telemetry.h"
#include "sources/satnogsreceptions.h"

class QIODevice;

namespace SatnogsRead {

/** Hands the held frames to the decoder from the last line to the first, as the window expects. */
qsizetype decodeLastFirst(const Receptions &receptions, Telemetry &telemetry, LoadReport &report, bool &stopped);

/**
 * Decodes the kept frames of a device's lines from the last line to the first, reading its text
 * again from the end: each frame's bytes go from the hex digits straight into the store's memory,
 * and the decoder sees the frames in the order the records must have. Returns the frames decoded;
 * error says why the text could not be read again to its start.
 */
qsizetype decodeFromEnd(QIODevice &device, TextSpan text, const Receptions &receptions, Telemetry &telemetry,
    LoadReport &report, bool &stopped, QString &error);

} // namespace SatnogsRead
