/*
 * Holds what a chart draws from the record store: up to MaxSeries series, each with a channel
 * column, name, colour, width and value axis, plus the title, label rule and value ranges of each
 * axis. The chart operations (drawChannel, drawGroup, restyle, addChannel, removeSeries) fill
 * these from the store, and finishDrawing records the store generation. Later lookups compare
 * against it, so labels, times and marks of a store emptied since give nothing. The x axis is
 * either row numbers or reception times. The time index maps rows to keys, optionally with
 * compressed gaps, is rebuilt only when rows or generation change, and feeds points, statistics
 * and the clock marks. Estimated rows, clock resets and shown rows are marks tied to one store
 * generation.
 */
#include "ui/chartmodel.h"

#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "core/recordstore.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// NaN, returned for rows or series out of range; it compares false with every value.
constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

// Line widths in chart units, as the chart operations set them.
constexpr int BarOutlineWidth = 1;
constexpr int LineWidth = 30;
constexpr int RestyledLineWidth = 40;

// Category axis: automatic up to the threshold, then about rows / divisor labels.
constexpr int ChannelAxisThreshold = 100;
constexpr int ChannelAxisDivisor = 50;
constexpr int GroupAxisThreshold = 40;
constexpr int GroupAxisDivisor = 40;

// restyle labels rows with their date instead of their time of day above this many records.
constexpr int RestyleTimeLabelsUpTo = 200;

// drawGroup gives its three series these colours, replacing whatever colours the slots had.
const std::array<QColor, ChartModel::GroupSeries> GroupColors
    = { QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96) };

// Colours of series that no chart has coloured yet; series 2..6 added to a chart take theirs from here.
// None is a level's colour (yellow, red), so an added trace never passes for a limit or an alarm.
const std::array<QColor, ChartModel::MaxSeries> DefaultColors = { QColor(40, 80, 160), QColor(0, 120, 60),
    QColor(110, 110, 110), QColor(120, 70, 30), QColor(0, 150, 150), QColor(140, 60, 200) };

// Characters 11 to 18 of the received-at text; dateOf takes the first ten.
QString timeOfDay(const QString &receivedAt)
{
    return receivedAt.mid(11, 8);
}

QString dateOf(const QString &receivedAt)
{
    return receivedAt.left(10);
}

bool validChannel(int channel)
{
    return channel >= 0 && channel < ChannelCount;
}

} // namespace

// Gives each series slot its default colour, which addChannel later chooses among.
ChartModel::ChartModel(const RecordStore &store)
    : m_store(store)
{
    for (std::size_t s = 0; s < MaxSeries; ++s)
        m_series[s].color = DefaultColors[s];
}

// --- the chart operations ------------------------------------------------------------------------

bool ChartModel::drawChannel(int channel, ChartType type)
{
    // Refuses an empty store or an unknown channel before any state changes.
    const int count = m_store.recordCount();
    if (count == 0 || !validChannel(channel))
        return false;
    const bool bars = type == ChartType::Bars;
    m_title = ChannelCatalogue::title(channel);
    m_rows = count;
    m_seriesCount = 1;
    m_baseSeries = 1;
    m_series[0].name = ChannelCatalogue::caption(channel);
    m_series[0].secondAxis = false;
    m_series[0].axis = 0;
    m_labelStep = chartLabelStep(count, ChannelAxisThreshold, ChannelAxisDivisor);
    setAxisRule(ChannelAxisThreshold, ChannelAxisDivisor);
    m_type = type;
    m_series[0].width = bars ? BarOutlineWidth : LineWidth;
    fillSeries(m_series[0], channel, count);
    // Frees the columns of the other slots; their names and colours are left for later use.
    clearFrom(1);
    m_labelRule = LabelRule::TimeOfDay;
    // Recording the channel and LastDrawing::Channel is what lets canAppend accept this chart for
    // appending.
    finishDrawing(LastDrawing::Channel, channel);
    return true;
}

bool ChartModel::drawnFromCurrentStore() const
{
    return m_store.generation() == m_generation;
}

bool ChartModel::canAppend(int channel, ChartType type) const
{
    // Only a single-channel chart from drawChannel qualifies, for the same channel, chart type and
    // store generation, and only once the store holds more records than the chart.
    return m_last == LastDrawing::Channel && channel == m_lastChannel && m_store.generation() == m_generation
        && type == m_type && m_store.recordCount() > m_rows;
}

