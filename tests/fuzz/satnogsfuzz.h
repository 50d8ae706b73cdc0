#pragma once
// What the SatNOGS fuzz targets share: the telemetry kept across inputs, and one load of an input
// through the reader with the checks every load must pass, whatever its form.

#include "sources/satnogsreader.h"
#include "tests/support/tricklebuffer.h"

#include <QBuffer>
#include <QIODevice>
#include <QString>

#include <cstdlib>
#include <memory>

namespace SatnogsFuzz {

/** One load of an input: what the reader said, the dump lines it added and what the store holds. */
struct Outcome {
    ReadResult load;
    QString dump;
    QString timeLeft;
    int records = 0;
    qsizetype firstLine = 0; ///< the dump line of the first count line
};

/** The telemetry kept across inputs (fresh chunks per input would dominate the time), renewed now and then. */
inline Telemetry &telemetry()
{
    static std::unique_ptr<Telemetry> state;
    if (!state || state->dump.lineCount() > 100000)
        state = std::make_unique<Telemetry>();
    return *state;
}

/**
 * Loads the device in the given form into an emptied store with no current timestamp. Aborts unless
 * the dump gained the two count lines and one line per record, and the load counts those records.
 */
inline Outcome read(QIODevice &device, Telemetry &telemetry, SatnogsForm form)
{
    telemetry.store.clear();
    telemetry.timeLeft = FrameTime(QString());
    const qsizetype first = telemetry.dump.lineCount();
    LoadReport view;
    Outcome out;
    out.firstLine = first;
    out.load = readSatnogsDevice(device, telemetry, view, form);
    out.records = telemetry.store.recordCount();
    out.timeLeft = telemetry.timeLeft.toString();
    for (qsizetype i = first; i < telemetry.dump.lineCount(); ++i)
        out.dump += telemetry.dump.line(i) + QLatin1Char('\n');
    if (telemetry.dump.lineCount() - first != out.records + 2 || out.load.records != out.records)
        std::abort();
    return out;
}

/** The same input loaded whole and in pieces of a few bytes, as from a pipe. */
struct Loads {
    Outcome whole;
    Outcome pieces;
};

/**
 * Loads bytes twice, from a buffer and piece bytes at a time, and hands each load with the telemetry
 * to check (the checks of the form) before the next one replaces it.
 */
template <typename Check> Loads readTwice(const QByteArray &bytes, SatnogsForm form, qint64 piece, Check check)
{
    Telemetry &state = telemetry();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Loads loads;
    loads.whole = read(buffer, state, form);
    check(loads.whole, state);
    TrickleBuffer trickle(bytes, piece);
    loads.pieces = read(trickle, state, form);
    check(loads.pieces, state);
    return loads;
}

} // namespace SatnogsFuzz
