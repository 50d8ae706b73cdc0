#include "ui/channelchart.h"

#include "core/channelcatalogue.h"
#include "ui/chartimage.h"
#include "ui/chartrowticker.h"
#include "ui/charttimeticker.h"
#include "ui/savedialog.h"

#include "ui/chartplot.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimeZone>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Fewest rows a zoom can narrow the view to.
constexpr double MinimumVisibleRows = 4;

// Fewest seconds a zoom can narrow the time axis to.
constexpr double MinimumVisibleSeconds = 4;

/** Pixels for a width in chart units: 1 -> 1 px, 30 -> 3 px, 40 -> 4 px (a 30 px pen would crawl). */
int penPixels(int chartWidth)
{
    return std::max(1, static_cast<int>(std::lround(chartWidth / 10.0)));
}

} // namespace

ChannelChart::ChannelChart(const RecordStore &store, QWidget *parent)
    : QGroupBox(parent)
    , m_model(store)
{
    setObjectName(QStringLiteral("Frame1"));
    setFixedSize(721, 329);
    // The title is bold; plot and check box keep the plain font, set explicitly so it is not inherited.
    QFont plainFont = font();
    plainFont.setBold(false);
    plainFont.setPointSizeF(plainFont.pointSizeF());

    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("MSChart1"));
    m_plot->setFont(plainFont);
    m_plot->setGeometry(8, 16, 705, 305);
    m_plot->setViewport(m_plot->rect());
    m_plot->setToolTip(QStringLiteral("graphical value\n"
                                      "Wheel: zoom in or out along the x axis\n"
                                      "Drag with the left button: pan\n"
                                      "Double-click: reset the zoom (show everything)\n"
                                      "Right-click: chart menu (time axis, channels, statistics, image)"));
    m_plot->setPlottingHint(QCP::phFastPolylines, true);
    m_plot->setNoAntialiasingOnDrag(true);

    m_check = new QCheckBox(QStringLiteral("B"), this);
    m_check->setObjectName(QStringLiteral("Check1"));
    m_check->setFont(plainFont);
    m_check->setGeometry(680, 304, 25, 17);
    m_check->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }")); // room for the "B" in 25 pixels
    m_check->setChecked(true);
    m_check->setToolTip(QStringLiteral("Bars when ticked, lines when not"));
    connect(m_check, &QCheckBox::clicked, this, &ChannelChart::restyleRequested);

    QFont titleFont = plainFont;
    titleFont.setBold(true);
    titleFont.setPointSizeF(9.75);
    setFont(titleFont);

    for (int s = 0; s < MaxSeries; ++s) {
        m_graphs[s] = m_plot->addGraph();
        m_graphs[s]->setVisible(false);
        m_graphs[s]->setAdaptiveSampling(false); // the points come reduced per pixel column already
        m_graphs[s]->removeFromLegend();
        m_bars[s] = new QCPBars(m_plot->xAxis, m_plot->yAxis);
        m_bars[s]->setVisible(false);
        m_bars[s]->setAntialiased(false);
        m_bars[s]->setWidthType(QCPBars::wtPlotCoords);
        m_bars[s]->removeFromLegend();
    }
    // After the series' own: graph(s) stays series s's line.
    for (QCPGraph *&estimated : m_estimatedGraphs) {
        estimated = m_plot->addGraph();
        estimated->setVisible(false);
        estimated->setAdaptiveSampling(false);
        estimated->removeFromLegend();
        estimated->setLineStyle(QCPGraph::lsNone);
    }

    auto ticker = QSharedPointer<ChartRowTicker>::create([this](int row) { return m_model.rowLabel(row); });
    m_ticker = ticker.data();
    m_rowTicker = ticker;
    m_plot->xAxis->setTicker(ticker);
    m_timeTicker
        = QSharedPointer<ChartTimeTicker>::create([this](double key) { return m_model.timeIndex().timeOf(key); });
    m_plot->xAxis->setTickLabelRotation(-90);
    m_plot->xAxis->setSubTicks(false);
    m_plot->xAxis->setRange(0, 1);
    m_plot->yAxis->setRange(0, 1);

    // The legend sits in a row of its own below the plot area.
    auto *legendRow = new QCPLayoutGrid;
    m_plot->plotLayout()->addElement(1, 0, legendRow);
    legendRow->setMargins(QMargins(5, 0, 40, 2));
    legendRow->addElement(0, 0, m_plot->legend);
    m_plot->legend->setFillOrder(QCPLegend::foColumnsFirst);
    m_plot->legend->setBorderPen(Qt::NoPen);
    m_plot->legend->setVisible(true);
    m_plot->plotLayout()->setRowStretchFactor(1, 0.001);

    // The readout of the row under the mouse lives on a layer of its own, so it redraws alone.
    m_plot->addLayer(QStringLiteral("readout"), m_plot->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    m_plot->layer(QStringLiteral("readout"))->setMode(QCPLayer::lmBuffered);
    m_readoutItem = new QCPItemText(m_plot);
    m_readoutItem->setLayer(QStringLiteral("readout"));
    m_readoutItem->setClipToAxisRect(false);
    m_readoutItem->position->setType(QCPItemPosition::ptAbsolute);
    m_readoutItem->setTextAlignment(Qt::AlignLeft);
    m_readoutItem->setPadding(QMargins(3, 1, 3, 1));
    m_readoutItem->setBrush(QColor(255, 255, 255, 220));
    m_readoutItem->setVisible(false);

    // The record shown in the record view: a thin line across the plot area. It has a buffered layer
    // of its own just below the series, so that stepping through the records redraws only the line.
    m_plot->addLayer(QStringLiteral("marker"), m_plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    m_plot->layer(QStringLiteral("marker"))->setMode(QCPLayer::lmBuffered);
    m_marker = new QCPItemStraightLine(m_plot);
    m_marker->setLayer(QStringLiteral("marker"));
    m_marker->setObjectName(QStringLiteral("recordMarker"));
    m_marker->setPen(QPen(QColor(200, 0, 0, 160), 1));
    m_marker->setSelectable(false);
    m_marker->setVisible(false);

    createOverlays();
    m_plot->yAxis2->setTickLabels(true);
    m_thirdAxis = m_plot->axisRect()->addAxis(QCPAxis::atRight);
    m_thirdAxis->setTickLabels(true);
    m_thirdAxis->setVisible(false);

    // The right button on the plot opens the chart menu (the channel grid keeps its own right click).
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("chartMenu"));
    createActions();
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plot, &QWidget::customContextMenuRequested, this, &ChannelChart::showMenu);

    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(m_plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, &ChannelChart::clampRange);
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, &ChannelChart::showAllRows);
    connect(m_plot, &QCustomPlot::mouseMove, this, &ChannelChart::onMouseMove);
    // The points are made for the final plot width and view, right before each replot draws them.
    connect(m_plot, &QCustomPlot::afterLayout, this, [this] {
        if (!m_plottedValid || m_plot->axisRect()->width() != m_plottedWidthPx
            || m_plot->xAxis->range() != QCPRange(m_plottedFrom, m_plottedTo))
            updateForView();
    });
    m_plot->setMouseTracking(true); // the readout follows the mouse without a button held
    m_plot->installEventFilter(this);
    m_plot->replot();
}

