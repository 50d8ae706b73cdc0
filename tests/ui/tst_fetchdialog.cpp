// File › Fetch from SatNOGS DB… through the real widgets, against a stand-in of the DB's API on
// 127.0.0.1: the defaults, a fetch loaded as a SatNOGS export and kept in the data folder, the next
// fetch asking only for what is newer, the wait for the rate limit, Cancel and closing part-way, and
// the errors shown in the dialog without the API key.

#include "tests/support/httpstandin.h"
#include "tests/support/testframes.h"
#include "ui/fetchdialog.h"
#include "ui/mainwindow.h"

#include <QDateTimeEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QByteArray Key = "Wind0w-T3st-K3y";
const QDateTime Noon(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);

/** Item n: a telemetry frame with sequence n, received n seconds before noon (negative: after). */
QJsonObject item(int n, const QString &observer = QStringLiteral("N0CALL-JN58"))
{
    const QByteArray frame = TestFrames::frame(n & 0xFF, 9, 1000u + n);
    return QJsonObject { { "norad_cat_id", 99999 }, { "observer", observer },
        { "frame", QString::fromLatin1(frame.toHex().toUpper()) },
        { "timestamp", Noon.addSecs(-n).toString(Qt::ISODate) } };
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qsizetype itemCount(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).array().size();
}

/** The DB under /Api/ (the case of conf.ini's URL matters): items first..last, 10 a page, newest first. */
struct StandInDb {
    int first = 0;
    int last = 24;
    QList<HttpResponse> scripted; ///< answered first, in order
    int slowPage = -1; ///< this page is answered 30 s late
    HttpStandIn server { [this](const HttpRequest &r) { return answer(r); } };

    HttpResponse answer(const HttpRequest &request)
    {
        if (!scripted.isEmpty())
            return scripted.takeFirst();
        if (!request.target.startsWith("/Api/telemetry/"))
            return HttpResponse::json("{}", 404);
        if (request.header("Authorization") != "Token " + Key)
            return HttpResponse::json(R"({"detail":"Invalid token."})", 401);
        const QUrlQuery params(request.url(server.url("/")));
        const QDateTime start = QDateTime::fromString(params.queryItemValue("start"), Qt::ISODate);
        const int page = params.queryItemValue("page").toInt();
        QJsonArray all;
        for (int n = first; n <= last; ++n) {
            if (Noon.addSecs(-n) >= start)
                all.append(item(n));
            if (n == 3 && Noon.addSecs(-n) >= start)
                all.append(item(n, QStringLiteral("N1CALL-IO91"))); // another station's copy
        }
        QJsonArray results;
        for (qsizetype i = page * 10; i < std::min<qsizetype>(all.size(), page * 10 + 10); ++i)
            results.append(all[i]);
        const bool more = all.size() > page * 10 + 10;
        const QString next = QStringLiteral("/Api/telemetry/?start=%1&page=%2")
                                 .arg(params.queryItemValue("start", QUrl::FullyEncoded))
                                 .arg(page + 1);
        HttpResponse r = HttpResponse::json(QJsonDocument(
            QJsonObject { { "next", more ? QJsonValue(next) : QJsonValue() },
                { "results", results } }).toJson(QJsonDocument::Compact));
        if (page == slowPage)
            r.delayMs = 30000;
        return r;
    }

    QString askedStart(qsizetype request) const
    {
        return QUrlQuery(server.requests().value(request).url(server.url("/"))).queryItemValue("start");
    }
};

} // namespace

class TestFetchDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fetchLoadsAndNextFetchIsIncremental();
    void waitForTheRateLimitOnTheBar();
    void stoppingPartWayKeepsWhatCame_data();
    void stoppingPartWayKeepsWhatCame();
    void errorsInTheDialog_data();
    void errorsInTheDialog();

