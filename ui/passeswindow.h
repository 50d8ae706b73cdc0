#pragma once
// The passes window: the passes of what is loaded, one table row each, kept up to date.

#include "core/passes.h"

#include <QWidget>

#include <functional>
#include <vector>

class QTableWidget;
class RecordStore;
struct StationRecord;

/**
 * A non-modal window ("Passes") with the table "passTable": pass number, start and end (UTC),
 * duration, frames and repeated frames of each pass of the store, and the stations that heard it with
 * their frames ("DL1ABC 41, W2XYZ 12", most first). refresh() brings it up to date:
 * after records were appended only the last pass is counted again; after the store was emptied and
 * refilled or emptied, everything. A double click on a row, or Enter on it, emits passActivated with the
 * pass's records, once the table has been brought up to date with the store: a pass whose records are
 * gone is never offered.
 */
class PassesWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassesWindow)

public:
    PassesWindow(const RecordStore &store, qint64 gapMs, QWidget *parent = nullptr);
    ~PassesWindow() override;

    void refresh();
    /**
     * Where the stations of the passes come from: what the merge found for the store's records now
     * (nullptr: none; each record is then its own station's copy), and the name of copies that name none.
     */
    void setStationSource(std::function<const StationRecord *()> record, const QString &unnamedStation);
    const std::vector<Pass> &passes() const { return m_passes; }
    QTableWidget *table() const { return m_table; }

signals:
    /** A pass was double-clicked or Enter pressed on it: its first and last record (store indices). */
    void passActivated(int firstRow, int lastRow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillRows(std::size_t from);
    QString stationsText(const Pass &pass) const;
    void activate(int row);

    const RecordStore &m_store;
    qint64 m_gapMs;
    QTableWidget *m_table = nullptr;
    std::vector<Pass> m_passes;
    int m_rows = 0; // records the passes were found over
    quint64 m_generation = 0;
    bool m_filled = false;
    std::function<const StationRecord *()> m_stationRecord;
    QString m_unnamedStation = QStringLiteral("this station");
};
