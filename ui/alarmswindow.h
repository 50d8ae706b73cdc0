#pragma once
// The alarms window: every change of a channel's level, newest first, with the operator's acknowledgements.

#include <QAbstractTableModel>
#include <QWidget>

class AlarmLog;
class QPushButton;
class QTableView;

/**
 * The alarm log as a table: record, reception time (UTC), channel, value, new level, pass, and a tick
 * once acknowledged; the newest change on top. It follows the log as entries are added (a load judged
 * in slices, live frames) without refilling what is there.
 */
class AlarmTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmTableModel)

public:
    enum Column { Record, Received, Channel, Value, Level, Pass, Acknowledged, ColumnCount };

    explicit AlarmTableModel(const AlarmLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /** The index into AlarmLog::entries() of a row. */
    int entryOf(int row) const { return m_rows - 1 - row; }

private:
    const AlarmLog &m_log;
    int m_rows = 0; // entries shown; newer ones are announced by entriesAdded
};

/** A non-modal window ("Alarms") with the table "alarmTable" and the acknowledge buttons. */
class AlarmsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmsWindow)

public:
    AlarmsWindow(AlarmLog &log, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    AlarmTableModel *model() const { return m_model; }

signals:
    /** A row was double-clicked or Enter pressed on it: its record (store index). */
    void recordActivated(int record);

private:
    void acknowledgeSelected();

    AlarmLog &m_log;
    AlarmTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_acknowledge = nullptr;
    QPushButton *m_acknowledgeAll = nullptr;
};