private:
    /** The window in the temporary folder (its data folder too) with this conf.ini. */
    MainWindow &window(const QByteArray &conf);
    QByteArray confFor(const StandInDb &db) const
    {
        return "NORAD_ID=99999\r\nSATNOGS_DB_URL=" + db.server.url("/Api/").toEncoded() + "\r\n";
    }
    FetchDialog *openDialog();
    template <typename T> T *child(const char *name) const
    {
        FetchDialog *dialog = m_window->findChild<FetchDialog *>();
        return dialog ? dialog->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QString status() const { return child<QLabel>("FetchStatus")->text(); }
    QString counter() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text2"))->text(); }
    QString dataFile() const { return m_dir->filePath(QStringLiteral("satnogs-99999.json")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestFetchDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("SATNOGS_DB_TOKEN", Key);
}

void TestFetchDialog::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestFetchDialog::window(const QByteArray &conf)
{
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("conf.ini")), conf);
    QFile::setPermissions(m_dir->filePath(QStringLiteral("conf.ini")), QFile::ReadOwner | QFile::WriteOwner);
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

FetchDialog *TestFetchDialog::openDialog()
{
    auto *action = m_window->findChild<QAction *>(QStringLiteral("MnuFetchSatnogs"));
    if (!action)
        return nullptr;
    action->trigger();
    auto *dialog = m_window->findChild<FetchDialog *>(QStringLiteral("FetchDialog"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void TestFetchDialog::fetchLoadsAndNextFetchIsIncremental()
{
    StandInDb db;
    window(confFor(db));
    QVERIFY(openDialog());
    QCOMPARE(child<QLineEdit>("NoradEdit")->text(), QStringLiteral("99999"));
    // Nothing fetched yet: the last seven days, up to now.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(qAbs(child<QDateTimeEdit>("FromEdit")->dateTime().secsTo(now.addDays(-7))) < 120);
    QVERIFY(qAbs(child<QDateTimeEdit>("ToEdit")->dateTime().secsTo(now)) < 120);
    QVERIFY(!child<QPushButton>("CancelButton")->isEnabled());

    // The dialog's range goes to the DB; Noon is within the last seven days of the test's clock only
    // by chance, so ask from a fixed day.
    child<QDateTimeEdit>("FromEdit")->setDateTime(Noon.addDays(-1));
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("new frames")), qPrintable(status()), 20000);
    QCOMPARE(db.askedStart(0), Noon.addDays(-1).toString(Qt::ISODate));
    QVERIFY2(status().startsWith(QLatin1String("25 new frames")), qPrintable(status()));
    // Loaded as a SatNOGS export: the other station's copy once.
    QVERIFY2(counter().endsWith(QLatin1String("/ 25")), qPrintable(counter()));
    QCOMPARE(itemCount(dataFile()), 25);
    // The next fetch starts from the newest frame held.
    QCOMPARE(child<QDateTimeEdit>("FromEdit")->dateTime(), Noon);

    // Opened anew, the dialog finds the file again; three newer frames come, nothing twice.
    m_window->findChild<FetchDialog *>()->close();
    QTRY_VERIFY(!m_window->findChild<FetchDialog *>());
    db.first = -3;
    QVERIFY(openDialog());
    QCOMPARE(child<QDateTimeEdit>("FromEdit")->dateTime(), Noon);
    const qsizetype asked = db.server.requests().size();
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("new frames")), qPrintable(status()), 20000);
    QCOMPARE(db.askedStart(asked), Noon.toString(Qt::ISODate));
    QVERIFY2(status().startsWith(QLatin1String("3 new frames")), qPrintable(status()));
    QVERIFY2(counter().endsWith(QLatin1String("/ 28")), qPrintable(counter()));
    QCOMPARE(itemCount(dataFile()), 28);
    QVERIFY(!status().contains(QString::fromLatin1(Key)));
}

