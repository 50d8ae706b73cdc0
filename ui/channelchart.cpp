#include "ui/channelchart.h"

#include "core/channelcatalogue.h"
#include "core/framelayout.h"
#include "core/receptiontime.h"
#include "core/recordstore.h"
#include "ui/chartreduction.h"
#include "ui/chartrowticker.h"
#include "ui/savedialog.h"

#include "ui/chartplot.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimeZone>
#ifdef KORVEX7_HAVE_SVG
#include <QSvgGenerator>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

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

// restyleChart labels rows with their date instead of their time of day above this many records.
constexpr int RestyleTimeLabelsUpTo = 200;

// Fewest rows a zoom can narrow the view to.
constexpr double MinimumVisibleRows = 4;

const std::array<QColor, ChannelChart::GroupSeries> GroupColors
    = { QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96) };

// Colours of series that no chart has coloured yet; series 2..6 added to a chart take theirs from here.
const std::array<QColor, ChannelChart::MaxSeries> DefaultColors = { QColor(40, 80, 160), QColor(220, 120, 0),
    QColor(110, 110, 110), QColor(200, 30, 30), QColor(0, 150, 150), QColor(140, 60, 200) };

// Fewest seconds a zoom can narrow the time axis to.
constexpr double MinimumVisibleSeconds = 4;

/** Pixels for a width in chart units: 1 -> 1 px, 30 -> 3 px, 40 -> 4 px (a 30 px pen would crawl). */
int penPixels(int chartWidth)
{
    return std::max(1, static_cast<int>(std::lround(chartWidth / 10.0)));
}

QString timeOfDay(const QString &receivedAt)
{
    return receivedAt.mid(11, 8);
}

QString dateOf(const QString &receivedAt)
{
    return receivedAt.left(10);
}

} // namespace

ChannelChart::ChannelChart(const RecordStore &store, QWidget *parent)
    : QGroupBox(parent)
    , m_store(store)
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
    m_plot->setToolTip(QStringLiteral("graphical value"));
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
        m_series[s].color = DefaultColors[s];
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

    auto ticker = QSharedPointer<ChartRowTicker>::create([this](int row) { return rowLabel(row); });
    m_ticker = ticker.data();
    m_rowTicker = ticker;
    m_plot->xAxis->setTicker(ticker);
    m_timeTicker = QSharedPointer<QCPAxisTickerDateTime>::create();
    m_timeTicker->setDateTimeSpec(Qt::UTC);
    m_timeTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss\nyyyy-MM-dd"));
    m_timeTicker->setTickCount(6);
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

    m_statisticsItem = new QCPItemText(m_plot);
    m_statisticsItem->setLayer(QStringLiteral("readout"));
    m_statisticsItem->setClipToAxisRect(false);
    m_statisticsItem->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_statisticsItem->position->setCoords(0.995, 0.01);
    m_statisticsItem->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    m_statisticsItem->setTextAlignment(Qt::AlignLeft);
    m_statisticsItem->setPadding(QMargins(3, 1, 3, 1));
    m_statisticsItem->setBrush(QColor(255, 255, 255, 220));
    m_statisticsItem->setVisible(false);
    m_plot->yAxis2->setTickLabels(true);

    // The right button on the plot opens the chart menu (the channel grid keeps its own right click).
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("chartMenu"));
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

ChannelChart::~ChannelChart() = default;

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
    const int count = m_store.recordCount();
    if (count == 0 || channel < 0 || channel >= ChannelCount)
        return;
    if (appendNewRows(channel))
        return;

    const bool bars = barsTicked();
    setTitle(ChannelCatalogue::title(channel));
    m_rows = count;
    m_seriesCount = 1;
    m_series[0].name = ChannelCatalogue::caption(channel);
    m_series[0].secondAxis = false;
    m_labelStep = chartLabelStep(count, ChannelAxisThreshold, ChannelAxisDivisor);
    setAxisRule(ChannelAxisThreshold, ChannelAxisDivisor);
    m_type = bars ? ChartType::Bars : ChartType::Lines;
    m_series[0].width = bars ? BarOutlineWidth : LineWidth;
    fillSeries(m_series[0], channel, count);
    for (int s = 1; s < MaxSeries; ++s)
        m_series[s].clearValues();
    m_labelRule = LabelRule::TimeOfDay;

    m_generation = m_store.generation();
    m_last = LastDrawing::Channel;
    m_lastChannel = channel;
    updatePlot(true);
}

