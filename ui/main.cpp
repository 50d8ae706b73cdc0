// korvex7: the telemetry decoder's window. Files named on the command line are opened at start.

#include "ui/mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvex7"));
    QApplication::setApplicationVersion(QStringLiteral("0.3"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KORVEX7 Telemetry Decoder"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Recordings to open: *.csv and *.json as SatNOGS exports, others as KISS."),
                                 QStringLiteral("[FILE...]"));
    // Renders the window after loading the files, saves it as PNG and exits (for the documentation).
    QCommandLineOption grabOption(QStringLiteral("grab-window"), QStringLiteral("Save the window as PNG and exit."),
                                  QStringLiteral("PNG"));
    grabOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(grabOption);
    parser.process(app);

    MainWindow window;
    window.show();

    // Full paths, as the file dialog gives them, so the exports land beside the files.
    QStringList files;
    for (const QString &file : parser.positionalArguments())
        files.append(QFileInfo(file).absoluteFilePath());
    const QString grabPath = parser.value(grabOption);
    QTimer::singleShot(0, &window, [&window, files, grabPath] {
        if (!files.isEmpty())
            window.openFiles(files);
        if (!grabPath.isEmpty()) {
            QCoreApplication::processEvents();
            const bool saved = window.grab().save(grabPath, "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        }
    });
    return QApplication::exec();
}
