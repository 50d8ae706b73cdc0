// The chart menu of ChannelChart: time axis, added channels, statistics, saved images, and the
// actions that a menu bar shares with the plot's own menu.

#include "ui/channelchart.h"

#include "core/channelcatalogue.h"
#include "ui/chartimage.h"
#include "ui/chartplot.h"
#include "ui/savedialog.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <limits>

// --- the chart menu ------------------------------------------------------------------------------

void ChannelChart::setTimeAxis(bool on)
{
    // An unchanged mode returns early, so nothing is redrawn and no signal is sent; setViewState
    // relies on this when it passes the current mode.
    if (on == m_timeAxis)
        return;
    m_timeAxis = on;
    // Time labels stay horizontal; row labels are turned to run vertically.
    if (on) {
        m_plot->xAxis->setTicker(m_timeTicker);
        m_plot->xAxis->setTickLabelRotation(0);
    } else {
        m_plot->xAxis->setTicker(m_rowTicker);
        m_plot->xAxis->setTickLabelRotation(-90);
    }
    updateTimeAxisLabel();
    // The points handed to QCustomPlot were made for the other axis's keys, so the next drawing
    // must rebuild them.
    m_plottedValid = false;
    // The readout described a position on the old axis.
    setReadout({});
    updateActions();
    updateMarker();
    // The old x range means nothing on the new axis, so the whole chart is shown again.
    showAllRows();
    emit viewStateChanged();
}

void ChannelChart::setCompressGaps(bool on)
{
    if (on == m_compressGaps)
        return;
    m_compressGaps = on;
    m_model.setCompressGaps(on);
    updateTimeAxisLabel();
    m_plottedValid = false;
    updateActions();
    updateMarker();
    // On the row axis the setting is only kept in the model and the action, so the view is left as
    // it is.
    if (m_timeAxis)
        showAllRows();
    emit viewStateChanged();
}

void ChannelChart::updateTimeAxisLabel()
{
    QString label;
    if (m_timeAxis)
        label = m_compressGaps ? QStringLiteral("Time (UTC), gaps between passes shortened")
                               : QStringLiteral("Time (UTC)");
    m_plot->xAxis->setLabel(label);
    // An empty chart has no times to mark: ticks of 1970 would only be overprinted on each other.
    m_plot->xAxis->setTickLabels(!m_timeAxis || m_model.rowCount() > 0);
}

void ChannelChart::setRecordMarker(int row)
{
    // Negative rows are treated as 0, which means no marker.
    m_markerRow = std::max(row, 0);
    updateMarker();
    // The layer falls back to a whole replot when the plot's buffers need one.
    m_plot->layer(QStringLiteral("marker"))->replot();
}

void ChannelChart::updateMarker()
{
    // NaN hides the marker: rows outside 1..rowCount, and any row whose time-axis key is not
    // finite.
    double key = std::numeric_limits<double>::quiet_NaN();
    if (m_markerRow >= 1 && m_markerRow <= m_model.rowCount())
        key = m_timeAxis ? m_model.keyOfRow(m_markerRow) : m_markerRow;
    const bool shown = std::isfinite(key);
    m_marker->setVisible(shown);
    if (shown) {
        // y is taken as an axis-rect ratio here only if the marker was set up that way; the two
        // points at one key make it a vertical line.
        m_marker->point1->setCoords(key, 0);
        m_marker->point2->setCoords(key, 1);
    }
}

void ChannelChart::setPassGap(qint64 ms)
{
    m_model.setPassGap(ms);
    m_plottedValid = false;
    m_plot->replot();
}

bool ChannelChart::addChannel(int channel)
{
    // An empty refusal means the channel may be added; the text is kept in m_lastRefusal for the
    // message box of the add dialog.
    const QString refusal = m_model.addRefusal(channel);
    if (!refusal.isEmpty()) {
        m_lastRefusal = refusal;
        emit refused(refusal);
        return false;
    }
    m_model.addChannel(channel);
    // The new series is the last one, so its 0-based index is seriesCount() - 1 once the model has
    // it.
    updatePlot(false, m_model.seriesCount() - 1);
    emit viewStateChanged();
    return true;
}

bool ChannelChart::removeSeries(int series)
{
    // The model decides which series numbers it accepts; nothing is redrawn or signalled when it
    // refuses.
    if (!m_model.removeSeries(series))
        return false;
    updatePlot(false);
    emit viewStateChanged();
    return true;
}

bool ChannelChart::onSecondAxis(int series) const
{
    // Series are 1-based here and 0-based in the model; numbers out of range read as false.
    return series >= 1 && series <= m_model.seriesCount() && m_model.series(series - 1).secondAxis;
}