void TestFetchDialog::waitForTheRateLimitOnTheBar()
{
    StandInDb db;
    db.last = 4;
    HttpResponse limited = HttpResponse::json(R"({"detail":"Request was throttled."})", 429);
    limited.addHeader("Retry-After", "2");
    db.scripted = { limited };
    window(confFor(db));
    QVERIFY(openDialog());
    child<QDateTimeEdit>("FromEdit")->setDateTime(Noon.addDays(-1));
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);

    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("limits the rate")), qPrintable(status()), 10000);
    QVERIFY2(status().contains(QLatin1String("waiting 2 s")), qPrintable(status()));
    QProgressBar *bar = child<QProgressBar>("FetchProgress");
    QCOMPARE(bar->maximum(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 1, 3000); // the seconds count on the bar
    QCOMPARE(bar->text(), QStringLiteral("%1 of 2 s").arg(bar->value()));
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("new frames")), qPrintable(status()), 20000);
    QVERIFY2(counter().endsWith(QLatin1String("/ 5")), qPrintable(counter()));
}

void TestFetchDialog::stoppingPartWayKeepsWhatCame_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("Cancel") << QByteArray("CancelButton");
    QTest::newRow("Close") << QByteArray("CloseButton");
    QTest::newRow("main window closed") << QByteArray();
}

void TestFetchDialog::stoppingPartWayKeepsWhatCame()
{
    QFETCH(QByteArray, button);
    // What is loaded stays when a fetch does not complete.
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("shown.kss")), TestFrames::kissRecording(4));
    StandInDb db;
    db.slowPage = 1;
    window(confFor(db));
    QVERIFY(m_window->openFiles({ m_dir->filePath(QStringLiteral("shown.kss")) }));
    QVERIFY(counter().endsWith(QLatin1String("/ 4")));

    QVERIFY(openDialog());
    // Said before anything is fetched: the frames will replace what the window holds.
    QVERIFY(child<QLabel>("FetchReplaceNote")->isVisible());
    QVERIFY(child<QLabel>("FetchReplaceNote")->text().contains(QLatin1String("replace the 4 records")));
    child<QDateTimeEdit>("FromEdit")->setDateTime(Noon.addDays(-1));
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("9 frames fetched")), qPrintable(status()), 10000);
    QVERIFY(child<QPushButton>("CancelButton")->isEnabled());
    QVERIFY(!child<QPushButton>("FetchButton")->isEnabled());
    if (button.isEmpty()) {
        m_window.reset();
        QCOMPARE(itemCount(dataFile() + QStringLiteral(".part")), 9);
        QVERIFY(!QFile::exists(dataFile()));
        return;
    }
    QTest::mouseClick(child<QPushButton>(button.constData()), Qt::LeftButton);

    if (button == "CancelButton") {
        QVERIFY2(status().contains(QLatin1String("cancelled")), qPrintable(status()));
        QVERIFY2(status().contains(QLatin1String("satnogs-99999.json.part")), qPrintable(status()));
        QVERIFY(child<QPushButton>("FetchButton")->isEnabled());
    } else {
        QTRY_VERIFY(!m_window->findChild<FetchDialog *>());
    }
    QCOMPARE(itemCount(dataFile() + QStringLiteral(".part")), 9); // page 1, the copy once
    QVERIFY(!QFile::exists(dataFile()));
    QVERIFY(counter().endsWith(QLatin1String("/ 4")));

    // The next fetch takes them up.
    db.slowPage = -1;
    if (!m_window->findChild<FetchDialog *>())
        QVERIFY(openDialog());
    child<QDateTimeEdit>("FromEdit")->setDateTime(Noon.addDays(-1));
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QLatin1String("new frames")), qPrintable(status()), 20000);
    QVERIFY2(counter().endsWith(QLatin1String("/ 25")), qPrintable(counter()));
    QVERIFY(!QFile::exists(dataFile() + QStringLiteral(".part")));
}

