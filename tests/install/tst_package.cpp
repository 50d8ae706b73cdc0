// The two Debian packages of this build as a packager takes them: cpack makes them in a temporary
// folder, and the test reads them with dpkg-deb, readelf, lintian and a simulated apt-get install on a
// system with nothing installed. korvex7-tools must need no graphical library, korvex7 must depend on
// it, no file may be in both, and lintian must find no error and no warning.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString Version = QStringLiteral(KORVEX7_VERSION);
const QString Tools = QStringLiteral("korvex7-tools");
const QString Window = QStringLiteral("korvex7");

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = program.toLocal8Bit() + " did not finish: " + process.errorString().toLocal8Bit();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

/** The libraries that make up a graphical desktop; a command-line package must pull none of them. */
const QRegularExpression GuiLibrary(QStringLiteral(
    R"(^(libqt6(gui|widgets|opengl|openglwidgets|printsupport|svg|xcbqpa|waylandclient)\d|libqcustomplot|)"
    R"(libgl\d|libglx|libegl|libopengl|libgles|libx11|libxcb|libxkb|libwayland|libdrm|libfontconfig|libfreetype|)"
    R"(libharfbuzz|libpng|libinput|libts\d|libmtdev|qt6-qpa-plugins))"));

/** Whether a Depends list names the package, with or without a version. */
bool names(const QStringList &depends, const QString &package)
{
    return std::any_of(depends.begin(), depends.end(),
        [&](const QString &dependency) { return dependency == package || dependency.startsWith(package + u' '); });
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void filesInTheirPackage();
    void fields();
    void cleanSystemInstallsNoGraphicalLibrary();
    void programsAreHardened();
    void gzipFilesCarryNoNameOrTime();
    void changelogNamesThisVersion();
    void exampleRecordingDecodes();
    void lintianFindsNoErrorOrWarning();
    void maintainerScriptsLeaveNothingBehind();

private:
    QString deb(const QString &package) const
    {
        return m_dir->filePath(QStringLiteral("%1_%2_%3.deb").arg(package, Version, m_architecture));
    }
    QString field(const QString &package, const char *name) const;
    QStringList files(const QString &package) const;
    QString unpacked(const QString &package, const QString &relative) const
    {
        return m_dir->filePath(QStringLiteral("root-") + package + QStringLiteral("/usr/") + relative);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_architecture;
};

void TestPackage::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const Run arch = run(QStringLiteral("dpkg"), { QStringLiteral("--print-architecture") });
    if (arch.exitCode != 0)
        QSKIP("not a Debian system: dpkg --print-architecture failed");
    m_architecture = QString::fromLatin1(arch.out.trimmed());

    // The packages are made outside the build folder, so that a run leaves nothing behind.
    const Run cpack = run(QStringLiteral(KORVEX7_CPACK),
        { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
            QStringLiteral(KORVEX7_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_dir->path() });
    QVERIFY2(cpack.exitCode == 0, (cpack.out + cpack.err).constData());
    for (const QString &package : { Tools, Window }) {
        QVERIFY2(QFileInfo::exists(deb(package)), qPrintable(deb(package) + QStringLiteral(" was not made")));
        const Run extract = run(
            QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb(package), m_dir->filePath("root-" + package) });
        QVERIFY2(extract.exitCode == 0, extract.err.constData());
    }
}

QString TestPackage::field(const QString &package, const char *name) const
{
    const Run result = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), deb(package), QLatin1StringView(name) });
    return result.exitCode == 0 ? QString::fromUtf8(result.out.trimmed()) : QString();
}

