/*
 * Ties the session's alarm log to the main window: View menu entries, a red-alarm count in the
 * menu bar's corner, the record view's alarm marks and tooltips, the chart's limit lines, the
 * window title during a live red alarm, and the alarms window. The constructor connects the log's
 * and the session's signals to refresh, updateCount and the live-alarm handlers. start must run
 * afterwards to load the remembered limits and install the tooltip callback. Every limits change
 * goes through the session, then hands the new limits to the chart, reports file messages and
 * refreshes. m_record holds the record the window shows, so refresh can redo its marks.
 */
#include "ui/alarmscontroller.h"

#include "app/alarmcommand.h"
#include "app/session.h"
#include "ui/alarmswindow.h"
#include "ui/channelchart.h"
#include "ui/recordview.h"
#include "ui/windowmemory.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

/**
 * The count at the menu bar's right. The bar places its corner widget by the size hint, which would
 * follow the text: this one is always as large as the widest count, so a longer count is never cut.
 */
class CountButton final : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // Adds to the normal hint the width gap between the text for one million and the current text,
    // so the corner keeps that width from the start. For example, "3 red alarms" gains the advance
    // of six extra digits. When the current text is already wider, nothing is added.
    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        const int room
            = metrics.horizontalAdvance(AlarmsController::countText(1'000'000)) - metrics.horizontalAdvance(text());
        size.rwidth() += std::max(0, room);
        return size;
    }
};

} // namespace

// The controller is a child of the window and is deleted with it. The five references it keeps
// must outlive it. The base title is captured once here, and whenever no live red alarm waits,
// updateCount sets any other title back to it.
AlarmsController::AlarmsController(
    Session &session, QMainWindow &window, RecordView &view, ChannelChart &chart, WindowMemory &memory)
    : QObject(&window)
    , m_session(session)
    , m_window(window)
    , m_view(view)
    , m_chart(chart)
    , m_memory(memory)
    , m_baseTitle(window.windowTitle())
{
    // Both actions are added only when a menu with that object name exists. The count button opens
    // the alarms window either way.
    if (QMenu *menu = window.menuBar()->findChild<QMenu *>(QStringLiteral("MnuView"))) {
        QAction *alarms = menu->addAction(QStringLiteral("Alarms"), this, &AlarmsController::showAlarmsWindow);
        alarms->setObjectName(QStringLiteral("MnuAlarms"));
        alarms->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
        menu->addAction(QStringLiteral("Limits…"), this, &AlarmsController::chooseLimitsFile)
            ->setObjectName(QStringLiteral("MnuLimits"));
    }
    // The window keeps a fixed size and has no status bar: the count stands at the menu bar's right.
    // A click on it opens the alarm list.
    m_count = new CountButton(window.menuBar());
    m_count->setObjectName(QStringLiteral("alarmCount"));
    m_count->setAutoRaise(true);
    m_count->setFocusPolicy(Qt::NoFocus);
    m_count->setToolTip(QStringLiteral("Red alarms not acknowledged yet; click for View \u203a Alarms"));
    connect(m_count, &QToolButton::clicked, this, &AlarmsController::showAlarmsWindow);
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);
    // Stays hidden until updateCount finds limits in use.
    m_count->setVisible(false);
    // As the corner widget, the button is placed by the menu bar itself.
    window.menuBar()->setCornerWidget(m_count, Qt::TopRightCorner);

    const AlarmLog &alarms = session.alarms();
    // New entries and a restarted log change both the marks and the count, while acknowledgements
    // change only the count.
    connect(&alarms, &AlarmLog::entriesAdded, this, &AlarmsController::refresh);
    connect(&alarms, &AlarmLog::restarted, this, &AlarmsController::refresh);
    connect(&alarms, &AlarmLog::acknowledgementsChanged, this, &AlarmsController::updateCount);
    connect(&session, &Session::liveRedAlarm, this, &AlarmsController::onLiveRedAlarm);
    // Each frame logged writes the status line (the window's connection comes first); the red alarm
    // takes it back until it is acknowledged.
    connect(&session, &Session::liveFrameLogged, this, [this] {
        // The handler needs both a waiting live red alarm and its saved text. Once updateCount
        // clears the text, frames write their own status again.
        if (m_session.alarms().newestUnacknowledgedLiveRed() >= 0 && !m_liveAlarmText.isEmpty())
            emit statusText(m_liveAlarmText);
    });
    connect(&session.alarms().command(), &AlarmCommand::failed, this, [this](const QString &program) {
        emit statusText(QStringLiteral("The alarm command %1 could not be started").arg(program));
    });
    // What the alarm command writes, and runs ended or skipped, go to standard error (the journal).
    connect(&session.alarms().command(), &AlarmCommand::message, this, [](const QString &text) {
        // Each line is written with fwrite and flushed at once, so it reaches standard error as
        // soon as the command reports it.
        const QByteArray line = QStringLiteral("korvex7: alarm command: %1\n").arg(text).toLocal8Bit();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    });
}

