// What ChannelChart draws beside its series: the statistics strip under the plot area, the marks of
// compressed gaps on the time axis, estimated times and clock resets, and a legend laid out so every name
// shows whole.

#include "ui/channelchart.h"

#include "ui/chartplot.h"

#include <algorithm>
#include <cmath>

namespace {

// Compressed gaps marked at most; beyond that the breaks still show as breaks of the lines.
constexpr std::size_t MaximumGapMarks = 200;

// Clock resets marked at most.
constexpr std::size_t MaximumResetMarks = 100;

// Series lines side by side in the statistics strip once there are more than this many.
constexpr int StatisticsLinesPerColumn = 3;

/** A small vertical label on the plot's grid layer, placed by key and by its height in the plot area. */
QCPItemText *verticalLabel(QCustomPlot *plot, const QColor &color, Qt::Alignment alignment)
{
    QFont small = plot->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    auto *label = new QCPItemText(plot);
    label->setLayer(QStringLiteral("grid"));
    label->setFont(small);
    label->setColor(color);
    label->setRotation(-90);
    label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    label->setPositionAlignment(alignment);
    return label;
}

QCPTextElement *statisticsElement(QCustomPlot *plot, const QFont &font, const QString &name)
{
    auto *element = new QCPTextElement(plot);
    element->setObjectName(name);
    element->setFont(font);
    element->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    element->setTextColor(QColor(40, 40, 40));
    element->setMargins(QMargins(6, 0, 6, 0));
    return element;
}

} // namespace

void ChannelChart::createOverlays()
{
    QFont small = m_plot->font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    m_statisticsStrip = new QCPLayoutGrid;
    // A grid knows its plot only once it is in the plot's layout; one that gets elements before then
    // warns on standard error. The strip takes its plot from a row of its own, left again at once.
    QCPLayoutGrid *layout = m_plot->plotLayout();
    layout->addElement(layout->rowCount(), 0, m_statisticsStrip);
    layout->take(m_statisticsStrip);
    layout->simplify();
    m_statisticsStrip->setRowSpacing(0);
    m_statisticsSpan = statisticsElement(m_plot, small, QStringLiteral("statisticsSpan"));
    m_statisticsStrip->addElement(0, 0, m_statisticsSpan);
    auto *columns = new QCPLayoutGrid;
    columns->setColumnSpacing(8);
    for (int c = 0; c < 2; ++c) {
        m_statisticsColumns[c] = statisticsElement(m_plot, small, QStringLiteral("statisticsColumn%1").arg(c + 1));
        columns->addElement(0, c, m_statisticsColumns[c]);
    }
    m_statisticsStrip->addElement(1, 0, columns);
}

void ChannelChart::destroyOverlays()
{
    // The strip belongs to the plot only while it is shown.
    if (m_statisticsStrip && !m_statisticsStrip->layout())
        delete m_statisticsStrip;
    m_statisticsStrip = nullptr;
}

void ChannelChart::placeStatisticsStrip()
{
    QCPLayoutGrid *layout = m_plot->plotLayout();
    const bool placed = m_statisticsStrip->layout() == layout;
    if (m_statisticsShown && !placed) {
        // Its own row right under the plot area, above the legend: never over the data.
        layout->insertRow(1);
        layout->addElement(1, 0, m_statisticsStrip);
        layout->setRowStretchFactor(1, 0.001);
    } else if (!m_statisticsShown && placed) {
        layout->take(m_statisticsStrip);
        layout->simplify();
    }
}

