#pragma once
// Reading KISS recording files (*.kss): timestamp frames set currentTimestamp, 126-byte frames are decoded.

#include "core/telemetry.h"
#include "sources/loadreport.h"

#include <QString>

#include <cstdint>

class QIODevice;

/**
 * Reads a whole KISS recording into the store, reporting progress, and at its end
 * fileDone(RecordingKind::Kiss). Returns false, touching and reporting nothing, when the file
 * cannot be opened.
 */
bool readKissFile(const QString &path, Telemetry &telemetry, LoadReport &report);

/** The same for an open device (tests pass a QBuffer). */
void readKissDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report);

/**
 * The reception time text of a numeric timestamp frame: "yyyy-MM-dd HH:mm:ss.zzz UTC" in UTC,
 * milliseconds since 1970-01-01. Every 64-bit count has a text: years past 9999 get more digits.
 */
QString numericTimestampText(std::uint64_t milliseconds);
