// Every input kept from fuzzing (tests/fuzz/regressions/<target>/) run through its reader in a
// normal build, with the invariants the readers promise for any bytes.

#include "sources/kissframing.h"
#include "sources/kissreader.h"
#include "sources/satnogsreader.h"

#include "tests/support/recordingreport.h"
#include "tests/support/tricklebuffer.h"

#include <QBuffer>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Runs every input kept under a fuzz regressions directory through its reader in an ordinary
// build, and checks the properties each reader has to keep for any bytes. addRowsFor turns each
// file in a target's directory into one data row holding its path, and readAll loads the bytes
// again for a second read. Each slot reads one input two ways: from a path or whole buffer, and
// from a device or a split feed. Both ways must agree, so a reader whose result depends on how the
// bytes arrive fails. The deframer slot also bounds every frame and checks that escaping
// round-trips.
void addRowsFor(const QString &target)
{
    // The macro is joined to "/" as adjacent string literals, so it has to expand to a literal; a
    // missing directory simply lists no files.
    const QDir dir(QStringLiteral(KORVEX7_FUZZ_REGRESSIONS "/") + target);
    // Sorting by name keeps the row order, and so the order in which failures are reported, the
    // same on every run.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    // An empty directory records a failure instead of running zero rows, which would let a wrong
    // path pass unnoticed.
    QVERIFY2(!names.isEmpty(), qPrintable(dir.path() + QStringLiteral(" holds no inputs")));
    for (const QString &name : names)
        QTest::newRow(qPrintable(target + QLatin1Char('/') + name)) << dir.filePath(name);
}

// An unopenable file gives an empty array, so a vanished input is read as zero bytes rather than
// stopping the test here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TestReaderRegressions : public QObject
{
    Q_OBJECT

private slots:
    void kissReader_data()
    {
        QTest::addColumn<QString>("path");
        addRowsFor(QStringLiteral("kissreader"));
    }

    void kissReader()
    {
        QFETCH(QString, path);
        Telemetry fromFile;
        RecordingReport view;
        // Any input, however malformed, must still count as a successful KISS file read.
        QVERIFY(readKissFile(path, fromFile, view).ok());
        // Requires exactly one dump line for each stored record.
        QCOMPARE(fromFile.dump.lineCount(), fromFile.store.recordCount());
        for (qsizetype i = 0; i < fromFile.dump.lineCount(); ++i)
            QCOMPARE(fromFile.dump.lineLength(i), 375); // only 125-byte frames reach the decoder
        // The report must have seen nothing but the single completion call: no progress and no
        // error.
        QCOMPARE(view.calls, QStringList { QStringLiteral("done:kiss") });

        // Read through a device: the same records.
        QByteArray bytes = readAll(path);
        // QBuffer works on bytes in place, so bytes is declared first and outlives the buffer.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Telemetry fromDevice;
        RecordingReport deviceView;
        // The device reader's own result is not checked; its output must match the file reader's.
        readKissDevice(buffer, fromDevice, deviceView);
        QCOMPARE(fromDevice.store.recordCount(), fromFile.store.recordCount());
        QCOMPARE(fromDevice.dump.text(), fromFile.dump.text());
        QCOMPARE(fromDevice.timeLeft.toString(), fromFile.timeLeft.toString());
    }

    void satnogsReader_data()
    {
        QTest::addColumn<QString>("path");
        addRowsFor(QStringLiteral("satnogsreader"));
    }

    void satnogsReader()
    {
        QFETCH(QString, path);
        Telemetry telemetry;
        RecordingReport view;
        // Only readable is required, a weaker condition than the ok() asked of KISS files.
        QVERIFY(readSatnogsCsv(path, telemetry, view).readable);
        QCOMPARE(telemetry.dump.lineCount(), telemetry.store.recordCount() + 2);
        for (qsizetype i = 2; i < telemetry.dump.lineCount(); ++i)
            QVERIFY(telemetry.dump.lineLength(i) <= 375);
        // The first report call must be busy:1 and the last done:satnogs, whatever happens in
        // between.
        QCOMPARE(view.calls.first(), QStringLiteral("busy:1"));
        QCOMPARE(view.calls.last(), QStringLiteral("done:satnogs"));

        // Arriving a few bytes at a time, as from a pipe: the same load.
        TrickleBuffer trickle(readAll(path), 3);
        Telemetry fromPipe;
        RecordingReport pipeView;
        readSatnogsDevice(trickle, fromPipe, pipeView);
        QCOMPARE(fromPipe.dump.text(), telemetry.dump.text());
        QCOMPARE(fromPipe.timeLeft.toString(), telemetry.timeLeft.toString());
    }

    void satnogsJson_data()
    {
        QTest::addColumn<QString>("path");
        addRowsFor(QStringLiteral("satnogsjson"));
    }

    void satnogsJson()
    {
        QFETCH(QString, path);
        const QByteArray bytes = readAll(path);
        // QBuffer needs a non-const array, so it is given a copy while bytes stays const for the
        // trickled read.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Telemetry telemetry;
        RecordingReport view;
        const ReadResult load = readSatnogsDevice(buffer, telemetry, view, SatnogsForm::Json);
        // The line count must hold even when the load fails.
        QCOMPARE(telemetry.dump.lineCount(), telemetry.store.recordCount() + 2);
        // A failed JSON load must leave no records behind.
        if (!load.ok())
            QCOMPARE(telemetry.store.recordCount(), 0);

        TrickleBuffer trickle(bytes, 2);
        Telemetry fromPipe;
        RecordingReport pipeView;
        // The trickled read must fail with exactly the same error, or succeed the same way, and
        // give the same dump.
        QCOMPARE(readSatnogsDevice(trickle, fromPipe, pipeView, SatnogsForm::Json).error, load.error);
        QCOMPARE(fromPipe.dump.text(), telemetry.dump.text());
    }

    void deframer_data()
    {
        QTest::addColumn<QString>("path");
        addRowsFor(QStringLiteral("deframer"));
    }

    void deframer()
    {
        QFETCH(QString, path);
        const QByteArray bytes = readAll(path);
        QByteArrayList whole;
        QByteArrayList single;
        // Both deframers are limited to 256, the bound each frame is checked against below.
        KissDeframer a(256);
        KissDeframer b(256);
        // into(list) returns a callback that copies each frame, because a QByteArrayView owns
        // nothing and need not stay valid after the call.
        const auto into
            = [](QByteArrayList &list) { return [&list](QByteArrayView frame) { list.append(frame.toByteArray()); }; };
        a.feed(bytes, into(whole));
        a.finish(into(whole));
        // One byte per feed call, so every escape and every delimiter falls across a call
        // boundary.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            b.feed(QByteArrayView(bytes).sliced(i, 1), into(single));
        b.finish(into(single));
        // Splitting the input must not change a single frame.
        QCOMPARE(single, whole);
        for (const QByteArray &frame : whole) {
            QVERIFY(!frame.isEmpty());
            QVERIFY(frame.size() <= 256);
            // Fend is the delimiter, so it can never appear inside a returned frame.
            QVERIFY(!frame.contains(static_cast<char>(Kiss::Fend)));
        }
        // Escaping and then undoing the escapes returns any bytes unchanged.
        QCOMPARE(undoKissEscapes(kissEscape(bytes)), bytes);
    }
};

// QTEST_APPLESS_MAIN creates no application object, so nothing here may depend on an event loop.
QTEST_APPLESS_MAIN(TestReaderRegressions)
#include "tst_readerregressions.moc"
