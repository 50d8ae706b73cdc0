/*
 * Shows the alarm log as a sortable, filterable table with acknowledge buttons. AlarmTableModel
 * keeps m_rows, the log entry indexes in display order, and m_known, how many log entries it has
 * examined. It follows the log's signals: small additions are inserted row by row, while a
 * restart, a large load, or acknowledgements that affect the filter or the sort reset it.
 * AlarmsWindow builds the filter controls, the table and the buttons around one model, turns the
 * filter choices into a Filter, and turns an activated row into entryActivated with that entry's
 * record and channel. Acknowledgements go to the session, and the log's signal then carries the
 * change back to the model.
 */
#include "ui/alarmswindow.h"

#include "app/alarmlog.h"
#include "app/session.h"
#include "core/channelcatalogue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

/** Each channel's place when the captions are sorted, so the Channel column sorts on a number. */
const std::array<int, ChannelCount> &captionRanks()
{
    // Computed once, on first use. The channels are sorted by caption ignoring case, with
    // stable_sort keeping catalogue order for equal captions, and the order is then inverted so
    // that result[channel] is the channel's rank. For example, captions B, a, C for channels 0, 1,
    // 2 sort to 1, 0, 2, which gives the ranks 1, 0, 2.
    static const std::array<int, ChannelCount> ranks = [] {
        std::array<int, ChannelCount> channels {};
        for (int i = 0; i < ChannelCount; ++i)
            channels[static_cast<std::size_t>(i)] = i;
        std::stable_sort(channels.begin(), channels.end(), [](int a, int b) {
            return ChannelCatalogue::caption(a).compare(ChannelCatalogue::caption(b), Qt::CaseInsensitive) < 0;
        });
        std::array<int, ChannelCount> result {};
        for (int rank = 0; rank < ChannelCount; ++rank)
            result[static_cast<std::size_t>(channels[static_cast<std::size_t>(rank)])] = rank;
        return result;
    }();
    return ranks;
}

// Every column maps to a single number, so one comparison serves all columns. Record, and any
// other column number, sorts on the record.
double sortKey(const AlarmEntry &entry, int column)
{
    switch (column) {
    case AlarmTableModel::Received:
        return static_cast<double>(entry.receivedMs);
    case AlarmTableModel::Channel:
        return captionRanks()[static_cast<std::size_t>(entry.event.channel)];
    case AlarmTableModel::Value:
        // NaN values take minus infinity, so they compare consistently and gather at one end.
        return std::isnan(entry.event.value) ? -std::numeric_limits<double>::infinity() : entry.event.value;
    case AlarmTableModel::Level:
        return static_cast<double>(entry.event.level);
    case AlarmTableModel::Pass:
        return entry.pass;
    case AlarmTableModel::Acknowledged:
        // An entry not yet acknowledged gets -1, which sorts before acknowledgement times at or
        // after the epoch.
        return entry.acknowledged ? static_cast<double>(entry.acknowledgedMs) : -1.0;
    default:
        return entry.event.record;
    }
}

// Gives the time in UTC to the second, or an empty string for an entry not acknowledged.
QString acknowledgedText(const AlarmEntry &entry)
{
    if (!entry.acknowledged)
        return {};
    return QDateTime::fromMSecsSinceEpoch(entry.acknowledgedMs, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/** Row changes of more entries than this at once (a load) are shown by laying the table out anew. */
constexpr int InsertOneByOne = 256;

} // namespace

AlarmTableModel::AlarmTableModel(const AlarmLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
{
    // The rows are built from the log as it stands now; the connections below keep them up to
    // date.
    rebuild();
    // A restarted log empties the rows and sets m_known to 0, so the next entriesAdded starts
    // again at entry 0.
    connect(&log, &AlarmLog::restarted, this, [this] {
        beginResetModel();
        m_rows.clear();
        m_known = 0;
        endResetModel();
    });
    connect(&log, &AlarmLog::entriesAdded, this, &AlarmTableModel::onEntriesAdded);
    connect(&log, &AlarmLog::acknowledgementsChanged, this, [this] {
        // When acknowledgement decides which rows pass or where they sort, the rows are rebuilt.
        // Otherwise every cell is marked changed, since the signal does not say which entries
        // changed.
        if (m_filter.unacknowledgedOnly || m_sortColumn == Acknowledged) {
            beginResetModel();
            rebuild();
            endResetModel();
        } else if (!m_rows.empty()) {
            emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, ColumnCount - 1));
        }
    });
}

