#pragma once
// What the channel chart shows, without the plot: its series (one channel column each), the rows and
// their labels, the value ranges of the two value axes, the time index of the records, the points for a
// view, and the statistics of what is on screen. ChannelChart draws it with QCustomPlot.

#include "core/channelcolumn.h"
#include "ui/chartreduction.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class RecordStore;

/** A length of time for people: "45 s", "12 min 5 s", "2 h 13 min", "1 d 3 h". */
QString chartDurationText(double seconds);

class ChartModel final
{
public:
    enum class ChartType { Bars, Lines };
    /** Series of the chart: three for a group, up to six with added channels. */
    static constexpr int MaxSeries = 6;
    static constexpr int GroupSeries = 3;
    /** Value axes, one per unit: at most this many units at once. */
    static constexpr int MaxUnits = 3;

    /** One series: the values as drawn (a channel column) and how it is drawn. */
    struct Series {
        QString name;
        QColor color;
        int width = 1; ///< line width in chart units
        bool secondAxis = false; ///< against a value axis other than the first (axis > 0)
        int axis = 0; ///< value axis: 0 for series 1's unit, then one per further unit (at most MaxUnits)
        int channel = -1; ///< where the values came from, -1 for none
        ChannelColumn column; ///< without values (NaN) where the store was emptied since the chart was drawn
    };

    /** A span of an axis. */
    struct Range {
        double lower = 0;
        double upper = 1;
    };

    explicit ChartModel(const RecordStore &store);

    // --- the chart operations; rows and series are numbered from 1, as on the chart --------------
    /**
     * The chart of one channel over all records, false (and nothing changed) while the store is empty
     * or for a number outside 0..77.
     */
    bool drawChannel(int channel, ChartType type);
    /** Whether the chart is this channel's, of this type, and the store only grew since it was drawn. */
    bool canAppend(int channel, ChartType type) const;
    /** When it can (canAppend), appends the new rows (a live frame) and returns true; else nothing changes. */
    bool appendNewRows(int channel, ChartType type);
    /** The chart of a group's three channels, titled after the first; false for a number outside 0..77. */
    bool drawGroup(const std::array<int, GroupSeries> &channels);
    /** The one channel again, as bars or restyled lines, labelled by time, date or row number. */
    bool restyle(int channel, ChartType type);
    /** Adds a channel as a new series; false when the chart is empty, full or shows it already. */
    bool addChannel(int channel);
    /** Why addChannel(channel) would refuse it, empty when it would not. */
    QString addRefusal(int channel) const;
    /** Bars or lines for every series, keeping them all (widths as restyle sets them). */
    void setChartType(ChartType type);
    /** The first series added with addChannel (1-based); above seriesCount() when none was. */
    int firstAddedSeries() const { return m_baseSeries + 1; }
    bool hasAddedSeries() const { return m_seriesCount > m_baseSeries; }
    /** Removes series 2..seriesCount(); false for any other number. */
    bool removeSeries(int series);

    // --- state -----------------------------------------------------------------------------------
    QString title() const { return m_title; }
    int rowCount() const { return m_rows; }
    int seriesCount() const { return m_seriesCount; }
    ChartType chartType() const { return m_type; }
    /** Series s, 0-based (0..MaxSeries-1, also those not shown). */
    const Series &series(int s) const { return m_series[static_cast<std::size_t>(s)]; }
    /** The channel of a series (1-based), -1 when it has none. */
    int seriesChannel(int series) const;
    /** False once the store was emptied or refilled after the chart was last drawn. */
    bool drawnFromCurrentStore() const;
    /** Value of a row and series, NaN outside the grid or where a series has no value. */
    double value(int row, int series) const;
    /** 0 when the category axis places its labels itself, else a label on every n-th row. */
    int labelStep() const { return m_labelStep; }
    /** Up to this many rows the category axis places its labels itself, beyond about rows / divisor. */
    int axisThreshold() const { return m_axisThreshold; }
    int axisDivisor() const { return m_axisDivisor; }
    /** The label of a row, from the store as it was drawn; empty once the store was emptied since. */
    QString rowLabel(int row) const;
    /** The range of value axis 0 or 1 over every row of its series, padded; bars keep 0 in view. */
    Range valueRange(int axis, bool barsFromZero = true) const;
    /** Whether any series is drawn against the second value axis. */
    bool hasSecondAxis() const;
    /** Value axes in use (1..MaxUnits). */
    int axisCount() const;
    /** The unit of value axis 0..axisCount()-1. */
    QString axisUnit(int axis) const;
    /** The unit of a series (0-based), empty when it has no channel. */
    QString unitOf(int s) const;

