#pragma once
// The stations window: each receiving station's frames, passes and clock, and the mission clock's segments.

#include <QString>
#include <QWidget>

class QLabel;
class QTableWidget;
struct StationRecord;

/**
 * A non-modal window ("Stations") with two tables: "stationTable" (station, frames, frames only it
 * heard, passes, first and last reception, clock offset and spread, and "clock off" where the offset is
 * beyond the tolerance) and "segmentTable" (the mission clock's segments between resets: first and last
 * record, epoch, ticks per second and their difference from one a second in ppm, residual spread,
 * records, stations). "clockNote" says why nothing was fitted, where nothing was.
 */
class StationsWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StationsWindow)

public:
    explicit StationsWindow(QWidget *parent = nullptr);
    ~StationsWindow() override;

    /** Shows a station record (nullptr: nothing loaded); copies without a station are unnamedStation's. */
    void show(const StationRecord *record, const QString &unnamedStation);

    QTableWidget *stationTable() const { return m_stations; }
    QTableWidget *segmentTable() const { return m_segments; }

signals:
    /** A station was double-clicked: its name (empty for the copies that name none). */
    void stationActivated(const QString &name);
    /** "All stations" was pressed: the chart is to show every station's records again. */
    void allStationsRequested();

private:
    QTableWidget *m_stations = nullptr;
    QTableWidget *m_segments = nullptr;
    QLabel *m_note = nullptr;
};