void ChannelChart::drawGroupChart(int first, int second, int third)
{
    const std::array<int, GroupSeries> channels = { first, second, third };
    for (int channel : channels) {
        if (channel < 0 || channel >= ChannelCount)
            return;
    }
    const int count = m_store.recordCount();
    setTitle(ChannelCatalogue::title(first));
    m_rows = count;
    m_seriesCount = GroupSeries;
    m_labelStep = chartLabelStep(count, GroupAxisThreshold, GroupAxisDivisor);
    setAxisRule(GroupAxisThreshold, GroupAxisDivisor);
    for (int s = 0; s < GroupSeries; ++s) {
        m_series[s].color = GroupColors[s];
        m_series[s].name = ChannelCatalogue::caption(channels[s]);
        m_series[s].secondAxis = false;
    }
    for (int s = GroupSeries; s < MaxSeries; ++s)
        m_series[s].clearValues();
    // One pass over the records for all three series.
    const FrameLayout::ColumnReader reader(channels);
    std::array<std::uint16_t *, GroupSeries> columns {};
    for (int s = 0; s < GroupSeries; ++s) {
        Series &series = m_series[s];
        series.channel = channels[s];
        series.setTable(reader.valueTable(static_cast<std::size_t>(s)));
        series.raw.resize(static_cast<std::size_t>(count));
        columns[s] = series.raw.data();
    }
    m_store.channelRaw(channels, 1, count, columns);
    m_labelRule = LabelRule::TimeOfDay;

    m_generation = m_store.generation();
    m_last = LastDrawing::Group;
    m_lastChannel = -1;
    updatePlot(true);
}

void ChannelChart::restyleChart(int channel)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    const bool bars = barsTicked();
    const int count = m_store.recordCount();
    m_type = bars ? ChartType::Bars : ChartType::Lines;
    m_series[0].width = bars ? BarOutlineWidth : RestyledLineWidth;
    setTitle(ChannelCatalogue::title(channel));
    m_rows = count;
    m_labelStep = chartLabelStep(count, GroupAxisThreshold, GroupAxisDivisor);
    setAxisRule(GroupAxisThreshold, GroupAxisDivisor);
    // The chart of the one channel, also over a group chart: its legend names what it draws.
    m_seriesCount = 1;
    m_series[0].name = ChannelCatalogue::caption(channel);
    fillSeries(m_series[0], channel, count);
    for (int s = 1; s < MaxSeries; ++s)
        m_series[s].clearValues();
    m_labelRule = count <= RestyleTimeLabelsUpTo ? LabelRule::RestyleTimeOfDay : LabelRule::RestyleDate;

    m_generation = m_store.generation();
    m_last = LastDrawing::Restyle;
    m_lastChannel = -1;
    updatePlot(true);
}

// --- state ---------------------------------------------------------------------------------------

QString ChannelChart::seriesName(int series) const
{
    return series >= 1 && series <= m_seriesCount ? m_series[series - 1].name : QString();
}

QColor ChannelChart::seriesColor(int series) const
{
    return series >= 1 && series <= MaxSeries ? m_series[series - 1].color : QColor();
}

int ChannelChart::lineWidth(int series) const
{
    return series >= 1 && series <= MaxSeries ? m_series[series - 1].width : 0;
}

double ChannelChart::value(int row, int series) const
{
    if (series < 1 || series > m_seriesCount || row < 1 || row > m_rows)
        return NoValue;
    const RawColumn values = m_series[series - 1].column();
    const auto index = static_cast<std::size_t>(row - 1);
    return index < values.size() ? values[index] : NoValue;
}

QString ChannelChart::rowLabel(int row) const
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

double ChannelChart::visibleFrom() const
{
    return m_plot->xAxis->range().lower;
}

double ChannelChart::visibleTo() const
{
    return m_plot->xAxis->range().upper;
}

// --- drawing -------------------------------------------------------------------------------------

