// The SatNOGS DB settings: conf.ini's NORAD_ID, SATNOGS_DB_URL and SATNOGS_TOKEN, the key's sources
// and their order, the warning for a key others may read, and the URLs the key may travel to.

#include "settings/configuration.h"
#include "settings/satnogsaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exercises the SatNOGS DB settings through five calls: parseConfiguration on conf.ini text,
// readConfigurationAt on a file on disk, satnogsToken choosing the API key among its sources,
// readTokenFile for a key kept in its own file, and satnogsDbUrl for the address requests go to.
// Each _data slot declares the columns that its paired slot fetches with QFETCH, so both must keep
// the same names and types. All slots write into the one QTemporaryDir member, so a slot that
// reuses a file name clears it first.
constexpr QFileDevice::Permissions Private = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Shared is mode 644 and Private is mode 600, the two modes the warning tests tell apart.
constexpr QFileDevice::Permissions Shared = Private | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Stops at the first failing step (open, a short write, then setPermissions), so a false result
// may leave a partly written file; the mode is set after writing, so the file ends with exactly
// the given permissions.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

} // namespace

class TestSatnogsAccess : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void confIniReadableByOthersWarns_data();
    void confIniReadableByOthersWarns();
    void keyOrder();
    void tokenFile_data();
    void tokenFile();
    void url_data();
    void url();

private:
    // Lives as long as the test object, so files made by one row or slot are still there for the
    // next.
    QTemporaryDir m_dir;
};

void TestSatnogsAccess::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("norad"); // 0: none
    QTest::addColumn<QString>("url"); // empty: none
    QTest::addColumn<QByteArray>("token");

    // Keys match whatever their case while values keep theirs, and blanks around '=' are dropped.
    QTest::newRow("all three, case kept")
        << QByteArray("norad_id = 99999\r\nSatnogs_Db_Url = https://Db.example/Api/\r\n"
                      "SATNOGS_TOKEN = aBc123dEf\r\n")
        << 99999 << "https://Db.example/Api/" << QByteArray("aBc123dEf");
    // A repeated key replaces the earlier value rather than being ignored.
    QTest::newRow("later line wins") << QByteArray("NORAD_ID=1\nNORAD_ID=25544\nSATNOGS_TOKEN=a\nSATNOGS_TOKEN=b\n")
                                     << 25544 << QString() << QByteArray("b");
    // Zero, negative, non-numeric and oversized ids all leave fetchNoradId unset, which value_or
    // reads as 0.
    QTest::newRow("NORAD id zero") << QByteArray("NORAD_ID=0\n") << 0 << QString() << QByteArray();
    QTest::newRow("NORAD id negative") << QByteArray("NORAD_ID=-5\n") << 0 << QString() << QByteArray();
    QTest::newRow("NORAD id not a number") << QByteArray("NORAD_ID=ISS\n") << 0 << QString() << QByteArray();
    QTest::newRow("NORAD id too large") << QByteArray("NORAD_ID=99999999999\n") << 0 << QString() << QByteArray();
    // An invalid later NORAD_ID unsets the earlier valid one instead of leaving it in place.
    QTest::newRow("bad NORAD line clears a good one")
        << QByteArray("NORAD_ID=7\nNORAD_ID=x\n") << 0 << QString() << QByteArray();
    // An empty URL leaves satnogsDbUrl unset, so the default address applies later in
    // satnogsDbUrl.
    QTest::newRow("empty URL keeps the default") << QByteArray("SATNOGS_DB_URL=\n") << 0 << QString() << QByteArray();
    // Only the first '=' separates key from value, so the padding stays in the token.
    QTest::newRow("token with = in it") << QByteArray("SATNOGS_TOKEN=ab==\n") << 0 << QString() << QByteArray("ab==");
}

void TestSatnogsAccess::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(int, norad);
    QFETCH(QString, url);
    QFETCH(QByteArray, token);
    // Text is parsed with no file behind it, so no permission check can run.
    const Configuration config = parseConfiguration(file);
    QCOMPARE(config.fetchNoradId.value_or(0), norad);
    QCOMPARE(config.satnogsDbUrl.value_or(QString()), url);
    QCOMPARE(config.satnogsToken, token);
    QVERIFY(config.tokenWarning.isEmpty()); // only a file read from disk can be readable by others
}