ChannelChart::~ChannelChart()
{
    destroyOverlays();
}

bool ChannelChart::barsTicked() const
{
    return m_check->isChecked();
}

// --- the three chart operations ------------------------------------------------------------------

void ChannelChart::chooseChart(int channel, bool groupRequested)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    if (!groupRequested) {
        drawChannelChart(channel);
        return;
    }
    if (const auto group = ChannelCatalogue::group(channel))
        drawGroupChart((*group)[0], (*group)[1], (*group)[2]);
}

void ChannelChart::drawChannelChart(int channel)
{
    const ChartType type = tickedType();
    if (m_model.canAppend(channel, type)) {
        const QCPRange before = fullRange();
        const QCPRange shown = m_plot->xAxis->range();
        const bool wasShowingAll = shown.lower <= before.lower && shown.upper >= before.upper;
        m_model.appendNewRows(channel, type);
        setAxisRule();
        updateValueRange();
        m_plottedValid = false;
        if (wasShowingAll)
            showAllRows();
        else
            m_plot->replot();
        return;
    }
    keepAddedChannelsOverNewRecords();
    if (m_model.drawChannel(channel, type))
        afterDrawing();
}

void ChannelChart::keepAddedChannelsOverNewRecords()
{
    // A new load refills the store: the channels the user added join the chart of the new records,
    // as they join the first chart after a start.
    if (m_model.rowCount() == 0 || m_model.drawnFromCurrentStore() || !m_model.hasAddedSeries())
        return;
    for (int s = m_model.firstAddedSeries(); s <= m_model.seriesCount(); ++s) {
        const int channel = m_model.seriesChannel(s);
        if (channel >= 0 && !m_pendingChannels.contains(channel))
            m_pendingChannels << channel;
    }
}