bool ChartModel::appendNewRows(int channel, ChartType type)
{
    if (!canAppend(channel, type))
        return false;
    const int count = m_store.recordCount();
    const int oldRows = m_rows;
    for (int s = 0; s < m_seriesCount; ++s)
        fillSeries(m_series[s], m_series[s].channel, count, oldRows + 1);
    m_rows = count;
    m_labelStep = chartLabelStep(count, ChannelAxisThreshold, ChannelAxisDivisor);
    setAxisRule(ChannelAxisThreshold, ChannelAxisDivisor);
    for (int s = 0; s < m_seriesCount; ++s)
        includeInValueRange(m_series[s], oldRows);
    return true;
}

bool ChartModel::drawGroup(const std::array<int, GroupSeries> &channels)
{
    // All three channels are checked before anything changes. Unlike drawChannel, an empty store
    // is not refused: the chart then has zero rows.
    if (!std::all_of(channels.begin(), channels.end(), validChannel))
        return false;
    const int count = m_store.recordCount();
    m_title = ChannelCatalogue::title(channels[0]);
    m_rows = count;
    m_seriesCount = GroupSeries;
    m_baseSeries = GroupSeries;
    m_labelStep = chartLabelStep(count, GroupAxisThreshold, GroupAxisDivisor);
    setAxisRule(GroupAxisThreshold, GroupAxisDivisor);
    // One pass over the records for all three series.
    std::array<std::uint16_t *, GroupSeries> columns {};
    for (std::size_t s = 0; s < GroupSeries; ++s) {
        Series &series = m_series[s];
        series.color = GroupColors[s];
        series.name = ChannelCatalogue::caption(channels[s]);
        series.secondAxis = false;
        series.axis = 0;
        series.channel = channels[s];
        series.column.setChannel(channels[s]);
        series.column.resize(static_cast<std::size_t>(count));
        columns[s] = series.column.raw();
    }
    clearFrom(GroupSeries);
    // The raw pointers were taken after each column's resize, so all three are valid for this
    // single read.
    m_store.channelRaw(channels, 1, count, columns);
    m_labelRule = LabelRule::TimeOfDay;
    // Group charts cannot be appended to: canAppend needs LastDrawing::Channel.
    finishDrawing(LastDrawing::Group, -1);
    return true;
}

bool ChartModel::restyle(int channel, ChartType type)
{
    // As with drawGroup, only the channel is checked, so an empty store gives a chart of zero
    // rows.
    if (!validChannel(channel))
        return false;
    const int count = m_store.recordCount();
    m_type = type;
    m_series[0].width = type == ChartType::Bars ? BarOutlineWidth : RestyledLineWidth;
    m_title = ChannelCatalogue::title(channel);
    m_rows = count;
    m_labelStep = chartLabelStep(count, GroupAxisThreshold, GroupAxisDivisor);
    setAxisRule(GroupAxisThreshold, GroupAxisDivisor);
    // The chart of the one channel, also over a group chart: its legend names what it draws.
    m_seriesCount = 1;
    m_baseSeries = 1;
    m_series[0].name = ChannelCatalogue::caption(channel);
    m_series[0].secondAxis = false;
    m_series[0].axis = 0;
    fillSeries(m_series[0], channel, count);
    clearFrom(1);
    // Up to RestyleTimeLabelsUpTo records the rows are labelled with their time of day, beyond
    // that with their date. rowLabel falls back to the row number for a record whose mission clock
    // is 0.
    m_labelRule = count <= RestyleTimeLabelsUpTo ? LabelRule::RestyleTimeOfDay : LabelRule::RestyleDate;
    finishDrawing(LastDrawing::Restyle, -1);
    return true;
}

// The checks run in order and the first that fails gives the reason; an empty result means
// addChannel may go ahead.
QString ChartModel::addRefusal(int channel) const
{
    if (!validChannel(channel))
        return QStringLiteral("There is no channel %1.").arg(channel);
    if (m_rows == 0)
        return QStringLiteral("The chart is empty: draw a channel first.");
    if (m_seriesCount >= MaxSeries)
        return QStringLiteral("The chart already shows %1 channels, as many as it can.").arg(MaxSeries);
    for (int s = 0; s < m_seriesCount; ++s) {
        if (m_series[s].channel == channel)
            return QStringLiteral("%1 is already in the chart.").arg(ChannelCatalogue::caption(channel));
    }
    const QString unit = ChannelCatalogue::unit(channel);
    QStringList units;
    for (int axis = 0; axis < axisCount(); ++axis)
        units << axisUnit(axis);
    // The units list holds each axis's unit in axis order. A unit that already has an axis is
    // always accepted; a new one is refused only once MaxUnits axes exist.
    if (!units.contains(unit) && units.size() >= MaxUnits) {
        const auto named = [](const QString &u) { return u.isEmpty() ? QStringLiteral("(no unit)") : u; };
        QStringList shown;
        for (const QString &u : units)
            shown << named(u);
        return QStringLiteral("%1 is in %2, but the chart already has a value axis for each of %3 units (%4); "
                              "remove a channel of one of them first.")
            .arg(ChannelCatalogue::caption(channel), named(unit))
            .arg(MaxUnits)
            .arg(shown.join(QStringLiteral(", ")));
    }
    return {};
}

