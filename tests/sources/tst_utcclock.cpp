// The UTC clock: reception time texts from one clock reading, and the local zone's offset.

#include "sources/utcclock.h"

#include <QTest>

class TestUtcClock : public QObject
{
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
    void offsetMinutes_data();
    void offsetMinutes();
    void nowIsUtcToTheSecond();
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
    QCOMPARE(utcTimeText(instant), text);
    QCOMPARE(utcTimeText([instant] { return instant; }), text);
    QCOMPARE(receptionTimeText(instant), text + QStringLiteral(" UTC"));
    QCOMPARE(receptionTimeText(instant).size(), 27);
}

void TestUtcClock::offsetMinutes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<int>("minutes");

    const QDateTime winter(QDate(2021, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime summer(QDate(2021, 7, 15), QTime(12, 0), Qt::UTC);
    QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << winter << 60;
    QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << summer << 120;
    QTest::newRow("New York winter") << QByteArray("America/New_York") << winter << -300;
    QTest::newRow("New York summer") << QByteArray("America/New_York") << summer << -240;
    QTest::newRow("Kolkata half hour") << QByteArray("Asia/Kolkata") << summer << 330;
    QTest::newRow("UTC") << QByteArray("UTC") << summer << 0;
}

void TestUtcClock::offsetMinutes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(int, minutes);
    if (!QTimeZone::isTimeZoneIdAvailable(zone))
        QSKIP("time zone data not installed");
    QCOMPARE(utcOffsetMinutes(QTimeZone(zone), instant), minutes);
}

void TestUtcClock::nowIsUtcToTheSecond()
{
    const QDateTime local(QDate(2021, 7, 15), QTime(1, 2, 3, 456), QTimeZone(7200));
    const QDateTime now = utcNow([local] { return local; });
    QCOMPARE(now.timeSpec(), Qt::UTC);
    QCOMPARE(now, QDateTime(QDate(2021, 7, 14), QTime(23, 2, 3), Qt::UTC));

    // The system clock: local time minus the system zone's offset.
    const int offset = utcOffsetMinutes();
    const QDateTime localNow = QDateTime::currentDateTime();
    QVERIFY(qAbs(localNow.toUTC().secsTo(utcNow())) <= 2);
    QCOMPARE(offset * 60, localNow.offsetFromUtc());
}

QTEST_APPLESS_MAIN(TestUtcClock)
#include "tst_utcclock.moc"