void ChannelChart::drawGroupChart(int first, int second, int third)
{
    keepAddedChannelsOverNewRecords();
    if (m_model.drawGroup({ first, second, third }))
        afterDrawing();
}

void ChannelChart::restyleChart(int channel)
{
    // With added channels or on the time axis, the picture stays: every series, the zoom, the axis.
    if (m_timeAxis || m_model.hasAddedSeries()) {
        if (m_model.rowCount() == 0)
            return;
        m_model.setChartType(tickedType());
        updatePlot(false);
        return;
    }
    if (m_model.restyle(channel, tickedType()))
        afterDrawing();
}

ChannelChart::ChartType ChannelChart::tickedType() const
{
    return barsTicked() ? ChartType::Bars : ChartType::Lines;
}

void ChannelChart::afterDrawing()
{
    updateTitle();
    setAxisRule();
    updateTimeAxisLabel();
    addPendingChannels();
    updateMarker();
    updatePlot(true);
}

void ChannelChart::addPendingChannels()
{
    const QList<int> pending = std::exchange(m_pendingChannels, {});
    for (int channel : pending)
        m_model.addChannel(channel);
}

// --- state ---------------------------------------------------------------------------------------

QString ChannelChart::seriesName(int series) const
{
    return series >= 1 && series <= m_model.seriesCount() ? m_model.series(series - 1).name : QString();
}

Qt::Alignment ChannelChart::legendPlacement() const
{
    // Read from the layout itself: the legend's cell below or above the plot area.
    const QCPLayoutGrid *grid = m_plot->plotLayout();
    int legendRow = -1;
    int plotRow = -1;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QCPLayoutElement *cell = grid->element(row, 0);
        if (cell && cell == m_plot->legend->layout())
            legendRow = row;
        if (cell && cell == m_plot->axisRect())
            plotRow = row;
    }
    if (legendRow < 0 || plotRow < 0 || !m_plot->legend->visible())
        return {};
    return legendRow > plotRow ? Qt::AlignBottom : Qt::AlignTop;
}

// --- drawing -------------------------------------------------------------------------------------

void ChannelChart::setAxisRule()
{
    m_ticker->setRows(m_model.rowCount(), m_model.labelStep(), m_model.axisThreshold(), m_model.axisDivisor());
}

void ChannelChart::updatePlot(bool showAll, int addedSeries)
{
    setReadout({});
    const bool bars = m_model.chartType() == ChartType::Bars;
    const int rows = m_model.rowCount();
    const int seriesShown = m_model.seriesCount();
    for (int s = 0; s < MaxSeries; ++s) {
        const ChartModel::Series &series = m_model.series(s);
        const bool shown = s < seriesShown;
        QCPGraph *graph = m_graphs[s];
        QCPBars *bar = m_bars[s];
        graph->setVisible(shown && !bars);
        bar->setVisible(shown && bars);
        graph->setName(series.name);
        bar->setName(series.name);
        graph->removeFromLegend();
        bar->removeFromLegend();
        if (shown && !series.name.isEmpty())
            (bars ? static_cast<QCPAbstractPlottable *>(bar) : graph)->addToLegend();

        graph->setPen(QPen(series.color, penPixels(series.width)));
        bar->setBrush(series.color);
        QCPAxis *valueAxis = valueAxisOf(series.axis);
        graph->setValueAxis(valueAxis);
        bar->setValueAxis(valueAxis);
        // Hollow: white inside, in the series' colour around, over its bars and lines.
        QCPGraph *estimated = m_estimatedGraphs[s];
        estimated->setValueAxis(valueAxis);
        estimated->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(series.color.darker(130), 1.5), QBrush(Qt::white), 7));

        // A line through one row would draw nothing; show that row as a dot.
        graph->setScatterStyle(rows == 1 && shown && !bars
                ? QCPScatterStyle(QCPScatterStyle::ssDisc, penPixels(series.width) + 5)
                : QCPScatterStyle(QCPScatterStyle::ssNone));
        if (!shown || bars)
            graph->data()->clear();
        if (!shown || !bars)
            bar->data()->clear();
    }

    updateLegendWrap();
    placeStatisticsStrip();

    // One value axis per unit, labelled with it, only while a series needs it; the first axis is
    // labelled only when there are others.
    const int axes = m_model.axisCount();
    for (int axis = 0; axis < ChartModel::MaxUnits; ++axis) {
        QCPAxis *valueAxis = valueAxisOf(axis);
        if (axis > 0)
            valueAxis->setVisible(axis < axes);
        valueAxis->setLabel(axes > 1 && axis < axes ? m_model.axisUnit(axis) : QString());
    }
    updateValueRange();
    drawLimitLines();

    updateActions();
    // A line added to the same view: only its points are new (the others do not depend on it, as
    // bars sharing their places do). A layout change on replot still redoes them all.
    if (addedSeries >= 0 && !bars && m_plottedValid && !showAll) {
        plotSeries(addedSeries);
        updateStatistics();
    } else {
        m_plottedValid = false;
    }
    if (showAll || rows == 0)
        showAllRows();
    else
        m_plot->replot();
}

