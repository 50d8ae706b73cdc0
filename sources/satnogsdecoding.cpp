// The second pass of the SatNOGS reader: lines left reported as the frames go in, each frame with its
// own reception time, from the held frames or from the file's text read again from its end.
#include "sources/satnogsdecoding.h"

#include "core/framedecoder.h"

#include <QIODevice>
#include <QScopeGuard>

#include <algorithm>
#include <span>

namespace SatnogsRead {

namespace {

/**
 * The reports of the lines left while the kept lines get their turn from the last (index m - 1) to
 * the first (index 0): every hundredth line is reported as the lines left, and after each such
 * report the program is asked whether the load goes on; the progress follows every 65536 lines.
 */
class LinesLeft
{
public:
    LinesLeft(qsizetype kept, LoadReport &report)
        : m_kept(kept)
        , m_next(kept - 1)
        , m_report(report)
    { }

    /** Lines next..index get their turn. False once the program asks the load to stop. */
    bool reach(qsizetype index)
    {
        if (m_next < index)
            return true;
        for (qsizetype k = m_next - m_next % EventsEvery; k >= index; k -= EventsEvery) {
            m_report.linesLeft(k);
            if (!m_report.continueLoad())
                return false;
        }
        m_next = index - 1;
        if (m_kept - index - m_progress >= ProgressEvery) {
            m_progress = m_kept - index;
            m_report.progress(m_progress, m_kept);
        }
        return true;
    }

private:
    qsizetype m_kept;
    qsizetype m_next; // the highest line whose turn has not come yet
    qsizetype m_progress = 0;
    LoadReport &m_report;
};

/**
 * The reception time of the receptions decoded, made anew only when it differs from the one before:
 * most receptions of a file share theirs with the one before. At its end the load leaves the time
 * handed last for the next source (Telemetry::timeLeft), when it handed any.
 */
class StampHandover
{
public:
    explicit StampHandover(Telemetry &telemetry)
        : m_telemetry(telemetry)
    { }
    ~StampHandover()
    {
        if (m_known)
            m_telemetry.timeLeft = m_time;
    }
    Q_DISABLE_COPY_MOVE(StampHandover)

    void hand(const Stamp &stamp)
    {
        if (m_known && stamp == m_last)
            return;
        m_last = stamp;
        m_known = true;
        m_time = stamp.frameTime();
    }

    /** The same for a reception whose characters are read only when they differ from the last. */
    void hand(const Reception &r)
    {
        const Stamp unread = Stamp::unread(r);
        if (m_known && unread == m_last)
            return;
        m_last = unread;
        m_known = true;
        m_time = Stamp::of(r).frameTime();
    }

    /** The time of the reception handed last. */
    const FrameTime &time() const { return m_time; }

private:
    Telemetry &m_telemetry;
    Stamp m_last; // as handed in: read or unread, a hand() of the other kind never matches it by chance
    FrameTime m_time;
    bool m_known = false;
};

} // namespace

qsizetype decodeLastFirst(const Receptions &receptions, Telemetry &telemetry, LoadReport &report, bool &stopped)
{
    RecordStore &store = telemetry.store;
    const qsizetype m = receptions.kept();
    LinesLeft left(m, report);
    StampHandover stamps(telemetry);
    StationSetter stations(store);
    // The frames to come are known: the store prepares their memory ahead, and stops when this ends.
    store.expectFrames(receptions.heldCount());
    const auto expectNoMore = qScopeGuard([&store] { store.expectFrames(0); });
    for (qsizetype i = receptions.heldCount() - 1; i >= 0; --i) {
        const HeldFrame &held = receptions.held(i);
        if (!left.reach(held.index)) {
            stopped = true;
            return receptions.heldCount() - 1 - i;
        }
        stamps.hand(held.stamp);
        decodeFrame(telemetry, QByteArrayView(held.frame, held.frameLength), stamps.time());
        stations.set(store.recordCount(), held.station, receptions.stations());
    }
    if (!left.reach(0)) {
        stopped = true;
        return receptions.heldCount();
    }
    // Read from the last line to the first, the file's time is that of its first line.
    if (m > 0)
        stamps.hand(receptions.firstStamp());
    report.progress(m, m);
    return receptions.heldCount();
}

qsizetype decodeFromEnd(QIODevice &device, TextSpan text, const Receptions &receptions, Telemetry &telemetry,
    LoadReport &report, bool &stopped, QString &error)
{
    RecordStore &store = telemetry.store;
    const std::vector<LineKind> &kinds = receptions.lineKinds();
    const qsizetype m = receptions.kept();
    LinesLeft left(m, report);
    BackwardLines lines(device, text, ReadBlock, SatnogsMaxLineLength);
    auto lineIndex = static_cast<qsizetype>(kinds.size());
    qsizetype keptIndex = m;
    qsizetype records = 0;
    Reception parsed;
    StationNumbers names;
    StationSetter stations(store);
    StampHandover stamps(telemetry);
    const QString changed = QStringLiteral("the file changed while it was read");
    // The frames to come are known: the store prepares their memory ahead, and stops when this ends.
    store.expectFrames(std::count(kinds.begin(), kinds.end(), LineKind::KeptFrame));
    const auto expectNoMore = qScopeGuard([&store] { store.expectFrames(0); });
    QByteArrayView line;
    while (lines.previous(line)) {
        if (lineIndex == 0) {
            error = changed;
            return records;
        }
        const LineKind kind = kinds[static_cast<std::size_t>(--lineIndex)];
        if (kind == LineKind::Repeat)
            continue;
        --keptIndex;
        if (kind != LineKind::KeptFrame)
            continue;
        if (!left.reach(keptIndex)) {
            stopped = true;
            return records;
        }
        const std::span<std::uint8_t> room = frameRoom(telemetry, FrameBytes);
        parseLine(line, parsed, reinterpret_cast<char *>(room.data()));
        if (!parsed.hasFrame) {
            error = changed;
            return records;
        }
        stamps.hand(parsed);
        decodeFrameInPlace(telemetry, parsed.frameLength, stamps.time());
        stations.set(store.recordCount(), names.of(parsed.station), names);
        ++records;
    }
    error = lines.error();
    if (error.isEmpty() && lineIndex != 0)
        error = changed;
    if (!error.isEmpty())
        return records;
    if (!left.reach(0)) {
        stopped = true;
        return records;
    }
    // Read from the last line to the first, the file's time is that of its first line.
    if (m > 0)
        stamps.hand(receptions.firstStamp());
    report.progress(m, m);
    return records;
}

} // namespace SatnogsRead
