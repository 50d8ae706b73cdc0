// "cmake --install" of this build into a temporary DESTDIR with the prefix /usr, as the Debian
// package has it: every file in its place and nothing else, the desktop files passing their
// validators, --version and --help on the three programs without a display, and the
// installed window reading the user's conf.ini. The manual pages are installed gzipped; they are
// unpacked here to be read and checked.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

const QString Version = QStringLiteral(KORVEX7_VERSION);
const QString AppId = QStringLiteral(KORVEX7_APP_ID);
const QString ReleaseDate = QStringLiteral(KORVEX7_RELEASE_DATE);

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = "did not finish: " + process.errorString().toLocal8Bit();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** The content of a gzip file, empty when it cannot be unpacked. */
QByteArray gunzip(const QString &path)
{
    const Run result = run(QStringLiteral("gzip"), { QStringLiteral("-dc"), path });
    return result.exitCode == 0 ? result.out : QByteArray();
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyFileInItsPlace();
    void iconsAreDrawnAtTheirSizes();
    void stationServiceRunsTheInstalledDecoder();
    void validators_data();
    void validators();
    void versionAndHelp_data();
    void versionAndHelp();
    void installedWindowReadsTheUsersConfiguration();
    void installedDecoderLogsToTheUsersDataFolder();

private:
    QString installed(const QString &relative) const { return m_destDir->filePath(QStringLiteral("usr/") + relative); }
    /** The installed window, drawn offscreen with the user's folders in home, as a picture. */
    QImage grabInstalledWindow(const QString &home);

    std::unique_ptr<QTemporaryDir> m_destDir;
};

void TestInstall::initTestCase()
{
    m_destDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_destDir->isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_destDir->path());
    const Run install = run(QStringLiteral(KORVEX7_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(KORVEX7_BUILD_DIR), QStringLiteral("--prefix"),
            QStringLiteral("/usr") },
        env);
    QVERIFY2(install.exitCode == 0, install.err.constData());
}

