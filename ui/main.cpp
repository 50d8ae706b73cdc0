// korvex7: the telemetry decoder's window. Files named on the command line are opened at start.

#include "core/filenames.h"
#include "core/version.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QByteArrayView>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>

#include <climits>
#include <memory>

#include <unistd.h>

namespace {

/** True when the arguments ask for --help or --version, which are answered without a display. */
bool asksForInformationOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--")
            return false;
        for (const char *option : { "-h", "-?", "--help", "--help-all", "-v", "--version" }) {
            if (argument == option)
                return true;
        }
    }
    return false;
}

/**
 * The files named on the command line, from argv as bytes (Qt's own options are already taken out
 * of it): a name that is not UTF-8 is kept exactly, which QCoreApplication::arguments() cannot do.
 * Made absolute, as the file dialog gives them, so the exports land beside the files.
 */
QStringList fileArguments(int argc, char *argv[])
{
    QByteArray folder(PATH_MAX, '\0');
    folder = ::getcwd(folder.data(), static_cast<std::size_t>(folder.size())) ? QByteArray(folder.constData())
                                                                              : QByteArray();
    QStringList files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith('-') && argument.size() > 1) {
            if (argument == "--grab-window" || argument == "-grab-window")
                ++i; // its value
            continue;
        }
        const QByteArray absolute = argument.startsWith('/') || folder.isEmpty() ? argument : folder + '/' + argument;
        files.append(QDir::cleanPath(fileNameFromBytes(absolute)));
    }
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    // A QApplication needs a display; "korvex7 --version" over ssh or in a package check must not.
    const std::unique_ptr<QCoreApplication> app = asksForInformationOnly(argc, argv)
        ? std::make_unique<QCoreApplication>(argc, argv)
        : std::make_unique<QApplication>(argc, argv);
    // The window's memory (QSettings) lands in the user's korvex7 configuration folder, beside conf.ini.
    QApplication::setOrganizationName(QStringLiteral("korvex7"));
    QApplication::setApplicationName(QStringLiteral("korvex7"));
    QApplication::setApplicationVersion(QLatin1StringView(Version::Number));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KORVEX7 Telemetry Decoder"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"),
        QStringLiteral("Recordings to open: *.csv and *.json as SatNOGS exports, others as KISS."),
        QStringLiteral("[FILE...]"));
    // Renders the window after loading the files, saves it as PNG and exits (for the documentation).
    QCommandLineOption grabOption(
        QStringLiteral("grab-window"), QStringLiteral("Save the window as PNG and exit."), QStringLiteral("PNG"));
    grabOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(grabOption);
    parser.process(*app); // --help and --version print and exit here

    MainWindow window;
    window.show();

    // Full paths, as the file dialog gives them, so the exports land beside the files.
    const QStringList files = fileArguments(argc, argv);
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
