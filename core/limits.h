#pragma once
// Limits on channel values and the alarm levels they give: the limits file, read into Limits, and
// AlarmEvaluator, which judges the records of a store against them.
//
// The limits file (INI-like, ASCII or UTF-8, LF or CR LF):
//
//   # A line that starts with # or ; is a comment. Captions contain "#", so a comment never follows a value.
//   [Battery Voltage]
//   RED_LOW = 20.5
//   YELLOW_LOW = 22
//   YELLOW_HIGH = 28
//   RED_HIGH = 29.5
//   PERSISTENCE = 3
//
//   [Battery_Warning]
//   YELLOW_WHEN = 1
//   RED_WHEN = 2, 3
//
// - A section names a channel by its caption as the CSV header writes it; case does not matter, nor
//   blanks inside the brackets. Keys are in any case, blanks around "=" are ignored. Numbers are
//   written with "." ("20.5", "-3", "1e3").
// - Analog channels take RED_LOW, YELLOW_LOW, YELLOW_HIGH and RED_HIGH, each optional. The bounds are
//   exclusive: a value equal to a bound is inside it. A value is red below RED_LOW or above RED_HIGH,
//   else yellow below YELLOW_LOW or above YELLOW_HIGH, else ok.
// - The warning level and the flags take YELLOW_WHEN and RED_WHEN, lists of values separated by
//   commas: red when the value is listed in RED_WHEN, else yellow when listed in YELLOW_WHEN, else ok.
//   The values are the numbers the record holds (and the CSV export writes), not the words the
//   record view shows: the warning level is 0 NONE, 1 LOW, 2 CRIT, 3 HIGH; a flag is 0 False, 1 True.
//   So "RED_WHEN = 2, 3" above is red for CRIT and HIGH, and "RED_WHEN = 0" under a flag is red while
//   the flag is False.
// - PERSISTENCE = N (a whole number from 1, default 1): see AlarmEvaluator.
// - Whatever is wrong (an unknown caption, an unknown key, a key that does not fit the channel's kind,
//   a value that is not a number, a YELLOW bound outside the RED bound on its side, a low bound above a
//   high one, a line that is neither a section nor "key = value") gives a message naming its line; that
//   entry is ignored (for an unknown caption, its whole section) and the rest is used.

#include "core/channelcatalogue.h"
#include "core/recordstore.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/** The alarm level of a value, from best to worst. */
enum class Level : std::uint8_t { Ok, Yellow, Red };

/** "ok", "yellow" or "red". */
const char *levelName(Level level);

/** The limits of one channel. */
struct ChannelLimits {
    int channel = 0; ///< catalogue index 0..77
    // Analog channels; a bound that is not given does not limit.
    std::optional<double> redLow;
    std::optional<double> yellowLow;
    std::optional<double> yellowHigh;
    std::optional<double> redHigh;
    // Warning and flag channels.
    std::vector<double> yellowWhen;
    std::vector<double> redWhen;
    int persistence = 1;

    /** The level of one value on its own (before persistence). A NaN is ok. */
    Level levelOf(double value) const;
};

/** Something wrong in a limits file. */
struct LimitsMessage {
    int line = 0; ///< 1-based line of the file; 0 for the file as a whole
    QString text;

    /** "<file>, line <n>: <text>", or "<file>: <text>" for the whole file. */
    QString describe(const QString &fileName) const;
};

/** The limits of the channels a limits file gives any for, in catalogue order. */
struct Limits {
    std::vector<ChannelLimits> channels;

    bool isEmpty() const { return channels.empty(); }
    /** The limits of a channel, or nullptr when it has none. */
    const ChannelLimits *find(int channel) const;
};

/**
 * The limits a file gives, and what was wrong with it: at most 100 messages, in line order, and one
 * more that counts the rest ("and 12 more problems"). However many problems, the good entries are
 * in limits.
 */
struct LimitsFile {
    /** Why the file could not be read at all (then there are no limits; messages holds it too). */
    QString error;
    Limits limits;
    std::vector<LimitsMessage> messages;

    bool ok() const { return error.isEmpty(); }
};

/** Reads the limits from the bytes of a limits file. */
LimitsFile parseLimits(QByteArrayView text);

/** The largest limits file readLimitsFile reads. */
inline constexpr qint64 MaxLimitsFileBytes = 1 << 20;

/**
 * Reads a limits file. A path that is not a regular file, a file over MaxLimitsFileBytes or one that
 * cannot be read gives a single message (line 0) and no limits at all.
 */
