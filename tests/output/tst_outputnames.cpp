/*
 * Checks how output file names are derived. exportPath replaces the current file's last extension
 * with the one asked for. screenshotPath puts the file name into the image folder with a .bmp
 * extension. Table rows cover the pure name rules. Other tests create real files in a temporary
 * folder: when the derived name would land on the loaded file, or on a path in a list of protected
 * paths, "_export" is inserted before the extension, also when that file is reached through
 * another spelling or a link. The last test checks that the default current-file names share one
 * base name.
 */
#include "output/outputnames.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace OutputNames;

class TestOutputNames : public QObject
{
    Q_OBJECT

private slots:
    void exportNames_data();
    void exportNames();
    void exportNeverReplacesLoadedFile();
    void exportAvoidsEveryProtectedPath();
    void screenshotNames_data();
    void screenshotNames();
    void screenshotAvoidsLoadedFile();
    void defaultsNameEachOther();
};

// Only the part after the last dot of the file name is replaced. Dots in folder names or earlier
// in the name stay, and a name with no dot just gets the extension appended, so /data.old/raw
// becomes /data.old/raw.csv.
void TestOutputNames::exportNames_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("tlm");

    QTest::newRow("recording") << "/data/pass1.kss"
                               << "/data/pass1.csv"
                               << "/data/pass1.tlm";
    QTest::newRow("dot folder") << "/home/op/.local/share/pass1.kss"
                                << "/home/op/.local/share/pass1.csv"
                                << "/home/op/.local/share/pass1.tlm";
    QTest::newRow("dot in folder, none in name") << "/data.old/raw"
                                                 << "/data.old/raw.csv"
                                                 << "/data.old/raw.tlm";
    // Only the part after the final dot goes, so the dotted stem survives whole.
    QTest::newRow("two dots in name") << "/data/2024.05.01.kss"
                                      << "/data/2024.05.01.csv"
                                      << "/data/2024.05.01.tlm";
    QTest::newRow("no dot at all") << "/data/raw"
                                   << "/data/raw.csv"
                                   << "/data/raw.tlm";
    // Default names are not loaded files: a second export under them replaces the first.
    QTest::newRow("default csv name") << "korvex7.csv"
                                      << "korvex7.csv"
                                      << "korvex7.tlm";
    QTest::newRow("default tlm name") << "korvex7.tlm"
                                      << "korvex7.csv"
                                      << "korvex7.tlm";
    // The stem keeps its capitals, and the new extension is always written as given, in lower
    // case.
    QTest::newRow("upper-case extension") << "/data/PASS.KSS"
                                          << "/data/PASS.csv"
                                          << "/data/PASS.tlm";
    QTest::newRow("capture log") << "/logs/2024-05-01_korvex7.kss"
                                 << "/logs/2024-05-01_korvex7.csv"
                                 << "/logs/2024-05-01_korvex7.tlm";
}

void TestOutputNames::exportNames()
{
    QFETCH(QString, current);
    // Both targets come from one current path. None of these paths is a loaded file on disk, so no
    // "_export" suffix appears in any row.
    QTEST(exportPath(current, u".csv"), "csv");
    QTEST(exportPath(current, u".tlm"), "tlm");
}

