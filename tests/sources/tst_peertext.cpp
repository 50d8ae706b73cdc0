// Peer texts made safe: control characters escaped, bodies cut, secrets replaced.

#include "sources/peertext.h"

#include <QTest>

class TestPeerText : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs raw peer bytes with a character limit and the text expected back. Past the
    // limit the text is cut and one ellipsis (U+2026) is appended; at exactly the limit nothing is
    // added.
    void quoted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("Bad Request") << 200 << QStringLiteral("Bad Request");
        QTest::newRow("escape codes") << QByteArray("\x1b[31mred\x1b[0m") << 200
                                      << QStringLiteral("\\x1b[31mred\\x1b[0m");
        QTest::newRow("line ends and tabs") << QByteArray("a\r\nb\tc") << 200 << QStringLiteral("a\\r\\nb\\tc");
        // A literal backslash is doubled, so an escaped "\n" in the output cannot be mistaken for
        // text the peer sent.
        QTest::newRow("backslash stays readable") << QByteArray("a\\nb") << 200 << QStringLiteral("a\\\\nb");
        // DEL (0x7f) and the C1 control 0x9b, sent as the UTF-8 pair c2 9b, are both written as \x
        // plus the code point in hex.
        QTest::newRow("C1 and DEL") << QByteArray("x\x7f"
                                                  "\xc2\x9by")
                                    << 200 << QStringLiteral("x\\x7f\\x9by");
        QTest::newRow("cut") << QByteArray(300, 'a') << 200 << QString(200, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("exactly the limit") << QByteArray(200, 'a') << 200 << QString(200, QLatin1Char('a'));
        // The limit counts characters, not bytes. Three é (two bytes each) at limit 2 keep two
        // whole é plus the ellipsis, and no sequence is split.
        QTest::newRow("multibyte kept whole")
            << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9") << 2 << QStringLiteral("\u00e9\u00e9\u2026");
    }
    void quoted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(PeerText::quoted(QByteArrayView(bytes), limit), expected);
    }

    void largeBodyIsCutWithoutReadingAll()
    {
        const QByteArray body(50 * 1024 * 1024, 'x');
        const QString text = PeerText::quoted(QByteArrayView(body));
        // With no limit given, the default QuoteLimit applies: 50 MiB of 'x' become QuoteLimit
        // characters plus the one ellipsis.
        QCOMPARE(text.size(), PeerText::QuoteLimit + 1);
        QVERIFY(text.endsWith(QChar(0x2026)));
    }

    // A secret, or the value after an Authorization header name or "Bearer", becomes a single
    // ellipsis. The text around it stays as it was.
    void withoutSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("expected");
        const QString cut(QChar(0x2026));
        QTest::newRow("known secret") << QStringLiteral("key s3cr3t refused")
                                      << QStringList { QStringLiteral("s3cr3t") }
                                      << QStringLiteral("key ") + cut + QStringLiteral(" refused");
        // The input is already escaped, as quoted() returns it, so the hidden token ends where the
        // literal backslash of \r\n begins.
        QTest::newRow("echoed header") << QStringLiteral("GET / Authorization: Token abcd1234\\r\\nHost: x")
                                       << QStringList()
                                       << QStringLiteral("GET / Authorization: Token ") + cut
                + QStringLiteral("\\r\\nHost: x");
        QTest::newRow("header in any case")
            << QStringLiteral("authorization:abc") << QStringList() << QStringLiteral("authorization:") + cut;
        QTest::newRow("bearer in json") << QStringLiteral(R"({"h":"Bearer xyz"})") << QStringList()
                                        << QStringLiteral(R"({"h":"Bearer )") + cut + QStringLiteral(R"("})");
        // The word "token" alone, without a header name before it, is left as it is.
        QTest::newRow("ordinary words stay")
            << QStringLiteral("the token is wrong") << QStringList() << QStringLiteral("the token is wrong");
        // An empty string in the secrets list is skipped, and the text comes back unchanged.
        QTest::newRow("empty secret ignored")
            << QStringLiteral("abc") << QStringList { QString() } << QStringLiteral("abc");
    }
    void withoutSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, secrets);
        QFETCH(QString, expected);
        QCOMPARE(PeerText::withoutSecrets(text, secrets), expected);
    }

    void userAgentNamesTheProgram() { QVERIFY(PeerText::userAgent().startsWith("korvex7/")); }
};

QTEST_APPLESS_MAIN(TestPeerText)
#include "tst_peertext.moc"
