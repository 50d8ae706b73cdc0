#include "app/satnogsfetchjob.h"

#include "output/savefile.h"
#include "sources/satnogsdb.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <algorithm>

namespace {

/** The content of a JSON file of DB items (the form the SatNOGS reader loads). */
struct SatnogsItemsFile {
    QString error; ///< empty when read, or when there is no such regular file (then it holds nothing)
    SatnogsItemSet items;
    /** Elements that are no item (no "timestamp" or "frame"), compact, kept as they are. */
    QList<QByteArray> others;

    bool ok() const { return error.isEmpty(); }
};

/** Reads a JSON array of DB items; anything but an array (or no file, or no regular file) is an error. */
SatnogsItemsFile readSatnogsItemsFile(const QString &path)
{
    SatnogsItemsFile result;
    if (!QFileInfo(path).isFile())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("Cannot read %1: %2.").arg(path, file.errorString());
        return result;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isArray()) {
        result.error = parse.error != QJsonParseError::NoError
            ? QStringLiteral("%1 is not JSON (%2 at byte %3); it is left as it is.")
                  .arg(path, parse.errorString(), QString::number(parse.offset))
            : QStringLiteral("%1 is not a JSON array of SatNOGS DB items; it is left as it is.").arg(path);
        return result;
    }
    const QJsonArray elements = document.array();
    for (const QJsonValue &element : elements) {
        if (result.items.add(element) != SatnogsItemSet::Added::Invalid)
            continue;
        QJsonArray alone { element };
        const QByteArray text = QJsonDocument(alone).toJson(QJsonDocument::Compact);
        result.others.append(text.mid(1, text.size() - 2)); // the element without the array's brackets
    }
    return result;
}

QDateTime newestTime(const SatnogsItemSet &items)
{
    QDateTime newest = QDateTime::fromString(items.newestTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    newest.setTimeZone(QTimeZone::utc());
    return newest;
}

/** Where a fetch into a file holding items goes on from: from, or the newest time held if later. */
QDateTime resumeFrom(const SatnogsItemSet &held, const QDateTime &from, const QDateTime &to)
{
    const QDateTime newest = newestTime(held);
    if (!newest.isValid() || newest <= from)
        return from;
    return std::min(newest, to);
}

} // namespace

struct SatnogsFetchJob::Held {
    SatnogsItemsFile output;
    SatnogsItemsFile part;
};

SatnogsFetchJob::SatnogsFetchJob(QObject *parent)
    : QObject(parent)
    , m_fetch(std::make_unique<SatnogsDbFetch>())
    , m_held(std::make_unique<Held>())
{
    connect(m_fetch.get(), &SatnogsDbFetch::progress, this, &SatnogsFetchJob::progress);
    connect(m_fetch.get(), &SatnogsDbFetch::waiting, this, &SatnogsFetchJob::waiting);
    connect(m_fetch.get(), &SatnogsDbFetch::finished, this, &SatnogsFetchJob::onFetched);
}

SatnogsFetchJob::~SatnogsFetchJob() = default;

void SatnogsFetchJob::cancel()
{
    m_fetch->cancel();
}

bool SatnogsFetchJob::isRunning() const
{
    return m_fetch->isRunning();
}

qsizetype SatnogsFetchJob::itemsFetched() const
{
    return m_fetch->items().size();
}

QDateTime SatnogsFetchJob::newestTimeIn(const QString &path)
{
    return newestTime(readSatnogsItemsFile(path).items);
}

Outcome SatnogsFetchJob::start(const QString &outputPath, SatnogsDbQuery query)
{
    if (m_fetch->isRunning())
        return { QStringLiteral("A fetch is already running.") };
    SatnogsItemsFile output = readSatnogsItemsFile(outputPath);
    if (!output.ok())
        return { output.error };
    SatnogsItemsFile part = readSatnogsItemsFile(partPath(outputPath));
    if (!part.ok())
        return { part.error };
    m_path = outputPath;
    m_held->output = std::move(output);
    m_held->part = std::move(part);
    query.from = resumeFrom(m_held->output.items, query.from, query.to);
    m_fetch->start(query);
    return {};
}

void SatnogsFetchJob::onFetched(const SatnogsDbResult &result)
{
    SatnogsFetchOutcome outcome;
    outcome.fetch = result;
    outcome.error = result.error;

    SatnogsItemSet fetched = m_fetch->takeItems();
    const auto write = [](const QString &path, const QByteArray &bytes) {
        return saveFile(path, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }).error;
    };

    if (result.ok()) {
        SatnogsItemSet all = std::move(m_held->output.items);
        const qsizetype before = all.size();
        all.merge(m_held->part.items);
        all.merge(fetched);
        const QString failed = write(m_path, all.toJsonArray(m_held->output.others + m_held->part.others));
        if (failed.isEmpty()) {
            QFile::remove(partPath(m_path));
            outcome.written = m_path;
            outcome.items = all.size();
            outcome.added = all.size() - before;
            *m_held = {};
            emit finished(outcome);
            return;
        }
        outcome.error = failed;
    }

    // Not complete: the old file stays as it was, and what was fetched waits for the next fetch.
    SatnogsItemSet kept = std::move(m_held->part.items);
    const qsizetype before = kept.size();
    kept.merge(fetched);
    if (kept.size() > before) {
        const QString failed = write(partPath(m_path), kept.toJsonArray(m_held->part.others));
        if (failed.isEmpty()) {
            outcome.written = partPath(m_path);
            outcome.items = kept.size();
            outcome.added = kept.size() - before;
        } else {
            outcome.error += QLatin1Char(' ') + failed;
        }
    }
    *m_held = {};
    emit finished(outcome);
}
