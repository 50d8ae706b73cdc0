#pragma once
// The outbox folders of versions up to 0.4 (<log folder>/outbox/sids, .../influx), read once so that a
// first start after an upgrade sends the frames still waiting in them from the capture logs.
//
// Such a folder holds segment files 000000000001.seg, 000000000002.seg, ..., a file "head" and a run
// mark "running". A segment holds entries one after the other:
//
//   "KXOB"  length (u32 LE)  CRC-32 of the payload (u32 LE)  payload: received ms (i64 LE) + frame bytes
//
// with the entry's rank in bits 48-62 of the time. "head" holds where the oldest entry not yet accepted
// starts: segment number (u64 LE), offset (u64 LE) and the CRC-32 of those 16 bytes; segments before it
// were delivered. A damaged head meant the whole oldest segment was to be sent again.

#include <QString>

#include <optional>

struct LegacyOutboxRead {
    QString error;
    bool ok() const { return error.isEmpty(); }
    bool found = false; ///< the folder exists
    std::optional<qint64> oldestWaitingMs; ///< reception time of the oldest frame not accepted, none: all were
};

/** What the outbox folder holds, without changing it. */
LegacyOutboxRead readLegacyOutbox(const QString &folder);

/**
 * Removes the head, the run mark and the segments of the outbox folder, then the folder and its parent
 * "outbox" when they are left empty; anything else in them stays. An error text, empty when done.
 */
QString removeLegacyOutbox(const QString &folder);
