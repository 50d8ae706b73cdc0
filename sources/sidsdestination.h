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
// the coordinates have five decimals and the hemisphere letter in place of a sign. 201 means accepted.
// 400 means the frame will never be accepted: it goes to the rejects file with the answer and is not
// sent again. Any other answer, and any network error, is retried after a pause.

#include "sources/destination.h"
#include "sources/httpposter.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <deque>

struct SidsSettings {
    QUrl url; ///< e.g. https://db.satnogs.org/api/telemetry/
    int noradId = 0;
    QString callsign;
    double latitude = 0; ///< decimal degrees, north positive
    double longitude = 0; ///< decimal degrees, east positive
};

/** The longest callsign (the station's name) the SatNOGS DB keeps. */
inline constexpr qsizetype MaxCallsignLength = 45;

/**
 * Why these settings cannot be used (the field and the value), or empty when they can: an http(s)
 * URL, a NORAD id of 1 or more, a callsign of 1 to 45 letters, digits, "-", "/" and "_", a latitude
 * within -90..90 and a longitude within -180..180 degrees.
 */
QString sidsSettingsProblem(const SidsSettings &settings);

/** "49.73145N" / "8.95564W": five decimals, hemisphere letter (positive, negative) instead of a sign. */
QString sidsCoordinate(double degrees, QChar positive, QChar negative);

/** The form body posted for one frame. */
QByteArray sidsForm(const SidsSettings &settings, qint64 receivedMs, QByteArrayView frame);

class SidsDestination final : public Destination
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidsDestination)

public:
    /** Posts taken from the outbox at once; Connections of them are on their way, the rest queued. */
    static constexpr int Window = 24;
    /** Keep-alive connections to the DB, one post on each at a time. */
    static constexpr int Connections = 6;

    SidsDestination(SidsSettings settings, const QString &outboxFolder, const QString &rejectsPath, qint64 outboxLimit,
        QNetworkAccessManager &network, QObject *parent);

protected:
    void pump() override;

private:
    struct Post {
        OutboxEntry entry;
        enum class State { Waiting, Sending, Done } state = State::Waiting;
    };

    void send(Post &post);
    void onAnswered(qint64 id, const HttpAnswer &answer);
    void removeDone();

    SidsSettings m_settings;
    HttpPoster m_poster;
    std::deque<Post> m_window;
};
