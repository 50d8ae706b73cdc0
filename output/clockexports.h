#pragma once
// The mission clock's segments and the stations' record as CSV files.

#include "core/clockfit.h"
#include "core/stationsummary.h"

#include <QLocale>
#include <QString>

#include <vector>

class QIODevice;

/**
 * segment;first;last;epoch;ticks_per_second;ppm;residual_ms;records;stations: one line per clock segment,
 * numbered from 1, times in UTC ("2026-12-12 10:00:00.000"). A segment without a fit leaves epoch, rate,
 * ppm and residual empty. Numbers take the locale's decimal separator. False when writing fails.
 */
bool writeClockSegments(QIODevice &device, const ClockFit &fit, const QLocale &locale = QLocale::c());

/**
 * station;frames;only;passes;first;last;offset_ms;spread_ms;flag: one line per station, flag 1 where its
 * clock's offset is beyond the tolerance. Copies that name no station are unnamedStation's.
 */
bool writeStationList(QIODevice &device, const std::vector<StationSummary> &stations, const QString &unnamedStation,
    const QLocale &locale = QLocale::c());

/** The UTC text of a fitted or received time in those files: "2026-12-12 10:00:00.000"; empty for none. */
QString clockTimeText(qint64 ms);