void TestOutputNames::exportNeverReplacesLoadedFile()
{
    // The loaded file has to exist on disk for the tests below, so an empty file is created and
    // closed first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString loaded = dir.filePath(QStringLiteral("sat.csv"));
    QFile file(loaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The .csv target is the loaded file itself and gets the suffix (sat.csv becomes
    // sat_export.csv). The .tlm target is a different file and keeps the plain name.
    QCOMPARE(exportPath(loaded, u".csv"), dir.filePath(QStringLiteral("sat_export.csv")));
    QCOMPARE(exportPath(loaded, u".tlm"), dir.filePath(QStringLiteral("sat.tlm")));
    // The same file reached through another spelling of its path, and through a link.
    QCOMPARE(exportPath(dir.path() + QStringLiteral("/./sat.csv"), u".csv"),
        dir.path() + QStringLiteral("/./sat_export.csv"));
    // link.csv points at sat.csv. Exporting from link.kss would write link.csv, which resolves to
    // the protected sat.csv, so link_export.csv is expected.
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    QVERIFY(QFile::link(loaded, link));
    QCOMPARE(exportPath(dir.filePath(QStringLiteral("link.kss")), u".csv", { loaded }),
        dir.filePath(QStringLiteral("link_export.csv")));
}

void TestOutputNames::exportAvoidsEveryProtectedPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A batch b.csv + b.kss: b.kss is loaded last, and b.csv, loaded before it, must stay.
    const QStringList loaded = { dir.filePath(QStringLiteral("b.csv")), dir.filePath(QStringLiteral("b.kss")),
        dir.filePath(QStringLiteral("b_export.csv")) };
    // All three protected paths are created as real files, so every candidate name exists on disk.
    for (const QString &path : loaded) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The plain target b.csv is protected, and so is its first alternative b_export.csv. The
    // suffix is therefore applied again, giving b_export_export.csv.
    QCOMPARE(exportPath(loaded[1], u".csv", loaded), dir.filePath(QStringLiteral("b_export_export.csv")));
    // An existing file that is not protected is replaced as usual.
    QCOMPARE(exportPath(loaded[1], u".csv"), dir.filePath(QStringLiteral("b.csv")));
}

// Every lower-case "kss" in the file name becomes "bmp", and the folder name is left alone. Any
// remaining extension is then replaced by .bmp. A name without a dot gets .bmp appended only if it
// held no "kss": raw becomes raw.bmp, but mykssdata becomes mybmpdata.
void TestOutputNames::screenshotNames_data()
{
    QTest::addColumn<QString>("imageFolder");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("bitmap");

    QTest::newRow("recording") << "/shots/"
                               << "/data/pass1.kss"
                               << "/shots/pass1.bmp";
    QTest::newRow("every kss of the name") << "/shots/"
                                           << "/data/kss_pass1.kss"
                                           << "/shots/bmp_pass1.bmp";
    QTest::newRow("kss in the folder is not touched") << "/kss/"
                                                      << "/kss/a.kss"
                                                      << "/kss/a.bmp";
    QTest::newRow("capitals are not replaced, extension is") << "/shots/"
                                                             << "/data/PASS.KSS"
                                                             << "/shots/PASS.bmp";
    QTest::newRow("SatNOGS export") << "/shots/"
                                    << "/data/sat.csv"
                                    << "/shots/sat.bmp";
    QTest::newRow("default csv name") << "/shots/"
                                      << "korvex7.csv"
                                      << "/shots/korvex7.bmp";
    QTest::newRow("default screenshot name") << "/shots/"
                                             << "korvex7.kss"
                                             << "/shots/korvex7.bmp";
    QTest::newRow("no extension, no kss") << "/shots/"
                                          << "/data/raw"
                                          << "/shots/raw.bmp";
    QTest::newRow("kss without dot") << "/shots/"
                                     << "/data/mykssdata"
                                     << "/shots/mybmpdata";
    // The folder is joined to the name as plain text, so without a final slash /tmp/shots and
    // pass1.bmp run together as /tmp/shotspass1.bmp.
    QTest::newRow("folder without final slash") << "/tmp/shots"
                                                << "/data/pass1.kss"
                                                << "/tmp/shotspass1.bmp";
    QTest::newRow("blanks kept") << "/my shots/"
                                 << "/data/pass 1.kss"
                                 << "/my shots/pass 1.bmp";
}

void TestOutputNames::screenshotNames()
{
    QFETCH(QString, imageFolder);
    QFETCH(QString, current);
    QTEST(screenshotPath(imageFolder, current), "bitmap");
}

void TestOutputNames::screenshotAvoidsLoadedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A bitmap loaded through "All Files" lies in the screenshot folder under the very name.
    const QString loaded = dir.filePath(QStringLiteral("pic.bmp"));
    QFile file(loaded);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The folder gets a trailing slash because screenshotPath joins it as text. The derived
    // pic.bmp is the loaded file itself, so the suffix is inserted.
    QCOMPARE(screenshotPath(dir.path() + u'/', loaded), dir.filePath(QStringLiteral("pic_export.bmp")));
}

void TestOutputNames::defaultsNameEachOther()
{
    QCOMPARE(DefaultCsvCurrentFile, QStringLiteral("korvex7.csv"));
    QCOMPARE(DefaultTlmCurrentFile, QStringLiteral("korvex7.tlm"));
    QCOMPARE(DefaultScreenshotCurrentFile, QStringLiteral("korvex7.kss"));
    // After a screenshot with nothing loaded, the CSV export is korvex7.csv; after a TLM report, too.
    QCOMPARE(exportPath(DefaultScreenshotCurrentFile, u".csv"), QStringLiteral("korvex7.csv"));
    // screenshotFileName gives the bare name without a folder: the .tlm extension is swapped for
    // .bmp.
    QCOMPARE(screenshotFileName(DefaultTlmCurrentFile), QStringLiteral("korvex7.bmp"));
}

QTEST_APPLESS_MAIN(TestOutputNames)
#include "tst_outputnames.moc"