void ChannelChart::fillSeries(Series &series, int channel, int rows, int fromRow) const
{
    series.channel = channel;
    const int channels[] = { channel };
    const FrameLayout::ColumnReader reader(channels);
    series.setTable(reader.valueTable(0));
    series.raw.resize(static_cast<std::size_t>(rows));
    if (fromRow <= rows) {
        std::uint16_t *const out[] = { series.raw.data() + (fromRow - 1) };
        m_store.channelRaw(channels, fromRow, rows, out);
    }
}

bool ChannelChart::appendNewRows(int channel)
{
    const int count = m_store.recordCount();
    const ChartType type = barsTicked() ? ChartType::Bars : ChartType::Lines;
    if (m_last != LastDrawing::Channel || channel != m_lastChannel || m_store.generation() != m_generation
        || type != m_type || count <= m_rows)
        return false;

    const QCPRange before = fullRange();
    const bool wasShowingAll = visibleFrom() <= before.lower && visibleTo() >= before.upper;
    const int oldRows = m_rows;
    for (int s = 0; s < m_seriesCount; ++s)
        fillSeries(m_series[s], m_series[s].channel, count, oldRows + 1);
    m_rows = count;
    m_labelStep = chartLabelStep(count, ChannelAxisThreshold, ChannelAxisDivisor);
    setAxisRule(ChannelAxisThreshold, ChannelAxisDivisor);

    for (int s = 0; s < m_seriesCount; ++s)
        includeInValueRange(m_series[s], oldRows);
    updateValueRange();
    m_plottedValid = false;
    if (wasShowingAll)
        showAllRows();
    else
        m_plot->replot();
    return true;
}

void ChannelChart::setAxisRule(int threshold, int divisor)
{
    m_ticker->setRows(m_rows, m_labelStep, threshold, divisor);
}

void ChannelChart::updatePlot(bool showAll)
{
    setReadout({});
    const bool bars = m_type == ChartType::Bars;
    for (int s = 0; s < MaxSeries; ++s) {
        const Series &series = m_series[s];
        const bool shown = s < m_seriesCount;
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
        QCPAxis *valueAxis = series.secondAxis ? m_plot->yAxis2 : m_plot->yAxis;
        graph->setValueAxis(valueAxis);
        bar->setValueAxis(valueAxis);

        // A line through one row would draw nothing; show that row as a dot.
        graph->setScatterStyle(m_rows == 1 && shown && !bars
                ? QCPScatterStyle(QCPScatterStyle::ssDisc, penPixels(series.width) + 5)
                : QCPScatterStyle(QCPScatterStyle::ssNone));
        if (!shown || bars)
            graph->data()->clear();
        if (!shown || !bars)
            bar->data()->clear();
    }

    m_valueRanges = {};
    for (int s = 0; s < m_seriesCount; ++s)
        includeInValueRange(m_series[s], 0);
    // A second value axis, labelled with the units, only while a series needs it.
    bool second = false;
    for (int s = 0; s < m_seriesCount; ++s)
        second = second || m_series[s].secondAxis;
    m_plot->yAxis2->setVisible(second);
    const auto unitOf = [this](int s) {
        const int channel = m_series[s].channel;
        return channel >= 0 ? ChannelCatalogue::unit(channel) : QString();
    };
    QStringList secondUnits;
    for (int s = 0; s < m_seriesCount; ++s) {
        if (m_series[s].secondAxis && !secondUnits.contains(unitOf(s)))
            secondUnits << unitOf(s);
    }
    m_plot->yAxis->setLabel(second ? unitOf(0) : QString());
    m_plot->yAxis2->setLabel(secondUnits.join(QStringLiteral(", ")));
    updateValueRange();

    m_plottedValid = false;
    if (showAll || m_rows == 0)
        showAllRows();
    else
        m_plot->replot();
}

void ChannelChart::updateValueRange()
{
    for (int axis = 0; axis < 2; ++axis) {
        const ValueRange &range = m_valueRanges[static_cast<std::size_t>(axis)];
        double low = range.have ? range.min : 0;
        double high = range.have ? range.max : 1;
        if (m_type == ChartType::Bars) {
            // Bars stand on 0, so 0 is always in view.
            low = std::min(low, 0.0);
            high = std::max(high, 0.0);
        }
        if (high - low <= 0) {
            const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
            low -= pad;
            high += pad;
        } else {
            const double pad = (high - low) * 0.05;
            if (!(m_type == ChartType::Bars && low == 0))
                low -= pad;
            if (!(m_type == ChartType::Bars && high == 0))
                high += pad;
        }
        (axis == 0 ? m_plot->yAxis : m_plot->yAxis2)->setRange(low, high);
    }
}

