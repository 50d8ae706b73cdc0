// File names as bytes: every byte string comes back exactly, and messages show the odd bytes escaped.

#include "core/filenames.h"

#include <QTest>

// Checks that a name built from raw bytes gives back exactly those bytes, and that its shown form
// keeps valid UTF-8 as text but writes each byte outside it as \x and two uppercase hex digits,
// with hasRawBytes true just when such a byte is present.
class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void bytesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("raw");
        QTest::newRow("ASCII") << QByteArray("pass.kss") << "pass.kss" << false;
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9.csv") << QString::fromUtf8("caf\xC3\xA9.csv") << false;
        QTest::newRow("Latin-1") << QByteArray("latin\xE9.kss") << "latin\\xE9.kss" << true;
        QTest::newRow("lone 0xFF") << QByteArray("o\xFF.csv") << "o\\xFF.csv" << true;
        QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xC3") << "a\\xC3" << true;
        // Bytes that only look like UTF-8, such as an encoded surrogate or an overlong form, count
        // as raw; in the last row only the trailing byte is escaped, so valid text before a bad
        // byte still shows as text.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << "\\xED\\xB2\\x80" << true;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "\\xC0\\xAF" << true;
        QTest::newRow("four-byte UTF-8 then Latin-1")
            << QByteArray("\xF0\x9F\x9B\xB0\xE9") << QString::fromUtf8("\xF0\x9F\x9B\xB0") + "\\xE9" << true;
    }

    void bytesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString path = fileNameFromBytes(bytes);
        QCOMPARE(fileNameBytes(path), bytes);
        QTEST(displayFileName(path), "shown");
        QTEST(hasRawBytes(path), "raw");
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