void TestSatnogsAccess::confIniReadableByOthersWarns_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("warned");
    QTest::newRow("token, mode 644") << QByteArray("SATNOGS_TOKEN=k\n") << int(Shared) << true;
    // Read access for the group alone is enough to warn.
    QTest::newRow("token, group only") << QByteArray("SATNOGS_TOKEN=k\n") << int(Private | QFileDevice::ReadGroup)
                                       << true;
    QTest::newRow("token, mode 600") << QByteArray("SATNOGS_TOKEN=k\n") << int(Private) << false;
    // A world-readable conf.ini without a token holds nothing secret, so there is no warning.
    QTest::newRow("no token, mode 644") << QByteArray("NORAD_ID=1\n") << int(Shared) << false;
}

void TestSatnogsAccess::confIniReadableByOthersWarns()
{
    QFETCH(QByteArray, file);
    QFETCH(int, permissions);
    QFETCH(bool, warned);
    const QString path = m_dir.filePath(QStringLiteral("conf.ini"));
    // Every row writes to the same path.
    QFile::remove(path);
    QVERIFY(writeFile(path, file, QFileDevice::Permissions(permissions)));
    const Configuration config = readConfigurationAt(path);
    QCOMPARE(!config.tokenWarning.isEmpty(), warned);
    if (warned) {
        QVERIFY(config.tokenWarning.contains(path));
        QVERIFY(config.tokenWarning.contains(QLatin1String("chmod 600")));
        // The warning is passed on with the key whichever source is used.
        QCOMPARE(satnogsToken(config, "env-key").warning, config.tokenWarning);
    }
    // The warning must never quote the key itself; "k\n" is the token line of the rows.
    QVERIFY(!config.tokenWarning.contains(QLatin1String("k\n")));
}

void TestSatnogsAccess::keyOrder()
{
    Configuration config;
    config.satnogsToken = "conf-key";
    const QString file = m_dir.filePath(QStringLiteral("order.key"));
    QVERIFY(writeFile(file, "file-key\n", Private));

    // A token file beats the environment value, which beats conf.ini; the environment text is
    // trimmed, so "  env-key \n" yields "env-key".
    SatnogsToken token = satnogsToken(config, "  env-key \n", file);
    QCOMPARE(token.key, QByteArray("file-key"));
    QCOMPARE(token.source, file);
    // Without a file, the source is reported as the environment variable's name rather than a
    // path.
    token = satnogsToken(config, "  env-key \n");
    QCOMPARE(token.key, QByteArray("env-key"));
    QCOMPARE(token.source, QStringLiteral("SATNOGS_DB_TOKEN"));
    // An environment value of blanks only counts as not set, so conf.ini's key is used.
    token = satnogsToken(config, "   ");
    QCOMPARE(token.key, QByteArray("conf-key"));
    QVERIFY(token.ok());
    // No key from any source is not an error: the key is empty and ok() holds.
    token = satnogsToken(Configuration(), {});
    QVERIFY(token.key.isEmpty());
    QVERIFY(token.ok());

    // A key that would break the request header is refused, and not quoted.
    config.satnogsToken = "two words";
    // A refused key leaves key empty, so nothing downstream can send it.
    token = satnogsToken(config, {});
    QVERIFY(!token.ok());
    QVERIFY(token.key.isEmpty());
    QVERIFY(!token.error.contains(QLatin1String("two words")));
    // The error must not echo any part of the refused text.
    token = satnogsToken(Configuration(), "abc\r\nX-Evil: 1");
    QVERIFY(!token.ok());
    QVERIFY(!token.error.contains(QLatin1String("abc")));
}

void TestSatnogsAccess::tokenFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "<folder>": a folder; "<none>": no file
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("error"); // a part of it
    QTest::addColumn<bool>("warned");

    // Only the first line counts, trimmed of spaces and the carriage return.
    QTest::newRow("first line, blanks dropped")
        << QByteArray("  s3cr3T \r\nsecond\n") << int(Private) << QByteArray("s3cr3T") << QString() << false;
    QTest::newRow("no line end") << QByteArray("s3cr3T") << int(Private) << QByteArray("s3cr3T") << QString() << false;
    QTest::newRow("readable by others") << QByteArray("s3cr3T\n") << int(Shared) << QByteArray("s3cr3T") << QString()
                                        << true;
    // A file that yields an empty first line is an error, not an empty key.
    QTest::newRow("empty") << QByteArray() << int(Private) << QByteArray() << "holds no API key" << false;
    QTest::newRow("empty first line") << QByteArray("\ns3cr3T\n") << int(Private) << QByteArray() << "holds no API key"
                                      << false;
    // One byte over MaxTokenFileBytes is enough to refuse the file.
    QTest::newRow("too large") << QByteArray(MaxTokenFileBytes + 1, 'a') << int(Private) << QByteArray()
                               << "not a small regular file" << false;
    // Rows that write no file pass 0 as their unused permissions.
    QTest::newRow("folder") << QByteArray("<folder>") << 0 << QByteArray() << "not a small regular file" << false;
    QTest::newRow("missing") << QByteArray("<none>") << 0 << QByteArray() << "does not exist" << false;
}