int AlarmTableModel::entryCount() const
{
    return static_cast<int>(m_log.entries().size());
}

// Sorting by record, newest first, with the default filter is the one order in which new entries
// simply go on top.
bool AlarmTableModel::plainOrder() const
{
    return m_sortColumn == Record && m_sortOrder == Qt::DescendingOrder && m_filter == Filter {};
}

// A channel of -1 and an empty level each mean any; all three conditions must hold.
bool AlarmTableModel::accepts(int entry) const
{
    const AlarmEntry &e = m_log.entries()[static_cast<std::size_t>(entry)];
    return (m_filter.channel < 0 || e.event.channel == m_filter.channel)
        && (!m_filter.level || e.event.level == *m_filter.level) && (!m_filter.unacknowledgedOnly || !e.acknowledged);
}

// Equal keys are ordered by entry index, so the order is total and the same on every call.
// Descending puts the higher index, the newer change, first.
bool AlarmTableModel::precedes(double keyA, int a, double keyB, int b) const
{
    if (keyA != keyB)
        return m_sortOrder == Qt::AscendingOrder ? keyA < keyB : keyA > keyB;
    // Equal keys: the newer change first, or the older one when the records themselves go up.
    return m_sortColumn == Record && m_sortOrder == Qt::AscendingOrder ? a < b : a > b;
}

// Reads both keys from the log. It is used by upper_bound for a single insertion, where keying
// every row first would cost more.
bool AlarmTableModel::before(int a, int b) const
{
    return precedes(sortKey(m_log.entries()[static_cast<std::size_t>(a)], m_sortColumn), a,
        sortKey(m_log.entries()[static_cast<std::size_t>(b)], m_sortColumn), b);
}

void AlarmTableModel::orderRows()
{
    // Each row's key is taken from the log once and sorted beside its entry: a comparison then reads
    // two neighbouring numbers instead of two entries of the log.
    std::vector<std::pair<double, int>> keyed;
    keyed.reserve(m_rows.size());
    for (const int entry : m_rows)
        keyed.emplace_back(sortKey(m_log.entries()[static_cast<std::size_t>(entry)], m_sortColumn), entry);
    std::sort(keyed.begin(), keyed.end(),
        [this](const auto &a, const auto &b) { return precedes(a.first, a.second, b.first, b.second); });
    // The sorted entries are written back in place; the number of rows does not change.
    for (std::size_t row = 0; row < keyed.size(); ++row)
        m_rows[row] = keyed[row].second;
}

// Walks the entries from newest to oldest, so the rows already stand in descending record order
// and need sorting only for any other order. m_known becomes the log's full size.
void AlarmTableModel::rebuild()
{
    m_known = entryCount();
    m_rows.clear();
    m_rows.reserve(static_cast<std::size_t>(m_known));
    for (int entry = m_known - 1; entry >= 0; --entry) {
        if (accepts(entry))
            m_rows.push_back(entry);
    }
    if (m_sortColumn != Record || m_sortOrder != Qt::DescendingOrder)
        orderRows();
}

