// The window's widgets: where each control of the client area stands, the menus, and how the
// window fits its screen.

#include "ui/mainwindow.h"

#include "ui/channelchart.h"
#include "ui/lampwidget.h"
#include "ui/recordview.h"
#include "ui/statusline.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The client area's fixed size in pixels; fitToScreen adds the menu bar's height to ClientHeight
// to get the window's content size, so 767 is the area below the menus.
constexpr int ClientWidth = 735;
constexpr int ClientHeight = 767;

// The bottom row: the status line ends 7 pixels left of the counter, whose right edge stays put.
constexpr int BottomRowY = 736;
// The screenshot button spans x 8 to 40, so the status line starts at 48, leaving a 7-pixel gap
// after the button.
constexpr int StatusLeft = 48;
constexpr int StatusCounterGap = 7;
constexpr int CounterWidth = 65;
// The counter's right edge, 633, which fitCounter keeps fixed. With a 65-pixel counter, the
// counter spans 568 to 632 and the navigator starts at 640, leaving another 7-pixel gap.
constexpr int CounterRight = 568 + CounterWidth;
constexpr int BottomLineHeight = 19;

// WindowGrey is both the window's background and the base of the flat lines, so the status line
// and counter look like labels rather than edit boxes.
const QColor WindowGrey(240, 240, 240);
const QColor TextGrey(128, 128, 128);
const QColor PathBlue(0, 0, 255);

// Names and places a widget in one step and returns it with its own type, so the caller can keep
// the typed pointer and chain its own setup.
template <typename W> W *placed(W *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QLatin1StringView(name));
    widget->setGeometry(geometry);
    return widget;
}

// Builds a read-only, frameless StatusLine painted in the window's grey. ClickFocus lets a click
// select its text, while Tab never stops on it.
StatusLine *flatLine(QWidget *parent, const char *name, const QRect &geometry, const QColor &text)
{
    auto *line = placed(new StatusLine(parent), name, geometry);
    line->setReadOnly(true);
    line->setFrame(false);
    line->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Base, WindowGrey);
    palette.setColor(QPalette::Text, text);
    line->setPalette(palette);
    return line;
}

} // namespace

void MainWindow::createClientArea()
{
    // The grey palette is set on the window before any child exists, so every control made below
    // inherits it; the client area paints it through setAutoFillBackground.
    QPalette grey = palette();
    grey.setColor(QPalette::Window, WindowGrey);
    setPalette(grey);

    // The client area has a fixed size; it sits in a scroll area that shows it whole wherever the
    // screen has room, and scrolls where a small screen or a large display scale leaves too little.
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(QStringLiteral("ClientScroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both scroll bars start off. fitToScreen turns on only the bars that the screen's room calls
    // for.
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The client area is made without a parent; setWidget then reparents it into the scroll area's
    // viewport.
    auto *client = new QWidget;
    m_client = client;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    client->setAutoFillBackground(true);
    QFont dialogFont = client->font();
    dialogFont.setPointSizeF(8.25);
    client->setFont(dialogFont);
    m_scroller->setWidget(client);
    setCentralWidget(m_scroller);

    // The create steps use m_session for the record view and chart, so the session must exist
    // before createClientArea runs.
    createTopStrip(client);
    createRecordView(client);
    createChartFrame(client);
    createBottomRow(client);
    createMenus(); // the Chart menu holds the chart's own actions
}

void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_openKissAction = file->addAction(QStringLiteral("Open KISS File"), this, &MainWindow::openKissFile);
    m_openKissAction->setObjectName(QStringLiteral("MnuOpenKISSFile"));
    m_openKissAction->setShortcut(QKeySequence::Open);
    m_openSatnogsAction = file->addAction(QStringLiteral("Open SatNOGS CSV"), this, &MainWindow::openSatnogsCsv);
    m_openSatnogsAction->setObjectName(QStringLiteral("MnuOpenServerLog"));
    QAction *fetch = file->addAction(QStringLiteral("Fetch from SatNOGS DB…"), this, &MainWindow::showFetchDialog);
    fetch->setObjectName(QStringLiteral("MnuFetchSatnogs"));
    fetch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_recentMenu = file->addMenu(QStringLiteral("Open Recent"));
    m_recentMenu->setObjectName(QStringLiteral("MnuOpenRecent"));
    // fillRecentMenu fills m_recentMenu, so it can only run after the line above has set that
    // menu.
    fillRecentMenu();
    file->addSeparator();
    // Exit goes through QWidget::close, so closeEvent runs exactly as it does for the title bar's
    // close button.
    QAction *exit = file->addAction(QStringLiteral("Exit"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    // Ctrl+Q on every desktop: QKeySequence::Quit is empty where the window manager closes with Alt+F4.
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *tlm = bar->addMenu(QStringLiteral("TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::writeCsvFile)
        ->setObjectName(QStringLiteral("WriteCSVFile"));
    tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::writeTlmFile)
        ->setObjectName(QStringLiteral("WriteTLMFile"));
    tlm->addAction(QStringLiteral("Export…"), this, &MainWindow::exportForTools)
        ->setObjectName(QStringLiteral("MnuExport"));

    QMenu *view = bar->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("MnuView"));
    QAction *passes = view->addAction(QStringLiteral("Passes"), this, &MainWindow::showPasses);
    passes->setObjectName(QStringLiteral("MnuPasses"));
    passes->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    view->addAction(QStringLiteral("Stations"), this, &MainWindow::showStations)
        ->setObjectName(QStringLiteral("MnuStations"));
    m_mergeAction = view->addAction(QStringLiteral("Merge copies from several stations"));
    m_mergeAction->setObjectName(QStringLiteral("MnuMergeStations"));
    m_mergeAction->setCheckable(true);
    // The checked state is restored before the toggled connection exists, so start-up shows no
    // status message. Each later toggle is stored in the memory at once but, as the message says,
    // only changes loads that start afterwards.
    m_mergeAction->setChecked(m_memory.mergeStations());
    connect(m_mergeAction, &QAction::toggled, this, [this](bool on) {
        m_memory.setMergeStations(on);
        setStatusText(on ? QStringLiteral("Copies from several stations are merged from the next load on")
                         : QStringLiteral("Copies from several stations are kept apart from the next load on"));
    });

    createChartMenu();

    // Info sits directly on the menu bar with no menu of its own, so the Alt-letter handler below
    // triggers it instead of opening it.
    QAction *info = bar->addAction(QStringLiteral("Info"), this, &MainWindow::showInfo);
    info->setObjectName(QStringLiteral("MnuInfo"));
    // Help lives only on the window, not in any menu, so F1 works although no menu lists it.
    auto *help = new QAction(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("helpAction"));
    help->setShortcut(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, &MainWindow::showHelp);
    addAction(help);

    // Alt and a menu's first letter opens it, F10 the first menu, without an "&" in the captions.
    for (QAction *entry : bar->actions()) {
        const QString title = entry->text();
        if (title.isEmpty())
            continue;
        auto *open = new QAction(this);
        open->setShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(title.front().toUpper().unicode()))));
        connect(open, &QAction::triggered, this, [bar, entry] {
            if (entry->menu())
                bar->setActiveAction(entry);
            else
                entry->trigger();
        });
        addAction(open);
    }
    auto *firstMenu = new QAction(this);
    firstMenu->setShortcut(QKeySequence(Qt::Key_F10));
    // F10 always opens File, the first menu, whatever entry was active before.
    connect(firstMenu, &QAction::triggered, this, [bar, file] { bar->setActiveAction(file->menuAction()); });
    addAction(firstMenu);
}

