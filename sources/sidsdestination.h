#pragma once
// Sharing frames with the SatNOGS DB by its SIDS convention: one HTTP POST per frame, form-urlencoded.
//
//   POST /api/telemetry/ HTTP/1.1
//   Content-Type: application/x-www-form-urlencoded
//
//   noradID=99999&source=DL0ABC&timestamp=2026-12-12T10%3A21%3A33.560Z&frame=A4A6...&locator=longLat
//   &longitude=8.95564E&latitude=49.73145N&version=0.3
//
// timestamp is the frame's reception time (UTC, milliseconds, "Z"); frame its bytes in upper-case hex;
// the coordinates have five decimals and the hemisphere letter in place of a sign. Any 2xx means accepted.
// 400 means the frame will never be accepted: it goes to the rejects file with the answer and is not
// sent again. 429 waits as long as its Retry-After says (bounded). Any other answer, any network error
// and a post with no whole answer 30 s after it started are retried after a pause.
//
// The DB is a shared service: at most 4 posts are on their way at once, and at most `rate` start in a
// second while a backlog drains.

#include "core/outcome.h"
#include "sources/destination.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <deque>
#include <optional>

struct SidsSettings {
    QUrl url; ///< e.g. https://db.satnogs.org/api/telemetry/
    int noradId = 0;
    QString callsign;
    double latitude = 0; ///< decimal degrees, north positive
    double longitude = 0; ///< decimal degrees, east positive
    int rate = 10; ///< posts started a second at most (SIDS_RATE)
};

/** The longest callsign (the station's name) the SatNOGS DB keeps. */
inline constexpr qsizetype MaxCallsignLength = 45;

/**
 * Whether these settings can be used; error names the field and the value when not. They need an http(s)
 * URL, a NORAD id of 1 or more, a callsign of 1 to 45 letters, digits, "-", "/" and "_", a latitude
 * within -90..90 and a longitude within -180..180 degrees.
 */
Outcome checkSidsSettings(const SidsSettings &settings);

/** "49.73145N" / "8.95564W": five decimals, hemisphere letter (positive, negative) instead of a sign. */
QString sidsCoordinate(double degrees, QChar positive, QChar negative);

/**
 * The pause a 429 answer asks for by its Retry-After value (seconds, or an HTTP date), bounded to
 * 1 s .. LongestRetryAfterMs; none when the value says nothing usable.
 */
std::optional<int> retryAfterMs(QByteArrayView value, qint64 nowMs);

/** The form body posted for one frame. */
QByteArray sidsForm(const SidsSettings &settings, qint64 receivedMs, QByteArrayView frame);

class SidsDestination final : public Destination
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidsDestination)

public:
    /** Posts on their way at once. */
    static constexpr int InFlight = 4;
    /** Frames taken from the logs ahead of the posts on their way (posts done behind a slow one not counted). */
    static constexpr int Window = 16;
    /** A post is given up this long after it started, however slowly its answer comes. */
    static constexpr int PostDeadlineMs = 30'000;
    static constexpr int DefaultRate = 10;
    static constexpr int LongestRetryAfterMs = 15 * 60 * 1000;

    SidsDestination(SidsSettings settings, DestinationFiles files, QNetworkAccessManager &network, QObject *parent);

protected:
    void pump() override;
    bool quiet() const override { return m_sending == 0; }
    void forgetTaken() override;

private:
    struct Post {
        QueuedFrame frame;
        enum class State { Waiting, Sending, Done } state = State::Waiting;
    };

    void send(Post &post);
    void onFinished(QNetworkReply *reply, qint64 id);

    SidsSettings m_settings;
    std::deque<Post> m_window;
    int m_open = 0; ///< posts in the window not done
    int m_sending = 0;
    QTimer m_rateTimer;
    QElapsedTimer m_clock;
    qint64 m_nextSlotMs = 0; ///< on m_clock: the earliest start of the next post
};
