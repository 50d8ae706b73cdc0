// ChannelChart's limit lines: the bounds of the charted channels, dashed, in their series' colours.

#include "ui/channelchart.h"

#include "ui/chartplot.h"

void ChannelChart::setLimits(Limits limits)
{
    m_limits = std::move(limits);
    drawLimitLines();
    m_plot->replot();
}

void ChannelChart::drawLimitLines()
{
    m_limitLines.clear();
    for (int s = 0; s < m_model.seriesCount(); ++s) {
        const ChartModel::Series &series = m_model.series(s);
        const ChannelLimits *limits = m_limits.find(m_model.seriesChannel(s + 1));
        if (!limits)
            continue;
        for (const std::optional<double> &bound :
            { limits->redLow, limits->yellowLow, limits->yellowHigh, limits->redHigh }) {
            if (bound)
                m_limitLines.push_back({ *bound, series.color, series.secondAxis });
        }
    }
    while (m_limitItems.size() > m_limitLines.size()) {
        m_plot->removeItem(m_limitItems.back());
        m_limitItems.pop_back();
    }
    while (m_limitItems.size() < m_limitLines.size()) {
        auto *line = new QCPItemStraightLine(m_plot);
        line->setSelectable(false);
        m_limitItems.push_back(line);
    }
    for (std::size_t i = 0; i < m_limitLines.size(); ++i) {
        const LimitLine &limit = m_limitLines[i];
        QCPItemStraightLine *line = m_limitItems[i];
        QCPAxis *valueAxis = limit.secondAxis ? m_plot->yAxis2 : m_plot->yAxis;
        for (QCPItemPosition *point : { line->point1, line->point2 })
            point->setAxes(m_plot->xAxis, valueAxis);
        line->point1->setCoords(0, limit.value);
        line->point2->setCoords(1, limit.value);
        line->setPen(QPen(limit.color, 1, Qt::DashLine));
    }
}
