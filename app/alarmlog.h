#pragma once
// The alarm log: the limits in use and every change of a channel's level in the store's records, with
// the operator's acknowledgements, kept up to date as files load and live frames arrive.

#include "core/limits.h"
#include "core/passes.h"
#include "core/receptiontime.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <span>
#include <vector>

class AlarmCommand;
class QTimer;
class RecordStore;

/** One change of a channel's level, as the alarm list shows it. */
struct AlarmEntry {
    AlarmEvent event;
    qint64 receivedMs = 0; ///< reception time of the event's record (NoReceptionTime without one)
    int pass = 0; ///< number of the record's pass; 0 when the record has no reception time
    bool live = false; ///< the record came from the live client
    bool acknowledged = false;
    qint64 acknowledgedMs = 0; ///< when the operator acknowledged it (UTC milliseconds); 0 before
};

/** How a value box shows a channel's level: the level and a mark, ▲ above, ▼ below, ● a listed state. */
struct ValueAlarm {
    Level level = Level::Ok;
    QChar mark; ///< null at ok
};

/** "yyyy-MM-dd HH:mm:ss.zzz" (UTC) of a reception time; empty without one. */
QString alarmTimeText(qint64 receivedMs);
/** The value of an event as the alarm CSV writes it ("." and up to seven significant digits). */
QString alarmValueText(const AlarmEvent &event);
/** The arguments the alarm command gets: channel caption, value, level, reception time. */
QStringList alarmCommandArguments(const AlarmEntry &entry);

/**
 * Judges the records of a store against limits and keeps the changes of level. update() catches up
 * with the store in slices of SliceRecords records, one slice per turn of the event loop, so that a
 * million records loaded at once never hold up the window; evaluateAll() does it in one go (the tool).
 * A store that was refilled (a new open command) starts the log again.
 */
class AlarmLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmLog)

public:
    /** Records judged in one turn of the event loop (about 1 ms for 20 channels, and their entries). */
    static constexpr int SliceRecords = 10'000;

    explicit AlarmLog(const RecordStore &store, QObject *parent = nullptr);
    ~AlarmLog() override;

    /** Uses new limits: the log starts again and the store is judged anew (by update()). */
    void setLimits(Limits limits);
    const Limits &limits() const { return m_evaluator.limits(); }
    bool hasLimits() const { return !limits().isEmpty(); }
    /** The gap that ends a pass, for the entries' pass numbers. */
    void setPassGapMs(qint64 ms);
    /** The program started for every change of level of a live record (its program empty: none). */
    AlarmCommand &command() { return *m_command; }
    const AlarmCommand &command() const { return *m_command; }

    /** Records from this one on (1-based) came from the live client. */
    void noteLiveRecord(int record);

    /** Judges what the store holds beyond the records judged so far, in slices from the event loop. */
    void update();
    /** Judges everything the store holds now, at once. */
    void evaluateAll();
    /** True while records are waiting to be judged. */
    bool isBehind() const;

    /** Every change of level so far, in record order. */
    const std::deque<AlarmEntry> &entries() const { return m_entries; }
    /** The level of a channel at a record judged already (ok beyond). */
    Level levelAt(int record, int channel) const;
    /**
     * The level and mark of every channel at a record. A value outside a bound is marked by the side
     * it is on; one inside while the level holds on (persistence) by the nearer side of its limits.
     */
    std::array<ValueAlarm, ChannelCount> valueAlarms(int record) const;
    /** The evaluator, for exports that mark levels record by record. */
    const AlarmEvaluator &evaluator() const { return m_evaluator; }
    /** The highest level any channel reached. */
    Level worstLevel() const { return m_worst; }

    /**
     * The entry that set a channel's level at a record: the last change of that channel at or before
     * it (index into entries()), or -1 while the channel has been at ok since the start.
     */
    int entryAt(int record, int channel) const;

    /** Entries of level red not acknowledged yet. */
    int unacknowledgedRed() const { return m_unacknowledgedRed; }
    /** The newest live red entry not acknowledged, or -1. */
    int newestUnacknowledgedLiveRed() const;
    /** Acknowledges entries by index into entries(). */
    void acknowledge(std::span<const int> indices);
    void acknowledgeAll();

signals:
    /** The log was emptied (new limits, or the store refilled). */
    void restarted();
    /** Entries first..first+count-1 were added. */
    void entriesAdded(int first, int count);
    /** Acknowledgements changed. */
    void acknowledgementsChanged();
    /** A live record raised a red alarm: entry index. */
    void liveRedAlarm(int entry);

private:
    void evaluateSlice(int maxRecords);
    void restart();

    const RecordStore &m_store;
    AlarmEvaluator m_evaluator;
    std::deque<AlarmEntry> m_entries; // a deque: two million entries grow without one long copy
    std::array<std::vector<int>, ChannelCount> m_channelEntries; // each channel's entries, in record order
    qint64 m_passLastMs = NoReceptionTime; // reception time of the last record that has one
    int m_passCount = 0;
    qint64 m_passGapMs = DefaultPassGapMs;
    quint64 m_generation = 0;
    int m_liveFrom = 0; // 0: no live record
    int m_unacknowledgedRed = 0;
    Level m_worst = Level::Ok;
    AlarmCommand *m_command = nullptr;
    QTimer *m_slices = nullptr;
};
