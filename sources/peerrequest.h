#pragma once
// What every request to a web peer shares (SatNOGS DB posts and fetches, InfluxDB writes): the program's
// name as User-Agent, a total deadline no peer can stretch, and one text for each way a request fails.

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkReply;

namespace PeerRequest {

/** A request to url that names the program (User-Agent: korvex7/<version>). */
QNetworkRequest make(const QUrl &url);

/**
 * Ends reply (abort) when it has not finished deadlineMs after now, however much of it trickles in
 * meanwhile; failure() then says "no answer within N s" and expired() is true. The timer goes with
 * the reply.
 */
void setDeadline(QNetworkReply *reply, int deadlineMs);
/** The reply was ended by its deadline. */
bool expired(const QNetworkReply &reply);

/**
 * Why a finished reply failed, the same text whichever peer it came from: "HTTP 503 Service Unavailable"
 * (the status phrase made safe, see PeerText::quoted), "connection refused", "no answer within 30 s", ...
 * Never the reply's errorString(), which names the whole URL and so any credentials in its query.
 */
QString failure(const QNetworkReply &reply);
/** "HTTP 503 Service Unavailable": an answer's status and phrase (made safe). */
QString statusText(int status, const QString &phrase);

} // namespace PeerRequest
