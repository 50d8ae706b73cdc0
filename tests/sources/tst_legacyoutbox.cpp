// The outboxes that versions up to 0.4 left in the capture log folder: where the oldest frame still
// waiting in one is found, and a first start after the upgrade that sends exactly those frames from the
// capture logs (to a SIDS stand-in on 127.0.0.1), then removes the outbox.

#include "sources/forwarder.h"
#include "sources/legacyoutbox.h"
#include "tests/support/forwardframes.h"
#include "tests/support/httppoststandin.h"

#include "core/receptiontime.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zlib.h>

namespace {

quint32 crcOf(const QByteArray &data)
{
    return quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

/** An outbox entry as the old versions wrote it: frame i, its reception time carrying rank in bits 48-62. */
QByteArray entry(qint64 i, quint32 rank = 0)
{
    const QByteArray payload
        = le64(quint64(ForwardFrames::receivedMs(i)) | (quint64(rank) << 48)) + ForwardFrames::frame(i);
    return "KXOB" + le32(quint32(payload.size())) + le32(crcOf(payload)) + payload;
}

QByteArray head(quint64 segment, quint64 offset)
{
    const QByteArray place = le64(segment) + le64(offset);
    return place + le32(crcOf(place));
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/** Segment 1 holds frames 0-4, segment 2 frames 5-9 (frame 2 with a rank); offsets[i] is where frame i starts. */
struct Segments {
    QByteArray first, second;
    qint64 offsets[10] = {};

    Segments()
    {
        for (qint64 i = 0; i < 10; ++i) {
            QByteArray &segment = i < 5 ? first : second;
            offsets[i] = segment.size();
            segment += entry(i, i == 2 ? 3 : 0);
        }
    }
};

} // namespace

class TestLegacyOutbox : public QObject
{
    Q_OBJECT

private slots:
    void oldestWaiting_data()
    {
        const Segments s;
        QTest::addColumn<QByteArray>("headBytes"); // empty: no head file
        QTest::addColumn<qint64>("tornAt"); // the second segment is cut this many bytes into frame 9, -1: whole
        QTest::addColumn<qint64>("expected"); // frame number, -1: nothing waits
        QTest::newRow("head on an entry with a rank") << head(1, s.offsets[2]) << qint64(-1) << qint64(2);
        QTest::newRow("head past a segment's end") << head(1, s.first.size()) << qint64(-1) << qint64(5);
        QTest::newRow("everything accepted") << head(2, s.second.size()) << qint64(-1) << qint64(-1);
        QTest::newRow("damaged head: the oldest segment again")
            << head(2, s.offsets[7]).replace(3, 1, "x") << qint64(-1) << qint64(0);
        QTest::newRow("head names a deleted segment") << head(7, 0) << qint64(-1) << qint64(0);
        QTest::newRow("no head") << QByteArray() << qint64(-1) << qint64(0);
        QTest::newRow("head on a torn last entry") << head(2, s.offsets[9]) << qint64(20) << qint64(-1);
    }
    void oldestWaiting()
    {
        QFETCH(QByteArray, headBytes);
        QFETCH(qint64, tornAt);
        QFETCH(qint64, expected);
        const Segments s;
        QTemporaryDir dir;
        QVERIFY(write(dir.filePath(QStringLiteral("000000000001.seg")), s.first));
        QVERIFY(write(dir.filePath(QStringLiteral("000000000002.seg")),
            tornAt < 0 ? s.second : s.second.left(s.offsets[9] - s.offsets[5] + tornAt)));
        if (!headBytes.isEmpty())
            QVERIFY(write(dir.filePath(QStringLiteral("head")), headBytes));
        const LegacyOutboxRead read = readLegacyOutbox(dir.path());
        QVERIFY2(read.ok(), qPrintable(read.error));
        QVERIFY(read.found);
        QCOMPARE(read.oldestWaitingMs,
            expected < 0 ? std::optional<qint64>() : std::optional<qint64>(ForwardFrames::receivedMs(expected)));

        QVERIFY(!readLegacyOutbox(dir.filePath(QStringLiteral("none"))).found);
    }

    // Frames 0-19 are logged; the old outbox still held 14-19 (12 and 13 accepted before the head). The
    // first start sends 14-19 and what comes, once each, and removes the outbox; the next start sends
    // nothing again.
    void upgradeSendsWhatWaited()
    {
        QTemporaryDir dir;
        for (qint64 i = 0; i < 20; ++i)
            QVERIFY(ForwardFrames::log(dir.path(), i, ForwardFrames::receivedMs(i)));
        const QString outbox = dir.filePath(QStringLiteral("outbox/sids"));
        QVERIFY(QDir().mkpath(outbox));
        QByteArray segment;
        qint64 headOffset = 0;
        for (qint64 i = 12; i < 20; ++i) {
            if (i == 14)
                headOffset = segment.size();
            segment += entry(i);
        }
        QVERIFY(write(outbox + QStringLiteral("/000000000003.seg"), segment));
        QVERIFY(write(outbox + QStringLiteral("/head"), head(3, headOffset)));
        QVERIFY(write(outbox + QStringLiteral("/running"), "1234\n"));

        QHash<qint64, int> seen;
        HttpPostStandIn standIn([&seen](const PostRequest &request) {
            const QString time = request.form().value(QStringLiteral("timestamp"));
            ++seen[ForwardFrames::numberAt(parseReceptionTime(QString(time).replace(u'T', u' ').chopped(1)))];
            return PostAnswer { 201, "{}", {}, 0 };
        });
        ForwarderSettings settings;
        settings.folder = dir.path();
        settings.sids = SidsSettings { QUrl(QStringLiteral("http://127.0.0.1:%1/api/telemetry/").arg(standIn.listen())),
            99999, QStringLiteral("DL0TST"), 49.73145, 8.95564, 1000 };
        for (qint64 run = 0; run < 2; ++run) {
            Forwarder forwarder;
            QStringList messages;
            connect(&forwarder, &Forwarder::message, this, [&messages](const QString &text) { messages << text; });
            const Outcome started = forwarder.start(settings);
            QVERIFY2(started.ok(), qPrintable(started.error));
            QVERIFY(ForwardFrames::logAndForward(forwarder, dir.path(), 20 + run));
            QTRY_VERIFY_WITH_TIMEOUT(forwarder.idle(), 60'000);
            QCOMPARE(messages.filter(QStringLiteral("outbox of an earlier version")).size(), run == 0 ? 1 : 0);
            QVERIFY(!QDir(dir.filePath(QStringLiteral("outbox"))).exists());
        }
        QList<qint64> shared(seen.keyBegin(), seen.keyEnd());
        std::sort(shared.begin(), shared.end());
        QCOMPARE(shared, QList<qint64>({ 14, 15, 16, 17, 18, 19, 20, 21 }));
        for (int times : std::as_const(seen))
            QCOMPARE(times, 1);
    }
};

QTEST_GUILESS_MAIN(TestLegacyOutbox)
#include "tst_legacyoutbox.moc"
