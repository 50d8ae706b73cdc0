/*
 * A separate window with two read-only tables and a note: one row per station of a StationRecord,
 * and one row per segment of its mission-clock fit. Each call to show() refills both tables from
 * scratch and shows the window; a null record leaves them empty with a note. A double-click on a
 * station row emits stationActivated with the key stored in that row's first cell. The button
 * emits allStationsRequested.
 */
#include "ui/stationswindow.h"

#include "core/copymerge.h"
#include "core/receptiontime.h"
#include "output/clockexports.h"

#include "ui/tablecell.h"
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// NaN is shown as a dash; other values use the current locale's separators, and 0.5 with 3
// decimals gives "0.500".
QString number(double value, int decimals)
{
    return std::isnan(value) ? QStringLiteral("–") : QLocale().toString(value, 'f', decimals);
}

QTableWidget *table(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(QLatin1StringView(name));
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

} // namespace

StationsWindow::StationsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("StationsWindow"));
    setWindowTitle(QStringLiteral("Stations"));
    m_stations = table(this, "stationTable",
        { QStringLiteral("Station"), QStringLiteral("Frames"), QStringLiteral("Only it"), QStringLiteral("Passes"),
            QStringLiteral("First (UTC)"), QStringLiteral("Last (UTC)"), QStringLiteral("Clock offset (ms)"),
            QStringLiteral("Spread (ms)"), QStringLiteral("Clock") });
    m_segments = table(this, "segmentTable",
        { QStringLiteral("Segment"), QStringLiteral("First (UTC)"), QStringLiteral("Last (UTC)"),
            QStringLiteral("Epoch (UTC)"), QStringLiteral("Ticks per second"), QStringLiteral("ppm"),
            QStringLiteral("Residual (ms)"), QStringLiteral("Records"), QStringLiteral("Stations") });
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("clockNote"));
    m_note->setWordWrap(true);
    m_stations->setToolTip(QStringLiteral("Double-click a station to chart only the records it heard; "
                                          "double-click it again, or press All stations, for every record"));
    auto *all = new QPushButton(QStringLiteral("All stations"), this);
    all->setObjectName(QStringLiteral("allStations"));
    all->setToolTip(QStringLiteral("Chart every station's records again"));
    connect(all, &QPushButton::clicked, this, &StationsWindow::allStationsRequested);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // Stretch factors 3 and 2 give the station table more of the height than the segment table.
    layout->addWidget(m_stations, 3);
    layout->addWidget(all, 0, Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("Mission clock segments"), this));
    layout->addWidget(m_segments, 2);
    layout->addWidget(m_note);
    resize(860, 480);
    // Only column 0 holds the station key, so a double-click anywhere in the row reads it from
    // there. A row without that item emits nothing.
    connect(m_stations, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem *item = m_stations->item(row, 0);
        if (item)
            emit stationActivated(item->data(Qt::UserRole).toString());
    });
}

StationsWindow::~StationsWindow() = default;

void StationsWindow::show(const StationRecord *record, const QString &unnamedStation)
{
    // Clearing first drops the previous record's rows, so a shorter record leaves no stale rows
    // behind.
    m_stations->setRowCount(0);
    m_segments->setRowCount(0);
    if (!record) {
        m_note->setText(QStringLiteral("Nothing is loaded."));
        QWidget::show();
        return;
    }
    m_stations->setRowCount(static_cast<int>(record->stations.size()));
    for (int row = 0; row < m_stations->rowCount(); ++row) {
        const StationSummary &s = record->stations[static_cast<std::size_t>(row)];
        // Station 0 shows the caller's unnamedStation caption, but its UserRole still holds
        // s.name, so the emitted key is always s.name, never the caption.
        QTableWidgetItem *name = tableCell(s.station == 0 ? unnamedStation : s.name, false);
        name->setData(Qt::UserRole, s.name);
        m_stations->setItem(row, 0, name);
        m_stations->setItem(row, 1, tableCell(QString::number(s.frames), true));
        m_stations->setItem(row, 2, tableCell(QString::number(s.only), true));
        m_stations->setItem(row, 3, tableCell(QString::number(s.passes), true));
        m_stations->setItem(row, 4, tableCell(clockTimeText(s.firstMs), false));
        m_stations->setItem(row, 5, tableCell(clockTimeText(s.lastMs), false));
        m_stations->setItem(row, 6, tableCell(number(s.offsetMs, 0), true));
        m_stations->setItem(row, 7, tableCell(number(s.spreadMs, 0), true));
        // Only flagged stations get text in the Clock column, drawn in red.
        QTableWidgetItem *flag = tableCell(s.flagged ? QStringLiteral("clock off") : QString(), false);
        if (s.flagged)
            flag->setForeground(Qt::red);
        m_stations->setItem(row, 8, flag);
    }
    const std::vector<ClockSegment> &segments = record->fit.segments;
    m_segments->setRowCount(static_cast<int>(segments.size()));
    for (int row = 0; row < m_segments->rowCount(); ++row) {
        const ClockSegment &s = segments[static_cast<std::size_t>(row)];
        // An unfitted segment shows its reason in the Epoch column and leaves the fit columns
        // blank; its span and counts still show.
        const bool fitted = s.fitted();
        m_segments->setItem(row, 0, tableCell(QString::number(row + 1), true));
        m_segments->setItem(row, 1, tableCell(clockTimeText(s.firstMs), false));
        m_segments->setItem(row, 2, tableCell(clockTimeText(s.lastMs), false));
        // epochMs is rounded to whole milliseconds before it is formatted.
        m_segments->setItem(row, 3, tableCell(fitted ? clockTimeText(std::llround(s.epochMs)) : s.why, false));
        m_segments->setItem(row, 4, tableCell(fitted ? number(s.ticksPerSecond, 9) : QString(), true));
        m_segments->setItem(row, 5, tableCell(fitted ? number(s.ppm(), 3) : QString(), true));
        m_segments->setItem(row, 6, tableCell(fitted ? number(s.residualMs, 0) : QString(), true));
        m_segments->setItem(row, 7, tableCell(QString::number(s.records), true));
        m_segments->setItem(row, 8, tableCell(QString::number(s.stations), true));
    }
    // The merge text follows the fit's reason; trimmed() removes the leading space when there is
    // no reason. With neither, the note is empty.
    const QString why = record->fit.why();
    QString note = why.isEmpty() ? QString() : QStringLiteral("The mission clock is not fitted: %1.").arg(why);
    if (record->merged)
        note = (note + u' ' + record->merged->text()).trimmed();
    m_note->setText(note);
    // This class's show(record, …) hides the base overload, so QWidget::show must be named.
    QWidget::show();
}
