// What the window remembers between runs (ui/windowmemory.h) and the commands that use it: File › Open
// Recent, the folders the dialogs open in, the chart's state and the places of the other windows; and
// the Chart menu, whose image dialog offers a name made from the file read last.

#include "ui/mainwindow.h"

#include "ui/channelchart.h"
#include "ui/helpwindow.h"
#include "ui/passeswindow.h"
#include "ui/savedialog.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

namespace {

QString kindName(std::optional<RecordingKind> kind)
{
    if (!kind)
        return {};
    return *kind == RecordingKind::Kiss ? QStringLiteral("kiss") : QStringLiteral("satnogs");
}

std::optional<RecordingKind> kindFromName(const QString &name)
{
    if (name == u"kiss")
        return RecordingKind::Kiss;
    if (name == u"satnogs")
        return RecordingKind::Satnogs;
    return std::nullopt;
}

/** "&3 pass.kss", "&4 a.kss + 2 more", with " (failed)" after an entry that loaded nothing or not all. */
QString recentText(int number, const WindowMemory::Recent &entry)
{
    QString name = QFileInfo(entry.paths.first()).fileName();
    name.replace(u'&', QStringLiteral("&&"));
    QString text = (number < 10 ? QStringLiteral("&%1 ") : QStringLiteral("%1 ")).arg(number) + name;
    if (entry.paths.size() > 1)
        text += QStringLiteral(" + %1 more").arg(entry.paths.size() - 1);
    if (entry.failed)
        text += QStringLiteral(" (failed)");
    return text;
}

/** Saves a window's place whenever it closes or hides. */
class PlaceKeeper final : public QObject
{
public:
    PlaceKeeper(QWidget *window, WindowMemory &memory)
        : QObject(window)
        , m_memory(memory)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close || event->type() == QEvent::Hide) {
            auto *window = static_cast<QWidget *>(watched);
            m_memory.setGeometry(window->objectName(), window->saveGeometry());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WindowMemory &m_memory;
};

} // namespace

void MainWindow::fillRecentMenu()
{
    m_recentMenu->clear();
    const QList<WindowMemory::Recent> entries = m_memory.recent();
    for (int i = 0; i < entries.size(); ++i) {
        const WindowMemory::Recent entry = entries[i];
        QAction *action = m_recentMenu->addAction(recentText(i + 1, entry), this, [this, entry] { openRecent(entry); });
        action->setObjectName(QStringLiteral("recentFile%1").arg(i + 1));
        QStringList shown;
        for (const QString &path : entry.paths)
            shown << QDir::toNativeSeparators(path);
        action->setToolTip(
            shown.join(u'\n') + (entry.failed ? QStringLiteral("\n(not read the last time)") : QString()));
        action->setEnabled(!m_session->isLoading());
    }
    m_recentMenu->addSeparator();
    QAction *clear = m_recentMenu->addAction(QStringLiteral("Clear list"), this, [this] {
        m_memory.clearRecent();
        fillRecentMenu();
    });
    clear->setObjectName(QStringLiteral("recentClear"));
    clear->setEnabled(!entries.isEmpty());
    m_recentMenu->setEnabled(!entries.isEmpty());
}

void MainWindow::rememberBatch(const QStringList &paths, std::optional<RecordingKind> kind, bool failed)
{
    QStringList absolute;
    for (const QString &path : paths)
        absolute << QFileInfo(path).absoluteFilePath();
    m_memory.addRecent({ absolute, kindName(kind), failed });
    fillRecentMenu();
}

void MainWindow::openRecent(const WindowMemory::Recent &entry)
{
    if (m_session->isLoading())
        return;
    QStringList present;
    QStringList gone;
    for (const QString &path : entry.paths)
        (QFileInfo::exists(path) ? present : gone) << path;
    if (!gone.isEmpty()) {
        // Said before anything is read, so that the message is never taken for the load's own.
        setStatusText(QStringLiteral("No longer there: ") + QDir::toNativeSeparators(gone.join(QStringLiteral(", "))),
            gone.size() == 1 ? QDir::toNativeSeparators(gone.first()) : QString());
    }
    if (present.isEmpty()) {
        m_memory.addRecent({ entry.paths, entry.kind, true });
        fillRecentMenu();
        return;
    }
    openFiles(present, kindFromName(entry.kind));
}