QStringList TestPackage::files(const QString &package) const
{
    QStringList result;
    const QDir root(m_dir->filePath("root-" + package));
    for (QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        result << root.relativeFilePath(it.next());
    result.sort();
    return result;
}

void TestPackage::filesInTheirPackage()
{
    const QStringList tools = files(Tools);
    const QStringList window = files(Window);
    const QStringList toolsFiles { "usr/bin/korvex7-decode", "usr/bin/korvex7-sim",
        "usr/share/doc/korvex7-tools/changelog.gz", "usr/share/doc/korvex7-tools/copyright",
        "usr/share/doc/korvex7-tools/examples/conf.ini", "usr/share/doc/korvex7-tools/examples/pass.kss",
        "usr/share/doc/korvex7-tools/examples/station.conf", "usr/share/doc/korvex7-tools/README.md",
        "lib/systemd/system/korvex7-station.service", "usr/share/man/man1/korvex7-decode.1.gz",
        "usr/share/man/man1/korvex7-sim.1.gz" };
    for (const QString &file : toolsFiles)
        QVERIFY2(tools.contains(file), qPrintable(file));
    // Besides those, only further examples.
    for (const QString &file : tools)
        QVERIFY2(
            toolsFiles.contains(file) || file.startsWith(u"usr/share/doc/korvex7-tools/examples/"), qPrintable(file));

    for (const char *file : { "usr/bin/korvex7", "usr/share/applications/korvex7.desktop",
             "usr/share/doc/korvex7/changelog.gz", "usr/share/doc/korvex7/copyright", "usr/share/doc/korvex7/README.md",
             "usr/share/man/man1/korvex7.1.gz", "usr/share/mime/packages/korvex7.xml" })
        QVERIFY2(window.contains(QLatin1StringView(file)), file);
    // dpkg refuses to install two packages that hold the same file.
    for (const QString &file : window)
        QVERIFY2(!tools.contains(file), qPrintable(file + QStringLiteral(" is in both packages")));
    for (const QString &file : window)
        QVERIFY2(!file.contains(u"korvex7-decode") && !file.contains(u"korvex7-sim") && !file.contains(u"/examples/"),
            qPrintable(file + QStringLiteral(" belongs to korvex7-tools")));
}

void TestPackage::fields()
{
    for (const QString &package : { Tools, Window }) {
        QCOMPARE(field(package, "Package"), package);
        QCOMPARE(field(package, "Version"), Version);
        QCOMPARE(field(package, "Source"), Window);
        QCOMPARE(field(package, "Section"), QStringLiteral("hamradio"));
        QVERIFY(!field(package, "Description").isEmpty());
    }

    const QStringList toolsDepends = field(Tools, "Depends").split(QStringLiteral(", "));
    QVERIFY2(names(toolsDepends, QStringLiteral("libqt6core6")), qPrintable(toolsDepends.join(',')));
    QVERIFY2(names(toolsDepends, QStringLiteral("libqt6network6")), qPrintable(toolsDepends.join(',')));
    // Its maintainer scripts make the station's user and hand the unit to deb-systemd-helper.
    QVERIFY2(names(toolsDepends, QStringLiteral("adduser")), qPrintable(toolsDepends.join(',')));
    QVERIFY2(names(toolsDepends, QStringLiteral("init-system-helpers")), qPrintable(toolsDepends.join(',')));
    for (const QString &dependency : toolsDepends)
        QVERIFY2(!GuiLibrary.match(dependency).hasMatch(), qPrintable(dependency));
    QVERIFY(field(Tools, "Recommends").isEmpty());

    // The window needs the tools of its own version, and its graphical libraries.
    const QStringList windowDepends = field(Window, "Depends").split(QStringLiteral(", "));
    QVERIFY2(windowDepends.contains(QStringLiteral("korvex7-tools (= %1)").arg(Version)),
        qPrintable(windowDepends.join(',')));
    QVERIFY2(names(windowDepends, QStringLiteral("libqt6widgets6")), qPrintable(windowDepends.join(',')));
    QVERIFY2(names(windowDepends, QStringLiteral("libqcustomplot2.1-qt6")), qPrintable(windowDepends.join(',')));
}

void TestPackage::cleanSystemInstallsNoGraphicalLibrary()
{
    // apt-get with an empty list of installed packages plans an install on a system that has nothing,
    // following Depends and Recommends through Debian's package lists.
    if (QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty())
        QSKIP("apt-get is not installed");
    const Run policy = run(QStringLiteral("apt-cache"), { QStringLiteral("show"), QStringLiteral("libqt6network6") });
    if (policy.exitCode != 0 || policy.out.isEmpty())
        QSKIP("apt has no package lists (apt-get update has not run)");
    const QString empty = m_dir->filePath(QStringLiteral("empty-status"));
    QFile status(empty);
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();

    const auto plan = [&](const QStringList &debs) {
        QStringList arguments { QStringLiteral("install"), QStringLiteral("--simulate"), QStringLiteral("-o"),
            QStringLiteral("Dir::State::status=") + empty };
        const Run result = run(QStringLiteral("apt-get"), arguments << debs);
        QStringList installed;
        if (result.exitCode != 0) {
            qWarning("%s", (result.out + result.err).constData());
            return installed;
        }
        for (const QByteArray &line : result.out.split('\n'))
            if (line.startsWith("Inst "))
                installed << QString::fromLatin1(line.split(' ').value(1));
        return installed;
    };
    const QStringList tools = plan({ deb(Tools) });
    QVERIFY(tools.contains(Tools));
    QVERIFY(tools.contains(QStringLiteral("libqt6network6")));
    for (const QString &package : tools)
        QVERIFY2(!GuiLibrary.match(package).hasMatch(), qPrintable(package + QStringLiteral(" would be installed")));

    // The window brings its libraries, and the tools with it.
    const QStringList both = plan({ deb(Window), deb(Tools) });
    for (const char *package : { "korvex7", "korvex7-tools", "libqt6widgets6" })
        QVERIFY2(both.contains(QLatin1StringView(package)), package);
}

void TestPackage::programsAreHardened()
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        QSKIP("readelf is not installed (Debian package binutils)");
    bool anyFortified = false;
    for (const auto &[package, program] : { std::pair { Tools, "bin/korvex7-decode" },
             std::pair { Tools, "bin/korvex7-sim" }, std::pair { Window, "bin/korvex7" } }) {
        const QString path = unpacked(package, QLatin1StringView(program));
        const Run elf = run(QStringLiteral("readelf"),
            { QStringLiteral("-W"), QStringLiteral("-h"), QStringLiteral("-l"), QStringLiteral("-S"),
                QStringLiteral("-d"), QStringLiteral("--dyn-syms"), path });
        QVERIFY2(elf.exitCode == 0, elf.err.constData());
        const QString text = QString::fromLatin1(elf.out);
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral(R"(Type:\s+DYN)"))), program); // position-independent
        QVERIFY2(text.contains(QStringLiteral("GNU_RELRO")), program);
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral(R"(\(FLAGS\)\s+BIND_NOW)"))), program);
        QVERIFY2(text.contains(QStringLiteral("__stack_chk_fail")), program);
        QVERIFY2(!text.contains(QStringLiteral(" .comment ")), program);
        QVERIFY2(!text.contains(QStringLiteral(" .symtab ")), program); // stripped
        // Programs that call no checked function with a size the compiler cannot see import none; one
        // of the three is enough to show the flag.
        anyFortified = anyFortified || text.contains(QRegularExpression(QStringLiteral(R"(__\w+_chk@)")));
    }
    QVERIFY(anyFortified);
}

