// Every option a program lists in its --help stands in its manual page and in the README, and the
// manual page's synopsis and options name no option the program does not have. Only the names are
// compared, not what the texts say of them: a new option without documentation fails here.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/** The options of a --help text: long ones anywhere, short ones on the lines that list options. */
QStringList helpOptions(const QString &help)
{
    QSet<QString> options;
    static const QRegularExpression longOption(QStringLiteral(R"((?<![\w-])--[a-z][a-z0-9-]*)"));
    for (auto it = longOption.globalMatch(help); it.hasNext();)
        options.insert(it.next().captured());
    static const QRegularExpression optionLine(QStringLiteral(R"(^\s+-)"));
    static const QRegularExpression shortOption(QStringLiteral(R"((?<![\w-])-[a-zA-Z](?![\w-]))"));
    for (const QString &line : help.split(u'\n')) {
        if (!optionLine.match(line).hasMatch())
            continue;
        for (auto it = shortOption.globalMatch(line); it.hasNext();)
            options.insert(it.next().captured());
    }
    QStringList sorted(options.begin(), options.end());
    sorted.sort();
    return sorted;
}

/** Whether the text names the option as a word of its own (not "-h" in "-hicolor"). */
bool names(const QString &text, const QString &option)
{
    const QRegularExpression word(
        QStringLiteral(R"((?<![\w-]))") + QRegularExpression::escape(option) + QStringLiteral(R"((?![\w-]))"));
    return word.match(text).hasMatch();
}

/** A roff page as plain text enough to find option names: "\-" is "-", font changes go. */
QString roffText(const QByteArray &roff)
{
    QString text = QString::fromUtf8(roff);
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    return text;
}

/** The sections of a roff page from ".SH name" to the next ".SH". */
QString section(const QString &page, const QString &name)
{
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + name + u'\n');
    if (start < 0)
        return QString();
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

class TestDocs : public QObject
{
    Q_OBJECT

private slots:
    void helpOptionsParse();
    void everyOptionIsDocumented_data();
    void everyOptionIsDocumented();
};

void TestDocs::helpOptionsParse()
{
    // The two forms of --help in use: Qt's option list and a hand-written usage.
    QCOMPARE(helpOptions(QStringLiteral("Usage: p [options]\n\nOptions:\n  -h, --help     Displays help.\n"
                                        "  --help-all     All.\n  -v, --version  Version.\n  --rate <N>     Frames "
                                        "per second, -1 never.\n")),
        QStringList({ "--help", "--help-all", "--rate", "--version", "-h", "-v" }));
    QCOMPARE(helpOptions(QStringLiteral("Usage: d [--satnogs|--kiss] [--tlm FILE [--record N]] INPUT...\n"
                                        "  --pass-gap MINUTES  records further apart\n"
                                        "FILE \"-\" is standard output; x-ray -- not an option\n")),
        QStringList({ "--kiss", "--pass-gap", "--record", "--satnogs", "--tlm" }));
}

void TestDocs::everyOptionIsDocumented_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    QTest::newRow("korvex7") << QStringLiteral(KORVEX7_WINDOW) << QStringLiteral("korvex7");
    QTest::newRow("korvex7-decode") << QStringLiteral(KORVEX7_DECODE) << QStringLiteral("korvex7-decode");
    QTest::newRow("korvex7-sim") << QStringLiteral(KORVEX7_SIM) << QStringLiteral("korvex7-sim");
}

void TestDocs::everyOptionIsDocumented()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    QProcess process;
    process.start(program, { QStringLiteral("--help") });
    QVERIFY2(process.waitForFinished(30000) && process.exitCode() == 0, qPrintable(process.errorString()));
    const QStringList options = helpOptions(QString::fromLocal8Bit(process.readAllStandardOutput()));
    QVERIFY2(options.contains(QStringLiteral("--help")) && options.size() > 2, qPrintable(options.join(u' ')));

    const QString manual
        = roffText(readFile(QStringLiteral(KORVEX7_SOURCE_DIR "/data/man/") + page + QStringLiteral(".1.in")));
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(KORVEX7_SOURCE_DIR "/README.md")));
    QVERIFY(!manual.isEmpty() && !readme.isEmpty());
    QStringList missing;
    for (const QString &option : options) {
        if (!names(manual, option))
            missing << page + QStringLiteral(".1 lacks ") + option;
        if (!names(readme, option))
            missing << QStringLiteral("README.md lacks ") + page + u' ' + option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));

    // The other way round: the page's synopsis and option list describe no option the program lacks.
    const QString own = section(manual, QStringLiteral("SYNOPSIS")) + section(manual, QStringLiteral("OPTIONS"));
    QVERIFY(!own.isEmpty());
    static const QRegularExpression longOption(QStringLiteral(R"((?<![\w-])--[a-z][a-z0-9-]*)"));
    QStringList unknown;
    for (auto it = longOption.globalMatch(own); it.hasNext();) {
        const QString option = it.next().captured();
        if (!options.contains(option) && !unknown.contains(option))
            unknown << option;
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(page + QStringLiteral(".1 names ") + unknown.join(u' ')));
}

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