void TestFetchDialog::errorsInTheDialog_data()
{
    // conf.ini; "<url>": the stand-in's URL, "<lower>": the same in lower case. No row leaves the
    // SatNOGS DB URL unset: no test asks the real DB.
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QByteArray>("environmentKey");
    QTest::addColumn<QString>("norad"); // entered before Fetch
    QTest::addColumn<QString>("shownAtOpen");
    QTest::addColumn<QString>("shownAfterFetch");

    QTest::newRow("no key anywhere") << QByteArray("SATNOGS_DB_URL=<url>\r\n") << QByteArray() << "99999"
                                     << "No API key is set"
                                     << "wants an API token";
    QTest::newRow("wrong key") << QByteArray("SATNOGS_DB_URL=<url>\r\n") << QByteArray("wrong") << "99999" << QString()
                               << "did not accept the API token";
    QTest::newRow("key in a conf.ini others may read")
        << QByteArray("SATNOGS_DB_URL=<url>\r\nSATNOGS_TOKEN=" + Key + "\r\n<shared>") << QByteArray() << "99999"
        << "chmod 600"
        << "new frames";
    QTest::newRow("URL in clear across the network")
        << QByteArray("SATNOGS_DB_URL=http://db.example/api/\r\n") << Key << "99999" << QString() << "in clear";
    QTest::newRow("no NORAD id") << QByteArray("SATNOGS_DB_URL=<url>\r\n") << Key << "" << QString()
                                 << "Enter the satellite's NORAD id";
    QTest::newRow("URL path case kept") << QByteArray("SATNOGS_DB_URL=<lower>\r\n") << Key << "99999" << QString()
                                        << "check the SatNOGS DB URL";
}

void TestFetchDialog::errorsInTheDialog()
{
    QFETCH(QByteArray, conf);
    QFETCH(QByteArray, environmentKey);
    QFETCH(QString, norad);
    QFETCH(QString, shownAtOpen);
    QFETCH(QString, shownAfterFetch);

    StandInDb db;
    db.last = 2;
    const bool shared = conf.endsWith("<shared>");
    conf.replace("<shared>", "");
    conf.replace("<url>", db.server.url("/Api/").toEncoded());
    QVERIFY(conf.contains("SATNOGS_DB_URL="));
    conf.replace("<lower>", db.server.url("/api/").toEncoded());
    if (environmentKey.isEmpty())
        qunsetenv("SATNOGS_DB_TOKEN");
    else
        qputenv("SATNOGS_DB_TOKEN", environmentKey);
    TestFrames::writeFile(m_dir->filePath(QStringLiteral("conf.ini")), conf);
    if (shared)
        QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("conf.ini")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    m_window = std::make_unique<MainWindow>(m_dir->path()); // conf.ini is read at start
    m_window->show();

    QVERIFY(openDialog());
    QVERIFY2(status().contains(shownAtOpen), qPrintable(status()));
    child<QLineEdit>("NoradEdit")->setText(norad);
    child<QDateTimeEdit>("FromEdit")->setDateTime(Noon.addDays(-1));
    QTest::mouseClick(child<QPushButton>("FetchButton"), Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(shownAfterFetch), qPrintable(status()), 10000);
    QVERIFY(child<QPushButton>("FetchButton")->isEnabled());
    QVERIFY(!status().contains(QString::fromLatin1(Key)));
    QVERIFY(!status().contains(QLatin1String("wrong")));
    // The window's own texts: where it takes the key (not the tool's option), no file "left as it was"
    // that was never there.
    QVERIFY2(!status().contains(QLatin1String("--token-file")), qPrintable(status()));
    if (shownAfterFetch.contains(u"API token"))
        QVERIFY2(status().contains(QLatin1String("SATNOGS_TOKEN= in ")), qPrintable(status()));
    if (!QFile::exists(dataFile()))
        QVERIFY2(!status().contains(QLatin1String("left as it was")), qPrintable(status()));
    if (shownAfterFetch != u"new frames")
        QVERIFY(counter().endsWith(QLatin1String("/ 0")) || !counter().contains(u'/'));
}

QTEST_MAIN(TestFetchDialog)
#include "tst_fetchdialog.moc"
