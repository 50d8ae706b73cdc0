// Reception time texts to UTC milliseconds and back, and the times the store keeps with its records.

#include "core/framedecoder.h"
#include "core/receptiontime.h"

#include <QDateTime>
#include <QTest>

class TestReceptionTime : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void textForms_data();
    void textForms();
    void calendarAgreesWithQDate();
    void formedTimes_data();
    void formedTimes();
    void fieldTimes_data();
    void fieldTimes();
    void storeKeepsTimes();
    void storeTimesOfOtherForms();
    void storeSameFrame();
};

void TestReceptionTime::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // ISO text of the time, empty for no time

    // Accepted forms are a date, a space and a time with seconds, optionally followed by exactly
    // three millisecond digits and then optionally " UTC". All of them are read as UTC.
    QTest::newRow("live frame") << "2026-12-12 10:00:00.250 UTC"
                                << "2026-12-12T10:00:00.250Z";
    QTest::newRow("timestamp frame text") << "2020-09-09 10:42:38.789 UTC"
                                          << "2020-09-09T10:42:38.789Z";
    QTest::newRow("satnogs seconds") << "2026-12-12 23:59:59"
                                     << "2026-12-12T23:59:59.000Z";
    QTest::newRow("millis without UTC") << "2026-12-12 10:00:00.007"
                                        << "2026-12-12T10:00:00.007Z";
    QTest::newRow("seconds with UTC") << "2026-12-12 10:00:00 UTC"
                                      << "2026-12-12T10:00:00.000Z";
    QTest::newRow("leap day") << "2024-02-29 00:00:00"
                              << "2024-02-29T00:00:00.000Z";
    QTest::newRow("before 1970") << "1969-12-31 23:59:59.999 UTC"
                                 << "1969-12-31T23:59:59.999Z";
    // Refused: empty text, invalid dates and times, two millisecond digits, a T separator, a
    // trailing blank, other zone names, signs, other field orders, five-digit years and non-ASCII
    // digits.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no leap day") << "2026-02-29 00:00:00"
                                 << "";
    QTest::newRow("month 13") << "2026-13-01 00:00:00"
                              << "";
    QTest::newRow("hour 24") << "2026-12-12 24:00:00"
                             << "";
    QTest::newRow("second 60") << "2026-12-12 10:00:60"
                               << "";
    QTest::newRow("two millisecond digits") << "2026-12-12 10:00:00.25 UTC"
                                            << "";
    QTest::newRow("T separator") << "2026-12-12T10:00:00"
                                 << "";
    QTest::newRow("trailing space") << "2026-12-12 10:00:00 "
                                    << "";
    QTest::newRow("other zone") << "2026-12-12 10:00:00 CET"
                                << "";
    QTest::newRow("sign in a field") << "2026-12-12 10:-1:00"
                                     << "";
    QTest::newRow("locale date") << "12.12.2026 10:00:00.000 UTC"
                                 << "";
    QTest::newRow("five-digit year") << "12026-12-12 10:00:00.000 UTC"
                                     << "";
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0662026-12-12 10:00:00") << "";
}

void TestReceptionTime::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The milliseconds must match what QDateTime gives for the ISO text and must turn back into
    // the same ISO text.
    const qint64 ms = parseReceptionTime(text);
    if (expected.isEmpty()) {
        QCOMPARE(ms, NoReceptionTime);
        return;
    }
    QCOMPARE(ms, QDateTime::fromString(expected, Qt::ISODateWithMs).toMSecsSinceEpoch());
    QCOMPARE(receptionTimeIsoText(ms), expected);
}

