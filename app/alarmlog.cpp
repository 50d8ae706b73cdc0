/*
 * Turns the store's records into alarm entries. evaluateSlice asks the evaluator for the level
 * changes of the next records not yet judged, gives each a pass number, appends it to the entry
 * list and to its channel's index, and starts the alarm command for live ones. update spreads
 * slices over the event loop through a zero-interval single-shot timer, while evaluateAll loops
 * without it. New limits, a new pass gap or a refilled store all go through restart, which empties
 * the entries and counters before judging begins again. Acknowledgements keep the unacknowledged
 * red count in step with the entries.
 */
#include "app/alarmlog.h"

#include "app/alarmcommand.h"
#include "core/channelcatalogue.h"
#include "core/receptiontime.h"
#include "core/recordstore.h"
#include "output/textwriting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>

QString alarmTimeText(qint64 receivedMs)
{
    char text[32];
    // writeReceptionTimeText fills the 32-byte buffer and returns its length; the last four
    // characters are cut, so a length of 4 or less gives an empty string.
    const int length = writeReceptionTimeText(receivedMs, text);
    // The live form ends in " UTC".
    return length > 4 ? QString::fromLatin1(text, length - 4) : QString();
}

QString alarmValueText(const AlarmEvent &event)
{
    // Values of channels that are not analog are rounded to whole numbers; a NaN or infinite value
    // gives an empty text instead of being passed to llround.
    if (ChannelCatalogue::kind(event.channel) != ChannelKind::Analog)
        return std::isfinite(event.value) ? QString::number(std::llround(event.value)) : QString();
    std::string text;
    textwriting::appendDecimal(text, event.value);
    return QString::fromStdString(text);
}

QStringList alarmCommandArguments(const AlarmEntry &entry)
{
    return { QString::fromUtf8(ChannelCatalogue::channel(entry.event.channel).caption), alarmValueText(entry.event),
        QString::fromLatin1(levelName(entry.event.level)), alarmTimeText(entry.receivedMs) };
}

