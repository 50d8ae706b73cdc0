#include "ui/chartreduction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// Share of a row's width that its bars cover when every row has bars of its own.
constexpr double RowFill = 0.8;

// Finite, and false for NaN without a separate test.
inline bool isNumber(double v)
{
    return v >= -DBL_MAX && v <= DBL_MAX;
}

/**
 * A column's values by row number: data[r] is value r - start of the column (1-based rows with the
 * default start 1). Rows are kept as an offset, never as a pointer before the column's first value.
 */
class RawByRow
{
public:
    explicit RawByRow(const ChannelColumn &column, qint64 start = 1)
        : m_raw(column.raw())
        , m_start(start)
        , m_table(column.values().data())
        , m_order(column.order())
    { }
    double operator[](qint64 r) const { return m_table[m_raw[r - m_start]]; }
    const std::uint16_t *raw(qint64 r) const { return m_raw + (r - m_start); }
    const double *table() const { return m_table; }
    ValueOrder order() const { return m_order; }

private:
    const std::uint16_t *m_raw;
    qint64 m_start;
    const double *m_table;
    ValueOrder m_order;
};

/** The extremes of a run of rows for bars: low <= 0 <= high, and whether any value is a number. */
struct BarExtremes {
    double low = 0;
    double high = 0;
    bool any = false;
};

/** The bars of one pixel column: up to its highest value and down to its lowest (one bar at 0 when all are 0). */
void appendBar(ChartPoints &bars, double key, double low, double high)
{
    if (high > 0 || low == 0) {
        bars.keys.append(key);
        bars.values.append(high);
    }
    if (low < 0) {
        bars.keys.append(key);
        bars.values.append(low);
    }
}

template <typename Data> BarExtremes barExtremes(const Data &data, qint64 begin, qint64 end)
{
    BarExtremes e;
    for (qint64 r = begin; r < end; ++r) {
        const double v = data[r];
        const bool number = isNumber(v);
        e.any |= number;
        e.low = number && v < e.low ? v : e.low;
        e.high = number && v > e.high ? v : e.high;
    }
    return e;
}

/** Lowest and highest raw value of count (at least one) raw values. */
std::pair<std::uint16_t, std::uint16_t> rawLimits(const std::uint16_t *raw, qint64 count)
{
    // Raw values have at most 12 bits, so signed 16-bit compares (which every x86-64 has as vector
    // instructions) give the same order.
    const auto *v = reinterpret_cast<const std::int16_t *>(raw);
    std::int16_t low = v[0];
    std::int16_t high = v[0];
    for (qint64 i = 1; i < count; ++i) {
        low = std::min(low, v[i]);
        high = std::max(high, v[i]);
    }
    return { static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high) };
}

/**
 * The first row from begin whose raw value is `raw` (there is one). With a table whose values rise
 * (or fall) with the raw value, this is where the lowest (highest) value of a run first occurs.
 */
qint64 firstRawAt(const RawByRow &data, qint64 begin, qint64 end, std::uint16_t raw)
{
    const std::uint16_t *values = data.raw(begin);
    const qint64 count = end - begin;
    // Blocks are tested whole, which the compiler does with vector compares; then the block that
    // holds the raw value is searched one by one.
    constexpr qint64 Block = 32;
    qint64 i = 0;
    for (; i + Block <= count; i += Block) {
        bool found = false;
        for (qint64 j = 0; j < Block; ++j)
            found |= values[i + j] == raw;
        if (found)
            break;
    }
    for (; i < count; ++i) {
        if (values[i] == raw)
            break;
    }
    return begin + i;
}

BarExtremes barExtremes(const RawByRow &data, qint64 begin, qint64 end)
{
    if (data.order() == ValueOrder::None || begin >= end)
        return barExtremes<RawByRow>(data, begin, end);
    // Every value is a number and they are ordered as their raw values: the extremes are the values
    // of the lowest and highest raw value.
    const auto [lowRaw, highRaw] = rawLimits(data.raw(begin), end - begin);
    const bool rising = data.order() == ValueOrder::Rising;
    const double low = data.table()[rising ? lowRaw : highRaw];
    const double high = data.table()[rising ? highRaw : lowRaw];
    return { low < 0 ? low : 0.0, high > 0 ? high : 0.0, true };
}

/**
 * What a line keeps of a run of rows: its first and last number, where its lowest and highest
 * value first occur, and whether a value that is not a number breaks it (first is -1 when the run
 * has no number at all).
 */