void ChannelChart::updateValueRange()
{
    for (int axis = 0; axis < ChartModel::MaxUnits; ++axis) {
        // Bars stand on 0, which stays in view unless bounds are drawn on the axis: then the bounds and
        // the values decide, or bounds close together would merge into one band far from 0.
        const ChartModel::Range range = m_model.valueRange(axis, !axisHasLimits(axis));
        QCPRange shown(range.lower, range.upper);
        includeLimitsInValueRange(axis, shown);
        valueAxisOf(axis)->setRange(shown);
    }
}

void ChannelChart::updateForView()
{
    m_plottedWidthPx = m_plot->axisRect()->width();
    const QCPRange range = m_plot->xAxis->range();
    m_plottedFrom = range.lower;
    m_plottedTo = range.upper;
    m_plottedValid = true;
    const int count = m_model.seriesCount();
    std::array<ChartPoints, MaxSeries> made;
    const auto make = [&](int s) { made[static_cast<std::size_t>(s)] = seriesPoints(s); };
    // Each series is reduced on its own: over many rows a second thread takes every other one.
    if (count > 1 && m_model.rowCount() >= ParallelRows) {
        if (m_timeAxis)
            m_model.timeIndex(); // made here, before both threads read it
        splitOverTwoThreads(count, make);
    } else {
        for (int s = 0; s < count; ++s)
            make(s);
    }
    for (int s = 0; s < count; ++s)
        showPoints(s, made[static_cast<std::size_t>(s)]);
    updateStatistics();
    updateGapMarks();
    updateClockMarks();
}

ChartPoints ChannelChart::seriesPoints(int s) const
{
    return m_model.points(s, m_timeAxis, m_plottedFrom, m_plottedTo, std::max(1, m_plottedWidthPx));
}

void ChannelChart::plotSeries(int s)
{
    showPoints(s, seriesPoints(s));
}

void ChannelChart::showPoints(int s, const ChartPoints &points)
{
    const int width = std::max(1, m_plottedWidthPx);
    const double pixelsPerRow = width / std::max(1e-9, m_plottedTo - m_plottedFrom);
    if (m_model.chartType() == ChartType::Lines) {
        m_graphs[s]->setData(points.keys, points.values, true);
        // Antialiasing a thick line that fills whole pixel columns costs much and shows nothing.
        m_graphs[s]->setAntialiased(!points.reduced);
        return;
    }
    QCPBars *plotBars = m_bars[s];
    if (m_timeAxis) {
        plotBars->setWidth(points.width);
        plotBars->setData(points.keys, points.values, true);
        plotBars->setPen(Qt::NoPen);
        return;
    }
    const ChartModel::Series &series = m_model.series(s);
    plotBars->setWidth(points.width > 0 ? points.width : 0.8);
    plotBars->setData(points.keys, points.values, true);
    // The thin outline only where bars are wide enough to show it; narrow bars are all fill.
    if (points.width * pixelsPerRow >= 4)
        plotBars->setPen(QPen(series.color.darker(150), penPixels(series.width)));
    else
        plotBars->setPen(Qt::NoPen);
}

QCPAxis *ChannelChart::valueAxisOf(int axis) const
{
    switch (axis) {
    case 0:
        return m_plot->yAxis;
    case 1:
        return m_plot->yAxis2;
    default:
        return m_thirdAxis;
    }
}

QCPRange ChannelChart::fullRange() const
{
    const ChartModel::Range full = m_model.fullRange(m_timeAxis);
    return QCPRange(full.lower, full.upper);
}

void ChannelChart::showAllRows()
{
    m_plot->xAxis->setRange(fullRange());
    m_plot->replot();
}

void ChannelChart::showRows(int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, m_model.rowCount());
    if (first > last)
        return;
    if (!m_timeAxis) {
        m_plot->xAxis->setRange(first - 0.5, last + 0.5);
    } else {
        const std::optional<ChartModel::Range> times = m_model.timesOfRows(first, last);
        if (!times)
            return;
        m_plot->xAxis->setRange(times->lower, times->upper);
    }
    m_plot->replot();
}