bool ChartModel::addChannel(int channel)
{
    if (!addRefusal(channel).isEmpty())
        return false;
    // A colour no series shown has, so every channel keeps its own while it is charted.
    QColor color = DefaultColors[static_cast<std::size_t>(m_seriesCount)];
    for (std::size_t k = 0; k < DefaultColors.size(); ++k) {
        const QColor candidate = DefaultColors[(static_cast<std::size_t>(m_seriesCount) + k) % DefaultColors.size()];
        bool used = false;
        for (int s = 0; s < m_seriesCount; ++s)
            used = used || m_series[s].color == candidate;
        if (!used) {
            color = candidate;
            break;
        }
    }
    Series &series = m_series[static_cast<std::size_t>(m_seriesCount)];
    series.name = ChannelCatalogue::caption(channel);
    series.color = color;
    // Matches the width of the first series, so added traces look like the drawn one.
    series.width = m_series[0].width;
    // Values of the store as this chart was drawn; rows of a store emptied since have none.
    if (m_store.generation() == m_generation) {
        fillSeries(series, channel, m_rows);
    } else {
        series.channel = channel;
        series.column = ChannelColumn();
        series.column.resize(static_cast<std::size_t>(m_rows));
    }
    ++m_seriesCount;
    // The series before keep their axes: only the new one's range joins.
    assignAxes();
    includeInValueRange(series, 0);
    return true;
}

bool ChartModel::removeSeries(int series)
{
    // Series numbers are 1-based, and the first series cannot be removed, so only 2 to
    // m_seriesCount are accepted.
    if (series < 2 || series > m_seriesCount)
        return false;
    // The others move up with their colours.
    for (int s = series - 1; s + 1 < m_seriesCount; ++s)
        std::swap(m_series[s], m_series[s + 1]);
    --m_seriesCount;
    // Removing a series of the drawn chart shrinks the base: after drawGroup, removing series 2
    // leaves m_baseSeries at 2, so the drawn series left still share axis 0.
    if (series <= m_baseSeries)
        --m_baseSeries;
    Series &removed = m_series[static_cast<std::size_t>(m_seriesCount)];
    removed.channel = -1;
    removed.column = ChannelColumn();
    removed.secondAxis = false;
    removed.axis = 0;
    assignAxes();
    // Rebuilt from scratch because the removed series may have set an axis's minimum or maximum.
    updateValueRanges();
    return true;
}

void ChartModel::setChartType(ChartType type)
{
    m_type = type;
    for (int s = 0; s < MaxSeries; ++s)
        m_series[s].width = type == ChartType::Bars ? BarOutlineWidth : RestyledLineWidth;
    updateValueRanges();
}

void ChartModel::assignAxes()
{
    // The series of the chart as drawn share the first axis; each added one goes to its unit's axis.
    QStringList units { unitOf(0) };
    // Example: with base series in V and added series in A, V and degC, the added ones go to axes
    // 1, 0 and 2.
    for (int s = 0; s < m_seriesCount; ++s) {
        Series &series = m_series[static_cast<std::size_t>(s)];
        int axis = 0;
        if (s >= m_baseSeries) {
            const QString unit = unitOf(s);
            axis = static_cast<int>(units.indexOf(unit));
            if (axis < 0) {
                units << unit;
                axis = static_cast<int>(units.size()) - 1;
            }
            // A unit beyond MaxUnits would share the last axis; addRefusal refuses such a channel
            // first.
            axis = std::min(axis, MaxUnits - 1);
        }
        series.axis = axis;
        series.secondAxis = axis > 0;
    }
}

int ChartModel::axisCount() const
{
    // The highest axis any series uses, plus one, and never less than 1.
    int count = 1;
    for (int s = 0; s < m_seriesCount; ++s)
        count = std::max(count, m_series[s].axis + 1);
    return count;
}