struct LineRun {
    qint64 first = -1;
    qint64 last = -1;
    qint64 lowAt = -1;
    qint64 highAt = -1;
    bool breaks = false;
};

template <typename Data> LineRun lineRun(const Data &data, qint64 begin, qint64 end)
{
    LineRun run;
    double low = 0;
    double high = 0;
    for (qint64 r = begin; r < end; ++r) {
        const double v = data[r];
        if (!isNumber(v)) {
            run.breaks = true;
            continue;
        }
        run.last = r;
        if (run.first < 0) {
            run.first = run.lowAt = run.highAt = r;
            low = high = v;
        } else if (v < low) {
            low = v;
            run.lowAt = r;
        } else if (v > high) {
            high = v;
            run.highAt = r;
        }
    }
    return run;
}

LineRun lineRun(const RawByRow &data, qint64 begin, qint64 end)
{
    if (data.order() == ValueOrder::None || begin >= end)
        return lineRun<RawByRow>(data, begin, end);
    // Values strictly ordered as their raw values: the lowest value first occurs where the lowest
    // (when falling, the highest) raw value first does.
    const auto [lowRaw, highRaw] = rawLimits(data.raw(begin), end - begin);
    const bool rising = data.order() == ValueOrder::Rising;
    LineRun run;
    run.first = begin;
    run.last = end - 1;
    run.lowAt = firstRawAt(data, begin, end, rising ? lowRaw : highRaw);
    run.highAt = firstRawAt(data, begin, end, rising ? highRaw : lowRaw);
    return run;
}

} // namespace

namespace {

ChartPoints barsOf(const ChannelColumn &values, int firstRow, int lastRow, int columns, int series, int seriesCount)
{
    ChartPoints bars;
    firstRow = std::max(firstRow, 1);
    lastRow = static_cast<int>(std::min<qint64>(lastRow, static_cast<qint64>(values.size())));
    if (firstRow > lastRow || seriesCount < 1)
        return bars;
    columns = std::max(columns, 1);
    const qint64 rows = static_cast<qint64>(lastRow) - firstRow + 1;
    const RawByRow data(values); // data[r] is row r

    if (rows <= columns) {
        bars.width = RowFill / seriesCount;
        const double offset = -RowFill / 2 + bars.width * (series + 0.5);
        bars.keys.reserve(rows);
        bars.values.reserve(rows);
        for (int r = firstRow; r <= lastRow; ++r) {
            if (isNumber(data[r])) {
                bars.keys.append(r + offset);
                bars.values.append(data[r]);
            }
        }
        return bars;
    }

    // Runs of whole rows, all as long as each other to within one row.
    bars.reduced = true;
    bars.width = static_cast<double>(rows) / columns / seriesCount;
    bars.keys.reserve(2 * columns);
    bars.values.reserve(2 * columns);
    for (qint64 c = 0; c < columns; ++c) {
        const qint64 begin = firstRow + c * rows / columns;
        const qint64 end = firstRow + (c + 1) * rows / columns; // exclusive
        const auto [low, high, any] = barExtremes(data, begin, end);
        if (!any)
            continue;
        appendBar(bars, begin - 0.5 + bars.width * (series + 0.5), low, high);
    }
    return bars;
}

ChartPoints lineOf(const ChannelColumn &values, int firstRow, int lastRow, int columns)
{
    ChartPoints line;
    const qint64 size = static_cast<qint64>(values.size());
    firstRow = std::max(firstRow, 1);
    lastRow = static_cast<int>(std::min<qint64>(lastRow, size));
    if (firstRow > lastRow)
        return line;
    columns = std::max(columns, 1);
    const RawByRow data(values); // data[r] is row r
    const qint64 from = std::max(firstRow - 1, 1);
    const qint64 to = std::min<qint64>(static_cast<qint64>(lastRow) + 1, size);

    if (to - from + 1 <= 2 * static_cast<qint64>(columns)) {
        line.keys.reserve(to - from + 1);
        line.values.reserve(to - from + 1);
        for (qint64 r = from; r <= to; ++r) {
            line.keys.append(static_cast<double>(r));
            line.values.append(data[r]);
        }
        return line;
    }

    line.reduced = true;
    line.keys.reserve(4 * columns + 8);
    line.values.reserve(4 * columns + 8);
    constexpr double Gap = std::numeric_limits<double>::quiet_NaN();
    bool inGap = false; // the last point given is a break
    auto add = [&line, &inGap](qint64 row, double v) {
        const bool number = isNumber(v);
        if (!number && inGap)
            return;
        line.keys.append(static_cast<double>(row));
        line.values.append(number ? v : Gap);
        inGap = !number;
    };

    if (from < firstRow)
        add(from, data[from]);
    const qint64 rows = static_cast<qint64>(lastRow) - firstRow + 1;
    for (qint64 c = 0; c < columns; ++c) {
        const qint64 begin = firstRow + c * rows / columns;
        const qint64 end = firstRow + (c + 1) * rows / columns; // exclusive
        const auto [first, last, lowAt, highAt, breaks] = lineRun(data, begin, end);
        if (!breaks) {
            // Kept points in row order: first <= min(low, high) <= max(low, high) <= last.
            const qint64 kept[] = { first, std::min(lowAt, highAt), std::max(lowAt, highAt), last };
            qint64 previous = -1;
            for (qint64 r : kept) {
                if (r != previous)
                    add(r, data[r]);
                previous = r;
            }
            continue;
        }
        // With breaks in the run: walk it again, giving the kept points and each break between them.
        for (qint64 r = begin; r < end; ++r) {
            if (r == first || r == lowAt || r == highAt || r == last || !isNumber(data[r]))
                add(r, data[r]);
        }
    }
    if (to > lastRow)
        add(to, data[to]);
    return line;
}

} // namespace