// Entries below m_known have already been seen and are skipped, so a repeated or overlapping range
// is never added twice. For example, with m_known 10, first 8 and count 5, from is 10 and end is
// 13, and entries 10 to 12 are added.
void AlarmTableModel::onEntriesAdded(int first, int count)
{
    const int end = first + count;
    if (end <= m_known)
        return;
    const int from = std::max(first, m_known);
    if (plainOrder()) {
        // Rows stand newest first: new entries go in on top, the rows below keep their entries.
        const int added = end - from;
        beginInsertRows({}, 0, added - 1);
        std::vector<int> top;
        top.reserve(static_cast<std::size_t>(added));
        // Newest first, from end - 1 down to from: for example 12, 11, 10.
        for (int entry = end - 1; entry >= from; --entry)
            top.push_back(entry);
        m_rows.insert(m_rows.begin(), top.begin(), top.end());
        m_known = end;
        endInsertRows();
        return;
    }
    // The reset drops the view's selection; the one-by-one path below keeps it.
    if (end - from > InsertOneByOne) {
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    // A few live changes each find their place; the selection stays on its rows.
    for (int entry = from; entry < end; ++entry) {
        // m_known advances even for entries the filter rejects, so they are not examined again.
        m_known = entry + 1;
        if (!accepts(entry))
            continue;
        // The rows are kept in before order, so upper_bound finds the single place after every row
        // that comes first. Because ties break on the entry index, no two entries ever compare
        // equal.
        const auto place
            = std::upper_bound(m_rows.begin(), m_rows.end(), entry, [this](int a, int b) { return before(a, b); });
        const int row = static_cast<int>(place - m_rows.begin());
        beginInsertRows({}, row, row);
        m_rows.insert(place, entry);
        endInsertRows();
    }
    m_known = end;
}

void AlarmTableModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range, or the order already in force, changes nothing.
    if (column < 0 || column >= ColumnCount || (column == m_sortColumn && order == m_sortOrder))
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes (the selection and the current row) are turned into entries before
    // the rows move, so they can be found again afterwards.
    const QModelIndexList kept = persistentIndexList();
    std::vector<int> entries;
    entries.reserve(static_cast<std::size_t>(kept.size()));
    for (const QModelIndex &index : kept)
        entries.push_back(entryOf(index.row()));
    m_sortColumn = column;
    m_sortOrder = order;
    orderRows();
    // The selection and the current row follow their entries.
    if (!kept.isEmpty()) {
        // Maps each entry index below m_known to its new row, or to -1 for entries the filter left
        // out.
        std::vector<int> rowOfEntry(static_cast<std::size_t>(m_known), -1);
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            rowOfEntry[static_cast<std::size_t>(m_rows[row])] = static_cast<int>(row);
        QModelIndexList after;
        after.reserve(kept.size());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const int entry = entries[static_cast<std::size_t>(i)];
            // An index whose entry has no row any more becomes invalid.
            const int row = entry >= 0 && entry < m_known ? rowOfEntry[static_cast<std::size_t>(entry)] : -1;
            after << (row >= 0 ? index(row, kept[i].column()) : QModelIndex());
        }
        changePersistentIndexList(kept, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// An equal filter does nothing; any other filter rebuilds every row under a model reset.
void AlarmTableModel::setFilter(const Filter &filter)
{
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    rebuild();
    endResetModel();
}

int AlarmTableModel::entryOf(int row) const
{
    // Gives -1 for a row outside the table.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)] : -1;
}

int AlarmTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AlarmTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlarmTableModel::data(const QModelIndex &index, int role) const
{
    const int entryIndex = entryOf(index.row());
    // Also returns nothing for an entry beyond the log's current size.
    if (!index.isValid() || entryIndex < 0 || entryIndex >= entryCount())
        return {};
    const AlarmEntry &entry = m_log.entries()[static_cast<std::size_t>(entryIndex)];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Record:
            return entry.event.record;
        case Received:
            return alarmTimeText(entry.receivedMs);
        case Channel:
            return ChannelCatalogue::caption(entry.event.channel);
        case Value:
            // As the channel's value box writes it: one decimal, LOW/CRIT, True/False.
            return ChannelCatalogue::valueText(entry.event.channel, entry.event.value, QLocale());
        case Level:
            return QString::fromLatin1(levelName(entry.event.level));
        case Pass:
            // A pass of 0 or less shows as an empty cell.
            return entry.pass > 0 ? QVariant(entry.pass) : QVariant(QString());
        case Acknowledged:
            return acknowledgedText(entry);
        default:
            return {};
        }
    }
    // Record, Value and Pass are numbers and are aligned right.
    if (role == Qt::TextAlignmentRole
        && (index.column() == Record || index.column() == Value || index.column() == Pass))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // An alarm not yet acknowledged stands out in its level's colour.
    if (index.column() == Level && !entry.acknowledged && entry.event.level != ::Level::Ok) {
        const bool red = entry.event.level == ::Level::Red;
        if (role == Qt::BackgroundRole)
            return red ? QColor(192, 0, 0) : QColor(255, 214, 0);
        if (role == Qt::ForegroundRole)
            return red ? QColor(Qt::white) : QColor(Qt::black);
    }
    return {};
}