QString ChartModel::axisUnit(int axis) const
{
    // The unit of the first series on that axis, or empty when no series uses it.
    for (int s = 0; s < m_seriesCount; ++s) {
        if (m_series[s].axis == axis)
            return unitOf(s);
    }
    return {};
}

void ChartModel::fillSeries(Series &series, int channel, int rows, int fromRow) const
{
    series.channel = channel;
    // A new channel or a fill from row 1 resets the column to the channel. An append to the same
    // channel leaves it alone, so the rows read earlier stay.
    if (series.column.channel() != channel || fromRow == 1)
        series.column.setChannel(channel); // the rows keep their memory for a chart of as many rows
    series.column.resize(static_cast<std::size_t>(rows));
    // With fromRow past rows nothing is read; otherwise rows fromRow..rows go to the column,
    // starting at fromRow's slot.
    if (fromRow <= rows) {
        const int channels[] = { channel };
        std::uint16_t *const out[] = { series.column.raw() + (fromRow - 1) };
        m_store.channelRaw(channels, fromRow, rows, out);
    }
}

void ChartModel::setAxisRule(int threshold, int divisor)
{
    m_axisThreshold = threshold;
    m_axisDivisor = divisor;
}

void ChartModel::clearFrom(int s)
{
    for (; s < MaxSeries; ++s)
        m_series[static_cast<std::size_t>(s)].column.clear();
}

void ChartModel::finishDrawing(LastDrawing last, int channel)
{
    m_generation = m_store.generation();
    // The shown-row index is dropped here. The time index needs no reset: it checks rows and
    // generation itself.
    m_shownRowIndexRows = -1;
    m_last = last;
    m_lastChannel = channel;
    updateValueRanges();
}

// --- state ---------------------------------------------------------------------------------------

int ChartModel::seriesChannel(int series) const
{
    // Takes a 1-based series number; outside 1..m_seriesCount the result is -1.
    return series >= 1 && series <= m_seriesCount ? m_series[series - 1].channel : -1;
}

double ChartModel::value(int row, int series) const
{
    if (series < 1 || series > m_seriesCount || row < 1 || row > m_rows)
        return NoValue;
    const ChannelColumn &values = m_series[series - 1].column;
    const auto index = static_cast<std::size_t>(row - 1);
    // A column shorter than the chart's rows gives NaN for the missing rows.
    return index < values.size() ? values[index] : NoValue;
}

QString ChartModel::rowLabel(int row) const
{
    // Labels come from the store as it was drawn; a store emptied since has nothing to say.
    if (row < 1 || row > m_rows || row > m_store.recordCount() || m_store.generation() != m_generation)
        return {};
    switch (m_labelRule) {
    case LabelRule::TimeOfDay:
        return timeOfDay(m_store.receivedAt(row));
    case LabelRule::RestyleTimeOfDay:
    case LabelRule::RestyleDate:
        if (m_store.missionClock(row) == 0)
            return QString::number(row);
        return m_labelRule == LabelRule::RestyleDate ? dateOf(m_store.receivedAt(row))
                                                     : timeOfDay(m_store.receivedAt(row));
    }
    return {};
}

ChartModel::Range ChartModel::valueRange(int axis, bool barsFromZero) const
{
    // The axis is clamped to a valid slot. An axis without values shows 0 to 1.
    const ValueRange &range = m_valueRanges[static_cast<std::size_t>(std::clamp(axis, 0, MaxUnits - 1))];
    double low = range.have ? range.min : 0;
    double high = range.have ? range.max : 1;
    const bool bars = m_type == ChartType::Bars && barsFromZero;
    if (bars) {
        // Bars stand on 0, so 0 is always in view.
        low = std::min(low, 0.0);
        high = std::max(high, 0.0);
    }
    // A flat range is padded by 1 around zero, or else by 10% of its value: all values 5 give 4.5
    // to 5.5. Otherwise 5% on each side, but bars resting on 0 get no padding below or above zero:
    // bars from 0 to 20 give 0 to 21, lines from 10 to 20 give 9.5 to 20.5.
    if (high - low <= 0) {
        const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
        low -= pad;
        high += pad;
    } else {
        const double pad = (high - low) * 0.05;
        if (!(bars && low == 0))
            low -= pad;
        if (!(bars && high == 0))
            high += pad;
    }
    return { low, high };
}

bool ChartModel::hasSecondAxis() const
{
    for (int s = 0; s < m_seriesCount; ++s) {
        if (m_series[s].secondAxis)
            return true;
    }
    return false;
}

