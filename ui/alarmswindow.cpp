#include "ui/alarmswindow.h"

#include "app/alarmlog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

AlarmTableModel::AlarmTableModel(const AlarmLog &log, QObject *parent)
    : QAbstractTableModel(parent)
    , m_log(log)
    , m_rows(static_cast<int>(log.entries().size()))
{
    connect(&log, &AlarmLog::restarted, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
    connect(&log, &AlarmLog::entriesAdded, this, [this](int first, int count) {
        // Rows stand newest first: new entries go in on top, the rows below keep their entries.
        const int added = first + count - m_rows;
        if (added <= 0)
            return;
        beginInsertRows({}, 0, added - 1);
        m_rows += added;
        endInsertRows();
    });
    connect(&log, &AlarmLog::acknowledgementsChanged, this, [this] {
        if (m_rows > 0)
            emit dataChanged(index(0, 0), index(m_rows - 1, ColumnCount - 1));
    });
}

int AlarmTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int AlarmTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlarmTableModel::data(const QModelIndex &index, int role) const
{
    const int entryIndex = entryOf(index.row());
    if (!index.isValid() || entryIndex < 0 || entryIndex >= static_cast<int>(m_log.entries().size()))
        return {};
    const AlarmEntry &entry = m_log.entries()[static_cast<std::size_t>(entryIndex)];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Record:
            return entry.event.record;
        case Received:
            return alarmTimeText(entry.receivedMs);
        case Channel:
            return QString::fromUtf8(ChannelCatalogue::channel(entry.event.channel).caption);
        case Value:
            return alarmValueText(entry.event);
        case Level:
            return QString::fromLatin1(levelName(entry.event.level));
        case Pass:
            return entry.pass > 0 ? QVariant(entry.pass) : QVariant(QString());
        case Acknowledged:
            return entry.acknowledged ? QStringLiteral("\u2713") : QString();
        default:
            return {};
        }
    }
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
    static const char *const titles[ColumnCount]
        = { "Record", "Received (UTC)", "Channel", "Value", "Level", "Pass", "Acknowledged" };
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

AlarmsWindow::AlarmsWindow(AlarmLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_log(log)
{
    setObjectName(QStringLiteral("AlarmsWindow"));
    setWindowTitle(QStringLiteral("Alarms"));
    m_model = new AlarmTableModel(log, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("alarmTable"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->setVisible(false);
    // Rows of one height: a million of them scroll without measuring each.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = { 60, 160, 150, 80, 60, 45 };
    for (int column = 0; column < static_cast<int>(std::size(widths)); ++column)
        m_table->setColumnWidth(column, widths[column]);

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
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(700, 360);

    connect(m_acknowledge, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeSelected);
    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] { m_log.acknowledgeAll(); });
    // activated: Enter, and a double click where the style activates on double click; doubleClicked
    // for the others. Going to the same record twice does no harm.
    const auto goTo = [this](const QModelIndex &index) {
        const int entry = m_model->entryOf(index.row());
        if (index.isValid() && entry >= 0 && entry < static_cast<int>(m_log.entries().size()))
            emit recordActivated(m_log.entries()[static_cast<std::size_t>(entry)].event.record);
    };
    connect(m_table, &QTableView::activated, this, goTo);
    connect(m_table, &QTableView::doubleClicked, this, goTo);
}

void AlarmsWindow::acknowledgeSelected()
{
    std::vector<int> entries;
    for (const QModelIndex &row : m_table->selectionModel()->selectedRows())
        entries.push_back(m_model->entryOf(row.row()));
    m_log.acknowledge(entries);
}