ChartPoints chartBars(const ChannelColumn &values, int firstRow, int lastRow, int columns, int series, int seriesCount)
{
    return barsOf(values, firstRow, lastRow, columns, series, seriesCount);
}

ChartPoints chartLine(const ChannelColumn &values, int firstRow, int lastRow, int columns)
{
    return lineOf(values, firstRow, lastRow, columns);
}

namespace {

/** Index range [first, last) of the keys inside from..to, widened by `extra` points on each side. */
std::pair<std::size_t, std::size_t> visibleSpan(
    const std::vector<double> &keys, double from, double to, std::size_t extra)
{
    auto first = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), from) - keys.begin());
    auto last = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), to) - keys.begin());
    first = first >= extra ? first - extra : 0;
    last = std::min(keys.size(), last + extra);
    return { first, last };
}

/** The values of the index's points, in time order: direct when the rows follow each other. */
template <typename Values> class TimeValues
{
public:
    TimeValues(const Values &values, const ChartTimeIndex &index)
        : m_values(values)
        , m_rows(index.rows)
    {
        // Rows with a time that are already in time order and without holes: no look-up needed.
        m_direct = !m_rows.empty() && m_rows.back() - m_rows.front() + 1 == static_cast<int>(m_rows.size())
            && static_cast<std::size_t>(m_rows.back()) < values.size();
        m_offset = m_rows.empty() ? 0 : static_cast<std::size_t>(m_rows.front());
    }
    /** Whether point i is value offset() + i. */
    bool direct() const { return m_direct; }
    std::size_t offset() const { return m_offset; }
    double operator[](std::size_t i) const
    {
        if (m_direct)
            return m_values[m_offset + i];
        const auto row = static_cast<std::size_t>(m_rows[i]);
        return row < m_values.size() ? m_values[row] : std::numeric_limits<double>::quiet_NaN();
    }

private:
    const Values &m_values;
    const std::vector<int> &m_rows;
    bool m_direct = false;
    std::size_t m_offset = 0;
};

/** End (exclusive) of the points from `begin` whose key is below `limit`. */
std::size_t endBelow(const std::vector<double> &keys, std::size_t begin, std::size_t last, double limit)
{
    return static_cast<std::size_t>(std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                                        keys.begin() + static_cast<std::ptrdiff_t>(last), limit)
        - keys.begin());
}