AlarmLog::AlarmLog(const RecordStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_command(new AlarmCommand(this))
    , m_slices(new QTimer(this))
{
    m_slices->setSingleShot(true);
    m_slices->setInterval(0);
    // Each timeout judges one slice and starts the timer again while records wait, so a large load
    // takes several turns of the loop.
    connect(m_slices, &QTimer::timeout, this, [this] {
        evaluateSlice(SliceRecords);
        if (isBehind())
            m_slices->start();
    });
}

AlarmLog::~AlarmLog() = default;

void AlarmLog::setLimits(Limits limits)
{
    m_evaluator = AlarmEvaluator(std::move(limits));
    // restart drops the entries judged against the old limits before update judges the store anew.
    restart();
    update();
}

void AlarmLog::setPassGapMs(qint64 ms)
{
    if (ms == m_passGapMs)
        return;
    m_passGapMs = ms;
    restart();
    update();
}

void AlarmLog::noteLiveRecord(int record)
{
    // A refilled store means the entries refer to other records, so the log starts again before
    // the live start is noted.
    if (m_store.generation() != m_generation)
        restart();
    // Keeps the lowest record reported as live; 0 stands for none, so the first call after a
    // restart always sets it.
    if (m_liveFrom == 0 || record < m_liveFrom)
        m_liveFrom = record;
}

void AlarmLog::restart()
{
    m_evaluator.restart();
    m_entries.clear();
    for (std::vector<int> &entries : m_channelEntries)
        entries.clear();
    m_passLastMs = NoReceptionTime;
    m_passCount = 0;
    m_liveFrom = 0;
    m_unacknowledgedRed = 0;
    m_worst = Level::Ok;
    // Taking the store's generation here is what stops isBehind and evaluateSlice from treating
    // the store as refilled again.
    m_generation = m_store.generation();
    emit restarted();
}

bool AlarmLog::isBehind() const
{
    // Without limits nothing is ever behind, so update and the timer do nothing; with them, behind
    // means a refilled store or a record count other than the one the evaluator reached.
    return hasLimits()
        && (m_store.generation() != m_generation || m_evaluator.evaluatedThrough() != m_store.recordCount());
}

void AlarmLog::update()
{
    // With no application object no timer could fire, so everything is judged at once.
    if (!QCoreApplication::instance()) {
        evaluateAll(); // no event loop to come back from (korvex7-decode reading files)
        return;
    }
    // While a slice is already queued, update leaves the work to the timer instead of judging
    // ahead of it.
    if (isBehind() && !m_slices->isActive()) {
        // A live frame or a small load is judged at once; a large load a slice per turn of the loop.
        evaluateSlice(SliceRecords);
        if (isBehind())
            m_slices->start();
    }
}

void AlarmLog::evaluateAll()
{
    m_slices->stop();
    // A slice of the largest int takes every record; the loop only repeats while isBehind stays
    // true, as after a restart inside the slice.
    while (isBehind())
        evaluateSlice(std::numeric_limits<int>::max());
}

void AlarmLog::evaluateSlice(int maxRecords)
{
    if (!hasLimits())
        return;
    // A new generation, or fewer records than were judged, makes what was judged refer to other
    // records, so the log starts again.
    if (m_store.generation() != m_generation || m_store.recordCount() < m_evaluator.evaluatedThrough())
        restart();
    const int first = m_evaluator.evaluatedThrough() + 1;
    // Example: first 1, maxRecords 10000, 25000 records gives last 10000; the sum is taken in 64
    // bits so a maxRecords of the largest int does not overflow.
    const int last = static_cast<int>(std::min<qint64>(m_store.recordCount(), qint64(first) + maxRecords - 1));
    // Nothing new to judge.
    if (last < first)
        return;
    // The entries keep the events: the evaluator's list of them is emptied for each slice.
    m_evaluator.dropEvents();
    const std::span<const AlarmEvent> events = m_evaluator.evaluate(m_store, first, last);

    // Pass numbers as findPasses gives them, without its count of repeated frames (which compares
    // frames and costs far more than the levels): a record with a time more than the gap away from the
    // previous record with a time starts a pass; a record without a time is in none.
    std::vector<int> passOfEvent(events.size(), 0);
    std::size_t next = 0;
    for (int record = first; record <= last; ++record) {
        const qint64 ms = m_store.receivedMs(record);
        if (ms != NoReceptionTime) {
            // Example with a gap of 60000: the previous time 1000 and this one 70000 differ by
            // 69000, so a new pass starts; both directions are checked, so a time going backwards
            // also starts one, and the first timed record after a restart always does.
            if (m_passLastMs == NoReceptionTime || ms - m_passLastMs > m_passGapMs || m_passLastMs - ms > m_passGapMs)
                ++m_passCount;
            m_passLastMs = ms;
        }
        // The events come in record order, so one cursor hands out their pass numbers as the
        // records are walked.
        for (; next < events.size() && events[next].record == record; ++next)
            passOfEvent[next] = ms == NoReceptionTime ? 0 : m_passCount;
    }
    // The pass state has already advanced over these records, so leaving here does not lose it.
    if (events.empty())
        return;

    // The index of the first new entry, for entriesAdded.
    const int before = static_cast<int>(m_entries.size());
    std::vector<int> liveRed;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const AlarmEvent &event = events[i];
        AlarmEntry entry;
        entry.event = event;
        entry.receivedMs = m_store.receivedMs(event.record);
        entry.pass = passOfEvent[i];
        entry.live = m_liveFrom > 0 && event.record >= m_liveFrom;
        m_worst = std::max(m_worst, event.level);
        if (event.level == Level::Red)
            ++m_unacknowledgedRed;
        if (entry.live) {
            // The entry's index is the size before push_back; liveRedAlarm is emitted after
            // entriesAdded so a receiver already finds the entry in the list.
            if (event.level == Level::Red)
                liveRed.push_back(static_cast<int>(m_entries.size()));
            m_command->startFor(entry);
        }
        // Slices run in increasing record order, so each channel's list stays sorted by record,
        // which entryAt's binary search needs.
        m_channelEntries[static_cast<std::size_t>(event.channel)].push_back(static_cast<int>(m_entries.size()));
        m_entries.push_back(entry);
    }
    emit entriesAdded(before, static_cast<int>(m_entries.size()) - before);
    for (const int entry : liveRed)
        emit liveRedAlarm(entry);
}

