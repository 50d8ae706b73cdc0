/*
 * Builds the fetch form and drives a SatnogsFetchJob. startFetch checks the NORAD id, the access
 * settings and the data folder, then starts the job on the satellite's file. The job's progress,
 * waiting and finished signals update the bar and the status text. setStatus puts m_note, the key
 * warnings found at construction, ahead of every status text. setFetching locks the inputs while
 * the job runs. setDefaultRange refills the range after each NORAD edit and each success, but
 * never during a fetch. Close, reject and the destructor cancel a running job.
 */
#include "ui/fetchdialog.h"

#include "app/satnogsfetchjob.h"
#include "app/session.h"
#include "settings/satnogsaccess.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

constexpr int DefaultDays = 7;
// Used by both date edits and the status texts; 'UTC' is literal text.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'");

QDateTimeEdit *utcEdit(const char *name, QWidget *parent)
{
    auto *edit = new QDateTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(TimeFormat);
    edit->setCalendarPopup(true);
    return edit;
}

QDateTime nowUtc()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Milliseconds are dropped, so the edits and the default range hold whole seconds.
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), QTimeZone::utc());
}

} // namespace

QString FetchDialog::windowErrorText(const QString &error) const
{
    // The fetch's own text names every place a key can come from, the command-line tool's option
    // included; the window takes it from two of them.
    const qsizetype places = error.indexOf(QLatin1StringView("Set the API key"));
    // The error is returned unchanged unless it has both the key phrase and the option name.
    // Otherwise the text before the phrase is kept and the rest is replaced by the window's two
    // places.
    if (places < 0 || !error.contains(QLatin1StringView("--token-file")))
        return error;
    return error.left(places)
        + QStringLiteral("The window takes the key from the environment variable SATNOGS_DB_TOKEN (set before "
                         "it starts) or from SATNOGS_TOKEN= in %1.")
              .arg(QDir::toNativeSeparators(m_session.configurationFile()));
}

FetchDialog::FetchDialog(const Session &session, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_job(new SatnogsFetchJob(this))
{
    setObjectName(QStringLiteral("FetchDialog"));
    setWindowTitle(QStringLiteral("Fetch from SatNOGS DB"));
    setModal(false);

    m_norad = new QLineEdit(this);
    m_norad->setObjectName(QStringLiteral("NoradEdit"));
    // The upper bound of 999999999 fits in an int, so toInt succeeds on any value the validator
    // accepts.
    m_norad->setValidator(new QIntValidator(1, 999'999'999, m_norad));
    m_norad->setPlaceholderText(QStringLiteral("NORAD id"));
    if (const std::optional<int> id = session.configuration().fetchNoradId)
        m_norad->setText(QString::number(*id));
    m_from = utcEdit("FromEdit", this);
    m_to = utcEdit("ToEdit", this);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("FetchProgress"));
    // A range of 0..1 at 0 shows an empty bar while idle; startFetch later sets 0..0, which Qt
    // draws as busy.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FetchStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(420);

    m_replaceNote = new QLabel(this);
    m_replaceNote->setObjectName(QStringLiteral("FetchReplaceNote"));
    m_replaceNote->setWordWrap(true);
    m_replaceNote->setVisible(false);

    m_fetch = new QPushButton(QStringLiteral("Fetch"), this);
    m_fetch->setObjectName(QStringLiteral("FetchButton"));
    m_fetch->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("CloseButton"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("NORAD id:"), m_norad);
    form->addRow(QStringLiteral("From:"), m_from);
    form->addRow(QStringLiteral("To:"), m_to);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_fetch);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_replaceNote);
    layout->addLayout(buttons);

    connect(m_fetch, &QPushButton::clicked, this, &FetchDialog::startFetch);
    connect(m_cancel, &QPushButton::clicked, m_job, &SatnogsFetchJob::cancel);
    connect(m_close, &QPushButton::clicked, this, &FetchDialog::reject);
    connect(m_norad, &QLineEdit::editingFinished, this, &FetchDialog::setDefaultRange);
    connect(m_job, &SatnogsFetchJob::progress, this, &FetchDialog::onProgress);
    connect(m_job, &SatnogsFetchJob::waiting, this, &FetchDialog::onWaiting);
    connect(m_job, &SatnogsFetchJob::finished, this, &FetchDialog::onFinished);
    m_waitTick.setInterval(1000);
    // Advances the bar one step each second of a wait and stops at the maximum; onProgress also
    // stops it when pages come again.
    connect(&m_waitTick, &QTimer::timeout, this, [this] {
        m_progress->setValue(std::min(m_progress->value() + 1, m_progress->maximum()));
        if (m_progress->value() >= m_progress->maximum())
            m_waitTick.stop();
    });

    // Said before anything is fetched, so the user can act on it at once; the key itself never shows.
    const SatnogsToken token = satnogsAccess(session.configuration()).token;
    QStringList notes;
    if (!token.warning.isEmpty())
        notes << token.warning;
    // A token that failed to read gives its error; a readable but empty key gives the hint about
    // where to set one.
    if (!token.ok())
        notes << token.error;
    else if (token.key.isEmpty())
        notes << QStringLiteral("No API key is set: put the key of your SatNOGS DB account in the environment "
                                "variable SATNOGS_DB_TOKEN or as SATNOGS_TOKEN= in %1.")
                     .arg(QDir::toNativeSeparators(session.configurationFile()));
    // Joined by newlines; every later status is shown under this note.
    m_note = notes.join(u'\n');
    setStatus({});
    setDefaultRange();
    setFetching(false);
}

