/*
 * Writes the clock segments and the station list as CSV with CR LF line ends. Each file is built
 * as a list of lines joined and written in a single device write. Times are the UTC reception-time
 * text without its suffix. Numbers use the given locale, and missing values stay empty.
 */
#include "output/clockexports.h"

#include "core/receptiontime.h"

#include <QIODevice>

#include <cmath>

namespace {

QString number(double value, int decimals, const QLocale &locale)
{
    // NaN becomes an empty field; otherwise the locale's decimal separator is used, with the given
    // number of decimals.
    return std::isnan(value) ? QString() : locale.toString(value, 'f', decimals);
}

bool writeLines(QIODevice &device, const QStringList &lines)
{
    // Every line, the last one included, ends in CR LF. Success means the whole UTF-8 text was
    // accepted by that one write.
    const QByteArray text = (lines.join(QLatin1StringView("\r\n")) + QLatin1StringView("\r\n")).toUtf8();
    return device.write(text) == text.size();
}

/** A station's name as a CSV field: the separator and line ends cannot be part of one. */
QString field(QString text)
{
    return text.replace(u';', u',').replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

QString clockTimeText(qint64 ms)
{
    if (ms == NoReceptionTime)
        return {};
    QString text = receptionTimeText(ms, TimeForm::Full);
    // Without a time the result is empty, which leaves the CSV field empty.
    text.chop(4); // " UTC": the header says so
    return text;
}

bool writeClockSegments(QIODevice &device, const ClockFit &fit, const QLocale &locale)
{
    QStringList lines { QStringLiteral("segment;first;last;epoch;ticks_per_second;ppm;residual_ms;records;stations") };
    for (std::size_t i = 0; i < fit.segments.size(); ++i) {
        const ClockSegment &s = fit.segments[i];
        const bool fitted = s.fitted();
        // Segments are numbered from 1, and the epoch is rounded to a whole millisecond. An
        // unfitted segment still writes its times and counts.
        lines << QStringList { QString::number(i + 1), clockTimeText(s.firstMs), clockTimeText(s.lastMs),
            fitted ? clockTimeText(std::llround(s.epochMs)) : QString(),
            fitted ? number(s.ticksPerSecond, 9, locale) : QString(), fitted ? number(s.ppm(), 3, locale) : QString(),
            fitted ? number(s.residualMs, 1, locale) : QString(), QString::number(s.records),
            QString::number(s.stations) }
                     .join(u';');
    }
    return writeLines(device, lines);
}

bool writeStationList(QIODevice &device, const std::vector<StationSummary> &stations, const QString &unnamedStation,
    const QLocale &locale)
{
    QStringList lines { QStringLiteral("station;frames;only;passes;first;last;offset_ms;spread_ms;flag") };
    for (const StationSummary &s : stations) {
        // Station 0, the copies naming no station, is written under unnamedStation.
        lines << QStringList { field(s.station == 0 ? unnamedStation : s.name), QString::number(s.frames),
            QString::number(s.only), QString::number(s.passes), clockTimeText(s.firstMs), clockTimeText(s.lastMs),
            number(s.offsetMs, 1, locale), number(s.spreadMs, 1, locale),
            s.flagged ? QStringLiteral("1") : QStringLiteral("0") }
                     .join(u';');
    }
    return writeLines(device, lines);
}
