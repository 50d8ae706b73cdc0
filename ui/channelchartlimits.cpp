// ChannelChart's limit lines: the bounds of the charted channels, yellow dashed and red dash-dotted, each
// labelled with its level and value at the value axis, and kept in view.

#include "ui/channelchart.h"

#include "ui/chartplot.h"

#include <cmath>

namespace {

// The two line colours are shared by each limit line and its label; the level alone picks between
// them, red for red bounds and this yellow for yellow ones.
const QColor YellowLine(200, 150, 0); // the yellow of the value boxes, dark enough to see on white
const QColor RedLine(192, 0, 0);

} // namespace

// The value range is refreshed and the lines placed before a single replot shows both.
void ChannelChart::setLimits(Limits limits)
{
    m_limits = std::move(limits);
    updateValueRange();
    drawLimitLines();
    m_plot->replot();
}

// Widens range, the value range of one value axis, so every finite bound of the series drawn
// against that axis fits. Example: range 10..20 and red bounds 5 and 30 give low 5, high 30 and
// pad 1.25, so the range becomes 3.75..31.25; a side already wide enough gets no pad.
void ChannelChart::includeLimitsInValueRange(int axis, QCPRange &range) const
{
    // The bounds of the charted channels are always in view, with the usual room around them.
    bool any = false;
    double low = range.lower;
    double high = range.upper;
    for (int s = 0; s < m_model.seriesCount(); ++s) {
        if (m_model.series(s).axis != axis)
            continue;
        // series() is indexed from 0, seriesChannel() from 1, hence s + 1 for the same series.
        const ChannelLimits *limits = m_limits.find(m_model.seriesChannel(s + 1));
        if (!limits)
            continue;
        for (const std::optional<double> &bound :
            { limits->redLow, limits->yellowLow, limits->yellowHigh, limits->redHigh }) {
            // Absent, infinite and NaN bounds are skipped, so the range stays finite.
            if (bound && std::isfinite(*bound)) {
                low = std::min(low, *bound);
                high = std::max(high, *bound);
                any = true;
            }
        }
    }
    // With no usable bound, or with all bounds already in view, the range is left exactly as it
    // was.
    if (!any || (low >= range.lower && high <= range.upper))
        return;
    const double pad = (high - low) * 0.05;
    range.lower = low < range.lower ? low - pad : range.lower;
    range.upper = high > range.upper ? high + pad : range.upper;
}

// True as soon as one series on the axis has a limits entry, even if none of its bounds is set.
bool ChannelChart::axisHasLimits(int axis) const
{
    for (int s = 0; s < m_model.seriesCount(); ++s) {
        if (m_model.series(s).axis == axis && m_limits.find(m_model.seriesChannel(s + 1)))
            return true;
    }
    return false;
}

// Rebuilds m_limitLines from scratch, in series order and per series red low, yellow low, yellow
// high, red high, then resizes the pools of line and label items to match and reuses them, so
// repeated calls only restyle the items they already have.
void ChannelChart::drawLimitLines()
{
    m_limitLines.clear();
    for (int s = 0; s < m_model.seriesCount(); ++s) {
        const ChartModel::Series &series = m_model.series(s);
        const ChannelLimits *limits = m_limits.find(m_model.seriesChannel(s + 1));
        if (!limits)
            continue;
        const std::pair<std::optional<double>, Level> bounds[]
            = { { limits->redLow, Level::Red }, { limits->yellowLow, Level::Yellow },
                  { limits->yellowHigh, Level::Yellow }, { limits->redHigh, Level::Red } };
        for (const auto &[bound, level] : bounds) {
            if (bound) {
                const bool red = level == Level::Red;
                // The label is the level and the value to 7 significant digits; a red bound of
                // 29.5 reads "red 29.5".
                m_limitLines.push_back({ *bound, red ? RedLine : YellowLine, series.secondAxis, level,
                    red ? Qt::DashDotLine : Qt::DashLine,
                    QStringLiteral("%1 %2").arg(
                        red ? QStringLiteral("red") : QStringLiteral("yellow"), QString::number(*bound, 'g', 7)) });
            }
        }
    }
    // Lines and labels are removed in pairs from the back, so both pools always keep the same
    // size.
    while (m_limitItems.size() > m_limitLines.size()) {
        m_plot->removeItem(m_limitItems.back());
        m_limitItems.pop_back();
        m_plot->removeItem(m_limitLabels.back());
        m_limitLabels.pop_back();
    }
    while (m_limitItems.size() < m_limitLines.size()) {
        auto *line = new QCPItemStraightLine(m_plot);
        line->setSelectable(false);
        m_limitItems.push_back(line);
        auto *label = new QCPItemText(m_plot);
        label->setSelectable(false);
        label->setClipToAxisRect(true);
        label->setPadding(QMargins(2, 0, 2, 0));
        label->setBrush(QColor(255, 255, 255, 200));
        QFont small = m_plot->font();
        // One point smaller than the plot's font, but never under 6 points.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
        label->setFont(small);
        m_limitLabels.push_back(label);
    }
    for (std::size_t i = 0; i < m_limitLines.size(); ++i) {
        const LimitLine &limit = m_limitLines[i];
        QCPItemStraightLine *line = m_limitItems[i];
        QCPAxis *valueAxis = limit.secondAxis ? m_plot->yAxis2 : m_plot->yAxis;
        for (QCPItemPosition *point : { line->point1, line->point2 })
            point->setAxes(m_plot->xAxis, valueAxis);
        // Two points at x 0 and 1 with the same value define a horizontal straight line, which
        // spans any x range on either x-axis mode.
        line->point1->setCoords(0, limit.value);
        line->point2->setCoords(1, limit.value);
        line->setPen(QPen(limit.color, limit.level == Level::Red ? 1.5 : 1.0, limit.style));
        // At the axis the line belongs to: inside the plot at its left edge, or its right for the second axis.
        QCPItemText *label = m_limitLabels[i];
        // x as a fraction of the axis rect keeps the label at the plot's edge while panning; y in
        // plot coordinates keeps it on its line's value.
        label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        label->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->position->setAxes(m_plot->xAxis, valueAxis);
        label->position->setCoords(limit.secondAxis ? 1.0 : 0.0, limit.value);
        // Bottom alignment puts the text just above its line.
        label->setPositionAlignment((limit.secondAxis ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom);
        label->setText(limit.label);
        label->setColor(limit.color);
    }
}