QString MainWindow::dialogFolder(const QString &dialog) const
{
    const QString remembered = m_memory.folder(dialog);
    if (!remembered.isEmpty())
        return remembered;
    const QString last = m_session->currentFilePath();
    if (!last.isEmpty() && QFileInfo(QFileInfo(last).absolutePath()).isDir())
        return QFileInfo(last).absolutePath();
    return QDir::currentPath();
}

QString MainWindow::lastFileBase() const
{
    const QString last = m_session->currentFilePath();
    return last.isEmpty() ? QStringLiteral("korvex7") : QFileInfo(last).completeBaseName();
}

void MainWindow::rememberPlace(QWidget *window)
{
    const QByteArray place = m_memory.geometry(window->objectName());
    if (!place.isEmpty())
        window->restoreGeometry(place);
    new PlaceKeeper(window, m_memory);
}

void MainWindow::rememberChart()
{
    const ChannelChart::ViewState state = m_chartFrame->viewState();
    m_memory.setChartView({ state.timeAxis, state.compressGaps, state.addedChannels });
}

void MainWindow::restoreChart()
{
    const WindowMemory::ChartView view = m_memory.chartView();
    ChannelChart::ViewState state;
    state.timeAxis = view.timeAxis;
    state.compressGaps = view.compressGaps;
    state.addedChannels = view.addedChannels; // the chart drops numbers that are no channel
    m_chartFrame->setViewState(state);
    // From now on every change is kept at once, so a crash loses none of it.
    connect(m_chartFrame, &ChannelChart::viewStateChanged, this, &MainWindow::rememberChart);
}

void MainWindow::createChartMenu()
{
    m_chartMenu = menuBar()->addMenu(QStringLiteral("Chart"));
    m_chartMenu->setObjectName(QStringLiteral("MnuChart"));
    // The very actions of the plot's own menu, so both stay alike in text, state and effect.
    m_chartMenu->addActions(m_chartFrame->menuActions());
    m_chartFrame->resetZoomAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction *save = m_chartFrame->saveImageAction();
    save->setShortcut(QKeySequence::Save);
    // Either menu's "Save image…" opens the window's dialog, which knows the file read last to name the image.
    disconnect(save, &QAction::triggered, m_chartFrame, nullptr);
    connect(save, &QAction::triggered, this, &MainWindow::saveChartImage);
}

void MainWindow::saveChartImage()
{
    QStringList filters { QStringLiteral("PNG image (*.png)") };
    if (ChannelChart::svgAvailable())
        filters << QStringLiteral("SVG image (*.svg)");
    filters << QStringLiteral("PDF document (*.pdf)");
    const int channel = m_chartFrame->model().seriesChannel(1);
    const QString part = channel >= 0 ? ChannelCatalogue::caption(channel) : m_chartFrame->seriesName(1);
    const SaveDialogOptions options { QStringLiteral("Save image"), QStringLiteral("saveImageDialog"), filters, {},
        dialogFolder(QStringLiteral("saveImageDialog")),
        suggestedFileName(lastFileBase(), { part }, QStringLiteral("png")) };
    openSaveDialog(this, options, [this](const QString &path) {
        const QString error = m_chartFrame->saveImage(path);
        if (!error.isEmpty())
            return error;
        m_memory.setFolder(QStringLiteral("saveImageDialog"), QFileInfo(path).absolutePath());
        setStatusText(path + QStringLiteral(" saved"), path);
        return QString();
    });
}

void MainWindow::showHelp()
{
    if (!m_help) {
        m_help = new HelpWindow(this);
        m_help->setAttribute(Qt::WA_DeleteOnClose);
        rememberPlace(m_help);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}
