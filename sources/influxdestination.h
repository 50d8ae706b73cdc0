#pragma once
// Writing frames to InfluxDB as points, in batches, by its HTTP write API:
//
//   POST /write?db=korvex7&precision=ns                       (InfluxDB 1.x)
//   POST /api/v2/write?org=station&bucket=korvex7&precision=ns (2.x, with "Authorization: Token ...")
//
//   korvex7,path=KORVX7\ ->\ CQ\ \ \ \  Battery\ #1\ Temp=21.5,... 1781258400000000000
//   ... up to 5,000 lines
//
// The lines come from a formatter the caller gives (the line protocol export of the program). A batch
// holds at most 5,000 points and is sent once it is full or its oldest point has waited a second.
// 204 means written. 400 is a partial write: the lines the answer names as refused go to the rejects file
// with the answer, the rest are written. Where it refuses points without naming them, the batch is sent
// again in halves until each such point stands alone and goes to the rejects file; then the batch is
// done. 401 and 403 tell that the token or the rights are wrong, once, and the batch waits; every other
// failure, and a write with no whole answer 60 s after it started, is retried.

#include "core/outcome.h"
#include "sources/destination.h"

#include <QByteArray>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

/** Turns frames into line protocol, one line per point ending in "\n" (frames it cannot place are left out). */
using InfluxFormatter = std::function<QByteArray(const std::vector<QueuedFrame> &frames)>;

struct InfluxSettings {
    QUrl writeUrl; ///< the whole write URL with its query
    /** For InfluxDB 2.x, sent as "Authorization: Token ..."; never written anywhere. Empty: none. */
    QByteArray token;
    InfluxFormatter formatter;
};

/** Whether these settings can be used; error says why when not. */
Outcome checkInfluxSettings(const InfluxSettings &settings);

/**
 * What a 400 answer to a batch says: the lines InfluxDB could not parse, which it quotes, and how many
 * points besides them it dropped (-1: not said).
 */
struct InfluxRefusal {
    std::vector<QByteArray> lines;
    qint64 dropped = -1;
};
InfluxRefusal parseInfluxRefusal(QByteArrayView answer);

class InfluxDestination final : public Destination
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfluxDestination)

public:
    static constexpr int BatchPoints = 5000;
    static constexpr int BatchWaitMs = 1000;
    /** Batches written at once: InfluxDB takes in one while the next is made and sent. */
    static constexpr int BatchesOnTheirWay = 2;
    /** A batch's write is given up this long after it started, however slowly the answer comes. */
    static constexpr int BatchDeadlineMs = 60'000;

    InfluxDestination(InfluxSettings settings, DestinationFiles files, QNetworkAccessManager &network, QObject *parent);

protected:
    void pump() override;
    bool quiet() const override;
    void forgetTaken() override;

private:
    /** Up to BatchPoints frames taken, as lines still to be written. */
    struct Batch {
        qint64 firstId = 0; ///< the frames of the batch, firstId .. firstId + entries - 1
        qint64 entries = 0;
        std::deque<QByteArray> parts; ///< lines still to be written, the one on its way first
        bool sending = false;
    };

    void sendPart(Batch &batch);
    void onFinished(QNetworkReply *reply, Batch &batch);
    void refused(QNetworkReply &reply, Batch &batch);
    void finishBatches();

    InfluxSettings m_settings;
    QTimer m_batchTimer;
    bool m_batchDue = false;
    bool m_refusedCredentials = false;
    std::deque<Batch> m_batches; ///< oldest first
};