QString ChartModel::unitOf(int s) const
{
    const int channel = m_series[static_cast<std::size_t>(s)].channel;
    // A cleared slot has channel -1 and so no unit.
    return channel >= 0 ? ChannelCatalogue::unit(channel) : QString();
}

void ChartModel::updateValueRanges()
{
    // Clears every axis range, then adds each series whole.
    m_valueRanges = {};
    for (int s = 0; s < m_seriesCount; ++s)
        includeInValueRange(m_series[s], 0);
}

void ChartModel::includeInValueRange(const Series &series, int fromRow)
{
    // Merges the extent of the column from fromRow on into its axis's range. With no earlier range
    // and no value found, low stays above high, and the axis keeps no range.
    ValueRange &range = m_valueRanges[static_cast<std::size_t>(std::clamp(series.axis, 0, MaxUnits - 1))];
    double low = range.have ? range.min : DBL_MAX;
    double high = range.have ? range.max : -DBL_MAX;
    const ValueExtent extent = valueExtent(series.column, static_cast<std::size_t>(std::max(fromRow, 0)));
    if (extent.any) {
        low = std::min(low, extent.low);
        high = std::max(high, extent.high);
    }
    if (low <= high) {
        range.min = low;
        range.max = high;
        range.have = true;
    }
}

// --- the x axis ----------------------------------------------------------------------------------

void ChartModel::setCompressGaps(bool on)
{
    m_compressGaps = on;
    // The cached row count of -1 never matches m_rows, which forces a rebuild.
    m_timeIndexRows = -1; // made again when next asked for
}

double ChartModel::keyOfRow(int row) const
{
    // Keys are seconds, passed through the time index, so with gaps compressed they are the
    // compressed keys. Untimed rows, rows out of range and a changed store give NaN.
    if (row < 1 || row > m_rows || row > m_store.recordCount() || m_store.generation() != m_generation)
        return NoValue;
    const qint64 ms = m_store.receivedMs(row);
    return ms == NoReceptionTime ? NoValue : timeIndex().keyOf(static_cast<double>(ms) / 1000.0);
}

const ChartTimeIndex &ChartModel::timeIndex() const
{
    // A const method that refills cached members. It rebuilds only when the row count or drawn
    // generation differs from the ones cached, or after a setter has set the cached row count to
    // -1.
    if (m_timeIndexRows == m_rows && m_timeIndexGeneration == m_generation)
        return m_timeIndex;
    m_timeIndexRows = m_rows;
    m_timeIndexGeneration = m_generation;
    m_timeIndex.rows.clear();
    m_timeIndex.keys.clear();
    m_timeIndex.gaps.clear();
    // Times come from the store as it was drawn; a store emptied since has none.
    if (m_store.generation() != m_generation)
        return m_timeIndex;
    const int rows = std::min(m_rows, m_store.recordCount());
    m_timeIndex.rows.reserve(static_cast<std::size_t>(rows));
    m_timeIndex.keys.reserve(static_cast<std::size_t>(rows));
    for (int row = 1; row <= rows; ++row) {
        const qint64 ms = m_store.receivedMs(row);
        // Leaves out rows without a reception time and rows not shown, and stores the rows
        // 0-based.
        if (ms != NoReceptionTime && rowShown(row)) {
            m_timeIndex.rows.push_back(row - 1);
            m_timeIndex.keys.push_back(static_cast<double>(ms) / 1000.0);
        }
    }
    if (!std::is_sorted(m_timeIndex.keys.begin(), m_timeIndex.keys.end()))
        sortTimeIndex();
    // Gaps are compressed on keys already sorted.
    if (m_compressGaps)
        m_timeIndex.compressGaps(static_cast<double>(m_passGapMs) / 1000.0);
    // The estimated index is taken from the finished index, so its keys are sorted and compressed
    // the same way. setEstimatedRows invalidates the cache for this reason.
    m_estimatedIndex = {};
    for (std::size_t i = 0; i < m_timeIndex.rows.size(); ++i) {
        if (rowEstimated(m_timeIndex.rows[i] + 1)) {
            m_estimatedIndex.rows.push_back(m_timeIndex.rows[i]);
            m_estimatedIndex.keys.push_back(m_timeIndex.keys[i]);
        }
    }
    return m_timeIndex;
}

bool ChartModel::marksHold() const
{
    // Marks count only if they were set for the drawn generation and the store has not changed
    // since.
    return m_marksGeneration == m_generation && m_store.generation() == m_generation;
}

