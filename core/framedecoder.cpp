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
    using namespace FrameLayout;
    for (int i = 0; i < CallsignLength; ++i) {
        if (SourceOffset + i < size)
            r.source[r.sourceLength++] = static_cast<char>(bytes[SourceOffset + i] >> 1);
        if (DestinationOffset + i < size)
            r.destination[r.destinationLength++] = static_cast<char>(bytes[DestinationOffset + i] >> 1);
    }

    r.sequence = static_cast<std::uint8_t>(fieldValue(frame, SequencePos, SequenceWidth));
    r.opMode = static_cast<std::uint8_t>(fieldValue(frame, OpModePos, OpModeWidth));
    const std::uint32_t clock = fieldValue(frame, MissionClockPos, MissionClockWidth);
    // The clock is summed in a signed 32-bit accumulator: 2^31 and above overflow and read as 0.
    r.missionClock = clock >= 0x80000000u ? 0 : clock;

    // The record keeps raw field values; the store applies the calibrations when a value is read.
    readRawFields(frame, r.raw);
}