QVariant AlarmTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the column numbers, Record through Acknowledged.
    static const char *const titles[ColumnCount]
        = { "Record", "Received (UTC)", "Channel", "Value", "Level", "Pass", "Acknowledged (UTC)" };
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

// The window stays on top of its parent as its own window. It keeps a reference to the session's
// log, which must outlive it.
AlarmsWindow::AlarmsWindow(Session &session, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_log(session.alarms())
{
    setObjectName(QStringLiteral("AlarmsWindow"));
    setWindowTitle(QStringLiteral("Alarms"));
    // The model is the window's child and is destroyed with it.
    m_model = new AlarmTableModel(m_log, this);

    m_channelFilter = new QComboBox(this);
    m_channelFilter->setObjectName(QStringLiteral("alarmChannelFilter"));
    m_channelFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_levelFilter = new QComboBox(this);
    m_levelFilter->setObjectName(QStringLiteral("alarmLevelFilter"));
    // Each item holds its level as an int; -1 stands for all levels, which applyFilter turns into
    // an empty level.
    m_levelFilter->addItem(QStringLiteral("All levels"), -1);
    m_levelFilter->addItem(QStringLiteral("red"), int(::Level::Red));
    m_levelFilter->addItem(QStringLiteral("yellow"), int(::Level::Yellow));
    m_levelFilter->addItem(QStringLiteral("ok"), int(::Level::Ok));
    m_unacknowledgedFilter = new QCheckBox(QStringLiteral("Unacknowledged only"), this);
    m_unacknowledgedFilter->setObjectName(QStringLiteral("alarmUnacknowledgedFilter"));
    m_shown = new QLabel(this);
    m_shown->setObjectName(QStringLiteral("alarmShownCount"));
    fillChannelFilter();
    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Show:"), this));
    filters->addWidget(m_channelFilter);
    filters->addWidget(m_levelFilter);
    filters->addWidget(m_unacknowledgedFilter);
    filters->addStretch();
    filters->addWidget(m_shown);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("alarmTable"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->setVisible(false);
    // One line per row, all of one height: a million of them scroll without measuring each.
    m_table->setWordWrap(false);
    const QFontMetrics metrics = m_table->fontMetrics();
    m_table->verticalHeader()->setMinimumSectionSize(metrics.height() + 4);
    m_table->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as its widest text or its title, whichever is wider.
    const QString widest[] = { QStringLiteral("0000000"), QStringLiteral("2026-12-12 10:00:00.000"),
        QStringLiteral("Solar Panel Current X+ #0"), QStringLiteral("-00000.0"), QStringLiteral("yellow"),
        QStringLiteral("00000"), QStringLiteral("2026-12-12 10:00:00") };
    const QFontMetrics headerMetrics = m_table->horizontalHeader()->fontMetrics();
    for (int column = 0; column < AlarmTableModel::ColumnCount; ++column) {
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Cells get 16 pixels of padding and titles 28. For example, a title 60 pixels wide with a
        // widest text of 40 gives 88.
        const int width = std::max(metrics.horizontalAdvance(widest[column]) + 16,
            headerMetrics.horizontalAdvance(title) + 28); // room for the sort arrow
        m_table->setColumnWidth(column, width);
    }
    // Newest first, as the log grows, until a header is clicked.
    m_table->horizontalHeader()->setSortIndicator(AlarmTableModel::Record, Qt::DescendingOrder);
    // Enabling sorting makes the view call sort with the indicator set on the line above.
    m_table->setSortingEnabled(true);

    m_acknowledge = new QPushButton(QStringLiteral("Acknowledge"), this);
    m_acknowledge->setObjectName(QStringLiteral("acknowledgeSelected"));
    m_acknowledgeAll = new QPushButton(QStringLiteral("Acknowledge All"), this);
    m_acknowledgeAll->setObjectName(QStringLiteral("acknowledgeAll"));
    // Enter goes to the record, never to a button.
    m_acknowledge->setAutoDefault(false);
    m_acknowledgeAll->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acknowledge);
    buttons->addWidget(m_acknowledgeAll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(filters);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    // The window starts wide enough for every column plus a 30-pixel margin, and never narrower
    // than 700.
    int tableWidth = 0;
    for (int column = 0; column < AlarmTableModel::ColumnCount; ++column)
        tableWidth += m_table->columnWidth(column);
    resize(std::max(700, tableWidth + 30), 420);

    // A change in any of the three controls rebuilds the whole Filter from all of them.
    connect(m_channelFilter, &QComboBox::currentIndexChanged, this, &AlarmsWindow::applyFilter);
    connect(m_levelFilter, &QComboBox::currentIndexChanged, this, &AlarmsWindow::applyFilter);
    connect(m_unacknowledgedFilter, &QCheckBox::toggled, this, &AlarmsWindow::applyFilter);
    // The model changes its row count only by inserting rows and by resets, so these two signals
    // keep the count right.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &AlarmsWindow::updateShownCount);
    connect(m_model, &QAbstractItemModel::modelReset, this, &AlarmsWindow::updateShownCount);
    // New limits may name other channels.
    connect(&m_log, &AlarmLog::restarted, this, &AlarmsWindow::fillChannelFilter);
    connect(m_acknowledge, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeSelected);
    // Acknowledge All goes straight to the session, and the table updates from the log's signal.
    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] { m_session.acknowledgeAllAlarms(); });
    // activated: Enter, and a double click where the style activates on double click; doubleClicked
    // for the others. Going to the same record twice does no harm.
    const auto goTo = [this](const QModelIndex &index) {
        // The row's entry is checked against the log's current size before its event is read.
        const int entry = m_model->entryOf(index.row());
        if (index.isValid() && entry >= 0 && entry < static_cast<int>(m_log.entries().size())) {
            const AlarmEvent &event = m_log.entries()[static_cast<std::size_t>(entry)].event;
            emit entryActivated(event.record, event.channel);
        }
    };
    connect(m_table, &QTableView::activated, this, goTo);
    connect(m_table, &QTableView::doubleClicked, this, goTo);
    updateShownCount();
}