bool ChartModel::rowShown(int row) const
{
    // With no mask, stale marks, or a row beyond the mask, the row counts as shown.
    return m_shown.empty() || !marksHold() || static_cast<std::size_t>(row) > m_shown.size()
        || m_shown[static_cast<std::size_t>(row) - 1] != 0;
}

bool ChartModel::rowEstimated(int row) const
{
    // Unlike rowShown, a row outside the marks or with stale marks counts as not estimated.
    return marksHold() && static_cast<std::size_t>(row) <= m_estimated.size()
        && m_estimated[static_cast<std::size_t>(row) - 1] != 0;
}

void ChartModel::forgetOtherStoresMarks()
{
    // The first mark set for a new store generation drops all four kinds of mark, so no kind mixes
    // with marks left from another store.
    if (m_marksGeneration == m_store.generation())
        return;
    m_marksGeneration = m_store.generation();
    m_estimated.clear();
    m_resetMs.clear();
    m_shown.clear();
    m_shownName.clear();
}

void ChartModel::setEstimatedRows(std::vector<std::uint8_t> estimated)
{
    forgetOtherStoresMarks();
    m_estimated = std::move(estimated);
    m_timeIndexRows = -1;
}

void ChartModel::setClockResets(std::vector<qint64> resetMs)
{
    forgetOtherStoresMarks();
    m_resetMs = std::move(resetMs);
}

