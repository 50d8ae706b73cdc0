#pragma once
// The alarms window: every change of a channel's level, sorted and filtered as the operator asks, with
// the operator's acknowledgements.

#include "core/limits.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class AlarmLog;
class Session;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

/**
 * The alarm log as a table: record, reception time (UTC), channel, value (as the value box writes
 * it), new level, pass and the time it was acknowledged. Newest first until a column header asks for
 * another order; any column sorts both ways. Rows can be kept to one channel, one level and those not
 * yet acknowledged. It follows the log as entries are added (a load judged in slices, live frames):
 * in the newest-first order without a filter, new entries go on top and the rows below keep theirs.
 *
 * Sorting and filtering go over indices into the log with keys of fixed size, so 200,000 rows are
 * ordered in a few tens of milliseconds.
 */
class AlarmTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmTableModel)

public:
    enum Column { Record, Received, Channel, Value, Level, Pass, Acknowledged, ColumnCount };

    /** Which rows are shown: a channel (-1 every one), a level (nullopt every one), unacknowledged only. */
    struct Filter {
        int channel = -1;
        std::optional<::Level> level;
        bool unacknowledgedOnly = false;
        bool operator==(const Filter &) const = default;
    };

    explicit AlarmTableModel(const AlarmLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void setFilter(const Filter &filter);
    const Filter &filter() const { return m_filter; }
    /** The index into AlarmLog::entries() of a row, -1 for none. */
    int entryOf(int row) const;
    /** Entries in the log, whether shown or not. */
    int entryCount() const;

private:
    /** Whether the order is the log's own, newest first, with every entry shown. */
    bool plainOrder() const;
    bool accepts(int entry) const;
    /** Whether a row of entry a with sort key keyA stands above one of entry b with keyB. */
    bool precedes(double keyA, int a, double keyB, int b) const;
    bool before(int a, int b) const;
    /** Puts the rows in the order asked. */
    void orderRows();
    /** Rows again from the log: filter, then order. */
    void rebuild();
    void onEntriesAdded(int first, int count);

    const AlarmLog &m_log;
    std::vector<int> m_rows; // entry indices in the order shown
    int m_known = 0; // entries of the log taken into account
    Filter m_filter;
    int m_sortColumn = Record;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

/**
 * A non-modal window ("Alarms") with the filters "alarmChannelFilter", "alarmLevelFilter" and
 * "alarmUnacknowledgedFilter", the table "alarmTable" (sortable by every column) and the
 * acknowledge buttons.
 */
class AlarmsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmsWindow)

public:
    AlarmsWindow(Session &session, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    AlarmTableModel *model() const { return m_model; }

signals:
    /** A row was double-clicked or Enter pressed on it: its record (store index) and channel. */
    void entryActivated(int record, int channel);

private:
    void acknowledgeSelected();
    void fillChannelFilter();
    void applyFilter();
    void updateShownCount();

    Session &m_session;
    const AlarmLog &m_log;
    AlarmTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QComboBox *m_channelFilter = nullptr;
    QComboBox *m_levelFilter = nullptr;
    QCheckBox *m_unacknowledgedFilter = nullptr;
    QLabel *m_shown = nullptr;
    QPushButton *m_acknowledge = nullptr;
    QPushButton *m_acknowledgeAll = nullptr;
};
