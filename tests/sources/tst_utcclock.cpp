// The UTC clock: the reception time texts of its instants in any zone, and the system clock the program reads.

#include "core/receptiontime.h"
#include "sources/utcclock.h"

#include <QTest>
#include <QTimeZone>

class TestUtcClock : public QObject
{
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
    void systemClockReadsUtcNow();
};

void TestUtcClock::timeText_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("text");

    const QDate day(2020, 9, 9);
    QTest::newRow("utc") << QDateTime(day, QTime(10, 42, 38, 789), Qt::UTC) << "2020-09-09 10:42:38.789";
    QTest::newRow("one hour east, winter noon")
        << QDateTime(QDate(2021, 1, 15), QTime(12, 0, 0, 345), QTimeZone(3600)) << "2021-01-15 11:00:00.345";
    QTest::newRow("local just after midnight is the day before in UTC")
        << QDateTime(QDate(2021, 3, 1), QTime(0, 30), QTimeZone(3600)) << "2021-02-28 23:30:00.000";
    QTest::newRow("west of Greenwich") << QDateTime(day, QTime(22, 15, 1, 5), QTimeZone(-5 * 3600))
                                       << "2020-09-10 03:15:01.005";
    // The milliseconds belong to the second shown, also just before a whole second.
    QTest::newRow("999 ms stays with its second")
        << QDateTime(day, QTime(23, 59, 59, 999), Qt::UTC) << "2020-09-09 23:59:59.999";
}

void TestUtcClock::timeText()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, text);
    const QString written = receptionTimeText(instant.toMSecsSinceEpoch());
    QCOMPARE(written, text + QStringLiteral(" UTC"));
    QCOMPARE(written.size(), ReceptionTimeTextLength);
}

void TestUtcClock::systemClockReadsUtcNow()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = systemClock()();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(now.timeSpec(), Qt::UTC);
    QVERIFY(before <= now && now <= after);
    // The text is taken from that instant's UTC fields, whatever the local zone is.
    QCOMPARE(receptionTimeText(now.toMSecsSinceEpoch()), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz UTC")));
}

QTEST_APPLESS_MAIN(TestUtcClock)
#include "tst_utcclock.moc"