LimitsFile readLimitsFile(const QString &path);

/** A change of a channel's level. */
struct AlarmEvent {
    int record = 0; ///< the record at which the new level took effect (the last of the persistence run)
    int channel = 0;
    Level level = Level::Ok; ///< the new level
    double value = 0; ///< the channel's value in that record
};

/**
 * Judges records against limits, in the order they are given, with persistence.
 *
 * Every channel starts at ok. A channel's level changes to a new level when PERSISTENCE records in a
 * row have that level; a record of any other level breaks the run. With PERSISTENCE = 3, a channel at
 * ok whose values are red, red, yellow, red, red, red changes to red at the sixth record (the yellow
 * one is a run of one; the first two reds a run of two). Each change is an AlarmEvent, in record
 * order, channels in catalogue order within a record.
 *
 * The evaluator keeps each channel's changes, so levelAt tells the level of a channel at any record
 * evaluated (for the record view), in O(log changes) and with memory only for the changes.
 */
class AlarmEvaluator final
{
public:
    explicit AlarmEvaluator(Limits limits = {});

    const Limits &limits() const { return m_limits; }

    /** Forgets every record evaluated: every channel back at ok, no events. */
    void restart();

    /**
     * Evaluates records first..last (clamped to 1..recordCount()) of store, continuing from the levels
     * and runs the previous call left. Returns the events of these records, also appended to events();
     * the span lives until the next call that changes the evaluator.
     */
    std::span<const AlarmEvent> evaluate(const RecordStore &store, int first, int last);

    /** What evaluateNew did. */
    struct NewEvents {
        std::span<const AlarmEvent> events; ///< the events of the records evaluated now
        bool restarted = false; ///< events() was emptied first: the store was refilled
    };

    /**
     * Evaluates the records appended since the last call (live frames, or a whole load the first time).
     * When the store was refilled (its generation changed) or holds fewer records than were evaluated,
     * the evaluator starts again from ok at record 1.
     */
    NewEvents evaluateNew(const RecordStore &store);

    /** The last record evaluateNew or evaluate evaluated; 0 when none. */
    int evaluatedThrough() const { return m_through; }

    /** Every change of level so far, in record order. */
    const std::vector<AlarmEvent> &events() const { return m_events; }

    /** Drops events(), keeping the changes for levelAt: for a receiver that keeps each call's events. */
    void dropEvents() { m_events.clear(); }

    /**
     * Drops events() and the changes kept for levelAt, keeping every channel's level and run: for a
     * receiver that keeps no records. Such a receiver, which empties its store after each frame (so
     * that evaluateNew would start again every time), calls evaluate(store, record, record) for each
     * frame and forgetHistory now and then.
     */
    void forgetHistory();

    /** A channel's level after the last record evaluated. */
    Level level(int channel) const;

    /**
     * A channel's level at a record: its level after the last change at or before the record; before
     * the first change ok (or, after forgetHistory, the level it had then). For records beyond
     * evaluatedThrough(), the current level.
     * Meaningful when records were evaluated in increasing order (evaluateNew does so).
     */
    Level levelAt(int record, int channel) const;

    /** The worst level of any channel at a record, as levelAt gives it. */
    Level worstAt(int record) const;

private:
    struct Change {
        int record;
        Level level;
    };
    struct Track {
        std::array<Level, 4096> table {}; ///< level of each raw field value
        std::vector<double> values; ///< value of each raw field value (one entry for a channel without a field)
        Level level = Level::Ok;
        Level candidate = Level::Ok;
        int run = 0;
        int persistence = 1;
        std::vector<Change> changes;
        Level before = Level::Ok; ///< level before the first of changes (not ok after forgetHistory)
    };

    /** Runs one channel over a column of raw values of records first.. and appends its events to out. */
    void runColumn(std::size_t track, const std::uint16_t *raw, int count, int first, std::vector<AlarmEvent> &out);

    Limits m_limits;
    std::vector<int> m_channels; // of m_limits, in order
    std::vector<Track> m_tracks; // one per channel of m_limits
    std::array<int, ChannelCount> m_trackOf {}; // -1 for a channel without limits
    std::vector<AlarmEvent> m_events;
    std::vector<AlarmEvent> m_blockEvents;
    std::vector<std::size_t> m_recordStarts;
    std::vector<std::uint16_t> m_rawBuffer;
    int m_through = 0;
    quint64 m_generation = 0;
    bool m_haveGeneration = false;
};
