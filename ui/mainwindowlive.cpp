// The window's live reception: the TCP client check box, the lamp and the connection state, new
// live records shown at most every LiveRefreshMs, and what the capture log says of each frame (the
// sharing counts and their health mark are ForwardingLabel's).

#include "app/session.h"
#include "ui/lampwidget.h"
#include "ui/mainwindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

void MainWindow::onLiveFrame()
{
    if (m_liveRefresh->isActive())
        return; // the newest record is shown when the refresh is due
    const qint64 since = m_sinceLiveRefresh.isValid() ? m_sinceLiveRefresh.elapsed() : LiveRefreshMs;
    if (since >= LiveRefreshMs)
        liveFrameDecoded();
    else
        m_liveRefresh->start(static_cast<int>(LiveRefreshMs - since));
}

void MainWindow::liveFrameDecoded()
{
    m_liveRefresh->stop();
    m_sinceLiveRefresh.start();
    refreshAfterNewRecords(m_selectedChannel, NewRecords::Live);
}

void MainWindow::connectOrDisconnect()
{
    m_session->setLiveReception(m_tcpCheck->isChecked());
    if (m_tcpCheck->isChecked()) {
        m_timer->start();
    } else {
        showSocketState();
        m_timer->stop();
    }
}

void MainWindow::showSocketState()
{
    const LiveConnection live = m_session->liveConnection();
    m_lamp->setColor(connectionLampColor(live.state));
    if (live.retryInMs >= 0) {
        const int seconds = (live.retryInMs + 999) / 1000;
        m_serverLabel->setText(QStringLiteral("Reconnecting in %1 s").arg(std::max(seconds, 1)));
        return;
    }
    // A red lamp says why beside it: refused, timed out, host not found.
    const bool failed = live.state == LiveState::Error && !live.error.isEmpty();
    m_serverLabel->setText(failed ? QStringLiteral("Error: ") + live.error : live.text);
}

void MainWindow::onLogAppended(qint64 bytes, const QString &path)
{
    setStatusText(QString::number(bytes) + QStringLiteral(" bytes has been added to ") + path, path);
}

void MainWindow::onLogFailed(const QString &message, const QString &path, bool newEpisode)
{
    // The frame is decoded and shown all the same; the status line says it is missing from the log.
    setStatusText(QStringLiteral("Capture log not written (") + message + QStringLiteral("): ") + path, path);
    // One message box per run of failures, never one per frame; it does not block reception.
    if (!newEpisode || m_logFailureBox)
        return;
    m_logFailureBox = new QMessageBox(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
    m_logFailureBox->setObjectName(QStringLiteral("CaptureLogError"));
    m_logFailureBox->setAttribute(Qt::WA_DeleteOnClose);
    m_logFailureBox->setInformativeText(path);
    m_logFailureBox->open();
}
