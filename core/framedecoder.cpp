#include "core/framedecoder.h"

void decodeFrame(Telemetry &telemetry, QByteArrayView frame, const QString &receivedAt)
{
    RecordStore &store = telemetry.store;
    const int n = store.appendSlot();
    telemetry.dump.appendFrameLine(frame);
    store.setReceivedAt(n, receivedAt);

    PackedRecord &r = store.writableSlot(n);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.data());
    const qsizetype size = frame.size();
    for (int i = 0; i < 6; ++i) {
        if (7 + i < size)
            r.source[r.sourceLength++] = static_cast<char>(bytes[7 + i] >> 1);
        if (i < size)
            r.destination[r.destinationLength++] = static_cast<char>(bytes[i] >> 1);
    }

    r.sequence = static_cast<std::uint8_t>(FrameLayout::fieldValue(frame, 193, 8));
    r.opMode = static_cast<std::uint8_t>(FrameLayout::fieldValue(frame, 241, 8));
    const std::uint32_t clock = FrameLayout::fieldValue(frame, 249, 32);
    // The clock is summed in a signed 32-bit accumulator: 2^31 and above overflow and read as 0.
    r.missionClock = clock >= 0x80000000u ? 0 : clock;

    // The record keeps raw field values; the store applies the calibrations when a value is read.
    FrameLayout::readRawFields(frame, r.raw);
}
