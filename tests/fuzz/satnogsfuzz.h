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

/** One load of an input: what the reader said, and the telemetry that holds its dump and records. */
struct Outcome {
    ReadResult load;
    QString timeLeft;
    int records = 0;
    const Telemetry *telemetry = nullptr; ///< until the next input
};

/**
 * The telemetry kept across inputs for the load whole (0) and the load in pieces (1): fresh chunks per
 * input would dominate the time. Renewed now and then. Each load empties its dump first: the lines of
 * the load before are freed as the new ones come, so an input leaves as many blocks of memory as it
 * found, and the leak check that follows an input holding more does not run after every input.
 */
inline Telemetry &telemetry(int which)
{
    static std::unique_ptr<Telemetry> states[2];
    std::unique_ptr<Telemetry> &state = states[which];
    if (!state || state->store.frameTotal() > 100000)
        state = std::make_unique<Telemetry>();
    return *state;
}

/**
 * Loads the device in the given form into an emptied store with no current timestamp. Aborts unless
 * the dump holds the two count lines and one line per record, and the load counts those records.
 */
inline Outcome read(QIODevice &device, Telemetry &telemetry, SatnogsForm form)
{
    telemetry.store.clear();
    telemetry.dump.clear();
    telemetry.timeLeft = FrameTime(QString());
    LoadReport view;
    Outcome out;
    out.load = readSatnogsDevice(device, telemetry, view, form);
    out.records = telemetry.store.recordCount();
    out.timeLeft = telemetry.timeLeft.toString();
    out.telemetry = &telemetry;
    if (telemetry.dump.lineCount() != out.records + 2 || out.load.records != out.records)
        std::abort();
    return out;
}

/** Whether two loads gave the same dump, line for line. */
inline bool sameDump(const Outcome &a, const Outcome &b)
{
    const DumpText &x = a.telemetry->dump;
    const DumpText &y = b.telemetry->dump;
    if (x.lineCount() != y.lineCount())
        return false;
    for (qsizetype i = 0; i < x.lineCount(); ++i) {
        if (x.line(i) != y.line(i))
            return false;
    }
    return true;
}

/** The same input loaded whole and in pieces of a few bytes, as from a pipe. */
struct Loads {
    Outcome whole;
    Outcome pieces;
};

/**
 * Loads bytes twice, from a buffer and piece bytes at a time, and hands each load with the telemetry
 * to check (the checks of the form).
 */
template <typename Check> Loads readTwice(const QByteArray &bytes, SatnogsForm form, qint64 piece, Check check)
{
    // Both taken before either load: one taken again after a load may be renewed under its outcome.
    Telemetry &wholeState = telemetry(0);
    Telemetry &piecesState = telemetry(1);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Loads loads;
    loads.whole = read(buffer, wholeState, form);
    check(loads.whole, wholeState);
    TrickleBuffer trickle(bytes, piece);
    loads.pieces = read(trickle, piecesState, form);
    check(loads.pieces, piecesState);
    return loads;
}

} // namespace SatnogsFuzz