void ChannelChart::clampRange(const QCPRange &range)
{
    if (m_adjustingRange)
        return;
    QCPRange clamped = range;
    if (m_model.rowCount() > 0) {
        const QCPRange full = fullRange();
        const double fullLower = full.lower;
        const double fullUpper = full.upper;
        const double fullSize = fullUpper - fullLower;
        const double minimum = std::min(fullSize, m_timeAxis ? MinimumVisibleSeconds : MinimumVisibleRows);
        double size = std::clamp(range.size(), minimum, fullSize);
        double lower = range.center() - size / 2;
        lower = std::clamp(lower, fullLower, fullUpper - size);
        clamped = QCPRange(lower, lower + size);
    }
    if (clamped != range) {
        m_adjustingRange = true;
        m_plot->xAxis->setRange(clamped);
        m_adjustingRange = false;
    }
}

// --- mouse ---------------------------------------------------------------------------------------

void ChannelChart::onMouseMove(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const int rows = m_model.rowCount();
    const int seriesShown = m_model.seriesCount();
    if (rows == 0 || !m_plot->axisRect()->rect().contains(pos.toPoint())) {
        setReadout({});
        return;
    }
    int row = 0;
    QString label;
    double timeKey = 0; // on the time axis: the record's time in seconds
    if (!m_timeAxis) {
        row = static_cast<int>(std::lround(m_plot->xAxis->pixelToCoord(pos.x())));
        label = m_model.rowLabel(row);
    } else {
        // The record nearest in time, if it is within a few pixels of the mouse.
        const ChartTimeIndex &index = m_model.timeIndex();
        const std::vector<double> &keys = index.keys;
        const double key = m_plot->xAxis->pixelToCoord(pos.x());
        const auto at = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        std::size_t nearest = keys.size();
        for (std::size_t i : { at - 1, at }) {
            if (i < keys.size() && (nearest == keys.size() || std::abs(keys[i] - key) < std::abs(keys[nearest] - key)))
                nearest = i;
        }
        if (nearest < keys.size() && std::abs(m_plot->xAxis->coordToPixel(keys[nearest]) - pos.x()) <= 8) {
            row = index.rows[nearest] + 1;
            timeKey = keys[nearest];
            const double time = index.timeOf(keys[nearest]);
            label = QDateTime::fromMSecsSinceEpoch(std::llround(time * 1000), QTimeZone::utc())
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz 'UTC'"));
        }
    }
    if (row < 1 || row > rows) {
        setReadout({});
        return;
    }
    QString text = QStringLiteral("#%1  %2").arg(row).arg(label);
    QString shown = text; // a group's readout shows one line per series, to stay narrow
    for (int s = 1; s <= seriesShown; ++s) {
        const double v = m_model.value(row, s);
        const int channel = m_model.seriesChannel(s);
        QString part;
        if (seriesShown > 1)
            part = m_model.series(s - 1).name + QStringLiteral(": ");
        part += std::isfinite(v) && channel >= 0 ? ChannelCatalogue::valueText(channel, v, locale())
                                                 : QStringLiteral("-");
        text += QStringLiteral("  ") + part;
        shown += (seriesShown > 1 ? QStringLiteral("\n") : QStringLiteral("  ")) + part;
    }
    // Beside the row's bars, never over them: on the side of the plot area with more room.
    const QRect area = m_plot->axisRect()->rect();
    const double rowLeft = m_plot->xAxis->coordToPixel(m_timeAxis ? timeKey : row - 0.5);
    const double rowRight = m_plot->xAxis->coordToPixel(m_timeAxis ? timeKey : row + 0.5);
    constexpr double Gap = 4;
    if (rowLeft - area.left() > area.right() - rowRight) {
        m_readoutItem->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
        m_readoutItem->position->setCoords(rowLeft - Gap, area.top() + 2);
    } else {
        m_readoutItem->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_readoutItem->position->setCoords(rowRight + Gap, area.top() + 2);
    }
    m_readoutItem->setText(shown);
    setReadout(text);
}

QRectF ChannelChart::readoutRect() const
{
    if (m_readout.isEmpty())
        return {};
    return QRectF(m_readoutItem->topLeft->pixelPosition(), m_readoutItem->bottomRight->pixelPosition());
}

void ChannelChart::setReadout(const QString &text)
{
    if (text == m_readout)
        return;
    m_readout = text;
    m_readoutItem->setVisible(!text.isEmpty());
    m_plot->layer(QStringLiteral("readout"))->replot();
}

bool ChannelChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::Leave)
        setReadout({});
    return QGroupBox::eventFilter(watched, event);
}
