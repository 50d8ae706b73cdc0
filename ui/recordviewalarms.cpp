// RecordView's alarm marks: value box colours, the mark beside each value and the tab titles.

#include "ui/recordview.h"

#include <QLabel>
#include <QLineEdit>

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

        QLabel *&mark = m_marks[static_cast<std::size_t>(i)];
        if (!mark && alarm.level != Level::Ok && tab != ChannelTab::Hidden) {
            // In the gap between the value box and the unit.
            QLineEdit *value = m_values[i];
            mark = new QLabel(value->parentWidget());
            mark->setObjectName(QStringLiteral("AlarmMark_%1").arg(i));
            mark->setGeometry(value->geometry().right() + 1, value->y(), 7, value->height());
            QFont small = mark->font();
            small.setPointSizeF(6);
            mark->setFont(small);
            mark->setAlignment(Qt::AlignCenter);
            mark->show();
        }
        if (mark) {
            const QString text = alarm.mark.isNull() ? QString() : QString(alarm.mark);
            if (mark->text() != text)
                mark->setText(text);
            const QString tip = alarm.level == Level::Ok ? QString() : QString::fromLatin1(levelName(alarm.level));
            if (mark->toolTip() != tip)
                mark->setToolTip(tip);
        }
        if (m_levels[static_cast<std::size_t>(i)] != alarm.level) {
            m_levels[static_cast<std::size_t>(i)] = alarm.level;
            paintValueBox(i);
        }
    }
    // A tab bar lays itself out anew on every setTabText: only when the title changes.
    const QString titles[] = { tabTitle("Analog Telemetry", analog), tabTitle("Digital Telemetry", digital) };
    for (int tab = 0; tab < 2; ++tab) {
        if (tabText(tab) != titles[tab])
            setTabText(tab, titles[tab]);
    }
}

QString RecordView::alarmMark(int channel) const
{
    const QLabel *mark = m_marks[static_cast<std::size_t>(channel)];
    return mark ? mark->text() : QString();
}
