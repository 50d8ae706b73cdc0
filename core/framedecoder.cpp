#include "core/framedecoder.h"

// A record is its frame: the store keeps the bytes and reads every field through the frame layout
// when asked, so decoding is taking the bytes in and showing them in the dump.

void decodeFrame(Telemetry &telemetry, QByteArrayView frame, const FrameTime &receivedAt)
{
    const int index = telemetry.store.append(frame, receivedAt);
    telemetry.dump.appendFrameLine(telemetry.store.frameId(index));
}

void decodeFrameInPlace(Telemetry &telemetry, qsizetype length, const FrameTime &receivedAt)
{
    const int index = telemetry.store.commitFrame(length, receivedAt);
    telemetry.dump.appendFrameLine(telemetry.store.frameId(index));
}
