#pragma once
// The frame decoder: one frame in, one record and one dump line out.

#include "core/framelayout.h"
#include "core/telemetry.h"

#include <QByteArrayView>
#include <QString>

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