FetchDialog::~FetchDialog()
{
    // What was fetched so far goes to "<file>.part" before the dialog goes.
    if (m_job->isRunning())
        m_job->cancel();
}

QString FetchDialog::filePath(int norad) const
{
    // NORAD id 25544 gives <data folder>/satnogs-25544.json.
    return QDir(m_session.dataFolder()).filePath(QStringLiteral("satnogs-%1.json").arg(norad));
}

bool FetchDialog::isFetching() const
{
    return m_job->isRunning();
}

void FetchDialog::setDefaultRange()
{
    // The edits are left as they are while a fetch runs, so they keep showing the running query's
    // range.
    if (isFetching())
        return;
    const QDateTime now = nowUtc();
    QDateTime from = now.addDays(-DefaultDays);
    bool ok = false;
    const int norad = m_norad->text().toInt(&ok);
    if (ok && norad > 0) {
        // When the file has frames, From starts at its newest one; an invalid time, such as for a
        // missing file, leaves it seven days back.
        if (const QDateTime newest = SatnogsFetchJob::newestTimeIn(filePath(norad)); newest.isValid())
            from = newest;
    }
    m_from->setDateTime(from);
    // To is never earlier than From, even when the newest frame is later than now.
    m_to->setDateTime(std::max(now, from));
}

void FetchDialog::setFetching(bool fetching)
{
    m_norad->setEnabled(!fetching);
    m_from->setEnabled(!fetching);
    m_to->setEnabled(!fetching);
    m_fetch->setEnabled(!fetching);
    m_cancel->setEnabled(fetching);
    if (!fetching)
        m_waitTick.stop();
}

void FetchDialog::setStatus(const QString &text)
{
    // With no note the text shows alone; with no text the note shows alone; with both, the note
    // comes first.
    m_status->setText(m_note.isEmpty() ? text : text.isEmpty() ? m_note : m_note + u'\n' + text);
}

void FetchDialog::showEvent(QShowEvent *event)
{
    // Refreshed on each show, so the record count matches what the window holds by then.
    updateReplaceNote();
    QDialog::showEvent(event);
}

void FetchDialog::updateReplaceNote()
{
    const int records = m_session.telemetry().store.recordCount();
    m_replaceNote->setText(records == 1
            ? QStringLiteral("The frames fetched will replace the record the window holds now, as File › Open does.")
            : QStringLiteral(
                "The frames fetched will replace the %1 records the window holds now, as File › Open does.")
                  .arg(records));
    // Hidden when the window holds no records.
    m_replaceNote->setVisible(records > 0);
}