void AlarmsWindow::fillChannelFilter()
{
    // The chosen channel is read before the list is cleared. The blocker keeps the clear and the
    // refill from calling applyFilter on a half-built list.
    const int chosen = m_channelFilter->currentData().isValid() ? m_channelFilter->currentData().toInt() : -1;
    const QSignalBlocker quiet(m_channelFilter);
    m_channelFilter->clear();
    m_channelFilter->addItem(QStringLiteral("All channels"), -1);
    for (const ChannelLimits &limits : m_log.limits().channels)
        m_channelFilter->addItem(ChannelCatalogue::caption(limits.channel), limits.channel);
    // If the old channel is no longer among the limits, the box falls back to All channels. The
    // filter is then applied by hand, because the index change was blocked.
    const int index = m_channelFilter->findData(chosen);
    m_channelFilter->setCurrentIndex(std::max(0, index));
    if (index < 0 && chosen >= 0)
        applyFilter();
}

void AlarmsWindow::applyFilter()
{
    AlarmTableModel::Filter filter;
    // All channels stores -1, which the model reads as no channel filter.
    filter.channel = m_channelFilter->currentData().toInt();
    const int level = m_levelFilter->currentData().toInt();
    if (level >= 0)
        filter.level = static_cast<::Level>(level);
    filter.unacknowledgedOnly = m_unacknowledgedFilter->isChecked();
    m_model->setFilter(filter);
}

void AlarmsWindow::updateShownCount()
{
    // For example, 40 rows shown out of 1200 entries read "40 of 1200 changes".
    const int rows = m_model->rowCount();
    const int all = m_model->entryCount();
    m_shown->setText(
        rows == all ? QStringLiteral("%1 changes").arg(all) : QStringLiteral("%1 of %2 changes").arg(rows).arg(all));
}

void AlarmsWindow::acknowledgeSelected()
{
    std::vector<int> entries;
    // The selected rows become log entries; the session acknowledges them, and the log's signal
    // updates the table and the count.
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        entries.push_back(m_model->entryOf(row.row()));
    m_session.acknowledgeAlarms(entries);
}