void AlarmsController::start()
{
    // A remembered path that no longer names a regular file is ignored, and the session keeps the
    // limits it already has.
    const QString remembered = m_memory.limitsFile();
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile())
        m_session.loadLimits(remembered);
    // The chart is given the current limits even when nothing was loaded here.
    m_chart.setLimits(m_session.alarms().limits());
    // The view supplies only the channel, and the record is read from m_record when the tooltip is
    // asked for, so it follows the latest recordShown.
    m_view.setAlarmTips([this](int channel) { return levelReason(m_record, channel); });
    reportLimitsMessages();
    refresh();
}

bool AlarmsController::loadLimits(const QString &path, bool remember)
{
    // The session loads the file and replaces the log's limits. file.ok() only tells whether the
    // file could be read at all; partial problems arrive as messages.
    const LimitsFile file = m_session.loadLimits(path);
    const bool unreadable = !file.ok();
    // Only a readable file is remembered, and as an absolute path, so the next start does not
    // depend on the working directory.
    if (remember && !unreadable)
        m_memory.setLimitsFile(QFileInfo(path).absoluteFilePath());
    m_chart.setLimits(m_session.alarms().limits());
    // Only a file without messages gets this summary. For example, a clean file with 12 channels
    // gives "Limits of 12 channels from" followed by the path.
    if (file.messages.empty())
        emit statusText(QStringLiteral("Limits of %1 channels from %2").arg(file.limits.channels.size()).arg(path));
    reportLimitsMessages();
    refresh();
    return !unreadable;
}

void AlarmsController::chooseLimitsFile()
{
    // The dialog opens at the session's current limits path. A cancelled dialog returns an empty
    // path and nothing is loaded.
    const QString start = m_session.limitsPath();
    const QString path = QFileDialog::getOpenFileName(
        &m_window, QStringLiteral("Limits"), start, QStringLiteral("Limits files (*.ini);;All files (*)"));
    if (!path.isEmpty())
        loadLimits(path, true);
}

