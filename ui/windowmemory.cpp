/*
 * Keeps window state in one INI file through a QSettings that this object owns, and every setter
 * calls sync at once. The recent list is a QSettings array: recent() reads it back capped at
 * MaxRecent, skipping entries without paths, and addRecent rewrites the whole array from that
 * reading. Every other value is a single key, under "folders/" or "windows/" plus a dialog or
 * window name, or under the view, limits and chart groups.
 */
#include "ui/windowmemory.h"

#include "settings/filelocations.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString RecentGroup = QStringLiteral("recent");
const QString PathsKey = QStringLiteral("paths");
const QString KindKey = QStringLiteral("kind");
const QString FailedKey = QStringLiteral("failed");

} // namespace

// The configuration folder is looked up once, here, and the file path stays fixed for the object's
// life.
WindowMemory::WindowMemory()
    : m_settings(std::make_unique<QSettings>(
        QDir(userConfigFolder()).filePath(QStringLiteral("window.conf")), QSettings::IniFormat))
{ }

WindowMemory::~WindowMemory() = default;

QString WindowMemory::fileName() const
{
    return m_settings->fileName();
}

QList<WindowMemory::Recent> WindowMemory::recent() const
{
    QList<Recent> entries;
    const int size = m_settings->beginReadArray(RecentGroup);
    // Reading stops at MaxRecent even when the file holds more entries.
    for (int i = 0; i < size && entries.size() < MaxRecent; ++i) {
        m_settings->setArrayIndex(i);
        Recent entry { m_settings->value(PathsKey).toStringList(), m_settings->value(KindKey).toString(),
            m_settings->value(FailedKey).toBool() };
        // A hand-edited file may hold anything: an entry without a path cannot be opened again.
        entry.paths.removeAll(QString());
        if (!entry.paths.isEmpty())
            entries.append(entry);
    }
    m_settings->endArray();
    return entries;
}

void WindowMemory::addRecent(const Recent &entry)
{
    if (entry.paths.isEmpty())
        return;
    QList<Recent> entries = recent();
    // Entries match on the same paths in the same order and the same kind; failed is ignored, so a
    // retry replaces the old entry with its new outcome.
    entries.removeIf([&entry](const Recent &old) { return old.paths == entry.paths && old.kind == entry.kind; });
    entries.prepend(entry);
    // Ten kept entries plus the new one make eleven, and the oldest is dropped.
    if (entries.size() > MaxRecent)
        entries.resize(MaxRecent);
    // The old array is removed first, so entries past the new size, left from a longer list, do
    // not stay in the file.
    m_settings->remove(RecentGroup);
    m_settings->beginWriteArray(RecentGroup, static_cast<int>(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        m_settings->setArrayIndex(i);
        m_settings->setValue(PathsKey, entries[i].paths);
        m_settings->setValue(KindKey, entries[i].kind);
        m_settings->setValue(FailedKey, entries[i].failed);
    }
    m_settings->endArray();
    m_settings->sync();
}

void WindowMemory::clearRecent()
{
    m_settings->remove(RecentGroup);
    m_settings->sync();
}

QString WindowMemory::folder(const QString &dialog) const
{
    const QString folder = m_settings->value(QStringLiteral("folders/") + dialog).toString();
    // A stored folder that is gone or is not a directory yields an empty string, as if none were
    // known.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void WindowMemory::setFolder(const QString &dialog, const QString &folder)
{
    // An empty dialog name would write to the bare "folders/" key, and an empty folder would be
    // useless to restore.
    if (dialog.isEmpty() || folder.isEmpty())
        return;
    m_settings->setValue(QStringLiteral("folders/") + dialog, folder);
    m_settings->sync();
}

QByteArray WindowMemory::geometry(const QString &window) const
{
    // An empty byte array comes back when no geometry was stored for that name.
    return m_settings->value(QStringLiteral("windows/") + window).toByteArray();
}

void WindowMemory::setGeometry(const QString &window, const QByteArray &geometry)
{
    m_settings->setValue(QStringLiteral("windows/") + window, geometry);
    m_settings->sync();
}

bool WindowMemory::mergeStations() const
{
    return m_settings->value(QStringLiteral("view/mergeStations"), false).toBool();
}

void WindowMemory::setMergeStations(bool on)
{
    m_settings->setValue(QStringLiteral("view/mergeStations"), on);
    m_settings->sync();
}

QString WindowMemory::limitsFile() const
{
    const QString key = QStringLiteral("limits/path");
    // contains tests for the key itself, so a stored empty path still stops the lookup in the
    // other store.
    if (!m_settings->contains(key)) {
        // Earlier versions kept it in a second file (QSettings "korvex7", "korvex7"): taken over once.
        QSettings earlier(QStringLiteral("korvex7"), QStringLiteral("korvex7"));
        const QString path = earlier.value(key).toString();
        if (!path.isEmpty()) {
            m_settings->setValue(key, path);
            m_settings->sync();
            // The key is removed from the other store only after the copy here is synced.
            earlier.remove(key);
        }
    }
    return m_settings->value(key).toString();
}

void WindowMemory::setLimitsFile(const QString &path)
{
    m_settings->setValue(QStringLiteral("limits/path"), path);
    m_settings->sync();
}

WindowMemory::ChartView WindowMemory::chartView() const
{
    ChartView view;
    view.timeAxis = m_settings->value(QStringLiteral("chart/timeAxis"), false).toBool();
    view.compressGaps = m_settings->value(QStringLiteral("chart/compressGaps"), false).toBool();
    // "4,17" (a QStringList of no entries would be written as @Invalid()); older files hold a list.
    const QVariant stored = m_settings->value(QStringLiteral("chart/addedChannels"));
    // A stored string list is taken as it is; a string is split on commas with empty parts
    // skipped.
    const QStringList channels = stored.typeId() == QMetaType::QStringList
        ? stored.toStringList()
        : stored.toString().split(u',', Qt::SkipEmptyParts);
    for (const QString &text : channels) {
        bool ok = false;
        const int channel = text.toInt(&ok);
        // Non-numbers are dropped and a repeated channel keeps its first place: "4,x,17,4" gives 4
        // and 17; the range is not checked.
        if (ok && !view.addedChannels.contains(channel))
            view.addedChannels.append(channel);
    }
    return view;
}

void WindowMemory::setChartView(const ChartView &view)
{
    QStringList channels;
    for (int channel : view.addedChannels)
        channels << QString::number(channel);
    m_settings->setValue(QStringLiteral("chart/timeAxis"), view.timeAxis);
    m_settings->setValue(QStringLiteral("chart/compressGaps"), view.compressGaps);
    // A joined string is stored, so no channels are written as an empty string.
    m_settings->setValue(QStringLiteral("chart/addedChannels"), channels.join(u','));
    m_settings->sync();
}
