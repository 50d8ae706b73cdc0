#include "ui/alarmscontroller.h"

#include "app/alarmcommand.h"
#include "app/session.h"
#include "sources/liveclient.h"
#include "ui/alarmswindow.h"
#include "ui/channelchart.h"
#include "ui/recordview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

namespace {

QSettings memory()
{
    return QSettings(QStringLiteral("korvex7"), QStringLiteral("korvex7"));
}

} // namespace

AlarmsController::AlarmsController(Session &session, QMainWindow &window, RecordView &view, ChannelChart &chart)
    : QObject(&window)
    , m_session(session)
    , m_window(window)
    , m_view(view)
    , m_chart(chart)
    , m_baseTitle(window.windowTitle())
{
    if (QMenu *menu = window.menuBar()->findChild<QMenu *>(QStringLiteral("MnuView"))) {
        menu->addAction(QStringLiteral("Alarms"), this, &AlarmsController::showAlarmsWindow)
            ->setObjectName(QStringLiteral("MnuAlarms"));
        menu->addAction(QStringLiteral("Limits…"), this, &AlarmsController::chooseLimitsFile)
            ->setObjectName(QStringLiteral("MnuLimits"));
    }
    // The window keeps a fixed size and has no status bar: the count stands at the menu bar's right.
    m_count = new QLabel(window.menuBar());
    m_count->setObjectName(QStringLiteral("alarmCount"));
    m_count->setContentsMargins(0, 0, 6, 0);
    m_count->setVisible(false);
    window.menuBar()->setCornerWidget(m_count, Qt::TopRightCorner);

    const AlarmLog &alarms = session.alarms();
    connect(&alarms, &AlarmLog::entriesAdded, this, &AlarmsController::refresh);
    connect(&alarms, &AlarmLog::restarted, this, &AlarmsController::refresh);
    connect(&alarms, &AlarmLog::acknowledgementsChanged, this, [this] {
        updateCount();
        if (m_session.alarms().newestUnacknowledgedLiveRed() < 0)
            m_window.setWindowTitle(m_baseTitle);
    });
    connect(&alarms, &AlarmLog::liveRedAlarm, this, &AlarmsController::onLiveRedAlarm);
    // Each frame logged writes the status line (the window's connection comes first); the red alarm
    // takes it back until it is acknowledged.
    connect(&session.liveClient(), &LiveClient::logAppended, this, [this] {
        if (m_session.alarms().newestUnacknowledgedLiveRed() >= 0 && !m_liveAlarmText.isEmpty())
            emit statusText(m_liveAlarmText);
    });
    connect(&session.alarms().command(), &AlarmCommand::failed, this, [this](const QString &program) {
        emit statusText(QStringLiteral("The alarm command %1 could not be started").arg(program));
    });
}

void AlarmsController::start()
{
    const QString remembered = memory().value(QLatin1StringView(RememberedKey)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile())
        m_session.loadLimits(remembered);
    m_chart.setLimits(m_session.alarms().limits());
    reportLimitsMessages();
    refresh();
}

bool AlarmsController::loadLimits(const QString &path, bool remember)
{
    const LimitsFile file = m_session.loadLimits(path);
    const bool unreadable = std::any_of(
        file.messages.begin(), file.messages.end(), [](const LimitsMessage &message) { return message.line == 0; });
    if (remember && !unreadable)
        memory().setValue(QLatin1StringView(RememberedKey), QFileInfo(path).absoluteFilePath());
    m_chart.setLimits(m_session.alarms().limits());
    if (file.messages.empty())
        emit statusText(QStringLiteral("Limits of %1 channels from %2").arg(file.limits.channels.size()).arg(path));
    reportLimitsMessages();
    refresh();
    return !unreadable;
}

void AlarmsController::chooseLimitsFile()
{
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
    emit statusText(messages.size() == 1
            ? messages.front()
            : QStringLiteral("%1 (and %2 more)").arg(messages.front()).arg(messages.size() - 1));
    auto *box = new QMessageBox(QMessageBox::Warning, m_baseTitle,
        QStringLiteral("Some limits could not be used; the rest are."), QMessageBox::Ok, &m_window);
    box->setObjectName(QStringLiteral("LimitsWarning"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetailedText(messages.join(u'\n'));
    box->setInformativeText(messages.mid(0, 5).join(u'\n'));
    // Not modal: the window, live reception and loads go on while it stands.
    box->setWindowModality(Qt::NonModal);
    QTimer::singleShot(0, box, [box] { box->show(); });
}

void AlarmsController::recordShown(int record)
{
    m_record = record;
    const AlarmLog &alarms = m_session.alarms();
    if (!alarms.hasLimits() && !m_marked)
        return; // without limits the view stays as it always was
    m_view.showAlarms(alarms.valueAlarms(record));
    m_marked = alarms.hasLimits();
}

void AlarmsController::refresh()
{
    recordShown(m_record);
    updateCount();
}

void AlarmsController::updateCount()
{
    const AlarmLog &alarms = m_session.alarms();
    m_count->setVisible(alarms.hasLimits());
    const int red = alarms.unacknowledgedRed();
    m_count->setText(red == 1 ? QStringLiteral("1 red alarm") : QStringLiteral("%1 red alarms").arg(red));
    m_count->setStyleSheet(red > 0 ? QStringLiteral("color: #c00000; font-weight: bold") : QString());
}

void AlarmsController::onLiveRedAlarm(int entry)
{
    const AlarmEntry &alarm = m_session.alarms().entries()[static_cast<std::size_t>(entry)];
    const QString caption = QString::fromUtf8(ChannelCatalogue::channel(alarm.event.channel).caption);
    m_liveAlarmText = QStringLiteral("RED ALARM: %1 = %2 at %3 UTC")
                          .arg(caption, alarmValueText(alarm.event), alarmTimeText(alarm.receivedMs));
    emit statusText(m_liveAlarmText);
    m_window.setWindowTitle(QStringLiteral("%1 \u2014 RED ALARM: %2").arg(m_baseTitle, caption));
}

void AlarmsController::showAlarmsWindow()
{
    if (!m_alarmsWindow) {
        m_alarmsWindow = new AlarmsWindow(m_session.alarms(), &m_window);
        m_alarmsWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alarmsWindow, &AlarmsWindow::recordActivated, this, &AlarmsController::recordRequested);
    }
    m_alarmsWindow->show();
    m_alarmsWindow->raise();
    m_alarmsWindow->activateWindow();
}

AlarmsWindow *AlarmsController::alarmsWindow() const
{
    return m_alarmsWindow;
}