    // --- the x axis ------------------------------------------------------------------------------
    /** Records further apart than this are not joined by a line on the time axis (the pass gap). */
    void setPassGap(qint64 ms)
    {
        m_passGapMs = std::max<qint64>(ms, 0);
        m_timeIndexRows = -1;
    }
    qint64 passGapMs() const { return m_passGapMs; }
    /** Whether the time axis shrinks each gap between passes (time index keys then run without them). */
    void setCompressGaps(bool on);
    bool compressGaps() const { return m_compressGaps; }
    /** The time axis key of a row: its time (or compressed place); NaN when it has none. */
    double keyOfRow(int row) const;
    /** The records that have a reception time, in time order, as the store was drawn. */
    const ChartTimeIndex &timeIndex() const;
    /** Everything there is to show: rows 0.5..rows+0.5, or the times padded by 1 % (at least a second). */
    Range fullRange(bool timeAxis) const;
    /** The times of rows first..last padded by 2 % (at least a second); none when none has a time. */
    std::optional<Range> timesOfRows(int first, int last) const;
    /**
     * The points of series s (0-based) for the view from..to (rows or seconds) on a plot area
     * widthPx pixels wide: every row, or per pixel column what it shows.
     */
    ChartPoints points(int s, bool timeAxis, double from, double to, int widthPx) const;
    /** Statistics of what is on screen: the rows whose middle lies in from..to, or the records whose time does. */
    struct Statistics {
        QString span; ///< "Rows 3 to 6", or the first and last time in view (UTC) and the time between them
        QStringList lines; ///< per series "name: n …  min …  max …  mean …" (or "name: no values")
        QString note; ///< on the time axis: how many records without a time are left out; else empty
    };
    /** Minimum and maximum as the record view shows the channel's values, the mean as its numbers. */
    Statistics statistics(bool timeAxis, double from, double to, const QLocale &locale) const;
    /** The span, the series lines and the note, one a line. */
    QString statisticsText(bool timeAxis, double from, double to, const QLocale &locale) const;

    // --- what is known of the records beyond their frames ----------------------------------------
    // Each holds for the records the store holds when it is set, and is forgotten once the store is
    // emptied or refilled; rows appended since read as not estimated and shown.
    /** Per record (index row - 1): its time is estimated from the mission clock, not received. */
    void setEstimatedRows(std::vector<std::uint8_t> estimated);
    /** When the mission clock was reset (UTC ms), marked on the time axis. */
    void setClockResets(std::vector<qint64> resetMs);
    /** The time axis keys of the clock resets, in time order. */
    std::vector<double> clockResetKeys() const;
    /**
     * Charts only the records marked (index row - 1), the others left out on either axis as if they
     * were not there; whose says whose records they are. Empty marks: every record again.
     */
    void setShownRows(std::vector<std::uint8_t> shown, const QString &whose);
    /** Whose records alone are charted (setShownRows); empty while every record is. */
    QString shownRowsName() const;
    /**
     * The estimated records of series s (0-based) in from..to on the time axis, as points; per pixel
     * column at most its first, lowest, highest and last. None on the category axis.
     */
    ChartPoints estimatedPoints(int s, double from, double to, int widthPx) const;

private:
    enum class LabelRule { TimeOfDay, RestyleTimeOfDay, RestyleDate };
    enum class LastDrawing { None, Channel, Group, Restyle };
    struct ValueRange {
        double min = 0;
        double max = 0;
        bool have = false;
    };

    void fillSeries(Series &series, int channel, int rows, int fromRow = 1) const;
    void setAxisRule(int threshold, int divisor);
    void clearFrom(int s);
    void finishDrawing(LastDrawing last, int channel);
    void includeInValueRange(const Series &series, int fromRow);
    void updateValueRanges();
    void assignAxes();
    void sortTimeIndex() const;
    /** Drops the marks of records set for a store since emptied or refilled. */
    void forgetOtherStoresMarks();
    /** Whether the marks of records set last belong to the store the chart was drawn from. */
    bool marksHold() const;
    bool rowShown(int row) const;
    bool rowEstimated(int row) const;
    /** The rows shown, keyed by their row number, for the category axis while some are left out. */
    const ChartTimeIndex &shownRowIndex() const;

    const RecordStore &m_store;
    QString m_title;
    std::array<Series, MaxSeries> m_series;
    int m_seriesCount = 1;
    int m_rows = 0;
    ChartType m_type = ChartType::Bars;
    int m_labelStep = 0;
    int m_axisThreshold = 0;
    int m_axisDivisor = 1;
    LabelRule m_labelRule = LabelRule::TimeOfDay;
    quint64 m_generation = 0;
    LastDrawing m_last = LastDrawing::None;
    int m_lastChannel = -1;
    std::array<ValueRange, MaxUnits> m_valueRanges; // one per value axis
    int m_baseSeries = 1; // series of the chart as drawn, before any added one
    qint64 m_passGapMs = 20 * 60 * 1000;
    bool m_compressGaps = false;
    // Made when first asked for after a drawing.
    mutable ChartTimeIndex m_timeIndex;
    mutable int m_timeIndexRows = -1;
    mutable quint64 m_timeIndexGeneration = 0;
    mutable ChartTimeIndex m_estimatedIndex; // the estimated rows of m_timeIndex
    mutable ChartTimeIndex m_shownRowIndex;
    mutable int m_shownRowIndexRows = -1;

    quint64 m_marksGeneration = 0; // the store's generation when the marks below were set
    std::vector<std::uint8_t> m_estimated;
    std::vector<qint64> m_resetMs;
    std::vector<std::uint8_t> m_shown;
    QString m_shownName;
};