void TestReceptionTime::textForms_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("live"); // the text of a live frame

    QTest::newRow("epoch") << qint64 { 0 } << "1970-01-01 00:00:00"
                           << "1970-01-01T00:00:00.000Z"
                           << "1970-01-01 00:00:00.000 UTC";
    // The seconds text drops the milliseconds without rounding, so .999 stays at 10:00:00.
    QTest::newRow("millis cut, not rounded") << qint64 { 1'781'258'400'999 } << "2026-06-12 10:00:00"
                                             << "2026-06-12T10:00:00.999Z"
                                             << "2026-06-12 10:00:00.999 UTC";
    QTest::newRow("before 1970") << qint64 { -1 } << "1969-12-31 23:59:59"
                                 << "1969-12-31T23:59:59.999Z"
                                 << "1969-12-31 23:59:59.999 UTC";
    // The first millisecond of year 0 and the last of year 9999 are the ends of the range. One
    // millisecond later, every text is empty, as for NoReceptionTime.
    QTest::newRow("first of year 0") << qint64 { -62'167'219'200'000 } << "0000-01-01 00:00:00"
                                     << "0000-01-01T00:00:00.000Z"
                                     << "0000-01-01 00:00:00.000 UTC";
    QTest::newRow("last of year 9999") << qint64 { 253'402'300'799'999 } << "9999-12-31 23:59:59"
                                       << "9999-12-31T23:59:59.999Z"
                                       << "9999-12-31 23:59:59.999 UTC";
    QTest::newRow("no time") << NoReceptionTime << ""
                             << ""
                             << "";
    QTest::newRow("year 10000") << qint64 { 253'402'300'800'000 } << ""
                                << ""
                                << "";
}

void TestReceptionTime::textForms()
{
    QFETCH(qint64, ms);
    QFETCH(QString, seconds);
    QFETCH(QString, iso);
    QCOMPARE(receptionTimeSecondsText(ms), seconds);
    QCOMPARE(receptionTimeIsoText(ms), iso);
    QFETCH(QString, live);
    // 27 characters hold "YYYY-MM-DD HH:MM:SS.mmm UTC" exactly. The returned length gives the text
    // written, and an empty expected text requires it to be 0.
    char text[27];
    QCOMPARE(QString::fromLatin1(text, writeReceptionTimeText(ms, text)), live);
    // Every live text must parse back to the same milliseconds.
    if (!live.isEmpty())
        QCOMPARE(parseReceptionTime(live), ms);
    if (!iso.isEmpty() && !iso.startsWith(u"0000"))
        QCOMPARE(QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
}

// The day arithmetic every text goes through, both ways, for every day of the years 1..9999 (QDate
// has no year 0) and at the edges of the 400-year cycle, which runs differently before 1970.
void TestReceptionTime::calendarAgreesWithQDate()
{
    // The day functions count days from 1970-01-01, and adding the Julian day of that date
    // converts them for QDate.
    const qint64 unixJulianDay = QDate(1970, 1, 1).toJulianDay();
    const std::int64_t first = TimeText::daysFromCivil(1, 1, 1);
    const std::int64_t last = TimeText::daysFromCivil(9999, 12, 31);
    QCOMPARE(first, QDate(1, 1, 1).toJulianDay() - unixJulianDay);
    // Each of the roughly 3.65 million days is checked both ways: days to date, and date back to
    // days.
    for (std::int64_t days = first; days <= last; ++days) {
        const QDate expected = QDate::fromJulianDay(days + unixJulianDay);
        const TimeText::DateTime t = TimeText::civilFromDays(days);
        if (t.year != expected.year() || t.month != expected.month() || t.day != expected.day()
            || TimeText::daysFromCivil(t.year, t.month, t.day) != days)
            QFAIL(qPrintable(QStringLiteral("day %1 (%2)").arg(days).arg(expected.toString(Qt::ISODate))));
    }
    // Times of day before 1970 count back from the next midnight.
    const TimeText::DateTime t = TimeText::dateTimeOf(-TimeText::MsPerDay * 146097 - 1);
    // 146097 days is one 400-year cycle before 1970, which is 1570-01-01; one millisecond earlier
    // is 1569-12-31 23:59:59.999.
    QCOMPARE(QList<int>({ t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond }),
        QList<int>({ 1569, 12, 31, 23, 59, 59, 999 }));
}

void TestReceptionTime::formedTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isTime"); // written exactly in one of the two forms
    QTest::addColumn<int>("form");

    const int full = int(TimeForm::Full);
    const int seconds = int(TimeForm::Seconds);
    // Only two exact forms count: Full, with three millisecond digits and " UTC", and Seconds,
    // with neither.
    QTest::newRow("live frame") << "2020-09-09 10:42:38.789 UTC" << true << full;
    QTest::newRow("SatNOGS") << "2021-01-05 22:28:09" << true << seconds;
    QTest::newRow("before 1970") << "1969-07-20 20:17:40" << true << seconds;
    QTest::newRow("year 0") << "0000-01-01 00:00:00.000 UTC" << true << full;
    QTest::newRow("last of year 9999") << "9999-12-31 23:59:59.999 UTC" << true << full;
    // These texts are times that parseReceptionTime may accept, but they match neither form, so
    // they give no formed time. The form column is not read for them.
    QTest::newRow("seconds with UTC") << "2026-12-12 10:00:02 UTC" << false << full;
    QTest::newRow("millis without UTC") << "2026-12-12 10:00:02.250" << false << full;
    QTest::newRow("lower-case utc") << "2020-09-09 10:42:38.789 utc" << false << full;
    QTest::newRow("30 February") << "2026-02-30 10:00:00" << false << full;
    QTest::newRow("second 60") << "2026-12-31 23:59:60" << false << full;
    QTest::newRow("ISO") << "2021-01-05T22:28:09" << false << full;
    QTest::newRow("sign in the millis") << "2020-09-09 10:42:38.-89 UTC" << false << full;
    QTest::newRow("empty") << "" << false << full;
}

