#pragma once
// The satellite's mission clock fitted to UTC: clock segments between resets, in each a robust line
// through every station's reception times, and from it each transmission's time and each copy's residual.

#include "core/stationcopies.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

/** A segment is fitted only with at least this many transmissions that have a reception time. */
inline constexpr int MinFitRecords = 3;

/**
 * Consecutive transmissions (in order of reception) whose clock and reception time disagree by more than
 * this, in seconds, lie in different segments: the clock went back or jumped forward. Drift is followed
 * from record to record; a station's wrong clock is told from a reset by the transmissions after it.
 */
inline constexpr double ResetToleranceSeconds = 120.0;

/** A run of transmissions over which the mission clock ran without a reset. */
struct ClockSegment {
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();

    int records = 0; ///< transmissions of the segment, with a reception time or without
    int timedRecords = 0; ///< of those, the ones with a reception time
    int stations = 0; ///< stations whose copies lie in it (not named: one)
    std::uint32_t firstClock = 0; ///< the clock of its earliest transmission
    std::uint32_t lastClock = 0;
    qint64 firstMs = 0; ///< the time of its earliest transmission (fitted when fitted, else received)
    qint64 lastMs = 0;
    double epochMs = None; ///< UTC ms at which the clock read 0; NaN when not fitted
    double ticksPerSecond = None; ///< the clock's rate
    double residualMs = None; ///< the spread of the copies' residuals about the fit (a robust standard deviation)
    QString why; ///< why it is not fitted

    bool fitted() const { return !std::isnan(epochMs); }
    /** The rate's difference from one tick a second, in parts per million. */
    double ppm() const { return (ticksPerSecond - 1.0) * 1e6; }
    /** UTC ms of a clock reading in this segment. */
    double timeOfClock(std::uint32_t clock) const { return epochMs + clock * 1000.0 / ticksPerSecond; }
};

/**
 * An even spread over a second (-500..500 ms) from a fixed sequence. A time written to the second stands
 * for any moment of its second: where such times are fitted or summed up by a median, each is put at a
 * moment of its second, so that the robust estimates see how these times truly spread. Left on the
 * second, most points of a pass fall on one line of whole seconds, and a robust fit takes that line for
 * the clock.
 */
class SecondSpread
{
public:
    double next()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0 * 1000.0 - 500.0;
    }

private:
    std::uint64_t m_state = 0x853C49E6748FEA9Bull;
};

/** What the fit gives, by transmission and by copy (Transmissions' numbering). */
struct ClockFit {
    std::vector<ClockSegment> segments; ///< in order of time
    std::vector<int> segmentOf; ///< per transmission; -1 when it belongs to none
    /** Per transmission: the fitted time where its segment is fitted, else NoReceptionTime. */
    std::vector<qint64> fittedMs;
    /**
     * Per copy (Transmissions::allCopies()): reception time minus fitted time, NaN where either is missing.
     * A time written to the second is taken at the middle of its second.
     */
    std::vector<double> residualMs;

    /** How many transmissions have a fitted time though none of their copies has a reception time. */
    int estimated = 0;
    /** Why nothing at all was fitted (empty when a segment was). */
    QString why() const;
};

/** Cuts the transmissions into clock segments and fits each that has enough reception times. */
ClockFit fitMissionClock(const Transmissions &transmissions);