void ChannelChart::setStatisticsShown(bool shown)
{
    // The action is checked here too, so calls that do not come from the action keep it in step.
    m_statisticsShown = shown;
    m_statisticsAction->setChecked(shown);
    placeStatisticsStrip();
    updateStatistics();
    m_plottedValid = false;
    m_plot->replot();
}

bool ChannelChart::svgAvailable()
{
    return chartImageSvgAvailable();
}

QString ChannelChart::saveImage(const QString &path)
{
    // The group box's title goes into the image as the chart's title.
    const QString error = saveChartImage(*m_plot, title(), path);
    if (error.isEmpty())
        emit imageSaved(path);
    return error;
}

void ChannelChart::createActions()
{
    m_timeAxisAction = new QAction(QStringLiteral("Time axis"), this);
    m_timeAxisAction->setObjectName(QStringLiteral("timeAxisAction"));
    m_timeAxisAction->setCheckable(true);
    m_timeAxisAction->setToolTip(QStringLiteral("Records at their reception time (UTC) instead of one row each"));
    // triggered(bool) carries the new checked state straight into the setter.
    connect(m_timeAxisAction, &QAction::triggered, this, &ChannelChart::setTimeAxis);

    m_compressGapsAction = new QAction(QStringLiteral("Compress gaps"), this);
    m_compressGapsAction->setObjectName(QStringLiteral("compressGapsAction"));
    m_compressGapsAction->setCheckable(true);
    m_compressGapsAction->setToolTip(QStringLiteral(
        "On the time axis, each pass gets room for its own duration; gaps are marked with their length"));
    connect(m_compressGapsAction, &QAction::triggered, this, &ChannelChart::setCompressGaps);

    m_addChannelAction = new QAction(QStringLiteral("Add channel…"), this);
    m_addChannelAction->setObjectName(QStringLiteral("addChannelAction"));
    connect(m_addChannelAction, &QAction::triggered, this, &ChannelChart::openAddChannelDialog);

    // "Remove channel" is a submenu; its menuAction() is the action that menus share.
    m_removeMenu = new QMenu(QStringLiteral("Remove channel"), this);
    m_removeMenu->setObjectName(QStringLiteral("removeChannelMenu"));
    m_removeMenu->menuAction()->setObjectName(QStringLiteral("removeChannelAction"));
    // Refilled before each showing, so its entries carry the current series numbers and names.
    connect(m_removeMenu, &QMenu::aboutToShow, this, &ChannelChart::fillRemoveMenu);

    m_statisticsAction = new QAction(QStringLiteral("Statistics of what is shown"), this);
    m_statisticsAction->setObjectName(QStringLiteral("statisticsAction"));
    m_statisticsAction->setCheckable(true);
    connect(m_statisticsAction, &QAction::triggered, this, &ChannelChart::setStatisticsShown);

    m_resetZoomAction = new QAction(QStringLiteral("Reset zoom"), this);
    m_resetZoomAction->setObjectName(QStringLiteral("resetZoomAction"));
    connect(m_resetZoomAction, &QAction::triggered, this, &ChannelChart::showAllRows);

    m_saveImageAction = new QAction(QStringLiteral("Save image…"), this);
    m_saveImageAction->setObjectName(QStringLiteral("saveImageAction"));
    connect(m_saveImageAction, &QAction::triggered, this, &ChannelChart::openSaveImageDialog);

    // Two separators: one before "Reset zoom", one before "Save image…", as menuActions() orders
    // them.
    for (int i = 0; i < 2; ++i) {
        auto *separator = new QAction(this);
        separator->setSeparator(true);
        m_separators << separator;
    }
    updateActions();
}

void ChannelChart::updateActions()
{
    // Actions that need data are enabled only while the chart has rows.
    const bool drawn = m_model.rowCount() > 0;
    m_timeAxisAction->setChecked(m_timeAxis);
    m_compressGapsAction->setChecked(m_compressGaps);
    m_compressGapsAction->setEnabled(m_timeAxis);
    m_addChannelAction->setEnabled(drawn && m_model.seriesCount() < MaxSeries);
    // Series 1 can never be removed, so removal needs at least two series; both the menu and its
    // shared action follow this.
    m_removeMenu->setEnabled(m_model.seriesCount() > 1);
    m_removeMenu->menuAction()->setEnabled(m_model.seriesCount() > 1);
    m_statisticsAction->setChecked(m_statisticsShown);
    m_resetZoomAction->setEnabled(drawn);
    m_saveImageAction->setEnabled(drawn);
    // Refilling here also keeps a menu bar's copy of the submenu current.
    fillRemoveMenu();
}