// What the readers hand the store as a time, and what the store writes back: the text itself.
void TestReceptionTime::formedTimes()
{
    QFETCH(QString, text);
    QFETCH(bool, isTime);
    QFETCH(int, form);
    const QByteArray latin1 = text.toLatin1();
    const FormedTime time = parseFormedTime(text);
    // Parsing from a QString and from a Latin-1 view must give the same milliseconds.
    const FormedTime fromLatin1 = parseFormedTime(QLatin1StringView(latin1));
    QCOMPARE(fromLatin1.ms, time.ms);
    QCOMPARE(time.ms != NoReceptionTime, isTime);
    if (!isTime)
        return;
    QCOMPARE(int(time.form), form);
    QCOMPARE(int(fromLatin1.form), form);
    // Writing the milliseconds back in the returned form must reproduce the input text exactly.
    QCOMPARE(receptionTimeText(time.ms, time.form), text);
    QCOMPARE(time.ms, parseReceptionTime(text));

    // The store keeps it as a time from 1970 on and as its text before: either way it reads back.
    RecordStore store;
    const FrameTime frameTime = FrameTime::at(time.ms, time.form);
    QCOMPARE(frameTime.toString(), text);
    // The record holds a plain 125-byte frame; only its time matters here.
    store.append(QByteArray(125, '\x01'), frameTime);
    QCOMPARE(store.receivedAt(1), text);
    QCOMPARE(store.receivedMs(1), time.ms);
}