std::vector<double> ChartModel::clockResetKeys() const
{
    std::vector<double> keys;
    if (!marksHold())
        return keys;
    for (const qint64 ms : m_resetMs)
        keys.push_back(timeIndex().keyOf(static_cast<double>(ms) / 1000.0));
    // Sorted because the reset times may arrive in any order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

void ChartModel::setShownRows(std::vector<std::uint8_t> shown, const QString &whose)
{
    forgetOtherStoresMarks();
    m_shown = std::move(shown);
    // The name is kept only with a non-empty mask, so an empty shownRowsName means every row is
    // shown.
    m_shownName = m_shown.empty() ? QString() : whose;
    m_timeIndexRows = -1;
    m_shownRowIndexRows = -1;
}

QString ChartModel::shownRowsName() const
{
    return marksHold() ? m_shownName : QString();
}

const ChartTimeIndex &ChartModel::shownRowIndex() const
{
    // Cached by row count alone; setShownRows and finishDrawing reset it.
    if (m_shownRowIndexRows == m_rows)
        return m_shownRowIndex;
    m_shownRowIndexRows = m_rows;
    m_shownRowIndex = {};
    for (int row = 1; row <= m_rows; ++row) {
        if (rowShown(row)) {
            m_shownRowIndex.rows.push_back(row - 1);
            // Keys are the row numbers themselves, so on the row axis a left-out row leaves a
            // one-row hole.
            m_shownRowIndex.keys.push_back(row);
        }
    }
    return m_shownRowIndex;
}

ChartPoints ChartModel::estimatedPoints(int s, double from, double to, int widthPx) const
{
    // Called for its side effect: it brings m_estimatedIndex up to date.
    timeIndex();
    if (m_estimatedIndex.rows.empty())
        return {};
    const ChartPoints line = chartTimeLine(m_series[static_cast<std::size_t>(s)].column, m_estimatedIndex, from, to,
        std::max(1, widthPx), std::numeric_limits<double>::infinity());
    // Points, not a line: only the records themselves, those just outside the view left out too.
    ChartPoints points;
    points.reduced = line.reduced;
    for (qsizetype i = 0; i < line.keys.size(); ++i) {
        // Only keys within from..to with finite values are kept.
        if (line.keys[i] >= from && line.keys[i] <= to && std::isfinite(line.values[i])) {
            points.keys.append(line.keys[i]);
            points.values.append(line.values[i]);
        }
    }
    return points;
}

void ChartModel::sortTimeIndex() const
{
    // Files loaded out of time order: sort once, equal times keep their store order.
    std::vector<std::size_t> order(m_timeIndex.keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [this](std::size_t a, std::size_t b) { return m_timeIndex.keys[a] < m_timeIndex.keys[b]; });
    ChartTimeIndex sorted;
    sorted.rows.reserve(order.size());
    sorted.keys.reserve(order.size());
    for (std::size_t i : order) {
        sorted.rows.push_back(m_timeIndex.rows[i]);
        sorted.keys.push_back(m_timeIndex.keys[i]);
    }
    m_timeIndex = std::move(sorted);
}

ChartModel::Range ChartModel::fullRange(bool timeAxis) const
{
    // The row axis runs from 0.5 to rows + 0.5, so the first and last rows show whole.
    if (!timeAxis)
        return m_rows > 0 ? Range { 0.5, m_rows + 0.5 } : Range { 0, 1 };
    const std::vector<double> &keys = timeIndex().keys;
    if (keys.empty())
        return { 0, 1 };
    // Pads by 1% of the time span, at least one second: keys 0 to 1000 give -10 to 1010.
    const double pad = std::max(1.0, (keys.back() - keys.front()) * 0.01);
    return { keys.front() - pad, keys.back() + pad };
}

std::optional<ChartModel::Range> ChartModel::timesOfRows(int first, int last) const
{
    double from = DBL_MAX;
    double to = -DBL_MAX;
    // A changed store ends the loop at once, giving no range.
    for (int row = first; row <= last && m_store.generation() == m_generation; ++row) {
        const qint64 ms = m_store.receivedMs(row);
        if (ms != NoReceptionTime) {
            from = std::min(from, static_cast<double>(ms) / 1000.0);
            to = std::max(to, static_cast<double>(ms) / 1000.0);
        }
    }
    if (from > to)
        return std::nullopt;
    // Uses raw times for the extremes, then maps them to keys; the padding is 2% of the key span,
    // at least 1.
    from = timeIndex().keyOf(from);
    to = timeIndex().keyOf(to);
    const double pad = std::max(1.0, (to - from) * 0.02);
    return Range { from - pad, to + pad };
}

ChartPoints ChartModel::points(int s, bool timeAxis, double from, double to, int widthPx) const
{
    const ChannelColumn &values = m_series[static_cast<std::size_t>(s)].column;
    const int width = std::max(1, widthPx);
    const bool lines = m_type == ChartType::Lines;
    if (timeAxis) {
        double gapSeconds = static_cast<double>(m_passGapMs) / 1000.0;
        // Compressed gaps are narrower than the pass gap but wider than twice any step inside a pass.
        for (const ChartGap &gap : timeIndex().gaps)
            gapSeconds = std::min(gapSeconds, gap.width * 0.75);
        return lines
            ? chartTimeLine(values, timeIndex(), from, to, width, gapSeconds)
            : chartTimeBars(values, timeIndex(), from, to, std::max(1, width / m_seriesCount), s, m_seriesCount);
    }
    if (!shownRowsName().isEmpty()) {
        // Rows left out break the line and leave their place empty.
        const ChartTimeIndex &shown = shownRowIndex();
        // Shown rows one apart are keys 1 apart, so a threshold of 1.5 breaks the line wherever a
        // row is left out.
        return lines ? chartTimeLine(values, shown, from, to, width, 1.5)
                     : chartTimeBars(values, shown, from, to, std::max(1, width / m_seriesCount), s, m_seriesCount);
    }
    // Takes rows partly in view: from 3.4 to 7.6 gives rows 3 to 8, capped at m_rows.
    const int firstRow = static_cast<int>(std::max(1.0, std::floor(from)));
    const int lastRow = static_cast<int>(std::min<double>(m_rows, std::ceil(to)));
    if (lines)
        return chartLine(values, firstRow, lastRow, width);
    // Each series gets an equal share of the width as its columns; chartBars raises a share of 0
    // to 1.
    return chartBars(values, firstRow, lastRow, width / m_seriesCount, s, m_seriesCount);
}

QString chartDurationText(double seconds)
{
    // Rounds to whole seconds, treating negatives as 0, and shows the two largest units at most:
    // 3725 s gives "1 h 2 min", 90061 s gives "1 d 1 h", and 0 gives "0 s".
    const auto total = static_cast<qint64>(std::llround(std::max(seconds, 0.0)));
    const qint64 days = total / 86400;
    const qint64 hours = total / 3600 % 24;
    const qint64 minutes = total / 60 % 60;
    const qint64 secs = total % 60;
    QStringList parts;
    if (days > 0)
        parts << QStringLiteral("%1 d").arg(days);
    if (hours > 0)
        parts << QStringLiteral("%1 h").arg(hours);
    if (minutes > 0 && days == 0)
        parts << QStringLiteral("%1 min").arg(minutes);
    if ((secs > 0 || parts.isEmpty()) && days == 0 && hours == 0)
        parts << QStringLiteral("%1 s").arg(secs);
    return parts.join(u' ');
}

namespace {

QString utcText(double seconds, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), QTimeZone::utc()).toString(format);
}