void TestPackage::gzipFilesCarryNoNameOrTime()
{
    // gzip -9n: no file name (FLG bit 3), no time (MTIME 0), best compression (XFL 2).
    int checked = 0;
    for (const QString &package : { Tools, Window }) {
        for (const QString &file : files(package)) {
            if (!file.endsWith(u".gz"))
                continue;
            QFile gz(m_dir->filePath("root-" + package + u'/' + file));
            QVERIFY(gz.open(QIODevice::ReadOnly));
            const QByteArray header = gz.read(10);
            QVERIFY2(header.size() == 10 && header.startsWith("\x1f\x8b\x08"), qPrintable(file));
            QVERIFY2((header[3] & 0x08) == 0, qPrintable(file + QStringLiteral(" keeps its name")));
            QVERIFY2(header.mid(4, 4) == QByteArray(4, '\0'), qPrintable(file + QStringLiteral(" keeps a time")));
            QVERIFY2(header[8] == 2, qPrintable(file + QStringLiteral(" is not compressed with -9")));
            ++checked;
        }
    }
    QCOMPARE(checked, 5); // three manual pages, two changelogs
}

void TestPackage::changelogNamesThisVersion()
{
    // The newest entry is this version: bumping the version without a changelog entry fails here.
    for (const QString &package : { Tools, Window }) {
        const Run text = run(QStringLiteral("gzip"),
            { QStringLiteral("-dc"), unpacked(package, QStringLiteral("share/doc/%1/changelog.gz").arg(package)) });
        QVERIFY2(text.exitCode == 0, text.err.constData());
        const QByteArray first = text.out.left(text.out.indexOf('\n'));
        QCOMPARE(first, QStringLiteral("korvex7 (%1) unstable; urgency=medium").arg(Version).toUtf8());
        const QByteArray copyright = [&] {
            QFile file(unpacked(package, QStringLiteral("share/doc/%1/copyright").arg(package)));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyright.contains("\nLicense: GPL-3.0-or-later\n"));
    }
}

void TestPackage::exampleRecordingDecodes()
{
    const Run result = run(unpacked(Tools, QStringLiteral("bin/korvex7-decode")),
        { unpacked(Tools, QStringLiteral("share/doc/korvex7-tools/examples/pass.kss")) });
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY2(result.out.endsWith("total: 12 records\n"), result.out.constData());
    QVERIFY2(result.err.isEmpty(), result.err.constData());
}

void TestPackage::lintianFindsNoErrorOrWarning()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (scripts/deps.sh installs it)");
    const Run result
        = run(lintian, { QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb(Tools), deb(Window) });
    QStringList complaints;
    for (const QByteArray &line : result.out.split('\n'))
        if (line.startsWith("E: ") || line.startsWith("W: "))
            complaints << QString::fromUtf8(line);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join(u'\n')));
    // lintian ends with 0 unless it found errors, or failed to run at all.
    QVERIFY2(result.exitCode == 0, result.err.constData());
}

