#pragma once
// The chart frame Frame1: one channel, or the three channels of a chart group, over all records.

#include <QColor>
#include <QGroupBox>
#include <QRectF>
#include <QString>

#include "core/limits.h"
#include "ui/chartmodel.h"

#include <QPointer>
#include <QSharedPointer>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class ChartRowTicker;
class QAction;
class QCPAxis;
class QCPAxisTicker;
class QCPAxisTickerDateTime;
class QCheckBox;
class QMenu;
class QCPBars;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemRect;
class QCPItemText;
class QCPLayoutGrid;
class QCPTextElement;
class QCPRange;
class QCustomPlot;
class QMouseEvent;
class RecordStore;

/**
 * The group box "Frame1" (its title is the chart title) holding the plot "MSChart1" and the check box
 * "Check1" ("B": bars when ticked, lines when not).
 *
 * The chart is a grid of rows by series: row r is record r of the store (1-based, in store order), each
 * series has a name, a colour and a line width, and the whole chart has one type. The state accessors
 * below read that grid, so tests need no pixels. Values are copied at each drawing; row labels are made
 * from the store when the axis needs them, and read as empty once the store has been emptied since.
 *
 * Drawing scales to any number of rows: only the rows on screen reach QCustomPlot, and where they are
 * more than the pixel columns, reduced per column to what the column shows (at most two bars, or four
 * line points); this is redone whenever the view is zoomed, panned or resized.
 *
 * The right button on the plot opens the chart's own menu ("chartMenu"), whose actions a menu bar can
 * share (menuActions): "Time axis" puts the records at their reception time (UTC) instead of one row
 * each, so the time between passes shows as a gap, which "Compress gaps" shortens to a marked break;
 * "Add channel…" and "Remove channel" put up to six channels into one chart, one value axis per unit
 * (at most three units); "Statistics of what is shown" adds count, minimum, maximum and mean of each
 * series over the visible range in a strip under the plot area; "Reset zoom" shows everything again;
 * "Save image…" writes PNG, SVG or PDF.
 *
 * With several series as bars, the series share each row's or each time's place side by side; each
 * series keeps its colour while it is charted. With added channels or on the time axis, "B" changes
 * only bars and lines and keeps the rest of the picture.
 */
class ChannelChart final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChannelChart)