void AlarmsController::reportLimitsMessages()
{
    const QStringList &messages = m_session.limitsMessages();
    if (messages.isEmpty())
        return;
    // For example, three messages show the first message followed by " (and 2 more)".
    emit statusText(messages.size() == 1
            ? messages.front()
            : QStringLiteral("%1 (and %2 more)").arg(messages.front()).arg(messages.size() - 1));
    // The box is parented to the window and deleted on close, so each load that has messages makes
    // its own box.
    auto *box = new QMessageBox(QMessageBox::Warning, m_baseTitle,
        QStringLiteral("Some limits could not be used; the rest are."), QMessageBox::Ok, &m_window);
    box->setObjectName(QStringLiteral("LimitsWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetailedText(messages.join(u'\n'));
    // The informative text holds at most the first five messages; the detailed text holds all of
    // them.
    box->setInformativeText(messages.mid(0, 5).join(u'\n'));
    // Not modal: the window, live reception and loads go on while it stands.
    box->setWindowModality(Qt::NonModal);
    // The zero timer shows the box after the current call returns. With the box as the context,
    // the call is dropped if the box is deleted first.
    QTimer::singleShot(0, box, [box] { box->show(); });
}

void AlarmsController::recordShown(int record)
{
    // Stored even when nothing is marked, so refresh and the tooltips use the latest record.
    m_record = record;
    const AlarmLog &alarms = m_session.alarms();
    // Marks are drawn while limits exist. When limits go away, one more showAlarms call replaces
    // the old marks; after it m_marked is false and the view is left alone.
    if (!alarms.hasLimits() && !m_marked)
        return; // without limits the view stays as it always was
    m_view.showAlarms(alarms.valueAlarms(record));
    m_marked = alarms.hasLimits();
}

void AlarmsController::refresh()
{
    // Records that are gone (an open command emptied the store) have no level to show.
    if (m_record > m_session.telemetry().store.recordCount())
        m_record = 0;
    // The view learns whether limits are in use before the marks are redone.
    m_view.setAlarmsInUse(m_session.alarms().hasLimits());
    recordShown(m_record);
    updateCount();
}

QString AlarmsController::countText(int red)
{
    // Only exactly 1 takes the singular; 0 gives "0 red alarms".
    return red == 1 ? QStringLiteral("1 red alarm") : QStringLiteral("%1 red alarms").arg(red);
}

void AlarmsController::updateCount()
{
    const AlarmLog &alarms = m_session.alarms();
    // The count shows whenever limits exist, even at zero.
    m_count->setVisible(alarms.hasLimits());
    const int red = alarms.unacknowledgedRed();
    m_count->setText(countText(red));
    QPalette palette = m_count->palette();
    // The text is red while any red alarm waits. Otherwise it takes the window's own button text
    // colour, so it blends into the bar.
    palette.setColor(
        QPalette::ButtonText, red > 0 ? QColor(192, 0, 0) : m_window.palette().color(QPalette::ButtonText));
    m_count->setPalette(palette);
    // The title names a live red alarm only while it waits for the operator, and in a log that has it.
    if (alarms.newestUnacknowledgedLiveRed() < 0) {
        // Clearing the saved text stops the per-frame handler from writing the alarm into the
        // status line again.
        m_liveAlarmText.clear();
        if (m_window.windowTitle() != m_baseTitle)
            m_window.setWindowTitle(m_baseTitle);
    }
}

// The first line lists the channel's bounds. A second line, with the level and its cause, is added
// only for a record the store holds and the evaluator has already reached.
QString AlarmsController::levelReason(int record, int channel) const
{
    const AlarmLog &alarms = m_session.alarms();
    const ChannelLimits *limits = alarms.limits().find(channel);
    if (!limits)
        return {};
    const QLocale locale;
    // Seven significant digits: 16.2 stays 16.2, while 1234567.8 becomes 1234568.
    const auto number = [](double value) { return QString::number(value, 'g', 7); };
    // Analog channels have numeric bounds; the other kinds list the values that make them red or
    // yellow.
    const bool analog = ChannelCatalogue::kind(channel) == ChannelKind::Analog;
    QStringList bounds;
    if (analog) {
        if (limits->redLow)
            bounds << QStringLiteral("red below %1").arg(number(*limits->redLow));
        if (limits->yellowLow)
            bounds << QStringLiteral("yellow below %1").arg(number(*limits->yellowLow));
        if (limits->yellowHigh)
            bounds << QStringLiteral("yellow above %1").arg(number(*limits->yellowHigh));
        if (limits->redHigh)
            bounds << QStringLiteral("red above %1").arg(number(*limits->redHigh));
    } else {
        const auto listed = [&](const std::vector<double> &values) {
            QStringList texts;
            for (const double value : values)
                texts << ChannelCatalogue::valueText(channel, value, locale);
            return texts.join(QStringLiteral(", "));
        };
        if (!limits->redWhen.empty())
            bounds << QStringLiteral("red when %1").arg(listed(limits->redWhen));
        if (!limits->yellowWhen.empty())
            bounds << QStringLiteral("yellow when %1").arg(listed(limits->yellowWhen));
    }
    QString text = ChannelCatalogue::caption(channel) + QStringLiteral(": ") + bounds.join(QStringLiteral(", "));
    if (limits->persistence > 1)
        text += QStringLiteral("; persistence %1").arg(limits->persistence);
    const RecordStore &store = m_session.telemetry().store;
    // Outside 1 to recordCount, or past the evaluator's progress, no level is known, so only the
    // bounds are returned.
    if (record < 1 || record > store.recordCount() || record > alarms.evaluator().evaluatedThrough())
        return text;

    // A negative index means the log holds no change for this record and channel, and only the
    // level name is given.
    const int index = alarms.entryAt(record, channel);
    const Level level = alarms.levelAt(record, channel);
    QString why = QString::fromLatin1(levelName(level));
    if (index >= 0) {
        const AlarmEvent &event = alarms.entries()[static_cast<std::size_t>(index)].event;
        why += QStringLiteral(" since #%1").arg(event.record);
        // What made the change: the side of the bound the values were on, or the state listed.
        QString side;
        // For a red level the side is the low bound when the value lies below it, otherwise the
        // high bound; value_or(v) prints the value itself when no high bound is set. For example,
        // redLow 10 with value 8 gives "below 10".
        if (level != Level::Ok && analog) {
            const double v = event.value;
            if (level == Level::Red)
                side = limits->redLow && v < *limits->redLow
                    ? QStringLiteral("below %1").arg(number(*limits->redLow))
                    : QStringLiteral("above %1").arg(number(limits->redHigh.value_or(v)));
            else
                side = limits->yellowLow && v < *limits->yellowLow
                    ? QStringLiteral("below %1").arg(number(*limits->yellowLow))
                    : QStringLiteral("above %1").arg(number(limits->yellowHigh.value_or(v)));
        } else if (level != Level::Ok) {
            side = ChannelCatalogue::valueText(channel, event.value, locale);
        } else {
            side = QStringLiteral("within the bounds");
        }
        // With persistence 1 only the side follows the colon, as in "red since #12: above 40".
        why += limits->persistence > 1 ? QStringLiteral(": %1 records in a row %2").arg(limits->persistence).arg(side)
                                       : QStringLiteral(": ") + side;
    }
    // Persistence can hold a level over values that no longer have it (a gap between passes).
    const Level own = limits->levelOf(store.value(record, channel));
    // For example, a level held red at persistence 3 while this record's own value is ok adds a
    // note that names ok and 3.
    if (own != level)
        why += QStringLiteral("; this value on its own is %1, and the level holds until %2 records in a row differ")
                   .arg(QString::fromLatin1(levelName(own)))
                   .arg(limits->persistence);
    return text + QStringLiteral("\n") + why;
}

void AlarmsController::onLiveRedAlarm(int entry)
{
    // entry must index an existing log entry; it is not checked here.
    const AlarmEntry &alarm = m_session.alarms().entries()[static_cast<std::size_t>(entry)];
    const QString caption = QString::fromUtf8(ChannelCatalogue::channel(alarm.event.channel).caption);
    // The text is saved so that each logged frame can write it again while the alarm waits.
    m_liveAlarmText = QStringLiteral("RED ALARM: %1 = %2 at %3 UTC")
                          .arg(caption, alarmValueText(alarm.event), alarmTimeText(alarm.receivedMs));
    emit statusText(m_liveAlarmText);
    // The title is the base title plus the channel, and updateCount restores the base title once
    // no live red alarm waits.
    m_window.setWindowTitle(QStringLiteral("%1 \u2014 RED ALARM: %2").arg(m_baseTitle, caption));
}

void AlarmsController::showAlarmsWindow()
{
    // The QPointer turns null when the delete-on-close window is destroyed, so choosing Alarms
    // after closing it builds a new window with a new connection.
    if (!m_alarmsWindow) {
        m_alarmsWindow = new AlarmsWindow(m_session, &m_window);
        m_alarmsWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alarmsWindow, &AlarmsWindow::entryActivated, this, [this](int record, int channel) {
            // A row of records that are gone goes nowhere.
            if (record >= 1 && record <= m_session.telemetry().store.recordCount())
                emit entryRequested(record, channel);
        });
    }
    // For a window that already exists, these three calls bring it to the front and give it focus.
    m_alarmsWindow->show();
    m_alarmsWindow->raise();
    m_alarmsWindow->activateWindow();
}

AlarmsWindow *AlarmsController::alarmsWindow() const
{
    return m_alarmsWindow;
}
