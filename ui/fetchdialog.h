#pragma once
// "File › Fetch from SatNOGS DB…": a date range of the satellite's frames fetched into the data
// folder's satnogs-<norad>.json, with progress, the waits for the DB's rate limit, and Cancel.

#include <QDateTime>
#include <QDialog>
#include <QTimer>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Session;
class SatnogsFetchJob;
struct SatnogsFetchOutcome;
enum class SatnogsDbWait;

/**
 * A non-modal dialog ("FetchDialog"): the NORAD id ("NoradEdit", NORAD_ID of conf.ini at first),
 * the UTC range ("FromEdit", "ToEdit"; from the newest frame of the satellite's file, else seven
 * days back, to now), "FetchButton", "CancelButton" (while a fetch runs), "CloseButton", the bar
 * "FetchProgress" (busy while pages come, counting a wait's seconds) and the text "FetchStatus"
 * (frames fetched, waits, the outcome or what failed). The file stays in the data folder, so the next
 * fetch asks only for what is newer; a fetch that ends early leaves it whole and keeps what it got in
 * "<file>.part". Closing the dialog cancels a running fetch.
 */
class FetchDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchDialog)

public:
    /** session gives conf.ini's settings and the data folder; it must outlive the dialog. */
    explicit FetchDialog(const Session &session, QWidget *parent = nullptr);
    ~FetchDialog() override;

    /** The file the satellite's fetches are kept in: <data folder>/satnogs-<norad>.json. */
    QString filePath(int norad) const;
    bool isFetching() const;

signals:
    /** A fetch completed and path was written: its frames are ready to load. */
    void fetched(const QString &path);

protected:
    void reject() override;
    void showEvent(QShowEvent *event) override;

private:
    void startFetch();
    void onProgress(int pages, qsizetype frames);
    void onWaiting(int seconds, SatnogsDbWait why);
    void onFinished(const SatnogsFetchOutcome &outcome);
    /** From: the newest frame held for the NORAD id entered, else seven days back; to: now. */
    void setDefaultRange();
    void setFetching(bool fetching);
    void setStatus(const QString &text);
    /** A fetch's error as the window tells it (where the window takes the API key from). */
    QString windowErrorText(const QString &error) const;
    /** Says, before a fetch, that its frames will replace the records the window holds. */
    void updateReplaceNote();

    const Session &m_session;
    SatnogsFetchJob *m_job;
    QString m_path; ///< the file of the fetch running or run last
    QLineEdit *m_norad;
    QDateTimeEdit *m_from;
    QDateTimeEdit *m_to;
    QProgressBar *m_progress;
    QLabel *m_status;
    QLabel *m_replaceNote;
    QPushButton *m_fetch;
    QPushButton *m_cancel;
    QPushButton *m_close;
    QTimer m_waitTick; ///< counts the seconds of a wait on the bar
    QString m_note; ///< shown before the outcome: the warning about a readable key
};