void ChannelChart::fillRemoveMenu()
{
    m_removeMenu->clear();
    // Each entry captures its series number; entries run from series 2 up, one per removable
    // series.
    for (int s = 2; s <= m_model.seriesCount(); ++s)
        m_removeMenu->addAction(m_model.series(s - 1).name, this, [this, s] { removeSeries(s); });
}

QAction *ChannelChart::removeChannelAction() const
{
    return m_removeMenu->menuAction();
}

QList<QAction *> ChannelChart::menuActions() const
{
    return { m_timeAxisAction, m_compressGapsAction, m_addChannelAction, removeChannelAction(), m_statisticsAction,
        m_separators[0], m_resetZoomAction, m_separators[1], m_saveImageAction };
}

ChannelChart::ViewState ChannelChart::viewState() const
{
    ViewState state;
    state.timeAxis = m_timeAxis;
    state.compressGaps = m_compressGaps;
    // Channels waiting for the next chart come first, then the added series in chart order.
    state.addedChannels = m_pendingChannels;
    for (int s = m_model.firstAddedSeries(); s <= m_model.seriesCount(); ++s)
        state.addedChannels << m_model.seriesChannel(s);
    return state;
}

void ChannelChart::setViewState(const ViewState &state)
{
    // Both setters return early when the mode is unchanged; the signal below is sent in any case.
    setTimeAxis(state.timeAxis);
    setCompressGaps(state.compressGaps);
    m_pendingChannels.clear();
    for (int channel : state.addedChannels) {
        // Out-of-range and repeated channels are dropped, first occurrence kept: 5, 5, -1, 7
        // becomes 5, 7.
        if (channel >= 0 && channel < ChannelCount && !m_pendingChannels.contains(channel))
            m_pendingChannels << channel;
    }
    // With a chart shown they join at once; otherwise they wait for the next chart drawn.
    if (m_model.rowCount() > 0)
        addPendingChannels();
    emit viewStateChanged();
}

void ChannelChart::showMenu(const QPoint &position)
{
    // States are refreshed first; the menu is refilled each time because the same actions may also
    // sit in a menu bar; popup() does not block.
    updateActions();
    m_menu->clear();
    m_menu->addActions(menuActions());
    m_menu->popup(m_plot->mapToGlobal(position));
}

QList<int> ChannelChart::addableChannels() const
{
    // The channels the window shows somewhere, in table order, without those drawn already.
    QList<int> channels;
    // Channels on the hidden tab are never offered, nor any channel already drawn as a series.
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (ChannelCatalogue::channel(channel).place.tab == ChannelTab::Hidden)
            continue;
        bool drawn = false;
        for (int s = 1; s <= m_model.seriesCount(); ++s)
            drawn = drawn || m_model.seriesChannel(s) == channel;
        if (!drawn)
            channels << channel;
    }
    return channels;
}

void ChannelChart::openAddChannelDialog()
{
    // One dialog at a time; it leaves the window usable while open.
    if (auto *open = findChild<QInputDialog *>(QStringLiteral("addChannelDialog"))) {
        // The dialog is deleted on close, so finding it by name means it is still open.
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("addChannelDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(QStringLiteral("Add channel"));
    dialog->setLabelText(QStringLiteral("Channel:"));
    // The channel list and captions are captured as they were when the dialog opened; the selected
    // caption's index maps back to its channel.
    const QList<int> channels = addableChannels();
    QStringList captions;
    for (int channel : channels)
        captions << ChannelCatalogue::caption(channel);
    dialog->setComboBoxItems(captions);
    dialog->setComboBoxEditable(false);
    connect(dialog, &QInputDialog::textValueSelected, this, [this, channels, captions](const QString &caption) {
        const qsizetype at = captions.indexOf(caption);
        // A caption not in the list does nothing and a successful add is done; a refusal is shown
        // in a non-modal box with the text addChannel stored.
        if (at < 0 || addChannel(channels[at]))
            return;
        auto *box = new QMessageBox(
            QMessageBox::Information, QStringLiteral("Add channel"), m_lastRefusal, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("addChannelRefusal"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
    dialog->show();
}

void ChannelChart::openSaveImageDialog()
{
    // PNG always comes first and PDF last; SVG is offered only when available.
    QStringList filters { QStringLiteral("PNG image (*.png)") };
    if (svgAvailable())
        filters << QStringLiteral("SVG image (*.svg)");
    filters << QStringLiteral("PDF document (*.pdf)");
    // The chosen path goes to saveImage; a non-empty error text is shown in a warning box.
    openSaveDialog(
        this, QStringLiteral("Save image"), QStringLiteral("saveImageDialog"), filters, [this](const QString &path) {
            const QString error = saveImage(path);
            if (!error.isEmpty())
                QMessageBox::warning(this, QStringLiteral("Save image"), error);
        });
}