void ChannelChart::includeInValueRange(const Series &series, int fromRow)
{
    ValueRange &range = m_valueRanges[series.secondAxis ? 1 : 0];
    double low = range.have ? range.min : DBL_MAX;
    double high = range.have ? range.max : -DBL_MAX;
    const ValueExtent extent = valueExtent(series.column(), static_cast<std::size_t>(std::max(fromRow, 0)));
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

void ChannelChart::updateForView()
{
    m_plottedWidthPx = m_plot->axisRect()->width();
    const QCPRange range = m_plot->xAxis->range();
    m_plottedFrom = range.lower;
    m_plottedTo = range.upper;
    m_plottedValid = true;
    const int width = std::max(1, m_plottedWidthPx);
    if (m_timeAxis) {
        updateTimeIndex();
        const std::vector<double> &keys = m_timeIndex.keys;
        const auto firstTime
            = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), range.lower) - keys.begin());
        const auto lastTime
            = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), range.upper) - keys.begin());
        const double gapSeconds = static_cast<double>(m_passGapMs) / 1000.0;
        for (int s = 0; s < m_seriesCount; ++s) {
            const Series &series = m_series[s];
            if (m_type == ChartType::Lines) {
                const ChartPoints line
                    = chartTimeLine(series.column(), m_timeIndex, range.lower, range.upper, width, gapSeconds);
                m_graphs[s]->setData(line.keys, line.values, true);
                m_graphs[s]->setAntialiased(!line.reduced);
                continue;
            }
            const ChartPoints bars = chartTimeBars(series.column(), m_timeIndex, range.lower, range.upper, width);
            m_bars[s]->setWidth(bars.width);
            m_bars[s]->setData(bars.keys, bars.values, true);
            m_bars[s]->setPen(Qt::NoPen);
        }
        updateStatistics(0, -1, firstTime, lastTime);
        return;
    }
    const int firstRow = static_cast<int>(std::max(1.0, std::floor(range.lower)));
    const int lastRow = static_cast<int>(std::min<double>(m_rows, std::ceil(range.upper)));
    const double pixelsPerRow = width / std::max(1e-9, range.size());
    for (int s = 0; s < m_seriesCount; ++s) {
        const Series &series = m_series[s];
        if (m_type == ChartType::Lines) {
            const ChartPoints line = chartLine(series.column(), firstRow, lastRow, width);
            m_graphs[s]->setData(line.keys, line.values, true);
            // Antialiasing a thick line that fills whole pixel columns costs much and shows nothing.
            m_graphs[s]->setAntialiased(!line.reduced);
            continue;
        }
        const ChartPoints bars = chartBars(series.column(), firstRow, lastRow, width / m_seriesCount, s, m_seriesCount);
        QCPBars *plotBars = m_bars[s];
        plotBars->setWidth(bars.width > 0 ? bars.width : 0.8);
        plotBars->setData(bars.keys, bars.values, true);
        // The thin outline only where bars are wide enough to show it; narrow bars are all fill.
        if (bars.width * pixelsPerRow >= 4)
            plotBars->setPen(QPen(series.color.darker(150), penPixels(series.width)));
        else
            plotBars->setPen(Qt::NoPen);
    }
    // The rows whose middle is on screen.
    updateStatistics(static_cast<int>(std::max(1.0, std::ceil(range.lower))),
        static_cast<int>(std::min<double>(m_rows, std::floor(range.upper))), 0, 0);
}

