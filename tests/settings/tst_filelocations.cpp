// Where conf.ini, capture logs and screenshots go for a program in a writable folder (portable) and
// in one its user cannot write (installed), with the XDG folders of a made-up home.

#include "settings/filelocations.h"
#include "tests/support/readonlyfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestFileLocations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portableProgramKeepsEverythingBesideItself();
    void confIniBesideProgramOrInUserConfig();
    void installedProgramUsesUserFolders();
    void writableInstallTreeUsesUserFolders();
    void picturesFolderFollowsUserDirs();

private:
    QString home(const QString &relative) const { return QDir(m_home->path()).filePath(relative); }
    void writeFile(const QString &path, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_saved[4];
};

static const char *const Variables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR" };

void TestFileLocations::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(Variables[i]);
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home(QStringLiteral("data")).toLocal8Bit());
    qunsetenv("XDG_PICTURES_DIR");
}

void TestFileLocations::cleanup()
{
    for (int i = 0; i < 4; ++i) {
        if (m_saved[i].isNull())
            qunsetenv(Variables[i]);
        else
            qputenv(Variables[i], m_saved[i]);
    }
    m_home.reset();
}

void TestFileLocations::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestFileLocations::portableProgramKeepsEverythingBesideItself()
{
    const QString program = home(QStringLiteral("korvex7-0.3"));
    QVERIFY(QDir().mkpath(program));
    const FileLocations places = fileLocations(program);
    QVERIFY(places.portable);
    QCOMPARE(places.logFolder, program);
    QCOMPARE(places.imageFolder, program + u'/');
    // No user folder is made for a portable program.
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("data/korvex7"))));
}

void TestFileLocations::confIniBesideProgramOrInUserConfig()
{
    const QString program = home(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(program));
    const QString userConf = home(QStringLiteral("config/korvex7/conf.ini"));
    // Neither exists yet: the user's file is the one to read (and to create, by the user).
    QCOMPARE(fileLocations(program).configFile, userConf);
    writeFile(userConf, "SCREENSHOT=NO\r\n");
    QCOMPARE(fileLocations(program).configFile, userConf);
    // A conf.ini beside the program wins.
    writeFile(program + QStringLiteral("/conf.ini"), "SCREENSHOT=YES\r\n");
    QCOMPARE(fileLocations(program).configFile, program + QStringLiteral("/conf.ini"));
}

void TestFileLocations::installedProgramUsesUserFolders()
{
    ReadOnlyFolder program(home(QStringLiteral("usr/bin")));
    writeFile(program.path() + QStringLiteral("/conf.ini"), "TCP_PORT=8001\r\n");
    if (!program.lock())
        QSKIP(qPrintable(program.whyNot()));

    const FileLocations places = fileLocations(program.path());
    QVERIFY(!places.portable);
    QCOMPARE(places.configFile, program.path() + QStringLiteral("/conf.ini")); // read-only is fine for reading
    QCOMPARE(places.logFolder, home(QStringLiteral("data/korvex7")));
    QCOMPARE(places.imageFolder, home(QStringLiteral("Pictures/korvex7/")));
}

void TestFileLocations::writableInstallTreeUsesUserFolders()
{
    // cmake --install --prefix ~/.local: the user can write ~/.local/bin, but logs do not belong there.
    const QString program = home(QStringLiteral(".local/bin"));
    QVERIFY(QDir().mkpath(program));
    writeFile(home(QStringLiteral(".local/share/applications/korvex7.desktop")), "[Desktop Entry]\n");
    const FileLocations places = fileLocations(program);
    QVERIFY(!places.portable);
    QCOMPARE(places.logFolder, home(QStringLiteral("data/korvex7")));
    QCOMPARE(places.imageFolder, home(QStringLiteral("Pictures/korvex7/")));
    QCOMPARE(places.configFile, home(QStringLiteral("config/korvex7/conf.ini")));
}

void TestFileLocations::picturesFolderFollowsUserDirs()
{
    // The pictures folder of a German desktop, as xdg-user-dirs writes it.
    writeFile(home(QStringLiteral("config/user-dirs.dirs")), "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    QVERIFY(QDir().mkpath(home(QStringLiteral("Bilder"))));
    QCOMPARE(userPicturesFolder(), home(QStringLiteral("Bilder/korvex7")));
    QCOMPARE(userConfigFolder(), home(QStringLiteral("config/korvex7")));
    QCOMPARE(userDataFolder(), home(QStringLiteral("data/korvex7")));
}

QTEST_APPLESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
