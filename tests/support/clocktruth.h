#pragma once
// Generated receptions of known truth for the clock fit: transmissions of a satellite whose clock resets,
// heard by stations whose clocks are right, late, or now and then a day off.

#include "core/receptiontime.h"
#include "core/telemetry.h"
#include "tests/support/channelframes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <random>
#include <vector>

namespace ClockTruth {

constexpr qint64 Day = 86'400'000;

/** A run of the clock: time of a reading = epochMs + clock / ticksPerSecond seconds. */
struct Segment {
    qint64 epochMs;
    double ticksPerSecond;
    std::uint32_t firstClock;
    int transmissions;
};

struct Station {
    QString name;
    qint64 offsetMs = 0; ///< added to every time it gives
    double dayOffShare = 0; ///< the share of its copies a day late
};

struct Scenario {
    std::vector<Segment> segments;
    std::vector<Station> stations;
    double jitterMs = 20;
    int untimedEvery = 0; ///< every n-th transmission is heard only by a station that gives no time; 0: none
    std::uint32_t clockStep = 10; ///< ticks between transmissions of a pass
    int passLength = 60; ///< transmissions of a pass
    std::uint32_t passGapTicks = 5400; ///< ticks between passes
    bool toTheSecond = false; ///< times are written to the second only, the fraction dropped (SatNOGS)
    bool everyStationHearsAll = false; ///< else the first hears all, the second four in five, the rest three in five
};

struct Copy {
    int transmission;
    int station; ///< -1: the receiving program names none
    qint64 ms; ///< NoReceptionTime: no time
};

struct Generated {
    std::vector<QByteArray> frames; ///< per transmission: unique bytes
    std::vector<std::uint32_t> clocks;
    std::vector<qint64> trueMs;
    std::vector<int> segmentOf;
    std::vector<bool> untimed; ///< heard only without a time
    std::vector<Copy> copies; ///< in the order a file lists them
};

inline Generated generate(const Scenario &s, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> jitter(0.0, s.jitterMs);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    Generated g;
    int k = 0;
    for (std::size_t seg = 0; seg < s.segments.size(); ++seg) {
        const Segment &segment = s.segments[seg];
        for (int i = 0; i < segment.transmissions; ++i, ++k) {
            const auto clock = segment.firstClock + static_cast<std::uint32_t>(i) * s.clockStep
                + static_cast<std::uint32_t>(i / s.passLength) * s.passGapTicks;
            const qint64 truth = segment.epochMs + std::llround(clock * 1000.0 / segment.ticksPerSecond);
            // Unique bytes: the transmission's number in two channels beside the clock.
            g.frames.push_back(ChannelFrames::frame(clock,
                { { 0, static_cast<std::uint32_t>(k) & 0xFFF }, { 1, static_cast<std::uint32_t>(k >> 12) & 0xFFF } }));
            g.clocks.push_back(clock);
            g.trueMs.push_back(truth);
            g.segmentOf.push_back(static_cast<int>(seg));
            const bool untimed = s.untimedEvery > 0 && i % s.untimedEvery == s.untimedEvery / 2;
            g.untimed.push_back(untimed);
            if (untimed) {
                g.copies.push_back({ k, -1, NoReceptionTime });
                continue;
            }
            // The first station hears everything, the second four in five, the others three in five.
            const int heard = s.everyStationHearsAll || i % 5 > 1 ? static_cast<int>(s.stations.size()) : i % 5 + 1;
            for (int st = 0; st < std::min<int>(heard, static_cast<int>(s.stations.size())); ++st) {
                const Station &station = s.stations[static_cast<std::size_t>(st)];
                qint64 ms = truth + station.offsetMs + std::llround(jitter(random));
                if (station.dayOffShare > 0 && share(random) < station.dayOffShare)
                    ms += Day;
                g.copies.push_back({ k, st, ms });
            }
        }
    }
    return g;
}

/** Appends every copy as a record with its time (to the millisecond) and station. */
inline void load(Telemetry &telemetry, const Scenario &s, const Generated &g)
{
    RecordStore &store = telemetry.store;
    std::vector<std::uint32_t> stations;
    for (const Station &station : s.stations)
        stations.push_back(store.stationNumber(station.name));
    store.expectFrames(static_cast<qint64>(g.copies.size()));
    for (const Copy &c : g.copies) {
        FrameTime time;
        if (c.ms != NoReceptionTime)
            time = s.toTheSecond ? FrameTime::at(c.ms - c.ms % 1000, TimeForm::Seconds)
                                 : FrameTime::at(c.ms, TimeForm::Full);
        decodeFrame(telemetry, g.frames[static_cast<std::size_t>(c.transmission)], time);
        if (c.station >= 0)
            store.setStationRef(store.recordCount(), stations[static_cast<std::size_t>(c.station)]);
    }
    store.expectFrames(0);
}

} // namespace ClockTruth
