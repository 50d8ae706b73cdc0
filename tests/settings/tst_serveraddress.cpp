// Server addresses as people write them: host:port, [v6]:port, bare IPv6 literals, and what is none.

#include "settings/serveraddress.h"

#include <QTest>

// Checks parseServerAddress on the ways people write a host with an optional port, and text(),
// which writes an address back. forms_data gives each row its input, whether it parses, and the
// expected host, port and written form; forms returns right after the has_value check for rows
// that must fail, so their other columns are never read. IPv6 hosts come back without brackets and
// are written with them; an unbracketed text with several colons is taken whole as a host. A port
// must be plain digits from 1 to 65535.
class TestServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
};

void TestServerAddress::forms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: none given
    QTest::addColumn<QString>("written");

    QTest::newRow("name and port") << "localhost:8001" << true << "localhost" << 8001 << "localhost:8001";
    QTest::newRow("IPv4 and port") << "192.0.2.7:18160" << true << "192.0.2.7" << 18160 << "192.0.2.7:18160";
    QTest::newRow("bracketed IPv6 and port") << "[::1]:18160" << true << "::1" << 18160 << "[::1]:18160";
    QTest::newRow("bracketed IPv6 alone") << "[fe80::1]" << true << "fe80::1" << 0 << "[fe80::1]";
    QTest::newRow("bare IPv6 literal") << "::1" << true << "::1" << 0 << "[::1]";
    // Without brackets, the trailing 8001 is part of the IPv6 address, not a port.
    QTest::newRow("bare IPv6 ending in digits")
        << "2001:db8::8001" << true << "2001:db8::8001" << 0 << "[2001:db8::8001]";
    QTest::newRow("name alone") << "sat.example.org" << true << "sat.example.org" << 0 << "sat.example.org";
    QTest::newRow("port 65535") << "h:65535" << true << "h" << 65535 << "h:65535";
    QTest::newRow("empty") << "" << false << "" << 0 << "";
    QTest::newRow("port only") << ":8001" << false << "" << 0 << "";
    // Ports outside 1 to 65535, with a sign, or empty make the whole address invalid.
    QTest::newRow("port 0") << "h:0" << false << "" << 0 << "";
    QTest::newRow("port 65536") << "h:65536" << false << "" << 0 << "";
    QTest::newRow("port with a sign") << "h:+80" << false << "" << 0 << "";
    QTest::newRow("empty port") << "h:" << false << "" << 0 << "";
    QTest::newRow("unclosed bracket") << "[::1:8001" << false << "" << 0 << "";
    QTest::newRow("empty brackets") << "[]:8001" << false << "" << 0 << "";
    // After the closing bracket only a colon and a port, or the end of the text, may follow.
    QTest::newRow("text after the bracket") << "[::1]8001" << false << "" << 0 << "";
    QTest::newRow("bad port after the bracket") << "[::1]:x" << false << "" << 0 << "";
}

void TestServerAddress::forms()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, written);
    const std::optional<ServerAddress> address = parseServerAddress(text);
    QCOMPARE(address.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(address->host, host);
    // A missing port is read as 0, matching the rows' marker for none.
    QCOMPARE(address->port.value_or(0), port);
    QCOMPARE(address->text(), written);
}

QTEST_APPLESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