/** The points' values in time order: valueAt[i] is the value of index point i. */
template <typename Data>
ChartPoints timeLineOf(
    const Data &valueAt, const ChartTimeIndex &index, double from, double to, int columns, double gapSeconds)
{
    ChartPoints line;
    columns = std::max(columns, 1);
    const auto [first, last] = visibleSpan(index.keys, from, to, 1);
    if (first >= last || !(to > from))
        return line;
    const std::vector<double> &keys = index.keys;
    double lastKey = std::numeric_limits<double>::quiet_NaN();
    const auto addPoint = [&](double key, double value) {
        if (isNumber(lastKey) && key - lastKey > gapSeconds) {
            line.keys.append((key + lastKey) / 2);
            line.values.append(std::numeric_limits<double>::quiet_NaN());
        }
        line.keys.append(key);
        line.values.append(value);
        lastKey = key;
    };

    if (last - first <= 2 * static_cast<std::size_t>(columns)) {
        line.keys.reserve(static_cast<qsizetype>(last - first) * 2);
        line.values.reserve(static_cast<qsizetype>(last - first) * 2);
        for (std::size_t i = first; i < last; ++i) {
            const double v = valueAt[i];
            if (isNumber(v))
                addPoint(keys[i], v);
        }
        return line;
    }

    line.reduced = true;
    line.keys.reserve(8 * columns + 16);
    line.values.reserve(8 * columns + 16);
    const double columnWidth = (to - from) / columns;
    // Column -1 holds the point before `from`, column `columns` the one after `to`.
    std::size_t i = first;
    for (int column = -1; column <= columns && i < last; ++column) {
        const std::size_t end = column == columns ? last : endBelow(keys, i, last, from + (column + 1) * columnWidth);
        const LineRun run = lineRun(valueAt, static_cast<qint64>(i), static_cast<qint64>(end));
        i = end;
        if (run.first < 0)
            continue;
        qint64 kept[] = { run.first, run.lowAt, run.highAt, run.last };
        std::sort(std::begin(kept), std::end(kept));
        for (std::size_t k = 0; k < 4; ++k) {
            if (k == 0 || kept[k] != kept[k - 1])
                addPoint(keys[static_cast<std::size_t>(kept[k])], valueAt[kept[k]]);
        }
    }
    return line;
}

template <typename Data>
ChartPoints timeBarsOf(
    const Data &valueAt, const ChartTimeIndex &index, double from, double to, int columns, int series, int seriesCount)
{
    ChartPoints bars;
    columns = std::max(columns, 1);
    const auto [first, last] = visibleSpan(index.keys, from, to, 0);
    if (first >= last || !(to > from))
        return bars;
    const std::vector<double> &keys = index.keys;
    const double columnWidth = (to - from) / columns;

    if (last - first <= static_cast<std::size_t>(columns)) {
        double spacing = to - from;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double step = keys[i] - keys[i - 1];
            if (step > 0)
                spacing = std::min(spacing, step);
        }
        // The series share each point's place side by side, the first on the left.
        const double place = std::max(columnWidth, RowFill * spacing);
        bars.width = place / seriesCount;
        const double offset = -place / 2 + bars.width * (series + 0.5);
        for (std::size_t i = first; i < last; ++i) {
            const double v = valueAt[i];
            if (isNumber(v)) {
                bars.keys.append(keys[i] + offset);
                bars.values.append(v);
            }
        }
        return bars;
    }

    bars.reduced = true;
    bars.width = columnWidth / seriesCount;
    bars.keys.reserve(2 * columns);
    bars.values.reserve(2 * columns);
    std::size_t i = first;
    for (int column = 0; column < columns && i < last; ++column) {
        const std::size_t end
            = column + 1 == columns ? last : endBelow(keys, i, last, from + (column + 1) * columnWidth);
        const auto [low, high, any] = barExtremes(valueAt, static_cast<qint64>(i), static_cast<qint64>(end));
        i = end;
        if (!any)
            continue;
        appendBar(bars, from + column * columnWidth + bars.width * (series + 0.5), low, high);
    }
    return bars;
}

} // namespace

ChartPoints chartTimeLine(
    const ChannelColumn &values, const ChartTimeIndex &index, double from, double to, int columns, double gapSeconds)
{
    const TimeValues valueAt(values, index);
    // Rows in time order without holes: the points are the column's own raw values, read straight.
    if (valueAt.direct())
        return timeLineOf(
            RawByRow(values, -static_cast<qint64>(valueAt.offset())), index, from, to, columns, gapSeconds);
    return timeLineOf(valueAt, index, from, to, columns, gapSeconds);
}

ChartPoints chartTimeBars(const ChannelColumn &values, const ChartTimeIndex &index, double from, double to, int columns,
    int series, int seriesCount)
{
    seriesCount = std::max(seriesCount, 1);
    series = std::clamp(series, 0, seriesCount - 1);
    const TimeValues valueAt(values, index);
    if (valueAt.direct())
        return timeBarsOf(
            RawByRow(values, -static_cast<qint64>(valueAt.offset())), index, from, to, columns, series, seriesCount);
    return timeBarsOf(valueAt, index, from, to, columns, series, seriesCount);
}