public:
    using ChartType = ChartModel::ChartType;
    /** Series of the chart: three for a group, up to six with added channels. */
    static constexpr int MaxSeries = ChartModel::MaxSeries;
    static constexpr int GroupSeries = ChartModel::GroupSeries;
    /** Charts of at least this many rows reduce their series on two threads. */
    static constexpr int ParallelRows = 1 << 17;

    explicit ChannelChart(const RecordStore &store, QWidget *parent = nullptr);
    ~ChannelChart() override;

    /**
     * The chart choice at the end of a channel selection. groupRequested: the user's own click had Shift
     * held or was made with the right button (selections made by a frame source pass false). Without it
     * the channel's chart is drawn; with it the chart of the channel's group, or nothing at all for a
     * channel outside any group.
     */
    void chooseChart(int channel, bool groupRequested);

    /**
     * The chart of one channel over all records; does nothing while the store is empty. When only new
     * records were appended to the store since this same chart was drawn, the new rows are appended
     * instead of rebuilding the chart (a live frame).
     */
    void drawChannelChart(int channel);

    /** The chart of a group's three channels (series in this order), titled after the first one. */
    void drawGroupChart(int first, int second, int third);

    /**
     * Redraws the chart of the channel as bars or lines after a click on "B", with time, date or
     * row-number labels. Over a group chart too it draws the channel alone, one series named after it.
     */
    void restyleChart(int channel);

    // The chart's state. Series are numbered from 1, as on the chart.
    /** What the chart shows, without the plot: rows, series, their channels, values and labels. */
    const ChartModel &model() const { return m_model; }
    QString seriesName(int series) const;
    /** Where the legend with the series names sits: Qt::AlignBottom. */
    Qt::Alignment legendPlacement() const;
    /** The row under the mouse: its number, label and values; empty when the mouse is elsewhere. */
    QString readoutText() const { return m_readout; }
    /** Where the readout is drawn, in the plot's pixels; empty while there is none. */
    QRectF readoutRect() const;
    /** The plot; its x axis's range is what is on screen (on the category axis row r spans r - 0.5 .. r + 0.5). */
    QCustomPlot *plot() const { return m_plot; }

    // --- the chart menu ---------------------------------------------------------------------------
    /** Records at their reception time (UTC) on the x axis instead of one row each. */
    void setTimeAxis(bool on);
    /** On the time axis: each pass gets room for its own duration, each gap a break and its length. */
    void setCompressGaps(bool on);
    /** Records further apart than this are not joined by a line on the time axis (the pass gap). */
    void setPassGap(qint64 ms);
    /**
     * Adds a channel as a new series, on the value axis of its unit (a new one for a new unit, at most
     * three). False, with refused(why), when the chart is empty, full, shows it already or has an
     * axis for three other units.
     */
    bool addChannel(int channel);
    /** Removes series 2..seriesCount() (the first one stays); false for any other number. */
    bool removeSeries(int series);
    /** Whether a series is drawn against the second value axis (its unit differs from series 1's). */
    bool onSecondAxis(int series) const;
    void setStatisticsShown(bool shown);
    /**
     * The span in view ("Rows 3 to 6", or its first and last time in UTC), one line per series
     * "name: n …  min …  max …  mean …" in the record view's number format, and on the time axis a note
     * of the records without a time left out; empty when hidden. Drawn in a strip of its own under
     * the plot area (statisticsRect, in the plot's pixels), so it is in saved images too.
     */
    QString statisticsText() const { return m_statisticsText; }
    QRectF statisticsRect() const;
    /** The texts of the gap marks shown ("gap 3 h 12 min"), in time order. */
    QStringList gapMarks() const;
    /** Whether every legend entry lies inside the plot with room for its whole name. */
    bool legendShowsWholeNames() const;
    /** Writes the chart as shown: the format follows the suffix (.png, .svg, .pdf). Empty text on success. */
    QString saveImage(const QString &path);
    /** Whether SVG is among the formats of saveImage. */
    static bool svgAvailable();
    /** Shows rows first..last (a pass), on either axis. */
    void showRows(int first, int last);

    // --- actions, for the plot's own menu and for a menu bar --------------------------------------
    // The same objects fill the plot's right-click menu; each keeps its enabled and checked state
    // up to date, so a menu bar can show them as they are.
    /** "Time axis" (checkable). */
    QAction *timeAxisAction() const { return m_timeAxisAction; }
    /** "Compress gaps" (checkable): on the time axis, the time between passes shrinks to a break. */
    QAction *compressGapsAction() const { return m_compressGapsAction; }
    /** "Add channel…": a non-blocking dialog listing the visible channels not yet drawn. */
    QAction *addChannelAction() const { return m_addChannelAction; }
    /** "Remove channel": its menu (removeChannelMenu) lists the added series. */
    QAction *removeChannelAction() const;
    QMenu *removeChannelMenu() const { return m_removeMenu; }
    /** "Statistics of what is shown" (checkable). */
    QAction *statisticsAction() const { return m_statisticsAction; }
    /** "Save image…": a save dialog for PNG, SVG or PDF. */
    QAction *saveImageAction() const { return m_saveImageAction; }
    /** "Reset zoom": everything again, as a double-click does. */
    QAction *resetZoomAction() const { return m_resetZoomAction; }
    /** All of the above in menu order, separators included, to add to a menu in one call. */
    QList<QAction *> menuActions() const;

    /** What the chart keeps for the next start: its axis mode and the channels added to it. */
    struct ViewState {
        bool timeAxis = false;
        bool compressGaps = false;
        QList<int> addedChannels; ///< channels 0..77 added to the chart, in order
        bool operator==(const ViewState &) const = default;
    };
    ViewState viewState() const;
    /** Sets the axis mode now; the added channels join the next chart drawn (at once if one is shown). */
    void setViewState(const ViewState &state);

    /**
     * What the clock's fit says of the store's records as they are now: which times are estimated
     * (index row - 1; drawn as hollow points on the time axis) and when the mission clock was reset
     * (UTC ms; a marked vertical line "mission clock reset" on the time axis). Forgotten with the store.
     */
    void setClockMarks(std::vector<std::uint8_t> estimatedRows, std::vector<qint64> resetMs);
    /**
     * Charts only the records marked (index row - 1), whose: the station they are of, named in the
     * chart's title; empty marks chart every record again.
     */
    void setShownRows(std::vector<std::uint8_t> shown, const QString &whose);

    /** Thin vertical line at this row (1-based) of the store, the record shown in the record view; 0 for none. */
    void setRecordMarker(int row);
    /**
     * One limit drawn: the bound's value, its level's colour and dash pattern (yellow dashed, red
     * dash-dotted), on the second value axis or not, and its label at the axis ("red 29.5").
     */
    struct LimitLine {
        double value = 0;
        QColor color;
        bool secondAxis = false;
        Level level = Level::Yellow;
        Qt::PenStyle style = Qt::DashLine;
        QString label;
    };
    /**
     * Draws the charted channels' analog limits as horizontal lines by level, labelled at the axis;
     * the value axis then always shows them, with bars too (which no longer hold 0 in view for it).
     */
    void setLimits(Limits limits);
    /** The lines drawn now, series by series, bounds from low to high. */
    std::vector<LimitLine> limitLines() const { return m_limitLines; }

