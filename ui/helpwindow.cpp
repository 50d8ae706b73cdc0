/*
 * Builds the help window: a top-level widget whose only content is a read-only text browser filled
 * with a fixed HTML text. The constructor asks the static helpHtml for that text once and lays the
 * browser out to cover the whole window. helpHtml needs no instance, so the text can be had
 * without opening a window. Nothing in the text is derived from the menus, the actions or the
 * configuration, so a change to a key, a menu entry or a setting name has to be repeated here by
 * hand.
 */
#include "ui/helpwindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

// Qt::Window makes the widget a window of its own even though it has a parent, so it is not drawn
// inside the parent. No modality is set, so the rest of the program stays usable while it is open.
// The parent still owns it and deletes it with itself.
HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // The object names give the window and its browser fixed names by which findChild or a style
    // sheet selector can reach them.
    setObjectName(QStringLiteral("HelpWindow"));
    // The title is fixed here; it does not follow the application name set at start.
    setWindowTitle(QStringLiteral("KORVEX7 Help"));
    // Created with this as parent, so QObject's ownership deletes the browser with the window;
    // m_text is never deleted by hand.
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("helpText"));
    // The text is set once; every HelpWindow built calls helpHtml again, and the browser keeps its
    // own document built from the HTML.
    m_text->setHtml(helpHtml());
    auto *layout = new QVBoxLayout(this);
    // Zero margins let the browser reach the window's edges, so its own frame and scroll bars are
    // the only border.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    // Only the starting size in pixels; the user can still resize the window, and the layout gives
    // the browser all of it.
    resize(640, 560);
}

// Defined here, where QTextBrowser is a complete type, since the header only forward-declares it.
// The default body is enough because the browser is a child widget and goes with the window.
HelpWindow::~HelpWindow() = default;

