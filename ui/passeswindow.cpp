/*
 * Shows the passes of a RecordStore in a table window, one row each, and keeps the rows in step
 * with the store. refresh() compares the store's generation and record count with those the passes
 * were last found over. If nothing changed it does nothing; if records were only appended it
 * recounts from the last pass on; otherwise it finds every pass again. fillRows then rewrites the
 * rows from the first one that may differ. A double click or Enter calls refresh() before
 * passActivated is emitted, so the emitted range always lies within the store.
 */
#include "ui/passeswindow.h"

#include "core/copymerge.h"
#include "core/receptiontime.h"
#include "core/recordstore.h"
#include "ui/tablecell.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Hours do not wrap at a day and fractions of a second are dropped: 90061000 ms gives "25:01:01".
QString durationText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

PassesWindow::PassesWindow(const RecordStore &store, qint64 gapMs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_gapMs(gapMs)
{
    setObjectName(QStringLiteral("PassesWindow"));
    setWindowTitle(QStringLiteral("Passes"));
    m_table = new QTableWidget(0, 7, this);
    m_table->setObjectName(QStringLiteral("passTable"));
    m_table->setHorizontalHeaderLabels({ QStringLiteral("Pass"), QStringLiteral("Start (UTC)"),
        QStringLiteral("End (UTC)"), QStringLiteral("Duration"), QStringLiteral("Frames"), QStringLiteral("Duplicates"),
        QStringLiteral("Stations") });
    m_table->verticalHeader()->setVisible(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table);
    resize(760, 320);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activate(row); });
    // The filter lets Enter on the table activate the current row.
    m_table->installEventFilter(this);
    refresh();
}

PassesWindow::~PassesWindow() = default;

bool PassesWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_table->currentRow() >= 0) {
            activate(m_table->currentRow());
            // Returning true consumes the key, so the table's own Enter handling does not run.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PassesWindow::activate(int row)
{
    // The store may have been emptied or refilled since the table was drawn.
    refresh();
    if (row >= 0 && static_cast<std::size_t>(row) < m_passes.size()) {
        const Pass &pass = m_passes[static_cast<std::size_t>(row)];
        emit passActivated(pass.firstRow, pass.lastRow);
    }
}

void PassesWindow::refresh()
{
    const int count = m_store.recordCount();
    // m_filled false forces a full rebuild even when the generation and count happen to match.
    if (m_filled && m_store.generation() == m_generation && count == m_rows)
        return;
    std::size_t from = 0;
    // The same generation with more records means records were appended, not replaced.
    if (m_filled && m_store.generation() == m_generation && count > m_rows) {
        // Records appended (a live frame): only the last pass can change, and new ones follow it.
        from = m_passes.empty() ? 0 : m_passes.size() - 1;
        // The old record count m_rows tells updatePasses where the appended records begin.
        updatePasses(m_passes, m_store, m_rows, m_gapMs);
    } else {
        // A changed generation or a smaller count rebuilds from scratch, and from stays 0.
        m_passes = findPasses(m_store, m_gapMs);
    }
    m_rows = count;
    m_generation = m_store.generation();
    m_filled = true;
    fillRows(from);
}

void PassesWindow::fillRows(std::size_t from)
{
    // Setting the row count first drops surplus rows; rows before from keep their items.
    m_table->setRowCount(static_cast<int>(m_passes.size()));
    for (std::size_t i = from; i < m_passes.size(); ++i) {
        const Pass &p = m_passes[i];
        const int row = static_cast<int>(i);
        m_table->setItem(row, 0, tableCell(QString::number(p.number), true));
        m_table->setItem(row, 1, tableCell(receptionTimeSecondsText(p.startMs), false));
        m_table->setItem(row, 2, tableCell(receptionTimeSecondsText(p.endMs), false));
        m_table->setItem(row, 3, tableCell(durationText(p.endMs - p.startMs), true));
        m_table->setItem(row, 4, tableCell(QString::number(p.frames), true));
        m_table->setItem(row, 5, tableCell(QString::number(p.duplicates), true));
        m_table->setItem(row, 6, tableCell(stationsText(p), false));
    }
}

void PassesWindow::setStationSource(std::function<const StationRecord *()> record, const QString &unnamedStation)
{
    m_stationRecord = std::move(record);
    m_unnamedStation = unnamedStation;
    m_filled = false; // the column is written anew
    refresh();
}

QString PassesWindow::stationsText(const Pass &pass) const
{
    // With no source set, or a source that returns nullptr, stationsOfRecords gets a null record.
    const StationRecord *record = m_stationRecord ? m_stationRecord() : nullptr;
    QStringList parts;
    for (const StationFrames &s : stationsOfRecords(m_store, record, pass.firstRow, pass.lastRow))
        parts << QStringLiteral("%1 %2").arg(s.name.isEmpty() ? m_unnamedStation : s.name).arg(s.frames);
    return parts.join(QStringLiteral(", "));
}