Level AlarmLog::levelAt(int record, int channel) const
{
    // A record not judged yet counts as ok.
    if (!hasLimits() || record > m_evaluator.evaluatedThrough())
        return Level::Ok;
    return m_evaluator.levelAt(record, channel);
}

std::array<ValueAlarm, ChannelCount> AlarmLog::valueAlarms(int record) const
{
    std::array<ValueAlarm, ChannelCount> alarms {};
    // Records are 1-based; any outside the judged range gets every channel at ok with no mark.
    if (!hasLimits() || record < 1 || record > m_evaluator.evaluatedThrough())
        return alarms;
    for (const ChannelLimits &limits : m_evaluator.limits().channels) {
        ValueAlarm &alarm = alarms[static_cast<std::size_t>(limits.channel)];
        alarm.level = m_evaluator.levelAt(record, limits.channel);
        if (alarm.level == Level::Ok)
            continue;
        if (ChannelCatalogue::kind(limits.channel) != ChannelKind::Analog) {
            alarm.mark = QChar(0x25CF); // ●
            continue;
        }
        const double value = m_store.value(record, limits.channel);
        // The yellow bound serves as each side's reference when it is set, otherwise the red one.
        const std::optional<double> low = limits.yellowLow ? limits.yellowLow : limits.redLow;
        const std::optional<double> high = limits.yellowHigh ? limits.yellowHigh : limits.redHigh;
        bool above = false;
        // A value past a bound takes that bound's side; a value inside both bounds takes the
        // nearer half, for example low 10, high 20 and value 16: the midpoint is 15, so ▲; with
        // only one bound, that bound's side.
        if (high && value > *high)
            above = true;
        else if (low && value < *low)
            above = false;
        else if (high && low)
            above = value >= (*low + *high) / 2;
        else
            above = high.has_value();
        alarm.mark = QChar(above ? 0x25B2 : 0x25BC); // ▲ ▼
    }
    return alarms;
}

int AlarmLog::entryAt(int record, int channel) const
{
    if (channel < 0 || channel >= ChannelCount)
        return -1;
    const std::vector<int> &entries = m_channelEntries[static_cast<std::size_t>(channel)];
    // upper_bound finds the first entry after the record, so the one before it is the last change
    // at or before it; with changes at records 5 and 12, record 12 gives the change at 12 and
    // record 4 gives -1.
    const auto after = std::upper_bound(entries.begin(), entries.end(), record,
        [this](int wanted, int entry) { return wanted < m_entries[static_cast<std::size_t>(entry)].event.record; });
    return after == entries.begin() ? -1 : *(after - 1);
}

int AlarmLog::newestUnacknowledgedLiveRed() const
{
    // Entries are in record order and live means at or after m_liveFrom, so the live entries are
    // the tail and the walk stops at the first that is not live.
    for (auto i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i) {
        const AlarmEntry &entry = m_entries[static_cast<std::size_t>(i)];
        if (!entry.live)
            break;
        if (entry.event.level == Level::Red && !entry.acknowledged)
            return i;
    }
    return -1;
}

void AlarmLog::acknowledge(std::span<const int> indices)
{
    bool changed = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Invalid indices and entries already acknowledged are skipped, so an index given twice lowers
    // the red count only once.
    for (const int index : indices) {
        if (index < 0 || index >= static_cast<int>(m_entries.size()))
            continue;
        AlarmEntry &entry = m_entries[static_cast<std::size_t>(index)];
        if (entry.acknowledged)
            continue;
        entry.acknowledged = true;
        entry.acknowledgedMs = now;
        changed = true;
        if (entry.event.level == Level::Red)
            --m_unacknowledgedRed;
    }
    if (changed)
        emit acknowledgementsChanged();
}

void AlarmLog::acknowledgeAll()
{
    // Nothing to acknowledge: no signal.
    if (m_unacknowledgedRed == 0
        && std::all_of(m_entries.begin(), m_entries.end(), [](const AlarmEntry &e) { return e.acknowledged; }))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (AlarmEntry &entry : m_entries) {
        // Entries acknowledged earlier keep their own time.
        if (!entry.acknowledged)
            entry.acknowledgedMs = now;
        entry.acknowledged = true;
    }
    m_unacknowledgedRed = 0;
    emit acknowledgementsChanged();
}