void ChannelChart::updateStatistics()
{
    const QCPRange range = m_plot->xAxis->range();
    if (!m_statisticsShown || m_model.rowCount() == 0) {
        m_statisticsText.clear();
        for (QCPTextElement *element : { m_statisticsSpan, m_statisticsColumns[0], m_statisticsColumns[1] })
            element->setText(QString());
        return;
    }
    const ChartModel::Statistics shown = m_model.statistics(m_timeAxis, range.lower, range.upper, locale());
    m_statisticsText = m_model.statisticsText(m_timeAxis, range.lower, range.upper, locale());
    m_statisticsSpan->setText(shown.note.isEmpty() ? shown.span : shown.span + QStringLiteral("; ") + shown.note);
    const qsizetype perColumn
        = shown.lines.size() > StatisticsLinesPerColumn ? (shown.lines.size() + 1) / 2 : shown.lines.size();
    m_statisticsColumns[0]->setText(shown.lines.mid(0, perColumn).join(u'\n'));
    m_statisticsColumns[1]->setText(shown.lines.mid(perColumn).join(u'\n'));
    // A new number of lines needs a new layout: draw once more with it.
    const int lines = static_cast<int>(perColumn) * 2 + (shown.note.isEmpty() ? 0 : 1);
    if (lines != m_statisticsLines) {
        m_statisticsLines = lines;
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

QRectF ChannelChart::statisticsRect() const
{
    if (!m_statisticsShown || m_statisticsText.isEmpty() || m_statisticsStrip->layout() != m_plot->plotLayout())
        return {};
    return QRectF(m_statisticsStrip->outerRect());
}

void ChannelChart::updateGapMarks()
{
    const std::vector<ChartGap> none;
    const bool marked = m_timeAxis && m_compressGaps && m_model.rowCount() > 0;
    const std::vector<ChartGap> &gaps = marked ? m_model.timeIndex().gaps : none;
    const std::size_t count = std::min(gaps.size(), MaximumGapMarks);
    while (m_gapBands.size() < count) {
        auto *band = new QCPItemRect(m_plot);
        band->setLayer(QStringLiteral("grid"));
        band->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
        band->setBrush(QBrush(QColor(150, 150, 150, 90), Qt::BDiagPattern));
        band->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
        band->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
        m_gapBands.push_back(band);
        m_gapLabels.push_back(verticalLabel(m_plot, QColor(90, 90, 90), Qt::AlignCenter));
    }
    for (std::size_t i = 0; i < m_gapBands.size(); ++i) {
        const bool shown = i < count;
        m_gapBands[i]->setVisible(shown);
        m_gapLabels[i]->setVisible(shown);
        if (!shown)
            continue;
        const ChartGap &gap = gaps[i];
        m_gapBands[i]->topLeft->setCoords(gap.key, 0);
        m_gapBands[i]->bottomRight->setCoords(gap.key + gap.width, 1);
        m_gapLabels[i]->position->setCoords(gap.key + gap.width / 2, 0.5);
        m_gapLabels[i]->setText(QStringLiteral("gap %1").arg(chartDurationText(gap.to - gap.from)));
    }
}

QStringList ChannelChart::gapMarks() const
{
    QStringList marks;
    for (const QCPItemText *label : m_gapLabels) {
        if (label->visible())
            marks << label->text();
    }
    return marks;
}

void ChannelChart::updateLegendWrap()
{
    // As many names side by side as fit the width, the rest in further rows; each name whole.
    QCPLegend *legend = m_plot->legend;
    QList<int> widths; // of the entries in legend order (the legend's cells may hold gaps)
    for (int i = 0; i < legend->itemCount(); ++i) {
        if (const QCPAbstractLegendItem *item = legend->item(i))
            widths << item->minimumOuterSizeHint().width();
    }
    const auto items = static_cast<int>(widths.size());
    if (items == 0)
        return;
    const QMargins around = legend->layout() ? legend->layout()->margins() : QMargins();
    const int available
        = m_plot->width() - around.left() - around.right() - legend->margins().left() - legend->margins().right();
    int columns = items;
    for (; columns > 1; --columns) {
        int total = legend->columnSpacing() * (columns - 1);
        for (int c = 0; c < columns; ++c) {
            int widest = 0;
            for (int i = c; i < items; i += columns)
                widest = std::max(widest, widths[i]);
            total += widest;
        }
        if (total <= available)
            break;
    }
    legend->setWrap(columns);
    legend->setFillOrder(QCPLegend::foColumnsFirst, true);
}

bool ChannelChart::legendShowsWholeNames() const
{
    const QRect plotRect = m_plot->rect();
    for (int i = 0; i < m_plot->legend->itemCount(); ++i) {
        const QCPAbstractLegendItem *item = m_plot->legend->item(i);
        if (!item)
            continue;
        const QRect rect = item->outerRect();
        if (!plotRect.contains(rect) || rect.width() < item->minimumOuterSizeHint().width())
            return false;
    }
    return true;
}

void ChannelChart::setClockMarks(std::vector<std::uint8_t> estimatedRows, std::vector<qint64> resetMs)
{
    m_model.setEstimatedRows(std::move(estimatedRows));
    m_model.setClockResets(std::move(resetMs));
    m_plottedValid = false;
    m_plot->replot();
}

void ChannelChart::setShownRows(std::vector<std::uint8_t> shown, const QString &whose)
{
    m_model.setShownRows(std::move(shown), whose);
    updateTitle();
    if (m_model.rowCount() > 0)
        updatePlot(true);
}

void ChannelChart::updateTitle()
{
    const QString whose = m_model.shownRowsName();
    setTitle(whose.isEmpty() || m_model.title().isEmpty()
            ? m_model.title()
            : QStringLiteral("%1 – heard by %2").arg(m_model.title(), whose));
}

void ChannelChart::updateClockMarks()
{
    for (int s = 0; s < MaxSeries; ++s) {
        QCPGraph *graph = m_estimatedGraphs[static_cast<std::size_t>(s)];
        const bool shown = m_timeAxis && s < m_model.seriesCount();
        graph->setVisible(shown);
        if (!shown) {
            graph->data()->clear();
            continue;
        }
        const ChartPoints points
            = m_model.estimatedPoints(s, m_plottedFrom, m_plottedTo, std::max(1, m_plottedWidthPx));
        graph->setData(points.keys, points.values, true);
    }

    const std::vector<double> keys
        = m_timeAxis && m_model.rowCount() > 0 ? m_model.clockResetKeys() : std::vector<double> {};
    const std::size_t count = std::min(keys.size(), MaximumResetMarks);
    while (m_resetLines.size() < count) {
        auto *line = new QCPItemStraightLine(m_plot);
        line->setLayer(QStringLiteral("grid"));
        line->setPen(QPen(QColor(150, 0, 150), 1.5, Qt::DashDotLine));
        line->setSelectable(false);
        QCPItemText *label = verticalLabel(m_plot, QColor(150, 0, 150), Qt::AlignRight | Qt::AlignBottom);
        label->setText(QStringLiteral("mission clock reset"));
        m_resetLines.push_back(line);
        m_resetLabels.push_back(label);
    }
    for (std::size_t i = 0; i < m_resetLines.size(); ++i) {
        const bool shown = i < count;
        m_resetLines[i]->setVisible(shown);
        m_resetLabels[i]->setVisible(shown);
        if (!shown)
            continue;
        m_resetLines[i]->point1->setCoords(keys[i], 0);
        m_resetLines[i]->point2->setCoords(keys[i], 1);
        m_resetLabels[i]->position->setCoords(keys[i], 0.02);
    }
}