ValueExtent valueExtent(const ChannelColumn &column, std::size_t from)
{
    ValueExtent extent;
    if (from >= column.size())
        return extent;
    const auto count = static_cast<qint64>(column.size() - from);
    const std::span<const double> table = column.values();
    if (column.order() != ValueOrder::None) {
        const auto [lowRaw, highRaw] = rawLimits(column.raw() + from, count);
        const bool rising = column.order() == ValueOrder::Rising;
        return { table[rising ? lowRaw : highRaw], table[rising ? highRaw : lowRaw], true };
    }
    // The extremes are among the values of the raw values that occur: mark those (two bytes a row)
    // and look at each of their values once.
    const std::uint16_t *raw = column.raw() + from;
    const std::uint16_t top = *std::max_element(raw, raw + count);
    std::vector<std::uint8_t> occurs(std::size_t { top } + 1);
    for (qint64 i = 0; i < count; ++i)
        occurs[raw[i]] = 1;
    extent.low = DBL_MAX;
    extent.high = -DBL_MAX;
    for (std::size_t r = 0; r < occurs.size(); ++r) {
        const double v = table[r];
        if (occurs[r] && isNumber(v)) {
            extent.low = std::min(extent.low, v);
            extent.high = std::max(extent.high, v);
            extent.any = true;
        }
    }
    return extent;
}

int chartLabelStep(int rows, int automaticUpTo, int divisor)
{
    if (rows <= automaticUpTo || divisor <= 0)
        return 0;
    // nearbyint rounds in the default mode, to nearest with halves to even.
    const double step = std::nearbyint(static_cast<double>(rows) / divisor);
    return std::max(1, static_cast<int>(step));
}

double ChartTimeIndex::timeOf(double key) const
{
    double shift = 0;
    for (const ChartGap &gap : gaps) {
        if (key < gap.key)
            break;
        if (key < gap.key + gap.width)
            return gap.from + (key - gap.key) / gap.width * (gap.to - gap.from);
        shift += (gap.to - gap.from) - gap.width;
    }
    return key + shift;
}

double ChartTimeIndex::keyOf(double time) const
{
    double shift = 0;
    for (const ChartGap &gap : gaps) {
        if (time < gap.from)
            break;
        if (time < gap.to)
            return gap.key + (time - gap.from) / (gap.to - gap.from) * gap.width;
        shift += (gap.to - gap.from) - gap.width;
    }
    return time - shift;
}

void ChartTimeIndex::compressGaps(double gapSeconds)
{
    gaps.clear();
    if (keys.size() < 2)
        return;
    // Room for a break: 3 % of the time the passes themselves cover, at least a second and twice the
    // longest step inside a pass, so a break stays wider than any step of a line.
    double inside = 0;
    double longestStep = 0;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const double step = keys[i] - keys[i - 1];
        if (step <= gapSeconds) {
            inside += step;
            longestStep = std::max(longestStep, step);
        }
    }
    const double room = std::max({ 1.0, inside * 0.03, 2 * longestStep });
    double lost = 0; // seconds the axis has lost so far
    double previous = keys[0]; // real time of the point before
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const double time = keys[i];
        const double step = time - previous;
        if (step > gapSeconds && step > room) {
            // The axis loses whole minutes, so round times stay round after the gap.
            const double cut = std::floor((step - room) / 60) * 60;
            if (cut > 0) {
                gaps.push_back({ previous - lost, step - cut, previous, time });
                lost += cut;
            }
        }
        previous = time;
        keys[i] = time - lost;
    }
}

void splitOverTwoThreads(int count, const std::function<void(int)> &work)
{
    // done[i] is written by the helper only and read only after it has been joined.
    std::vector<char> done(static_cast<std::size_t>(std::max(count, 0)), 0);
    const auto helperPart = [&] {
        try {
            for (int i = 1; i < count; i += 2) {
                work(i);
                done[static_cast<std::size_t>(i)] = 1;
            }
        } catch (...) {
            // Left to the calling thread: an exception must not leave a thread, that ends the program.
        }
    };
    std::optional<std::thread> helper;
    if (count > 1) {
        try {
            helper.emplace(helperPart);
        } catch (const std::system_error &) {
            helper.reset();
        }
    }
    if (!helper) {
        for (int i = 0; i < count; ++i)
            work(i);
        return;
    }
    try {
        for (int i = 0; i < count; i += 2)
            work(i);
    } catch (...) {
        helper->join();
        throw;
    }
    helper->join();
    for (int i = 1; i < count; i += 2) {
        if (!done[static_cast<std::size_t>(i)])
            work(i);
    }
}