// Static because the text is the same for every window and no member is read.
QString HelpWindow::helpHtml()
{
    // Adjacent literals are joined into one string at compile time. The text is HTML: a literal
    // angle bracket has to be written as &lt; and &gt;, as in the data file's name, and the \n
    // inside the pre block are the line breaks of the limits file example, since outside pre a
    // line break counts as a space. Setting names such as CLOCK_TOLERANCE, LIMITS_PATH and
    // SATNOGS_TOKEN and the 2 s default are plain text, not read from the configuration.
    return QStringLiteral(
        "<h3>The window</h3>"
        "<p>The tabs show one record at a time: the <b>Analog Telemetry</b> and <b>Digital Telemetry</b> "
        "channels (with the operating mode, sequence number and mission clock) and the <b>Dump</b>, one hex "
        "line per frame (click or Shift-click lines, Ctrl+A, Ctrl+C to copy). The navigation bar at the "
        "bottom steps through the records; click it first, then the arrow keys step one record, Page Up / "
        "Page Down ten, Home / End go to the first and the last. <b>#n / max</b> is the record counter.</p>"
        "<p>Click a channel to chart it; Shift-click or right-click a member of a group (battery "
        "temperatures, panel temperatures, magnetometer axes, SS6 sensors) for the group's three channels. "
        "<b>S</b> saves a screenshot of the window in the image folder.</p>"
        "<h3>Menus and keys</h3>"
        "<p>Every menu opens with Alt and its first letter (Alt+F File, Alt+T TLM File, Alt+V View, Alt+C "
        "Chart; Alt+I is Info); <b>F10</b> opens the File menu, the arrow keys go on from there. "
        "<b>F1</b> opens this help.</p><ul>"
        "<li><b>File</b>: Open KISS File (Ctrl+O), Open SatNOGS CSV, Fetch from SatNOGS DB… (Ctrl+D), Open "
        "Recent (the last ten, failed ones marked), Exit (Ctrl+Q). An open command empties the window first, "
        "so cancelling it leaves an empty window.</li>"
        "<li><b>TLM File</b>: Write CSV File (every record, beside the file loaded last), Write TLM File (the "
        "record shown as a report), Export… (passes, JSON Lines or InfluxDB line protocol).</li>"
        "<li><b>View</b>: Passes (Ctrl+P), Stations (each receiving station and the mission clock), Merge "
        "copies from several stations (one record per frame from the next load on), Alarms (Ctrl+L), "
        "Limits… (choose the limits file).</li>"
        "<li><b>Chart</b>: the chart's own menu, also on a right click into the chart.</li>"
        "<li><b>Info</b>: the about box.</li></ul>"
        "<h3>The chart</h3>"
        "<p>The chart shows the selected channel over all records loaded. <b>B</b> switches between bars and "
        "lines and keeps the added channels, the zoom and the axis.</p>"
        "<p>The <b>mouse wheel</b> zooms, <b>dragging</b> pans, a <b>double-click</b> (or Chart › Reset zoom, "
        "Ctrl+0) shows everything again. A thin vertical line marks the record shown in the tabs.</p>"
        "<p>The <b>Chart</b> menu and the chart's right-click menu hold the same entries:</p><ul>"
        "<li><b>Time axis</b>: records at their reception time (UTC) instead of one per step; the date "
        "stands once where it changes.</li>"
        "<li><b>Compress gaps</b>: each pass gets room for its own duration; each gap is marked with its "
        "length.</li>"
        "<li><b>Add channel…</b>: up to six channels, one value axis per unit, at most three units. Added "
        "channels and the axis mode stay over new loads and restarts.</li>"
        "<li><b>Remove channel</b>: takes an added channel out again.</li>"
        "<li><b>Statistics of what is shown</b>: n, minimum, maximum and mean over the part on screen, in a "
        "strip under the chart.</li>"
        "<li><b>Reset zoom</b> (Ctrl+0).</li>"
        "<li><b>Save image…</b> (Ctrl+S): PNG, SVG or PDF.</li></ul>"
        "<h3>Passes</h3>"
        "<p>View › Passes lists the passes of what is loaded, with the stations that heard each pass and "
        "their frames. A double-click or Enter on a row moves to the pass's first record and shows the pass "
        "in the chart.</p>"
        "<h3>Stations and the mission clock</h3>"
        "<p>View › Merge copies from several stations (remembered; always on for a fetch from the SatNOGS DB) "
        "makes the copies of one frame that several stations heard one record, from the next load on. The "
        "satellite's mission clock is fitted to UTC over every station's reception times, segment by segment "
        "between the clock's resets; a merged record takes the fitted time, and a record that had no time "
        "gets it as an estimate: “≈” before its reception time on the Digital Telemetry tab, and a hollow "
        "point on the chart's time axis, where a dash-dotted line marks each mission clock reset. The window "
        "stays usable while a merge runs (the status line says so; files open again once it is done). The "
        "status line and the Dump tab say how many copies became how many records.</p>"
        "<p>View › Stations lists each station: frames, frames only it heard, passes, first and last "
        "reception, and its clock's offset from the fit and spread, marked <i>clock off</i> beyond "
        "CLOCK_TOLERANCE of conf.ini (2 s). Under it the clock's segments: first and last record, epoch, "
        "ticks per second and their difference from one a second in ppm, residual spread, records and "
        "stations. A segment with fewer than 3 records with a reception time is not fitted, and the window "
        "says so. Double-click a station to chart only the records it heard; double-click it again, or "
        "press All stations, to chart every record.</p>"
        "<h3>Limits and alarms</h3>"
        "<p>With a limits file the value boxes of channels out of bounds turn yellow or red. The mark after "
        "the unit tells the level without its colour: ▲ above, ▼ below, ● a listed state for yellow; the "
        "same mark doubled (▲▲, ▼▼, ●●) for red. Each tab's title carries the worst level on it. The "
        "tooltip of a value box names its bounds, its level, since which record and why. While limits are "
        "in use the selected channel is light blue. The chart draws the bounds of the charted channels: "
        "yellow dashed, red dash-dotted, each labelled with its level and value, and the value axis always "
        "shows them.</p>"
        "<p>The limits file is <tt>limits.ini</tt> beside the program or in ~/.config/korvex7/, the file "
        "named by <tt>LIMITS_PATH=</tt> in conf.ini, or the one chosen last with View › Limits… (which wins "
        "over LIMITS_PATH until another is chosen). Its sections name channels by caption:</p>"
        "<pre>[Battery Voltage]\nRED_LOW = 20.5\nYELLOW_LOW = 22\nYELLOW_HIGH = 28\nRED_HIGH = 29.5\n"
        "PERSISTENCE = 3\n\n[Battery_Warning]\nYELLOW_WHEN = 1\nRED_WHEN = 2, 3</pre>"
        "<p>A value equal to a bound is inside it. Battery_Warning and the flags list values (warning 0 NONE, "
        "1 LOW, 2 CRIT, 3 HIGH; a flag 0 False, 1 True). PERSISTENCE = N: a channel changes level only "
        "after N records in a row have the new level. Lines starting with # or ; are comments. A mistake "
        "names its line and the rest is used.</p>"
        "<p><b>View › Alarms</b> (Ctrl+L) lists every change of level: click a column title to sort by it, "
        "choose a channel, a level or <i>Unacknowledged only</i> to filter. Enter or a double-click goes to "
        "the record, brings the channel's tab up and selects it. <b>Acknowledge</b> / <b>Acknowledge All</b> "
        "mark rows with the time. The number of red alarms not acknowledged stands at the right of the menu "
        "bar; a click on it opens the list. A red alarm in a live frame shows in the status line and the "
        "title until it is acknowledged, and ALARM_COMMAND runs.</p>"
        "<h3>Fetching from the SatNOGS DB</h3>"
        "<p>File › Fetch from SatNOGS DB… (Ctrl+D) asks for the NORAD id and a UTC range and fetches the "
        "frames the world's stations received. The API key comes from the environment variable "
        "SATNOGS_DB_TOKEN or SATNOGS_TOKEN= in conf.ini. The fetched frames replace what the window shows, "
        "as an open command does (the dialog says so first); the file satnogs-&lt;norad&gt;.json stays in "
        "the data folder so the next fetch asks only for what is newer. Cancel stops; what was fetched waits "
        "for the next fetch.</p>"
        "<h3>Live reception and sharing</h3>"
        "<p><b>TCP client</b> connects to the KISS server of conf.ini (TCP_SERVER, TCP_PORT); the lamp shows "
        "the connection. Every frame received goes to the day's capture log. With SHARE=YES (and NORAD_ID, "
        "CALLSIGN, LATITUDE, LONGITUDE) live frames are shared with the SatNOGS DB; with INFLUX_URL they are "
        "written to InfluxDB. <b>Shared n, waiting m</b> beside the connection counts them. What a peer "
        "answers when it refuses frames, and a setting that keeps sharing off, are said in the status "
        "line; refused frames go to rejects-sids.txt or rejects-influx.txt.</p>"
        "<h3>What the window remembers</h3>"
        "<p>In ~/.config/korvex7/window.conf: Open Recent, the folder of each dialog, the chart's axis mode "
        "and added channels, the place of the Passes window and the limits file chosen last.</p>");
}
