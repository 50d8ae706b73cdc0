#pragma once
// The KORVEX7 frame layout and calibrations: one frame in, one record and one dump line out.

#include "core/telemetry.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

/**
 * Decodes one frame (125 bytes normally; any length is accepted) into a new record of the store
 * and appends its hex line to the dump. Never fails and never reports: every call adds exactly one
 * record and one dump line. Fields beyond the end of a short frame read as the bits that exist
 * (raw 0 when none do); bytes after the 125th only show in the dump line.
 */
void decodeFrame(Telemetry &telemetry, QByteArrayView frame, const QString &receivedAt);

/** Decodes with the store's currentTimestamp as reception time. */
inline void decodeFrame(Telemetry &telemetry, QByteArrayView frame)
{
    decodeFrame(telemetry, frame, telemetry.store.currentTimestamp());
}

namespace FrameLayout {

inline constexpr int FrameLength = 125;

/**
 * The raw value of the big-endian field at 1-based bit position pos (bit 1 = MSB of byte 0) and
 * width 1..32. When the frame ends inside the field the bits that exist form a shorter number;
 * when it ends before pos the value is 0.
 */
std::uint32_t fieldValue(QByteArrayView frame, int pos, int width);

/** The calibrations, exactly in the order of operations of their formulas. */
double batteryTemp(double raw); ///< NaN for raw 0..239, where the root's argument is negative

inline double batteryVoltage(double raw)
{
    return (1 / 264.1) * (raw + 4039);
}

inline double supplyCurrent(double raw)
{
    return 1000 * (1 / 232.6) * (raw - 0.42);
}

inline double panelCurrent(double raw, double k, double c)
{
    return 1000 * (1 / k) * (raw - c);
}

inline double ss6Reading(double raw)
{
    return (1 / 17.7) * (raw + 201.4);
}

double tempCurve(double raw);

} // namespace FrameLayout