void TestReceptionTime::fieldTimes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("text"); // the time in the Full form, empty for none
    // parseFieldTime accepts more forms than the reception-time parser. Each result is shown in
    // the Full form.
    QTest::newRow("plain") << QByteArray("2021-01-05 22:28:09") << "2021-01-05 22:28:09.000 UTC";
    QTest::newRow("ISO") << QByteArray("2021-01-05T22:28:09Z") << "2021-01-05 22:28:09.000 UTC";
    QTest::newRow("basic date") << QByteArray("20170401T04:17:58Z") << "2017-04-01 04:17:58.000 UTC";
    QTest::newRow("before 1970") << QByteArray("1969-07-20T20:17:40Z") << "1969-07-20 20:17:40.000 UTC";

    // Fractions of any length, rounded half up to the millisecond, never cut to the second.
    QTest::newRow(".5") << QByteArray("2026-12-13T10:00:01.5Z") << "2026-12-13 10:00:01.500 UTC";
    QTest::newRow(".123") << QByteArray("2026-12-13T10:00:01.123Z") << "2026-12-13 10:00:01.123 UTC";
    QTest::newRow(".123456") << QByteArray("2026-12-13T10:00:01.123456Z") << "2026-12-13 10:00:01.123 UTC";
    // Rounding looks at the digits past the third, half up: .1235 becomes .124, while .12349999
    // stays .123.
    QTest::newRow(".1235 rounds up") << QByteArray("2026-12-13T10:00:01.1235Z") << "2026-12-13 10:00:01.124 UTC";
    QTest::newRow(".12349999") << QByteArray("2026-12-13T10:00:01.12349999Z") << "2026-12-13 10:00:01.123 UTC";
    QTest::newRow("30 digits") << QByteArray("2026-12-13T10:00:01.000999999999999999999999999999Z")
                               << "2026-12-13 10:00:01.001 UTC";
    // Rounding .9995 up carries through seconds, minutes, hours, day and month into the next year.
    QTest::newRow("carry into the next year")
        << QByteArray("2026-12-31T23:59:59.9995Z") << "2027-01-01 00:00:00.000 UTC";
    QTest::newRow("plain fraction") << QByteArray("2024-03-10 09:53:03.25") << "2024-03-10 09:53:03.250 UTC";
    QTest::newRow("basic date fraction") << QByteArray("20170401T04:17:58.1Z") << "2017-04-01 04:17:58.100 UTC";

    // Offsets instead of Z (and after the plain form, as Python writes a time with its zone).
    QTest::newRow("+00:00") << QByteArray("2026-12-13T10:00:01.123456+00:00") << "2026-12-13 10:00:01.123 UTC";
    // The offset is subtracted to reach UTC: 10:00:01+02:00 becomes 08:00:01, and -05:30 adds five
    // and a half hours, crossing midnight.
    QTest::newRow("+02:00") << QByteArray("2026-12-13T10:00:01+02:00") << "2026-12-13 08:00:01.000 UTC";
    QTest::newRow("-05:30 into the next day")
        << QByteArray("2026-12-13T20:00:00.5-05:30") << "2026-12-14 01:30:00.500 UTC";
    QTest::newRow("+0100") << QByteArray("2026-12-13T10:00:01+0100") << "2026-12-13 09:00:01.000 UTC";
    QTest::newRow("+01") << QByteArray("2026-12-13T10:00:01+01") << "2026-12-13 09:00:01.000 UTC";
    QTest::newRow("plain +00:00") << QByteArray("2026-12-13 10:00:01.123456+00:00") << "2026-12-13 10:00:01.123 UTC";
    // An offset hour must be below 24 and an offset minute below 60. The hour needs two digits,
    // and an offset cannot be followed by Z.
    QTest::newRow("offset hour 24") << QByteArray("2026-12-13T10:00:01+24:00") << "";
    QTest::newRow("offset minute 60") << QByteArray("2026-12-13T10:00:01+01:60") << "";
    QTest::newRow("offset of one digit") << QByteArray("2026-12-13T10:00:01+1:00") << "";
    QTest::newRow("offset and Z") << QByteArray("2026-12-13T10:00:01+00:00Z") << "";

    QTest::newRow("empty fraction") << QByteArray("2021-01-05 22:28:09.") << "";
    QTest::newRow("fraction without digits before Z") << QByteArray("2021-01-05T22:28:09.Z") << "";
    // The plain form must not end in Z, and the T form needs either Z or an offset.
    QTest::newRow("plain with Z") << QByteArray("2021-01-05 22:28:09Z") << "";
    QTest::newRow("ISO without Z") << QByteArray("2021-01-05T22:28:09") << "";
    QTest::newRow("ISO fraction without Z") << QByteArray("2021-01-05T22:28:09.5") << "";
    QTest::newRow("month 13") << QByteArray("2021-13-05 22:28:09") << "";
    QTest::newRow("31 April") << QByteArray("2021-04-31 22:28:09") << "";
    // 1900 is not a leap year because it is divisible by 100 but not by 400; 2000 is divisible by
    // 400 and is a leap year.
    QTest::newRow("29 February 1900") << QByteArray("1900-02-29 00:00:00") << "";
    QTest::newRow("29 February 2000") << QByteArray("2000-02-29 00:00:00") << "2000-02-29 00:00:00.000 UTC";
    QTest::newRow("hour 24") << QByteArray("2021-01-05 24:00:00") << "";
    QTest::newRow("second 60") << QByteArray("2021-01-05 23:59:60") << "";
    QTest::newRow("sign in a number") << QByteArray("2021-+1-05 22:28:09") << "";
    QTest::newRow("short") << QByteArray("2021-01-05 22:28") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestReceptionTime::fieldTimes()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, text);
    const qint64 ms = parseFieldTime(field);
    // There is no time exactly when the expected text is empty, and receptionTimeText gives "" for
    // NoReceptionTime.
    QCOMPARE(ms == NoReceptionTime, text.isEmpty());
    QCOMPARE(receptionTimeText(ms, TimeForm::Full), text);
}