void TestInstall::everyFileInItsPlace()
{
    const QStringList expected {
        QStringLiteral("bin/korvex7"),
        QStringLiteral("bin/korvex7-decode"),
        QStringLiteral("bin/korvex7-sim"),
        QStringLiteral("share/applications/korvex7.desktop"),
        QStringLiteral("share/icons/hicolor/256x256/apps/korvex7.png"),
        QStringLiteral("share/icons/hicolor/48x48/apps/korvex7.png"),
        QStringLiteral("share/icons/hicolor/scalable/apps/korvex7.svg"),
        QStringLiteral("share/doc/korvex7/changelog.gz"),
        QStringLiteral("share/doc/korvex7/copyright"),
        QStringLiteral("share/doc/korvex7/README.md"),
        QStringLiteral("share/doc/korvex7-tools/changelog.gz"),
        QStringLiteral("share/doc/korvex7-tools/copyright"),
        QStringLiteral("share/doc/korvex7-tools/README.md"),
        QStringLiteral("share/doc/korvex7-tools/examples/conf.ini"),
        QStringLiteral("share/doc/korvex7-tools/examples/pass.kss"),
        QStringLiteral("share/doc/korvex7-tools/examples/station.conf"),
        QStringLiteral("share/man/man1/korvex7-decode.1.gz"),
        QStringLiteral("share/man/man1/korvex7-sim.1.gz"),
        QStringLiteral("share/man/man1/korvex7.1.gz"),
        QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
        QStringLiteral("share/mime/packages/korvex7.xml"),
    };
    // Exactly these: no library, test or header slips into the package. Every file of data/examples is
    // installed; the three above are the ones this test knows.
    QStringList found;
    const QDir root(m_destDir->path());
    for (QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = root.relativeFilePath(it.next());
        if (!file.startsWith(u"usr/share/doc/korvex7-tools/examples/") || file.endsWith(u"/conf.ini")
            || file.endsWith(u"/pass.kss") || file.endsWith(u"/station.conf"))
            found << file;
    }
    found.sort();
    QStringList expectedPaths;
    for (const QString &file : expected)
        expectedPaths << QStringLiteral("usr/") + file;
    // Installed for /usr, the unit goes where Debian 12's packages put theirs.
    expectedPaths << QStringLiteral("lib/systemd/system/korvex7-station.service");
    expectedPaths.sort();
    QCOMPARE(found, expectedPaths);

    for (const char *program : { "korvex7", "korvex7-decode", "korvex7-sim" })
        QVERIFY2(QFileInfo(installed(QStringLiteral("bin/") + QLatin1StringView(program))).isExecutable(), program);

    const QByteArray desktop = readFile(installed(QStringLiteral("share/applications/korvex7.desktop")));
    QVERIFY(desktop.contains("\nExec=korvex7 %F\n"));
    QVERIFY(desktop.contains("\nIcon=korvex7\n"));
    // The desktop entry's MIME type is the one the package defines for *.kss.
    const QByteArray mime = readFile(installed(QStringLiteral("share/mime/packages/korvex7.xml")));
    QVERIFY(desktop.contains("\nMimeType=application/x-korvex7-kss;\n"));
    QVERIFY(mime.contains("type=\"application/x-korvex7-kss\""));
    QVERIFY(mime.contains("<glob pattern=\"*.kss\"/>"));

    const QByteArray metainfo
        = readFile(installed(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml")));
    QVERIFY(metainfo.contains("<release version=\"" + Version.toLatin1() + "\""));
    QVERIFY(metainfo.contains("<launchable type=\"desktop-id\">korvex7.desktop</launchable>"));
    // Every manual page carries the version and the date of this release.
    for (const char *page : { "korvex7", "korvex7-decode", "korvex7-sim" }) {
        const QByteArray roff
            = gunzip(installed(QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1StringView(page))));
        const QByteArray title = roff.left(roff.indexOf('\n'));
        QVERIFY2(title.startsWith(".TH ") && title.contains("\"korvex7 " + Version.toLatin1() + '"')
                && title.contains(" \"" + ReleaseDate.toLatin1() + "\" "),
            title.constData());
    }
}

void TestInstall::iconsAreDrawnAtTheirSizes()
{
    for (int size : { 48, 256 }) {
        const QImage icon(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/korvex7.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0); // drawn on a transparent ground
    }
    QXmlStreamReader svg(readFile(installed(QStringLiteral("share/icons/hicolor/scalable/apps/korvex7.svg"))));
    QVERIFY(svg.readNextStartElement());
    QCOMPARE(svg.name(), QStringLiteral("svg"));
    while (!svg.atEnd())
        svg.readNext();
    QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
}

void TestInstall::stationServiceRunsTheInstalledDecoder()
{
    const QString unitPath = m_destDir->filePath(QStringLiteral("lib/systemd/system/korvex7-station.service"));
    const QByteArray unit = readFile(unitPath);
    // The installed program, as the station's own user, with the settings of one file; installed
    // disabled (nothing links it into a target here).
    QVERIFY2(unit.contains("\nExecStart=/usr/bin/korvex7-decode --live ${KORVEX7_SERVER} --log-dir /var/lib/korvex7 "
                           "$KORVEX7_OPTIONS\n"),
        unit.constData());
    QVERIFY(unit.contains("\nEnvironmentFile=/etc/korvex7/station.conf\n"));
    // Operators in the group korvex7 read what it writes: folders 0750, files 0640.
    QVERIFY(unit.contains("\nUser=korvex7\n") && unit.contains("\nGroup=korvex7\n"));
    QVERIFY(!unit.contains("DynamicUser=yes"));
    QVERIFY(unit.contains("\nStateDirectory=korvex7\n") && unit.contains("\nStateDirectoryMode=0750\n"));
    QVERIFY(unit.contains("\nUMask=0027\n"));
    QVERIFY(!QFileInfo::exists(m_destDir->filePath(QStringLiteral("etc"))));
    // The example names the two variables the unit uses.
    const QByteArray example = readFile(installed(QStringLiteral("share/doc/korvex7-tools/examples/station.conf")));
    QVERIFY(example.contains("\nKORVEX7_SERVER=") && example.contains("\nKORVEX7_OPTIONS="));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (Debian package systemd)");
    // systemd-analyze wants the program where the unit names it: the copy points at the one in DESTDIR.
    QTemporaryDir units;
    QVERIFY(units.isValid());
    QFile copy(units.filePath(QStringLiteral("korvex7-station.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray(unit).replace("=/usr/bin/", "=" + QFile::encodeName(installed(QStringLiteral("bin/")))));
    copy.close();
    const Run verify = run(analyze, { QStringLiteral("verify"), QStringLiteral("--man=no"), copy.fileName() });
    QVERIFY2(verify.exitCode == 0 && verify.err.isEmpty(), (verify.out + verify.err).constData());

    // Hardened: systemd's own review of the unit gives an overall exposure of 2.0 at most (of 10).
    const Run security = run(analyze,
        { QStringLiteral("security"), QStringLiteral("--offline=true"), QStringLiteral("--no-pager"),
            copy.fileName() });
    const QRegularExpressionMatch score
        = QRegularExpression(QStringLiteral(R"(Overall exposure level for korvex7-station\.service: (\d+\.\d))"))
              .match(QString::fromUtf8(security.out));
    QVERIFY2(score.hasMatch(), (security.out + security.err).constData());
    QVERIFY2(score.captured(1).toDouble() <= 2.0, (security.out + security.err).constData());
}

void TestInstall::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("package"); // the Debian package of the tool
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList() << "share/applications/korvex7.desktop"
                                   << "desktop-file-utils";
    QTest::newRow("AppStream metadata") << "appstreamcli" << QStringList { "validate", "--no-net" }
                                        << "share/metainfo/" + AppId + ".metainfo.xml"
                                        << "appstream";
    for (const char *page : { "korvex7", "korvex7-decode", "korvex7-sim" }) {
        QTest::newRow(page) << "groff" << QStringList { "-man", "-ww", "-z" }
                            << QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1StringView(page)) << "groff-base";
    }
}

void TestInstall::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QString, package);
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        QSKIP(
            qPrintable(QStringLiteral("%1 is not installed (Debian package %2, scripts/deps.sh)").arg(tool, package)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QString input = installed(file);
    QTemporaryDir unpacked;
    if (input.endsWith(u".gz")) {
        QVERIFY(unpacked.isValid());
        const QByteArray content = gunzip(input);
        QVERIFY2(!content.isEmpty(), qPrintable(input));
        input = unpacked.filePath(QFileInfo(input).completeBaseName());
        QFile out(input);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
    }
    const Run result = run(path, arguments << input, env);
    QVERIFY2(result.exitCode == 0, (result.out + result.err).constData());
    if (tool == u"groff")
        QVERIFY2(result.err.isEmpty(), result.err.constData()); // groff warns but still succeeds
}

void TestInstall::versionAndHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    for (const char *program : { "korvex7", "korvex7-decode", "korvex7-sim" }) {
        for (const char *option : { "--version", "--help" })
            QTest::addRow("%s %s", program, option) << QString::fromLatin1(program) << QString::fromLatin1(option);
    }
}

void TestInstall::versionAndHelp()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // As over ssh or in a package check: no display, no platform chosen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
        env.remove(QLatin1StringView(name));
    const Run result = run(installed(QStringLiteral("bin/") + program), { option }, env);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QString out = QString::fromLocal8Bit(result.out);
    if (option == u"--version")
        QCOMPARE(out, program + u' ' + Version + u'\n');
    else
        QVERIFY2(out.startsWith(QStringLiteral("Usage: ")) && out.contains(program), qPrintable(out));
}

