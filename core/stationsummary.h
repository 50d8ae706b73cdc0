#pragma once
// Each receiving station's own record: what it heard, in how many passes, and how far its clock is off the
// mission clock's fit.

#include "core/clockfit.h"
#include "core/stationcopies.h"

#include <QString>

#include <cstdint>
#include <vector>

/** A station's clock is flagged when its offset is beyond this (CLOCK_TOLERANCE's default): 2 s. */
inline constexpr double DefaultClockToleranceMs = 2000.0;

/** One station. */
struct StationSummary {
    std::uint32_t station = 0; ///< the copies' station number (StationColumn::None: copies that name none)
    QString name; ///< empty for StationColumn::None
    int frames = 0; ///< transmissions it heard
    int only = 0; ///< of those, the ones no other station heard
    int passes = 0; ///< passes in which it heard at least one transmission
    qint64 firstMs = 0; ///< its earliest reception time (NoReceptionTime: none of its copies has one)
    qint64 lastMs = 0;
    double offsetMs = ClockSegment::None; ///< the median of its copies' residuals; NaN without a fit
    double spreadMs = ClockSegment::None; ///< their robust standard deviation about the offset
    bool flagged = false; ///< the offset is beyond the tolerance
};

/**
 * The stations of the copies, ordered by name (the copies without a station first). Passes are the runs
 * of transmissions, in order of time (fitted, else the earliest copy's), closer than passGapMs.
 */
std::vector<StationSummary> summarizeStations(
    const Transmissions &transmissions, const ClockFit &fit, qint64 passGapMs, double toleranceMs);