void MainWindow::createTopStrip(QWidget *client)
{
    m_tcpCheck = placed(new QCheckBox(QStringLiteral("TCP client"), client), "Check5", QRect(8, 8, 81, 17));
    connect(m_tcpCheck, &QCheckBox::clicked, this, &MainWindow::connectOrDisconnect);

    m_lamp = placed(new LampWidget(client), "Shape10", QRect(104, 12, 17, 9));

    m_serverLabel = placed(new QLabel(client), "Label2", QRect(128, 8, 281, 17));
    QPalette greyText = m_serverLabel->palette();
    greyText.setColor(QPalette::WindowText, TextGrey);
    m_serverLabel->setPalette(greyText);

    m_pathLabel = placed(new QLabel(client), "Label5", QRect(592, 8, 129, 17));
    m_pathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = m_pathLabel->font();
    bold.setBold(true);
    m_pathLabel->setFont(bold);
    QPalette blue = m_pathLabel->palette();
    blue.setColor(QPalette::WindowText, PathBlue);
    m_pathLabel->setPalette(blue);
    // The path of two six-letter callsigns is 16 bold characters; the label keeps its right edge and
    // reaches left into the empty middle of the strip as far as the widest of them needs.
    const int pathRight = m_pathLabel->geometry().right();
    const int widest = QFontMetrics(bold).horizontalAdvance(QStringLiteral("WWWWWW -> WWWWWW")) + 2;
    // The label never starts less than 8 pixels after Label2's right edge: 128 + 281 - 1 + 8 =
    // 416. If the widest path measured 200 pixels, the left edge would be max(416, 721 - 200) =
    // 521. A path narrower than 129 pixels keeps the original width.
    const int pathLeft = std::max(m_serverLabel->geometry().right() + 8, pathRight + 1 - std::max(129, widest));
    // The rectangle built from two corners spans y 8 to 24 inclusive, which is the same 17-pixel
    // height as before.
    m_pathLabel->setGeometry(QRect(QPoint(pathLeft, 8), QPoint(pathRight, 8 + 17 - 1)));
}

void MainWindow::createRecordView(QWidget *client)
{
    // The record view is built on the session's dump, and the window reaches the dump's widget
    // through it (m_dumpView) instead of making its own.
    m_recordView = new RecordView(m_session->telemetry().dump, client);
    m_recordView->setGeometry(8, 32, 721, 361);
    m_dumpView = m_recordView->dumpView();
    connect(m_recordView, &RecordView::channelClicked, this, &MainWindow::selectChannel);
}

