#pragma once
// The frame decoder: one frame in, one record and one dump line out.

#include "core/framelayout.h"
#include "core/telemetry.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <span>

/**
 * Decodes one frame (125 bytes normally; any length is accepted) into a new record of the store
 * and appends its hex line to the dump. Never fails and never reports: every call adds exactly one
 * record and one dump line. Fields beyond the end of a short frame read as the bits that exist
 * (raw 0 when none do); bytes after the 125th only show in the dump line.
 */
void decodeFrame(Telemetry &telemetry, QByteArrayView frame, const FrameTime &receivedAt);

/**
 * For readers that build a frame in place rather than copy it: room for the next frame in the
 * store's memory (RecordStore::frameRoom), at least maxLength bytes. Write the frame's bytes from
 * the start, then call decodeFrameInPlace with their number; or do nothing to drop the frame.
 */
inline std::span<std::uint8_t> frameRoom(Telemetry &telemetry, qsizetype maxLength)
{
    return telemetry.store.frameRoom(maxLength);
}

/** decodeFrame for the first length bytes written into frameRoom. */
void decodeFrameInPlace(Telemetry &telemetry, qsizetype length, const FrameTime &receivedAt);
