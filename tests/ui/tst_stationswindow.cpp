// View › Stations and View › Merge copies from several stations in the window, on a SatNOGS export of three
// stations generated from a known clock: the stations' table with the late station flagged, the clock's
// segments, the merge choice remembered, and the note when there is too little to fit.

#include "tests/support/clocktruth.h"
#include "tests/support/testframes.h"
#include "ui/mainwindow.h"
#include "ui/stationswindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ClockTruth;

namespace {

const qint64 T0 = parseReceptionTime(u"2026-11-02 06:00:00.000");

/** Two segments, three stations (one 30 s late), times to the millisecond, newest line first per station. */
QByteArray threeStationExport(const Generated &g, const Scenario &s)
{
    std::vector<Copy> copies = g.copies;
    // Station by station, so that no two stations' lines of one frame stand together (a reader keeps one
    // of those when their times are equal).
    std::stable_sort(copies.begin(), copies.end(),
        [](const Copy &a, const Copy &b) { return a.station != b.station ? a.station < b.station : a.ms > b.ms; });
    QByteArray out;
    for (const Copy &c : copies) {
        out += receptionTimeText(c.ms).chopped(4).toLatin1() + '|'
            + g.frames[static_cast<std::size_t>(c.transmission)].toHex().toUpper() + "||"
            + s.stations[static_cast<std::size_t>(c.station)].name.toLatin1() + '\n';
    }
    return out;
}

QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

} // namespace

class TestStationsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stationsWithoutMerging();
    void mergeChosenAndRemembered();
    void tooLittleToFit();

private:
    MainWindow &window();
    StationsWindow *openStations();
    QString statusText() const { return m_window->findChild<QLineEdit *>(QStringLiteral("Text4"))->text(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    Scenario m_scenario;
    Generated m_generated;
    QString m_export;
};

void TestStationsWindow::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    m_scenario.segments = { { T0, 1.00002, 0, 120 }, { T0 + 2 * Day, 0.99999, 0, 120 } };
    m_scenario.stations = { { "DL0RIGHT", 0, 0 }, { "N0LATE", 30'000, 0 }, { "VK2DAY", 0, 0 } };
    m_generated = generate(m_scenario);
    m_export = m_dir->filePath(QStringLiteral("export.csv"));
    QVERIFY(TestFrames::writeFile(m_export, threeStationExport(m_generated, m_scenario)));
}

void TestStationsWindow::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

MainWindow &TestStationsWindow::window()
{
    m_window.reset();
    m_window = std::make_unique<MainWindow>(m_dir->path());
    m_window->show();
    return *m_window;
}

StationsWindow *TestStationsWindow::openStations()
{
    auto *action = m_window->findChild<QAction *>(QStringLiteral("MnuStations"));
    if (!action)
        return nullptr;
    action->trigger();
    return m_window->stationsWindow();
}

void TestStationsWindow::stationsWithoutMerging()
{
    MainWindow &w = window();
    auto *merge = w.findChild<QAction *>(QStringLiteral("MnuMergeStations"));
    QVERIFY(merge && merge->isCheckable() && !merge->isChecked());
    QVERIFY(w.openFiles({ m_export }));
    const int copies = static_cast<int>(m_generated.copies.size());
    QCOMPARE(w.session().telemetry().store.recordCount(), copies);

    StationsWindow *stations = openStations();
    QVERIFY(stations && stations->isVisible());
    QCOMPARE(column(stations->stationTable(), 0), (QStringList { "DL0RIGHT", "N0LATE", "VK2DAY" }));
    QCOMPARE(column(stations->stationTable(), 8), (QStringList { "", "clock off", "" }));
    QCOMPARE(column(stations->stationTable(), 1), (QStringList { "240", "192", "144" }));
    QCOMPARE(stations->segmentTable()->rowCount(), 2);
    QCOMPARE(column(stations->segmentTable(), 7), (QStringList { "120", "120" }));
    // The epoch to the millisecond; the fit's accuracy is the core's to show.
    QVERIFY(column(stations->segmentTable(), 3).first().startsWith(QStringLiteral("2026-11-02 06:00:00.0")));
    // Looking does not merge: the records stay as read.
    QCOMPARE(w.session().telemetry().store.recordCount(), copies);
}

void TestStationsWindow::mergeChosenAndRemembered()
{
    {
        MainWindow &w = window();
        w.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->setChecked(true);
        QVERIFY(w.openFiles({ m_export }));
        QCOMPARE(w.session().telemetry().store.recordCount(), 240);
        QCOMPARE(
            statusText(), QStringLiteral("copies merged: %1 copies into 240 records").arg(m_generated.copies.size()));
        StationsWindow *stations = openStations();
        QVERIFY(stations->findChild<QLabel *>(QStringLiteral("clockNote"))->text().contains("copies merged"));
        QCOMPARE(column(stations->stationTable(), 2), (QStringList { "48", "0", "0" }));
    }
    MainWindow &again = window();
    QVERIFY(again.findChild<QAction *>(QStringLiteral("MnuMergeStations"))->isChecked());
}

void TestStationsWindow::tooLittleToFit()
{
    MainWindow &w = window();
    QByteArray two;
    two += "2026-11-02 06:00:00.000|" + TestFrames::frame(1, 9, 100).toHex() + "||DL0RIGHT\n";
    two += "2026-11-02 06:00:10.000|" + TestFrames::frame(2, 9, 110).toHex() + "||DL0RIGHT\n";
    const QString path = m_dir->filePath(QStringLiteral("two.csv"));
    QVERIFY(TestFrames::writeFile(path, two));
    QVERIFY(w.openFiles({ path }));
    StationsWindow *stations = openStations();
    QCOMPARE(stations->findChild<QLabel *>(QStringLiteral("clockNote"))->text(),
        QStringLiteral("The mission clock is not fitted: fewer than 3 records with a reception time."));
    QCOMPARE(column(stations->stationTable(), 6), QStringList { "–" });
}

QTEST_MAIN(TestStationsWindow)
#include "tst_stationswindow.moc"