void TestSatnogsAccess::tokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(QByteArray, key);
    QFETCH(QString, error);
    QFETCH(bool, warned);
    // Each row's file is named after its data tag, so rows never share a path.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(path));
    else if (content != "<none>")
        QVERIFY(writeFile(path, content, QFileDevice::Permissions(permissions)));

    const SatnogsToken token = readTokenFile(path);
    QCOMPARE(token.key, key);
    QCOMPARE(token.ok(), error.isEmpty());
    // An empty fragment is contained in any string, so this check only bites on rows expecting an
    // error; the ok() check above covers the others.
    QVERIFY2(token.error.contains(error), qPrintable(token.error));
    QCOMPARE(!token.warning.isEmpty(), warned);
    // The warning must not quote the file's key.
    QVERIFY(!token.warning.contains(QLatin1String("s3cr3T")));
}

void TestSatnogsAccess::url_data()
{
    QTest::addColumn<QString>("given"); // "<none>": not given
    QTest::addColumn<QString>("configured"); // "<none>": not in conf.ini
    QTest::addColumn<QString>("url"); // the one used; empty when refused
    QTest::addColumn<QString>("error"); // a part of it

    const QString none = QStringLiteral("<none>");
    // Neither given nor configured: the built-in default is used.
    QTest::newRow("default") << none << none << "https://db.satnogs.org/api/" << QString();
    // QUrl lowercases the host, while the path keeps its case.
    QTest::newRow("conf.ini, case kept") << none << "https://Db.Example/API/"
                                         << "https://db.example/API/" << QString();
    QTest::newRow("given beats conf.ini") << "https://a.example/api/"
                                          << "https://b.example/api/"
                                          << "https://a.example/api/" << QString();
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8000/api/" << none << "http://127.0.0.1:8000/api/"
                                       << QString();
    QTest::newRow("http to localhost") << "http://localhost/api/" << none << "http://localhost/api/" << QString();
    QTest::newRow("http to ::1") << "http://[::1]:80/api/" << none << "http://[::1]:80/api/" << QString();
    QTest::newRow("http across the network") << "http://db.example/api/" << none << QString() << "in clear";
    // The whole host must be a loopback address; a name that merely starts with one is refused.
    QTest::newRow("http to a look-alike host") << "http://127.0.0.1.example/api/" << none << QString() << "in clear";
    QTest::newRow("ftp") << "ftp://db.example/api/" << none << QString() << "not an https://";
    QTest::newRow("no host") << "https:///api/" << none << QString() << "not an https://";
    // A value from conf.ini goes through the same checks as a given one.
    QTest::newRow("bad URL in conf.ini") << none << "db satnogs org" << QString() << "not an https://";
    // A password in the user part is refused whatever the host.
    QTest::newRow("password in the URL") << "https://me:pw@db.example/api/" << none << QString() << "password";
}

void TestSatnogsAccess::url()
{
    QFETCH(QString, given);
    QFETCH(QString, configured);
    QFETCH(QString, url);
    QFETCH(QString, error);
    Configuration config;
    if (configured != u"<none>")
        config.satnogsDbUrl = configured;
    const SatnogsDbUrl result = satnogsDbUrl(given == u"<none>" ? std::nullopt : std::optional(given), config);
    // A refused URL is empty, and its toString() then matches the empty expected text.
    QCOMPARE(result.url.toString(), url);
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(result.ok(), error.isEmpty());
    // The error must not repeat the password from the URL.
    QVERIFY(!result.error.contains(QLatin1String("pw")));
}

QTEST_APPLESS_MAIN(TestSatnogsAccess)
#include "tst_satnogsaccess.moc"
