// RecordView's alarm marks: value box colours, the mark beside each value and the tab titles, and
// the tab strip that follows a title's width without repainting the pages.

#include "ui/recordview.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

namespace {

/** The tab title with the worst level of its channels: "Analog Telemetry", "… — YELLOW", "… — RED". */
QString tabTitle(const char *name, Level worst)
{
    QString title = QLatin1StringView(name);
    if (worst == Level::Red)
        title += QStringLiteral(" \u2014 RED");
    else if (worst == Level::Yellow)
        title += QStringLiteral(" \u2014 YELLOW");
    return title;
}

} // namespace

void RecordView::showAlarms(const std::array<ValueAlarm, ChannelCount> &alarms)
{
    Level analog = Level::Ok;
    Level digital = Level::Ok;
    for (int i = 0; i < ChannelCount; ++i) {
        const ValueAlarm &alarm = alarms[static_cast<std::size_t>(i)];
        const ChannelTab tab = ChannelCatalogue::channel(i).place.tab;
        if (tab == ChannelTab::Analog)
            analog = std::max(analog, alarm.level);
        else if (tab == ChannelTab::Digital)
            digital = std::max(digital, alarm.level);

        if (m_levels[static_cast<std::size_t>(i)] == alarm.level
            && m_markChars[static_cast<std::size_t>(i)] == alarm.mark)
            continue; // as shown: most steps through a pass change no channel's level
        m_markChars[static_cast<std::size_t>(i)] = alarm.mark;
        QLabel *&mark = m_marks[static_cast<std::size_t>(i)];
        if (!mark && alarm.level != Level::Ok && tab != ChannelTab::Hidden) {
            // After the unit, in the unit's font: the gap between box and unit is too narrow for a mark
            // that can be read, and one there would touch the unit.
            const QLabel *unit = m_units[static_cast<std::size_t>(i)];
            mark = new QLabel(unit->parentWidget());
            mark->setObjectName(QStringLiteral("AlarmMark_%1").arg(i));
            QFont bold = unit->font();
            bold.setBold(true);
            mark->setFont(bold);
            const QFontMetrics metrics(bold);
            const int unitWidth = unit->text().isEmpty() ? 0 : unit->fontMetrics().horizontalAdvance(unit->text());
            const int gap = std::max(3, metrics.averageCharWidth() / 2);
            const int width = metrics.horizontalAdvance(QStringLiteral("\u25B2\u25B2")) + 2;
            mark->setGeometry(unit->x() + unitWidth + gap, unit->y(), width, unit->height());
            mark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            mark->show();
        }
        if (mark) {
            // Red doubles the mark, so the level shows without its colour.
            const QString text = alarm.mark.isNull() ? QString()
                : alarm.level == Level::Red          ? QString(2, alarm.mark)
                                                     : QString(alarm.mark);
            if (mark->text() != text)
                mark->setText(text);
            const QString tip = alarm.level == Level::Ok ? QString() : QString::fromLatin1(levelName(alarm.level));
            if (mark->toolTip() != tip)
                mark->setToolTip(tip);
            QPalette palette = mark->palette();
            const QColor colour = alarm.level == Level::Red ? QColor(192, 0, 0) : QColor(Qt::black);
            if (palette.color(QPalette::WindowText) != colour) {
                palette.setColor(QPalette::WindowText, colour);
                mark->setPalette(palette);
            }
        }
        if (m_levels[static_cast<std::size_t>(i)] != alarm.level) {
            m_levels[static_cast<std::size_t>(i)] = alarm.level;
            paintValueBox(i);
        }
    }
    m_tabLevels = { analog, digital };
    if (m_tabLevels == m_shownTabLevels) {
        m_titleTimer.stop();
        return;
    }
    // A new title lays out and repaints the tab strip, which costs as much as a step itself: while
    // the user steps through a pass, the titles follow at most every TitleIntervalMs.
    const qint64 since = m_titlesShown.isValid() ? m_titlesShown.elapsed() : TitleIntervalMs;
    if (since >= TitleIntervalMs)
        showTabTitles();
    else if (!m_titleTimer.isActive())
        m_titleTimer.start(int(TitleIntervalMs - since));
}

void RecordView::showTabTitles()
{
    m_titleTimer.stop();
    m_titlesShown.start();
    m_shownTabLevels = m_tabLevels;
    // Through the strip itself: QTabWidget::setTabText lays out and repaints the whole tab control,
    // every row included; the strip asks for a layout that resizeTabStripOnly keeps to the strip.
    const QString titles[]
        = { tabTitle("Analog Telemetry", m_tabLevels[0]), tabTitle("Digital Telemetry", m_tabLevels[1]) };
    for (int tab = 0; tab < 2; ++tab) {
        if (tabText(tab) != titles[tab])
            tabBar()->setTabText(tab, titles[tab]);
    }
}

QString RecordView::alarmMark(int channel) const
{
    const QLabel *mark = m_marks[static_cast<std::size_t>(channel)];
    return mark ? mark->text() : QString();
}

bool RecordView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && resizeTabStripOnly())
        return QWidget::event(event); // QTabWidget's own handling would lay out and repaint it all
    return QTabWidget::event(event);
}

bool RecordView::resizeTabStripOnly()
{
    // The alarm level in a tab title changes its width on many steps through a pass; the pages and
    // the pane stay where they are as long as the strip keeps its height.
    if (!isVisible())
        return false;
    const auto *stack = findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QTabBar *strip = tabBar();
    if (!stack || !strip)
        return false;
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const QRect stripRect = style()->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this);
    const QRect pageRect = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    const QRect before = strip->geometry();
    if (pageRect != stack->geometry() || stripRect.top() != before.top() || stripRect.height() != before.height())
        return false;
    // Moving the strip repaints what it uncovers and what it now covers, never the rows.
    if (stripRect != before)
        strip->setGeometry(stripRect);
    return true;
}