void FetchDialog::startFetch()
{
    if (isFetching())
        return;
    updateReplaceNote();
    bool ok = false;
    const int norad = m_norad->text().toInt(&ok);
    // An empty or non-numeric entry leaves ok false and is refused here.
    if (!ok || norad <= 0) {
        setStatus(QStringLiteral("Enter the satellite's NORAD id, a whole number of 1 or more."));
        return;
    }
    const SatnogsAccess access = satnogsAccess(m_session.configuration());
    if (!access.ok()) {
        // A refused URL gets a pointer to the setting it came from.
        setStatus(access.urlRefused ? access.error + QStringLiteral(" (SATNOGS_DB_URL in conf.ini)") : access.error);
        return;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_session.dataFolder())) {
        setStatus(QStringLiteral("The data folder %1 cannot be made; nothing was fetched.")
                      .arg(QDir::toNativeSeparators(m_session.dataFolder())));
        return;
    }

    SatnogsDbQuery query;
    query.baseUrl = access.url;
    query.noradId = norad;
    query.from = m_from->dateTime().toUTC();
    query.to = m_to->dateTime().toUTC();
    query.token = access.token.key;
    query.maxItems = m_session.configuration().fetchMaxItems.value_or(SatnogsDbQuery::DefaultMaxItems);
    // Set before start, so onFinished reports on this fetch's file.
    m_path = filePath(norad);
    const Outcome started = m_job->start(m_path, query);
    // A job that did not start leaves the inputs enabled and the bar idle.
    if (!started.ok()) {
        setStatus(started.error);
        return;
    }
    setFetching(true);
    // A range of 0..0 shows the bar as busy until the first page or wait.
    m_progress->setRange(0, 0);
    setStatus(QStringLiteral("Asking the SatNOGS DB for satellite %1 from %2 to %3…")
                  .arg(norad)
                  .arg(query.from.toString(TimeFormat), query.to.toString(TimeFormat)));
}

void FetchDialog::onProgress(int pages, qsizetype frames)
{
    m_waitTick.stop();
    // Back to busy after a countdown, since pages arrive again.
    m_progress->setRange(0, 0);
    setStatus(QStringLiteral("%1 frames fetched (%2 pages read)").arg(frames).arg(pages));
}

void FetchDialog::onWaiting(int seconds, SatnogsDbWait why)
{
    // At least 1, so a wait of 0 s does not turn into the busy 0..0 range.
    m_progress->setRange(0, std::max(seconds, 1));
    m_progress->setValue(0);
    // Reads for example "3 of 30 s"; onFinished sets "%p%" back.
    m_progress->setFormat(QStringLiteral("%v of %m s"));
    m_waitTick.start();
    setStatus(why == SatnogsDbWait::RateLimit
            ? QStringLiteral("The SatNOGS DB limits the rate of requests: waiting %1 s (%2 frames fetched so far)")
                  .arg(seconds)
                  .arg(m_job->itemsFetched())
            : QStringLiteral("The SatNOGS DB did not answer: asking again in %1 s").arg(seconds));
}

void FetchDialog::onFinished(const SatnogsFetchOutcome &outcome)
{
    setFetching(false);
    m_progress->setRange(0, 1);
    m_progress->setFormat(QStringLiteral("%p%"));
    const QString file = QDir::toNativeSeparators(m_path);
    if (outcome.ok()) {
        m_progress->setValue(1);
        setStatus(QStringLiteral("%1 new frames; %2 holds %3 frames.").arg(outcome.added).arg(file).arg(outcome.items));
        // Moves From to the newest frame just fetched, so the next fetch asks for what is newer.
        setDefaultRange();
        emit fetched(m_path);
        return;
    }
    m_progress->setValue(0);
    // A first fetch has no file to leave as it was.
    QString kept = QFileInfo::exists(m_path) ? QStringLiteral("%1 is left as it was.").arg(file)
                                             : QStringLiteral("Nothing was written to %1.").arg(file);
    // The job wrote to the part file, so the count of frames kept there is added.
    if (outcome.written == SatnogsFetchJob::partPath(m_path))
        kept += QStringLiteral(" The %1 frames fetched wait in %2 for the next fetch.")
                    .arg(outcome.items)
                    .arg(QDir::toNativeSeparators(outcome.written));
    setStatus(windowErrorText(outcome.error) + u'\n' + kept);
}

void FetchDialog::reject()
{
    // Close and Escape both come here, so the job is cancelled before the dialog hides.
    if (isFetching())
        m_job->cancel();
    QDialog::reject();
}