/** A number as the record view writes the channel's values: one decimal, no grouping. */
QString plainNumber(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', 1);
}

} // namespace

ChartModel::Statistics ChartModel::statistics(bool timeAxis, double from, double to, const QLocale &locale) const
{
    Statistics result;
    std::size_t firstTime = 0;
    std::size_t lastTime = 0;
    int firstRow = 0;
    int lastRow = -1;
    if (timeAxis) {
        const ChartTimeIndex &index = timeIndex();
        const std::vector<double> &keys = index.keys;
        // The keys are sorted, so the two bounds give the index range of records whose keys lie in
        // from..to, both ends included.
        firstTime = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), from) - keys.begin());
        lastTime = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), to) - keys.begin());
        if (firstTime < lastTime) {
            const double begin = index.timeOf(keys[firstTime]);
            const double end = index.timeOf(keys[lastTime - 1]);
            // When both ends fall on the same UTC day, the end shows only its time of day.
            const bool sameDay = utcText(begin, QStringLiteral("yyyyMMdd")) == utcText(end, QStringLiteral("yyyyMMdd"));
            result.span
                = QStringLiteral("%1 to %2 UTC (%3)")
                      .arg(utcText(begin, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          utcText(end, sameDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          chartDurationText(end - begin));
        } else {
            result.span = QStringLiteral("No record in view");
        }
        // Counts the rows that could be in the index (all, or only the shown ones under a named
        // mask), less those it holds. For example, 100 shown rows with 97 keys give "3 records
        // without a time are left out".
        const auto rows = shownRowsName().isEmpty() ? m_rows : static_cast<qint64>(shownRowIndex().rows.size());
        const auto untimed = static_cast<qint64>(rows) - static_cast<qint64>(keys.size());
        if (untimed > 0)
            result.note = untimed == 1 ? QStringLiteral("1 record without a time is left out")
                                       : QStringLiteral("%1 records without a time are left out").arg(untimed);
    } else {
        // The rows whose middle is on screen.
        firstRow = static_cast<int>(std::max(1.0, std::ceil(from)));
        lastRow = static_cast<int>(std::min<double>(m_rows, std::floor(to)));
        result.span = firstRow <= lastRow ? QStringLiteral("Rows %1 to %2").arg(firstRow).arg(lastRow)
                                          : QStringLiteral("No row in view");
    }
    for (int s = 0; s < m_seriesCount; ++s) {
        const ChannelColumn &values = m_series[s].column;
        double low = DBL_MAX;
        double high = -DBL_MAX;
        double sum = 0;
        qint64 count = 0;
        const auto take = [&](std::size_t i) {
            const double v = i < values.size() ? values[i] : NoValue;
            // False for NaN and both infinities, so only finite values count.
            if (v >= -DBL_MAX && v <= DBL_MAX) {
                low = std::min(low, v);
                high = std::max(high, v);
                sum += v;
                ++count;
            }
        };
        if (timeAxis) {
            for (std::size_t i = firstTime; i < lastTime; ++i)
                take(static_cast<std::size_t>(m_timeIndex.rows[i]));
        } else {
            for (int row = firstRow; row <= lastRow; ++row) {
                if (rowShown(row))
                    take(static_cast<std::size_t>(row - 1));
            }
        }
        QString line = m_series[s].name + QStringLiteral(": ");
        if (count == 0) {
            line += QStringLiteral("no values");
        } else {
            // Minimum and maximum as the value boxes show them; the mean in their number format.
            const int channel = m_series[s].channel;
            const auto shown = [&](double v) {
                // A series without a valid channel falls back to the plain one-decimal number.
                return validChannel(channel) ? ChannelCatalogue::valueText(channel, v, locale) : plainNumber(v, locale);
            };
            line += QStringLiteral("n %1  min %2  max %3  mean %4")
                        .arg(count)
                        .arg(shown(low), shown(high), plainNumber(sum / static_cast<double>(count), locale));
        }
        result.lines << line;
    }
    return result;
}

QString ChartModel::statisticsText(bool timeAxis, double from, double to, const QLocale &locale) const
{
    const Statistics shown = statistics(timeAxis, from, to, locale);
    // Span first, then one line per series, and the note last when there is one.
    QStringList lines { shown.span };
    lines << shown.lines;
    if (!shown.note.isEmpty())
        lines << shown.note;
    return lines.join(u'\n');
}
