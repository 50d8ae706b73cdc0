#pragma once
// Reading KISS recording files (*.kss): timestamp frames set currentTimestamp, 126-byte frames are decoded.

#include "core/telemetry.h"
#include "sources/loadview.h"

#include <QString>

#include <cstdint>

class QIODevice;

/** The channel selected in the window after a KISS recording has been read ("PV Temp SP X+"). */
inline constexpr int KissLoadChannel = 15;

/**
 * Reads a whole KISS recording into the store and, at its end, brings the view up to date
 * (counter, bar maximum, channel 15 selected, navigatorChanged).
 * Returns false, touching nothing, when the file cannot be opened.
 */
bool readKissFile(const QString &path, Telemetry &telemetry, LoadView &view);

/** The same for an open device (tests pass a QBuffer). */
void readKissDevice(QIODevice &device, Telemetry &telemetry, LoadView &view);

/**
 * The reception time text of a numeric timestamp frame: "yyyy-MM-dd HH:mm:ss.zzz UTC" in UTC,
 * milliseconds since 1970-01-01. Every 64-bit count has a text: years past 9999 get more digits.
 */
QString numericTimestampText(std::uint64_t milliseconds);
