#include "ui/recordview.h"

#include "core/operatingmode.h"
#include "core/recordstore.h"
#include "ui/channelgrid.h"
#include "ui/dumpview.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolTip>

#include <algorithm>

#include <optional>
#include <utility>

namespace {

const QColor HighlightYellow(255, 255, 192);
// While limits are in use the selection is light blue: its light yellow would pass for a yellow alarm.
const QColor HighlightBlue(204, 228, 255);

// The value boxes' font: the dialog font's 8.25 points would leave the widest values cut.
constexpr double ValueBoxPointSize = 7.5;

// Places inside a tab are measured from the tab control's top-left corner, tab strip included; Qt's
// page starts below the strip and inside the pane's frame.
constexpr int TabStripHeight = 24;
constexpr int TabPaneLeft = 2;

QPoint inTabPage(int x, int y)
{
    return { x - TabPaneLeft, y - TabStripHeight };
}

QString numberedName(const char *base, int index)
{
    return QLatin1StringView(base) + QLatin1Char('_') + QString::number(index);
}

template <typename W> W *placed(W *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QLatin1StringView(name));
    widget->setGeometry(geometry);
    return widget;
}

QString integerText(double value)
{
    return QString::number(static_cast<qint64>(value));
}

} // namespace

RecordView::RecordView(const DumpText &dump, QWidget *parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("SSTab1"));
    m_titleTimer.setSingleShot(true);
    connect(&m_titleTimer, &QTimer::timeout, this, &RecordView::showTabTitles);

    auto *analogPage = new QWidget;
    analogPage->setObjectName(QStringLiteral("AnalogPage"));
    auto *analogFrame = placed(new QGroupBox(analogPage), "Frame2", QRect(inTabPage(8, 24), QSize(705, 329)));

    auto *digitalPage = new QWidget;
    digitalPage->setObjectName(QStringLiteral("DigitalPage"));
    auto *digitalFrame = placed(new QGroupBox(digitalPage), "Frame3", QRect(inTabPage(8, 24), QSize(705, 121)));
    placed(new QLabel(QStringLiteral("OP Mode:"), digitalPage), "Label7", QRect(inTabPage(8, 160), QSize(65, 17)));
    m_modeLabel = placed(new QLabel(digitalPage), "Label6", QRect(inTabPage(72, 160), QSize(169, 17)));
    m_sequenceLabel = placed(new QLabel(digitalPage), "Label3", QRect(inTabPage(8, 184), QSize(193, 17)));
    m_clockLabel = placed(new QLabel(digitalPage), "Label4", QRect(inTabPage(8, 208), QSize(273, 17)));
    m_receivedLabel = placed(new QLabel(digitalPage), "receivedLabel", QRect(inTabPage(8, 232), QSize(449, 17)));
    m_receivedLabel->setToolTip(QStringLiteral("When the frame was received (UTC); “≈”: estimated "
                                               "from the mission clock, no station gave a time"));

    auto *dumpPage = new QWidget;
    dumpPage->setObjectName(QStringLiteral("DumpPage"));
    m_dumpView = placed(new DumpView(dump, dumpPage), "Text5", QRect(inTabPage(8, 24), QSize(705, 329)));
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(8.25);
    m_dumpView->setFont(fixed);

    addTab(analogPage, QStringLiteral("Analog Telemetry"));
    addTab(digitalPage, QStringLiteral("Digital Telemetry"));
    addTab(dumpPage, QStringLiteral("Dump"));
    setCurrentIndex(0);
    connect(this, &QTabWidget::currentChanged, m_dumpView, &DumpView::refresh);

    createChannelRows(analogFrame, digitalFrame, analogFrame);
}

void RecordView::createChannelRows(QWidget *analogFrame, QWidget *digitalFrame, QWidget *hiddenParent)
{
    m_optionGroup = new QButtonGroup(this);
    m_optionGroup->setExclusive(true);
    // A value box is 49 pixels wide; at the dialog font the widest values ("10002.5", "-2472,9")
    // need more than it has inside, so the boxes use a slightly smaller font.
    QFont valueFont = analogFrame->font();
    valueFont.setPointSizeF(ValueBoxPointSize);
    for (const ChannelDef &def : ChannelCatalogue::channels()) {
        const int i = def.index;
        QWidget *parent = hiddenParent;
        QPoint origin(8, 16);
        if (def.place.tab != ChannelTab::Hidden) {
            parent = def.place.tab == ChannelTab::Analog ? analogFrame : digitalFrame;
            origin = QPoint(8 + 232 * (def.place.column - 1), 16 * def.place.row);
        }
        auto *option = new QRadioButton(parent);
        option->setObjectName(numberedName("Option1", i));
        option->setGeometry(origin.x(), origin.y(), 121, 17);
        option->installEventFilter(this);
        m_optionGroup->addButton(option, i);
        m_options[i] = option;

        auto *value = new QLineEdit(parent);
        value->setObjectName(numberedName("Text1", i));
        value->setGeometry(origin.x() + 128, origin.y(), 49, 19);
        value->setFont(valueFont);
        QPalette white = value->palette();
        white.setColor(QPalette::Base, Qt::white);
        value->setPalette(white);
        value->installEventFilter(this); // the alarm tooltip
        m_values[i] = value;

        auto *unit = new QLabel(parent);
        unit->setObjectName(numberedName("Label1", i));
        unit->setGeometry(origin.x() + 184, origin.y(), 33, 17);
        m_units[i] = unit;

        if (def.place.tab == ChannelTab::Hidden) {
            // These rows exist for showRecord and the TLM report but are never on screen.
            option->setVisible(false);
            value->setVisible(false);
            unit->setVisible(false);
        }
    }
    connect(m_optionGroup, &QButtonGroup::idClicked, this, &RecordView::onOptionClicked);
}

