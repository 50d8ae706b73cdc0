#pragma once
// Reading KISS recording files (*.kss): timestamp frames set currentTimestamp, 126-byte frames are decoded.

#include "core/telemetry.h"
#include "sources/loadview.h"

#include <QString>

class QIODevice;

/**
 * Reads a whole KISS recording into the store and, at its end, brings the view up to date
 * (counter, bar maximum, channel 15 selected, navigatorChanged).
 * Returns false, touching nothing, when the file cannot be opened.
 */
bool readKissFile(const QString &path, Telemetry &telemetry, LoadView &view);

/** The same for an open device (tests pass a QBuffer). */
void readKissDevice(QIODevice &device, Telemetry &telemetry, LoadView &view);