void TestPackage::maintainerScriptsLeaveNothingBehind()
{
    // The scripts of korvex7-tools run as dpkg runs them, against a folder as the system's root
    // (DPKG_ROOT), with the real deb-systemd-helper. Only what cannot act on such a root is stood in
    // for by scripts on PATH that note their calls: adduser and getent (the system's users),
    // systemctl and deb-systemd-invoke (a running systemd). That systemd starts, stops and reloads the
    // unit is checked by hand on a machine that runs it.
    const QString helper = QStandardPaths::findExecutable(QStringLiteral("deb-systemd-helper"));
    if (helper.isEmpty())
        QSKIP("deb-systemd-helper is not installed (Debian package init-system-helpers)");
    const QDir work(m_dir->filePath(QStringLiteral("scripts")));
    QVERIFY(
        QDir().mkpath(work.filePath(QStringLiteral("root"))) && QDir().mkpath(work.filePath(QStringLiteral("bin"))));
    const QString root = work.filePath(QStringLiteral("root"));
    const QString calls = work.filePath(QStringLiteral("calls"));
    Run unpack = run(
        QStringLiteral("dpkg-deb"), { QStringLiteral("-e"), deb(Tools), work.filePath(QStringLiteral("control")) });
    QVERIFY2(unpack.exitCode == 0, unpack.err.constData());
    unpack = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb(Tools), root });
    QVERIFY2(unpack.exitCode == 0, unpack.err.constData());
    for (const char *script : { "postinst", "prerm", "postrm" }) {
        const QFileInfo info(work.filePath(QStringLiteral("control/") + QLatin1StringView(script)));
        QVERIFY2(info.isFile() && info.isExecutable(), script);
    }
    for (const char *tool : { "adduser", "getent", "systemctl", "deb-systemd-invoke" }) {
        QFile stub(work.filePath(QStringLiteral("bin/") + QLatin1StringView(tool)));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        // getent finds no user korvex7 yet.
        stub.write(
            QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3exit 0\n")
                .arg(QLatin1StringView(tool), calls, QLatin1StringView(qstrcmp(tool, "getent") == 0 ? "exit 2\n" : ""))
                .toUtf8());
        stub.close();
        QVERIFY(stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), work.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("DPKG_ROOT"), root);
    env.insert(QStringLiteral("DPKG_MAINTSCRIPT_PACKAGE"), Tools);
    const auto script = [&](const char *name, const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment scriptEnv = env;
        scriptEnv.insert(QStringLiteral("DPKG_MAINTSCRIPT_NAME"), QLatin1StringView(name));
        process.setProcessEnvironment(scriptEnv);
        process.start(work.filePath(QStringLiteral("control/") + QLatin1StringView(name)), arguments);
        const bool done
            = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!done)
            qWarning("%s %s: %s", name, qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
        return done;
    };
    const auto under = [&](const QString &folder) {
        QStringList found;
        const QDir base(root);
        for (QDirIterator it(base.filePath(folder),
                 QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
                found << base.relativeFilePath(path);
        }
        return found;
    };
    const QString wants = QStringLiteral("etc/systemd/system/multi-user.target.wants/korvex7-station.service");

    // A first install makes the user and leaves the unit disabled.
    QVERIFY(script("postinst", { QStringLiteral("configure") }));
    QCOMPARE(under(QStringLiteral("etc")), QStringList());
    const QString called = QString::fromUtf8([&] {
        QFile file(calls);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    QVERIFY2(called.contains(QStringLiteral("adduser --quiet --system --group --no-create-home --home /var/lib/korvex7 "
                                            "--gecos KORVEX7 ground station korvex7\n")),
        qPrintable(called));

    // The operator enables it (systemctl enable makes the link) and it writes its logs; an upgrade keeps
    // it enabled.
    QVERIFY(QDir(root).mkpath(QStringLiteral("etc/systemd/system/multi-user.target.wants")));
    QVERIFY(QFile::link(QStringLiteral("/lib/systemd/system/korvex7-station.service"), QDir(root).filePath(wants)));
    for (const char *state : { "var/lib/korvex7/outbox/sids", "var/lib/private/korvex7" })
        QVERIFY(QDir(root).mkpath(QLatin1StringView(state)));
    QFile log(QDir(root).filePath(QStringLiteral("var/lib/korvex7/2026-12-13_korvex7.kss")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    QVERIFY(script("postinst", { QStringLiteral("configure"), QStringLiteral("0.4") }));
    QCOMPARE(under(QStringLiteral("etc")), QStringList { wants });

    // Remove, then purge: no link, no mask, no state of the station or of deb-systemd-helper.
    QVERIFY(script("prerm", { QStringLiteral("remove") }));
    QVERIFY(QFile::remove(QDir(root).filePath(QStringLiteral("lib/systemd/system/korvex7-station.service"))));
    QVERIFY(script("postrm", { QStringLiteral("remove") }));
    QVERIFY(script("postrm", { QStringLiteral("purge") }));
    QCOMPARE(under(QStringLiteral("etc")), QStringList());
    QCOMPARE(under(QStringLiteral("var")), QStringList());
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
