#pragma once
// Reading SatNOGS telemetry exports: one "date time,HEX" frame per LF-ended line, last line first.

#include "core/telemetry.h"
#include "sources/loadreport.h"

#include <QString>

class QIODevice;

/**
 * Loads a SatNOGS export, reporting busy, lines left and progress, and at its end
 * fileDone(RecordingKind::Satnogs). A file that cannot be read counts as empty; returns false then.
 */
bool readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report);

/** The same for an open device (tests pass a QBuffer). */
void readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report);
