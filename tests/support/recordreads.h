#pragma once
// One record of a store as the program reads it, gathered into one value so tests can compare whole records.

#include "core/recordstore.h"

#include <QString>

#include <array>

struct RecordReads {
    double missionClock = 0;
    QString pathText;
    double sequence = 0;
    quint8 opMode = 0;
    QString receivedAt;
    qint64 receivedMs = NoReceptionTime;
    std::array<double, ChannelCount> values {};

    friend bool operator==(const RecordReads &, const RecordReads &) = default;
};

/** The reads of the record at index: the zeroed record's for an index outside 1..recordCount(). */
inline RecordReads recordReads(const RecordStore &store, int index)
{
    return RecordReads { store.missionClock(index), store.pathText(index), store.sequence(index), store.opMode(index),
        store.receivedAt(index), store.receivedMs(index), store.values(index) };
}
