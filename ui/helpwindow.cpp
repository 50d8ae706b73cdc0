#include "ui/helpwindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Charts and passes"));
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("helpText"));
    m_text->setHtml(helpHtml());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    resize(560, 480);
}

HelpWindow::~HelpWindow() = default;

QString HelpWindow::helpHtml()
{
    return QStringLiteral(
        "<h3>The chart</h3>"
        "<p>Click a channel in the tabs to chart it over all records loaded; Shift-click or right-click a "
        "member of a group for the group's three channels. <b>B</b> switches between bars and lines and "
        "keeps the added channels, the zoom and the axis.</p>"
        "<p>The <b>mouse wheel</b> zooms, <b>dragging</b> pans, a <b>double-click</b> (or Chart › Reset zoom, "
        "Ctrl+0) shows everything again. A thin vertical line marks the record shown in the tabs.</p>"
        "<p>The <b>Chart</b> menu and the chart's right-click menu hold the same entries:</p><ul>"
        "<li><b>Time axis</b>: records at their reception time (UTC) instead of one per step.</li>"
        "<li><b>Compress gaps</b>: each pass gets room for its own duration; each gap is marked with its "
        "length.</li>"
        "<li><b>Add channel…</b>: up to six channels, one value axis per unit, at most three units.</li>"
        "<li><b>Remove channel</b>: takes an added channel out again.</li>"
        "<li><b>Statistics of what is shown</b>: n, minimum, maximum and mean over the part on screen, in a "
        "strip under the chart.</li>"
        "<li><b>Reset zoom</b> (Ctrl+0).</li>"
        "<li><b>Save image…</b> (Ctrl+S): PNG, SVG or PDF.</li></ul>"
        "<h3>Passes</h3>"
        "<p>View › Passes lists the passes of what is loaded. A double-click or Enter on a row moves to the "
        "pass's first record and shows the pass in the chart.</p>"
        "<h3>Stations and the mission clock</h3>"
        "<p>View › Merge copies from several stations (remembered; always on for a fetch from the SatNOGS DB) "
        "makes the copies of one frame that several stations heard one record, from the next load on. The "
        "satellite's mission clock is fitted to UTC over every station's reception times, segment by segment "
        "between the clock's resets; a merged record takes the fitted time, and a record that had no time "
        "gets it as an estimate. The status line and the Dump tab say how many copies became how many "
        "records.</p>"
        "<p>View › Stations lists each station: frames, frames only it heard, passes, first and last "
        "reception, and its clock's offset from the fit and spread, marked <i>clock off</i> beyond "
        "CLOCK_TOLERANCE of conf.ini (2 s). Under it the clock's segments: first and last record, epoch, "
        "ticks per second and their difference from one a second in ppm, residual spread, records and "
        "stations. A segment with fewer than 3 records with a reception time is not fitted, and the window "
        "says so.</p>"
        "<h3>Files</h3>"
        "<p>File › Open KISS File (Ctrl+O), Open SatNOGS CSV and Open Recent (the last ten, failed ones "
        "marked); Exit (Ctrl+Q). TLM File › Export… writes the passes, JSON Lines or line protocol. The "
        "window remembers the recent files, the folder of each dialog, the chart's axis and added channels "
        "and the place of the Passes window.</p>");
}