void TestReceptionTime::storeKeepsTimes()
{
    Telemetry t;
    const QByteArray frame(125, '\0');
    const QString a = QStringLiteral("2026-12-12 10:00:00.000 UTC");
    const QString b = QStringLiteral("2026-12-12 10:00:01.500 UTC");
    // Repeats, a gap without a time, the same text again after it, and a text that is no time.
    for (const QString &text : { a, a, QString(), a, b, QStringLiteral("garbage"), b })
        decodeFrame(t, frame, text);
    // The reference stays bound to t.store, so it still reads the store after clear() below.
    const RecordStore &store = t.store;
    const qint64 ta = parseReceptionTime(a);
    const qint64 tb = ta + 1500;
    // The empty text and "garbage" give no time. The text a, seen again after the gap, gives the
    // same time.
    const qint64 expected[] = { ta, ta, NoReceptionTime, ta, tb, NoReceptionTime, tb };
    for (int row = 1; row <= 7; ++row)
        QCOMPARE(store.receivedMs(row), expected[row - 1]);
    // Rows 0 and 8 lie outside the store and give no time.
    QCOMPARE(store.receivedMs(0), NoReceptionTime);
    QCOMPARE(store.receivedMs(8), NoReceptionTime);

    // A refilled store parses again: the same stamp number now names another text.
    t.store.clear();
    decodeFrame(t, frame, b);
    decodeFrame(t, frame, QString());
    // After the refill, record 1 carries b, even though a stamp number from before the clear could
    // be used again.
    QCOMPARE(store.receivedMs(1), tb);
    QCOMPARE(store.receivedMs(2), NoReceptionTime);
    // Only two records exist, so row 3 has no time.
    QCOMPARE(store.receivedMs(3), NoReceptionTime);
}

void TestReceptionTime::storeTimesOfOtherForms()
{
    // Texts the store keeps as they are (not in a form it writes back) still carry their time.
    RecordStore store;
    const QString texts[] = { QStringLiteral("2026-12-12 10:00:02 UTC"), QStringLiteral("2026-12-12 10:00:02.250"),
        QStringLiteral("1969-07-20 20:17:40"), QStringLiteral("2026-02-30 10:00:00"),
        QStringLiteral("2026-12-12 10:00:03") };
    for (const QString &text : texts)
        store.append(QByteArray(125, '\x01'), text);
    for (int row = 1; row <= 5; ++row) {
        QCOMPARE(store.receivedMs(row), parseReceptionTime(texts[row - 1]));
        QCOMPARE(store.receivedAt(row), texts[row - 1]);
    }
    // A time before 1970 is negative.
    QVERIFY(store.receivedMs(3) < 0);
    // 30 February is not a time, but its text is still kept and read back.
    QCOMPARE(store.receivedMs(4), NoReceptionTime);

    // A text seen before, and none, after others.
    store.append(QByteArray(125, '\x01'), texts[0]);
    // A text seen earlier, appended after others, still gives its time.
    QCOMPARE(store.receivedMs(6), parseReceptionTime(texts[0]));
    store.append(QByteArray(125, '\x01'), QString());
    QCOMPARE(store.receivedMs(7), NoReceptionTime);
    QCOMPARE(store.receivedAt(7), QString());
}

void TestReceptionTime::storeSameFrame()
{
    RecordStore store;
    QByteArray full(125, '\x5a');
    QByteArray longA(140, '\x5a');
    QByteArray longB = longA;
    // longB differs from longA only at its last byte, past the first 125.
    longB[139] = '\x01'; // differs only past the first 125 bytes
    // "ab" and "ab\0" differ only by the trailing NUL, and the last frame is empty.
    const QByteArray frames[] = { full, full, QByteArray("ab"), QByteArray("ab\0", 3), longA, longA, longB, {} };
    // Different reception times (the second record's) do not make frames differ.
    for (const QByteArray &frame : frames)
        store.append(frame,
            store.recordCount() == 1 ? QStringLiteral("2026-12-12 11:00:00") : QStringLiteral("2026-12-12 10:00:00"));

    // Only the second record gets the 11:00 time, because recordCount() is 1 when it is appended.
    const int n = static_cast<int>(std::size(frames));
    for (int a = 1; a <= n; ++a) {
        for (int b = 1; b <= n; ++b) {
            const bool equal = frames[a - 1] == frames[b - 1];
            // sameFrame compares whole frames and ignores their times. Equal frames must hash
            // equally, while unequal frames are not required to hash differently.
            QCOMPARE(store.sameFrame(a, b), equal);
            if (equal)
                QCOMPARE(store.frameHash(a), store.frameHash(b));
        }
    }
    // A row outside the store is never the same frame as any other.
    QVERIFY(!store.sameFrame(0, 1));
    QVERIFY(!store.sameFrame(1, n + 1));
}

QTEST_APPLESS_MAIN(TestReceptionTime)
#include "tst_receptiontime.moc"