QImage TestInstall::grabInstalledWindow(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tests' offscreen screen, where the window fits whole, or the platform's own.
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QStringLiteral("offscreen")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    const QString picture = home + QStringLiteral("/window.png");
    const Run result = run(installed(QStringLiteral("bin/korvex7")), { QStringLiteral("--grab-window"), picture }, env);
    if (result.exitCode != 0)
        qWarning("korvex7 --grab-window: exit %d: %s", result.exitCode, result.err.constData());
    return QImage(picture);
}

void TestInstall::installedWindowReadsTheUsersConfiguration()
{
    // The same installed program for two users, one of whom hides the screenshot button S.
    QTemporaryDir homes;
    QVERIFY(homes.isValid());
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        const QString home = homes.filePath(QString::number(i));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config/korvex7")));
        QFile conf(home + QStringLiteral("/config/korvex7/conf.ini"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(i == 0 ? "SCREENSHOT=YES\r\n" : "# S hidden\r\nSCREENSHOT=NO\r\n");
        conf.close();
        pictures[i] = grabInstalledWindow(home);
        QVERIFY(!pictures[i].isNull());
    }
    const QImage &shown = pictures[0];
    const QImage &hidden = pictures[1];
    QCOMPARE(hidden.size(), shown.size());

    // S is the 33 x 21 button at 8, 736 of the client area, which ends at the picture's bottom
    // (767 pixels high, below the menu bar). The two pictures differ there and nowhere else. At a
    // display scale the picture holds device pixels: the window is 735 wide.
    const qreal scale = shown.width() / 735.0;
    const QRect button(QRectF(8 * scale, shown.height() - (767 - 736) * scale, 33 * scale, 21 * scale).toRect());
    QRect differing;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != hidden.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    QVERIFY(!differing.isEmpty());
    QVERIFY2(button.contains(differing),
        qPrintable(QStringLiteral("differing pixels in %1,%2 %3x%4")
                       .arg(differing.x())
                       .arg(differing.y())
                       .arg(differing.width())
                       .arg(differing.height())));
    // Where S was, the window's own grey.
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            QCOMPARE(hidden.pixelColor(x, y), hidden.pixelColor(button.left(), button.top()));
}

void TestInstall::installedDecoderLogsToTheUsersDataFolder()
{
    // Without --log-dir the installed korvex7-decode --live logs where the installed window would.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess decoder;
    decoder.setProcessEnvironment(env);
    decoder.setWorkingDirectory(home.path());
    decoder.start(installed(QStringLiteral("bin/korvex7-decode")),
        { QStringLiteral("--live"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()) });
    QVERIFY(decoder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 10000);
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write(QByteArray("\xC0\x00", 2) + QByteArray(125, '\x01') + QByteArray("\xC0", 1));
    const QString log = home.filePath(QStringLiteral("data/korvex7/"))
        + QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd") + QStringLiteral("_korvex7.kss");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 125, 10000);
    decoder.terminate();
    QVERIFY(decoder.waitForFinished(10000));
    QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList()); // nothing in the current folder
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