void RecordView::showRecord(const RecordStore &store, int index, bool estimatedTime)
{
    if (index < 1 || index > store.recordCount())
        return;
    const std::array<double, ChannelCount> values = store.values(index);
    const QLocale locale;
    for (int i = 0; i < ChannelCount; ++i) {
        // Unchanged boxes are left alone: stepping through a pass then repaints only what differs.
        const QString text = ChannelCatalogue::valueText(i, values[static_cast<std::size_t>(i)], locale);
        if (m_values[i]->text() != text)
            m_values[i]->setText(text);
    }
    if (const std::optional<QString> mode = operatingModeName(store.opMode(index)))
        m_modeLabel->setText(*mode);
    m_sequenceLabel->setText(QStringLiteral("Sequence:      ") + integerText(store.sequence(index)));
    m_clockLabel->setText(QStringLiteral("Mission Clock: ") + integerText(store.missionClock(index)));
    m_receivedLabel->setText(QStringLiteral("Received:      ") + (estimatedTime ? QStringLiteral("≈ ") : QString())
        + store.receivedAt(index));
}

void RecordView::labelChannels()
{
    for (int i = 0; i < ChannelCount; ++i) {
        m_options[i]->setText(ChannelCatalogue::caption(i));
        m_units[i]->setText(ChannelCatalogue::unit(i));
    }
}

void RecordView::clearValues()
{
    for (QLineEdit *value : m_values)
        value->clear();
}

void RecordView::markSelected(int channel)
{
    for (int j = 0; j < ChannelCount; ++j) {
        const bool highlight = j == channel;
        if (m_highlighted[j] != highlight) {
            m_highlighted[j] = highlight;
            paintValueBox(j);
        }
        if (!highlight && m_options[j]->isChecked()) {
            // An exclusive group refuses to clear its chosen button; the rule here may leave none chosen.
            m_optionGroup->setExclusive(false);
            m_options[j]->setChecked(false);
            m_optionGroup->setExclusive(true);
        }
    }
}

void RecordView::paintValueBox(int channel)
{
    // Alarm colours win over the selection's: the selected row still shows its option button chosen.
    static const QColor AlarmYellow(255, 214, 0);
    static const QColor AlarmRed(192, 0, 0);
    const Level level = m_levels[static_cast<std::size_t>(channel)];
    QPalette palette = m_values[channel]->palette();
    palette.setColor(QPalette::Base,
        level == Level::Red          ? AlarmRed
            : level == Level::Yellow ? AlarmYellow
            : m_highlighted[channel] ? (m_alarmsInUse ? HighlightBlue : HighlightYellow)
                                     : QColor(Qt::white));
    palette.setColor(QPalette::Text, level == Level::Red ? QColor(Qt::white) : QColor(Qt::black));
    m_values[channel]->setPalette(palette);
}

void RecordView::chooseOption(int channel)
{
    if (channel >= 0 && channel < ChannelCount)
        m_options[channel]->setChecked(true);
}

QString RecordView::captionText(int channel) const
{
    return m_options[channel]->text();
}

QString RecordView::valueText(int channel) const
{
    return m_values[channel]->text();
}

QString RecordView::unitText(int channel) const
{
    return m_units[channel]->text();
}

void RecordView::onOptionClicked(int channel)
{
    emit channelClicked(channel, std::exchange(m_groupClick, false));
}

void RecordView::setAlarmsInUse(bool inUse)
{
    if (m_alarmsInUse == inUse)
        return;
    m_alarmsInUse = inUse;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (m_highlighted[channel])
            paintValueBox(channel);
    }
}

bool RecordView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_alarmTip) {
        const auto found = std::find(m_values.begin(), m_values.end(), watched);
        if (found != m_values.end()) {
            // Made when asked for: most steps through a pass are never hovered.
            const QString tip = m_alarmTip(static_cast<int>(found - m_values.begin()));
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(
                    static_cast<QHelpEvent *>(event)->globalPos(), tip, m_values[found - m_values.begin()]);
            return true;
        }
    }
    auto *button = qobject_cast<QAbstractButton *>(watched);
    const int channel = button ? m_optionGroup->id(button) : -1;
    if (channel < 0)
        return QTabWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_groupClick = false;
        if (mouse->button() == Qt::RightButton) {
            // A right click chooses the button and asks for the channel's group chart.
            button->setChecked(true);
            emit channelClicked(channel, true);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            return true;
        // The button emits clicked right after this event; the slot reads the Shift state from here.
        m_groupClick = mouse->modifiers().testFlag(Qt::ShiftModifier);
        break;
    }
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        m_groupClick = key->modifiers().testFlag(Qt::ShiftModifier);
        if (moveInGrid(channel, *key))
            return true;
        break;
    }
    default:
        break;
    }
    return QTabWidget::eventFilter(watched, event);
}

bool RecordView::moveInGrid(int channel, const QKeyEvent &key)
{
    // Qt's own arrow keys pick the nearest button of the whole group by position, and the other tab's
    // buttons lie at the same places; here an arrow moves in the grid of the tab that is shown.
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        break;
    default:
        return false;
    }
    const int next = gridNeighbour(channel, static_cast<Qt::Key>(key.key()));
    if (next < 0)
        return true; // at the edge of the grid: stay
    m_options[next]->setFocus(Qt::OtherFocusReason);
    m_options[next]->setChecked(true);
    emit channelClicked(next, std::exchange(m_groupClick, false));
    return true;
}
