#pragma once
// Reading SatNOGS telemetry exports: one "date time,HEX" frame per LF-ended line, last line first.

#include "core/telemetry.h"
#include "sources/loadview.h"

#include <QByteArrayList>
#include <QString>

class QIODevice;

/** The channel selected in the window after a SatNOGS export has been read ("Battery #2 Temp"). */
inline constexpr int SatnogsLoadChannel = 1;

/** Loads a SatNOGS export; a file that cannot be read counts as empty. Returns false in that case. */
bool readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadView &view);

/** The same for an open device (tests pass a QBuffer). */
void readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadView &view);

/** The lines without every line equal to the line kept before it. */
QByteArrayList removeAdjacentDuplicates(const QByteArrayList &lines);