void ChannelChart::updateTimeIndex()
{
    if (m_timeIndexRows == m_rows && m_timeIndexGeneration == m_generation)
        return;
    m_timeIndexRows = m_rows;
    m_timeIndexGeneration = m_generation;
    m_timeIndex.rows.clear();
    m_timeIndex.keys.clear();
    // Times come from the store as it was drawn; a store emptied since has none.
    if (m_store.generation() != m_generation)
        return;
    const int rows = std::min(m_rows, m_store.recordCount());
    m_timeIndex.rows.reserve(static_cast<std::size_t>(rows));
    m_timeIndex.keys.reserve(static_cast<std::size_t>(rows));
    for (int row = 1; row <= rows; ++row) {
        const qint64 ms = m_store.receivedMs(row);
        if (ms != NoReceptionTime) {
            m_timeIndex.rows.push_back(row - 1);
            m_timeIndex.keys.push_back(static_cast<double>(ms) / 1000.0);
        }
    }
    if (std::is_sorted(m_timeIndex.keys.begin(), m_timeIndex.keys.end()))
        return;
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

QCPRange ChannelChart::fullRange() const
{
    if (!m_timeAxis)
        return m_rows > 0 ? QCPRange(0.5, m_rows + 0.5) : QCPRange(0, 1);
    const_cast<ChannelChart *>(this)->updateTimeIndex();
    const std::vector<double> &keys = m_timeIndex.keys;
    if (keys.empty())
        return QCPRange(0, 1);
    const double pad = std::max(1.0, (keys.back() - keys.front()) * 0.01);
    return QCPRange(keys.front() - pad, keys.back() + pad);
}

void ChannelChart::updateStatistics(int firstRow, int lastRow, std::size_t firstTime, std::size_t lastTime)
{
    QString text;
    if (m_statisticsShown) {
        const QLocale here = locale();
        for (int s = 0; s < m_seriesCount; ++s) {
            const RawColumn values = m_series[s].column();
            double low = DBL_MAX;
            double high = -DBL_MAX;
            double sum = 0;
            qint64 count = 0;
            const auto take = [&](std::size_t i) {
                const double v = i < values.size() ? values[i] : NoValue;
                if (v >= -DBL_MAX && v <= DBL_MAX) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                    sum += v;
                    ++count;
                }
            };
            if (m_timeAxis) {
                for (std::size_t i = firstTime; i < lastTime; ++i)
                    take(static_cast<std::size_t>(m_timeIndex.rows[i]));
            } else {
                for (int row = firstRow; row <= lastRow; ++row)
                    take(static_cast<std::size_t>(row - 1));
            }
            if (!text.isEmpty())
                text += u'\n';
            text += m_series[s].name + QStringLiteral(": ");
            if (count == 0)
                text += QStringLiteral("no values");
            else
                text += QStringLiteral("min %1  max %2  mean %3  n %4")
                            .arg(here.toString(low, 'f', 2), here.toString(high, 'f', 2),
                                here.toString(sum / static_cast<double>(count), 'f', 2))
                            .arg(count);
        }
    }
    m_statisticsText = text;
    m_statisticsItem->setText(text);
    m_statisticsItem->setVisible(!text.isEmpty());
}

void ChannelChart::showAllRows()
{
    m_plot->xAxis->setRange(fullRange());
    m_plot->replot();
}

void ChannelChart::showRows(int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, m_rows);
    if (first > last)
        return;
    if (!m_timeAxis) {
        m_plot->xAxis->setRange(first - 0.5, last + 0.5);
    } else {
        double from = DBL_MAX;
        double to = -DBL_MAX;
        for (int row = first; row <= last && m_store.generation() == m_generation; ++row) {
            const qint64 ms = m_store.receivedMs(row);
            if (ms != NoReceptionTime) {
                from = std::min(from, static_cast<double>(ms) / 1000.0);
                to = std::max(to, static_cast<double>(ms) / 1000.0);
            }
        }
        if (from > to)
            return;
        const double pad = std::max(1.0, (to - from) * 0.02);
        m_plot->xAxis->setRange(from - pad, to + pad);
    }
    m_plot->replot();
}