void MainWindow::createChartFrame(QWidget *client)
{
    // Frame1 is the chart itself: the plot MSChart1 and the check box Check1 "B".
    m_chartFrame = new ChannelChart(m_session->telemetry().store, client);
    m_chartFrame->move(8, 400);
    // Check1 belongs to the chart and is found by its object name. findChild gives null when no
    // child carries that name.
    m_barsCheck = m_chartFrame->findChild<QCheckBox *>(QStringLiteral("Check1"));
    connect(m_chartFrame, &ChannelChart::restyleRequested, this, &MainWindow::restyleChart);
}

void MainWindow::createBottomRow(QWidget *client)
{
    m_screenshotButton = placed(new QPushButton(QStringLiteral("S"), client), "Command1", QRect(8, 736, 33, 21));
    m_screenshotButton->setToolTip(QStringLiteral("Save a screenshot of the window"));
    connect(m_screenshotButton, &QPushButton::clicked, this, &MainWindow::takeScreenshot);

    // Status width is 633 - 65 - 7 - 48 = 513, so the line spans x 48 to 560.
    m_status = flatLine(client, "Text4",
        QRect(StatusLeft, BottomRowY, CounterRight - CounterWidth - StatusCounterGap - StatusLeft, BottomLineHeight),
        TextGrey);
    m_counter
        = flatLine(client, "Text2", QRect(CounterRight - CounterWidth, BottomRowY, CounterWidth, BottomLineHeight),
            palette().color(QPalette::WindowText));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Every change of the counter's text re-measures it, so a growing record count widens the
    // counter without any caller having to do it.
    connect(m_counter, &QLineEdit::textChanged, this, &MainWindow::fitCounter);

    m_navigator = placed(new QScrollBar(Qt::Horizontal, client), "HScroll1", QRect(640, 736, 89, 25));
    // Records are counted from 1, so the bar starts at 1. Its maximum stays at QScrollBar's
    // default until setNavigatorMaximum changes it.
    m_navigator->setMinimum(1);
    m_navigator->setValue(1);
    m_navigator->setSingleStep(1);
    m_navigator->setPageStep(1); // the page areas move by one record, like the arrows
    m_navigator->setFocusPolicy(Qt::StrongFocus);
    m_navigator->installEventFilter(this); // keyboard steps
    // Keeps the cached maximum in step with the bar's actual maximum from the start.
    m_navigatorMaximum = m_navigator->maximum();
    connect(m_navigator, &QScrollBar::valueChanged, this, &MainWindow::navigatorChanged);
}

void MainWindow::fitCounter()
{
    // The counter grows to the left into the status line, so "#n / max" shows whole at any count.
    const int width = std::max(CounterWidth, m_counter->widthFor(m_counter->text()));
    // An unchanged width returns early, so typing the same length of count causes no relayout.
    if (width == m_counter->width())
        return;
    m_counter->setGeometry(CounterRight - width, BottomRowY, width, BottomLineHeight);
    m_status->setGeometry(
        StatusLeft, BottomRowY, std::max(0, CounterRight - width - StatusCounterGap - StatusLeft), BottomLineHeight);
}

void MainWindow::fitToScreen()
{
    // screen() can be null before the window is placed, so the primary screen is used as a
    // fallback. With no screen at all the window is left as it is.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size(); // title bar and borders; none before the first show
    const QSize room = available.size() - frame;
    const int menuHeight = menuBar()->sizeHint().height();
    const QSize whole(ClientWidth, ClientHeight + menuHeight);

    if (whole.width() <= room.width() && whole.height() <= room.height()) {
        m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedSize(whole);
        // The centre is computed from the whole frame, title bar included, and for a top-level
        // window move() places that frame.
        move(available.center() - QRect(QPoint(), whole + frame).center());
        return;
    }
    // Too large for the screen at this scale: as much as fits, with scroll bars for the rest.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    // The two tests depend on each other: a vertical bar adds width and a horizontal bar adds
    // height. For example, with room 1000 x 700, a 20-pixel menu bar and a 17-pixel bar, whole is
    // 735 x 787. That is too high, width 752 still fits, and the window becomes 752 x 700.
    bool tooHigh = whole.height() > room.height();
    const bool tooWide = whole.width() + (tooHigh ? bar : 0) > room.width();
    tooHigh = tooHigh || whole.height() + (tooWide ? bar : 0) > room.height();
    const QSize wanted(whole.width() + (tooHigh ? bar : 0), whole.height() + (tooWide ? bar : 0));
    m_scroller->setHorizontalScrollBarPolicy(tooWide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(tooHigh ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    constexpr int Smallest = 200;
    // The size is never larger than the room, and never smaller than 200 x 200 even on a tiny
    // screen.
    setFixedSize(wanted.boundedTo(room).expandedTo(QSize(Smallest, Smallest)));
    // The top-left corner goes to the available area's corner, so the title bar stays reachable
    // however much is cut off.
    move(available.topLeft());
}