public slots:
    /** Shows all rows again (also on a double-click into the chart). */
    void showAllRows();

signals:
    /** The user clicked "B"; the window answers with restyleChart(selected channel). */
    void restyleRequested();
    /** An image was written through "Save image…". */
    void imageSaved(const QString &path);
    /** viewState() changed (axis mode, added or removed channels). */
    void viewStateChanged();
    /** A request was refused; the text says why (also shown in a message box when the user asked). */
    void refused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool barsTicked() const;
    ChartType tickedType() const;
    void afterDrawing();
    void setAxisRule();
    void updatePlot(bool showAll, int addedSeries = -1);
    /** The points of series s for the plot as last laid out; reads the model only. */
    ChartPoints seriesPoints(int s) const;
    void plotSeries(int s);
    void showPoints(int s, const ChartPoints &points);
    void updateValueRange();
    void updateForView();
    QCPRange fullRange() const;
    QCPAxis *valueAxisOf(int axis) const;
    void addPendingChannels();
    void keepAddedChannelsOverNewRecords();
    void updateMarker();
    void updateTimeAxisLabel();
    void createOverlays();
    void destroyOverlays();
    void placeStatisticsStrip();
    void updateStatistics();
    void updateGapMarks();
    /** The hollow points of estimated times and the reset lines, for the view as laid out. */
    void updateClockMarks();
    void updateTitle();
    void updateLegendWrap();
    void createActions();
    void updateActions();
    void fillRemoveMenu();
    void showMenu(const QPoint &position);
    void openAddChannelDialog();
    QList<int> addableChannels() const;
    void openSaveImageDialog();
    void clampRange(const QCPRange &range);
    void onMouseMove(QMouseEvent *event);
    void setReadout(const QString &text);

    ChartModel m_model;
    QCustomPlot *m_plot = nullptr;
    Limits m_limits;
    std::vector<LimitLine> m_limitLines;
    std::vector<QCPItemStraightLine *> m_limitItems;
    std::vector<QCPItemText *> m_limitLabels;
    void includeLimitsInValueRange(int axis, QCPRange &range) const;
    bool axisHasLimits(int axis) const;
    /** Places the lines of m_limits for the series shown (ui/channelchartlimits.cpp). */
    void drawLimitLines();
    QCheckBox *m_check = nullptr;
    QCPItemText *m_readoutItem = nullptr;
    QMenu *m_menu = nullptr;
    QMenu *m_removeMenu = nullptr;
    QAction *m_timeAxisAction = nullptr;
    QAction *m_compressGapsAction = nullptr;
    QAction *m_addChannelAction = nullptr;
    QAction *m_statisticsAction = nullptr;
    QAction *m_saveImageAction = nullptr;
    QAction *m_resetZoomAction = nullptr;
    QList<QAction *> m_separators;
    int m_markerRow = 0;
    QCPAxis *m_thirdAxis = nullptr;
    QCPItemStraightLine *m_marker = nullptr;
    QString m_lastRefusal;
    bool m_compressGaps = false;
    QList<int> m_pendingChannels; // added channels waiting for the next chart
    std::array<QCPGraph *, MaxSeries> m_graphs {};
    std::array<QCPBars *, MaxSeries> m_bars {};
    ChartRowTicker *m_ticker = nullptr; ///< owned by m_rowTicker
    QSharedPointer<QCPAxisTicker> m_rowTicker;
    QSharedPointer<QCPAxisTickerDateTime> m_timeTicker;
    QCPLayoutGrid *m_statisticsStrip = nullptr; // in the plot's layout while statistics are shown
    QCPTextElement *m_statisticsSpan = nullptr;
    std::array<QCPTextElement *, 2> m_statisticsColumns {};
    int m_statisticsLines = -1;
    std::array<QCPGraph *, MaxSeries> m_estimatedGraphs {}; // hollow points of records whose time is estimated
    std::vector<QCPItemStraightLine *> m_resetLines;
    std::vector<QCPItemText *> m_resetLabels;
    std::vector<QCPItemRect *> m_gapBands;
    std::vector<QCPItemText *> m_gapLabels;

    bool m_timeAxis = false;
    bool m_statisticsShown = false;
    QString m_statisticsText;
    // What the points given to QCustomPlot were made for.
    int m_plottedWidthPx = 0;
    double m_plottedFrom = 0;
    double m_plottedTo = 0;
    bool m_plottedValid = false;
    bool m_adjustingRange = false;
    QString m_readout;
};