void ChannelChart::clampRange(const QCPRange &range)
{
    if (m_adjustingRange)
        return;
    QCPRange clamped = range;
    if (m_rows > 0) {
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
    if (m_rows == 0 || !m_plot->axisRect()->rect().contains(pos.toPoint())) {
        setReadout({});
        return;
    }
    int row = 0;
    QString label;
    double timeKey = 0; // on the time axis: the record's time in seconds
    if (!m_timeAxis) {
        row = static_cast<int>(std::lround(m_plot->xAxis->pixelToCoord(pos.x())));
        label = rowLabel(row);
    } else {
        // The record nearest in time, if it is within a few pixels of the mouse.
        updateTimeIndex();
        const std::vector<double> &keys = m_timeIndex.keys;
        const double key = m_plot->xAxis->pixelToCoord(pos.x());
        const auto at = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        std::size_t nearest = keys.size();
        for (std::size_t i : { at - 1, at }) {
            if (i < keys.size() && (nearest == keys.size() || std::abs(keys[i] - key) < std::abs(keys[nearest] - key)))
                nearest = i;
        }
        if (nearest < keys.size() && std::abs(m_plot->xAxis->coordToPixel(keys[nearest]) - pos.x()) <= 8) {
            row = m_timeIndex.rows[nearest] + 1;
            timeKey = keys[nearest];
            label = QDateTime::fromMSecsSinceEpoch(std::llround(keys[nearest] * 1000), QTimeZone::utc())
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
    }
    if (row < 1 || row > m_rows) {
        setReadout({});
        return;
    }
    QString text = QStringLiteral("#%1  %2").arg(row).arg(label);
    QString shown = text; // a group's readout shows one line per series, to stay narrow
    for (int s = 1; s <= m_seriesCount; ++s) {
        const double v = value(row, s);
        const int channel = m_series[s - 1].channel;
        QString part;
        if (m_seriesCount > 1)
            part = m_series[s - 1].name + QStringLiteral(": ");
        part += std::isfinite(v) && channel >= 0 ? ChannelCatalogue::valueText(channel, v, locale())
                                                 : QStringLiteral("-");
        text += QStringLiteral("  ") + part;
        shown += (m_seriesCount > 1 ? QStringLiteral("\n") : QStringLiteral("  ")) + part;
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

// --- the chart menu ------------------------------------------------------------------------------

void ChannelChart::setTimeAxis(bool on)
{
    if (on == m_timeAxis)
        return;
    m_timeAxis = on;
    if (on) {
        m_plot->xAxis->setTicker(m_timeTicker);
        m_plot->xAxis->setTickLabelRotation(0);
    } else {
        m_plot->xAxis->setTicker(m_rowTicker);
        m_plot->xAxis->setTickLabelRotation(-90);
    }
    m_timeIndexRows = -1;
    m_plottedValid = false;
    setReadout({});
    showAllRows();
}

void ChannelChart::setPassGap(qint64 ms)
{
    m_passGapMs = std::max<qint64>(ms, 0);
    m_plottedValid = false;
    m_plot->replot();
}

bool ChannelChart::addChannel(int channel)
{
    if (channel < 0 || channel >= ChannelCount || m_rows == 0 || m_seriesCount >= MaxSeries)
        return false;
    for (int s = 0; s < m_seriesCount; ++s) {
        if (m_series[s].channel == channel)
            return false;
    }
    Series &series = m_series[m_seriesCount];
    series.name = ChannelCatalogue::caption(channel);
    series.color = DefaultColors[m_seriesCount];
    series.width = m_series[0].width;
    series.secondAxis
        = m_series[0].channel >= 0 && ChannelCatalogue::unit(channel) != ChannelCatalogue::unit(m_series[0].channel);
    // Values of the store as this chart was drawn; rows of a store emptied since have none.
    if (m_store.generation() == m_generation) {
        fillSeries(series, channel, m_rows);
    } else {
        series.channel = channel;
        series.raw.assign(static_cast<std::size_t>(m_rows), 0);
        series.setTable(std::array { NoValue });
    }
    ++m_seriesCount;
    updatePlot(false);
    return true;
}

bool ChannelChart::removeSeries(int series)
{
    if (series < 2 || series > m_seriesCount)
        return false;
    for (int s = series - 1; s + 1 < m_seriesCount; ++s) {
        std::swap(m_series[s], m_series[s + 1]);
        m_series[s].color = DefaultColors[s];
    }
    --m_seriesCount;
    m_series[m_seriesCount].clearValues();
    m_series[m_seriesCount].channel = -1;
    m_series[m_seriesCount].secondAxis = false;
    m_series[m_seriesCount].color = DefaultColors[m_seriesCount];
    updatePlot(false);
    return true;
}

int ChannelChart::seriesChannel(int series) const
{
    return series >= 1 && series <= m_seriesCount ? m_series[series - 1].channel : -1;
}

bool ChannelChart::onSecondAxis(int series) const
{
    return series >= 1 && series <= m_seriesCount && m_series[series - 1].secondAxis;
}

void ChannelChart::setStatisticsShown(bool shown)
{
    m_statisticsShown = shown;
    m_plottedValid = false;
    m_plot->replot();
}

bool ChannelChart::svgAvailable()
{
#ifdef KORVEX7_HAVE_SVG
    return true;
#else
    return false;
#endif
}

QString ChannelChart::saveImage(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const int width = m_plot->width();
    const int height = m_plot->height();
    bool ok = false;
    if (suffix == u"png") {
        ok = m_plot->savePng(path, width, height);
    } else if (suffix == u"pdf") {
        ok = m_plot->savePdf(path, width, height);
    } else if (suffix == u"svg" && svgAvailable()) {
#ifdef KORVEX7_HAVE_SVG
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(width, height));
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(title());
        QCPPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            m_plot->toPainter(&painter, width, height);
            ok = painter.end();
        }
        ok = ok && QFileInfo(path).size() > 0;
#endif
    } else {
        return QStringLiteral("%1: the image formats are PNG%2 and PDF")
            .arg(path, svgAvailable() ? QStringLiteral(", SVG") : QString());
    }
    if (!ok)
        return QStringLiteral("%1 could not be written").arg(path);
    emit imageSaved(path);
    return {};
}

void ChannelChart::showMenu(const QPoint &position)
{
    m_menu->clear();
    qDeleteAll(m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    QAction *time = m_menu->addAction(QStringLiteral("Time axis"), this, &ChannelChart::setTimeAxis);
    time->setObjectName(QStringLiteral("timeAxisAction"));
    time->setCheckable(true);
    time->setChecked(m_timeAxis);

    QAction *add = m_menu->addAction(QStringLiteral("Add channel…"), this, &ChannelChart::openAddChannelDialog);
    add->setObjectName(QStringLiteral("addChannelAction"));
    add->setEnabled(m_rows > 0 && m_seriesCount < MaxSeries);

    QMenu *remove = m_menu->addMenu(QStringLiteral("Remove channel"));
    remove->setObjectName(QStringLiteral("removeChannelMenu"));
    for (int s = 2; s <= m_seriesCount; ++s)
        remove->addAction(m_series[s - 1].name, this, [this, s] { removeSeries(s); });
    remove->setEnabled(m_seriesCount > 1);

    QAction *statistics
        = m_menu->addAction(QStringLiteral("Statistics of what is shown"), this, &ChannelChart::setStatisticsShown);
    statistics->setObjectName(QStringLiteral("statisticsAction"));
    statistics->setCheckable(true);
    statistics->setChecked(m_statisticsShown);

    m_menu->addSeparator();
    QAction *save = m_menu->addAction(QStringLiteral("Save image…"), this, &ChannelChart::openSaveImageDialog);
    save->setObjectName(QStringLiteral("saveImageAction"));

    m_menu->popup(m_plot->mapToGlobal(position));
}

void ChannelChart::openAddChannelDialog()
{
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("addChannelDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Add channel"));
    dialog->setLabelText(QStringLiteral("Channel:"));
    QStringList captions;
    for (int ch = 0; ch < ChannelCount; ++ch)
        captions << ChannelCatalogue::caption(ch);
    dialog->setComboBoxItems(captions);
    dialog->setComboBoxEditable(false);
    connect(dialog, &QInputDialog::textValueSelected, this,
        [this, captions](const QString &caption) { addChannel(static_cast<int>(captions.indexOf(caption))); });
    dialog->open();
}

void ChannelChart::openSaveImageDialog()
{
    QStringList filters { QStringLiteral("PNG image (*.png)") };
    if (svgAvailable())
        filters << QStringLiteral("SVG image (*.svg)");
    filters << QStringLiteral("PDF document (*.pdf)");
    openSaveDialog(
        this, QStringLiteral("Save image"), QStringLiteral("saveImageDialog"), filters, [this](const QString &path) {
            const QString error = saveImage(path);
            if (!error.isEmpty())
                QMessageBox::warning(this, QStringLiteral("Save image"), error);
        });
}
