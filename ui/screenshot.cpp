/*
 * Saves a grab of a widget as a BMP file, with chosen widgets hidden during the grab, and starts
 * an external converter on that file.
 */
#include "ui/screenshot.h"

#include "output/savefile.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QWidget>

QString saveScreenshot(QWidget &area, const QList<QWidget *> &hidden, const QString &bitmapPath)
{
    // This records each widget's own hidden flag, so one that was hidden beforehand stays hidden
    // afterwards.
    QList<bool> wasShown;
    for (QWidget *widget : hidden) {
        wasShown.append(!widget->isHidden());
        widget->hide();
    }
    // Lets the hides, and any layout they change, take effect before the grab.
    QCoreApplication::processEvents();

    const QImage picture = area.grab().toImage();
    const QString error = saveFile(
        bitmapPath, [&picture](QIODevice &device) { return picture.save(&device, "BMP"); }, SaveTarget::FileOnly)
                              .error;

    // Visibility is restored whether or not saving failed.
    for (qsizetype i = 0; i < hidden.size(); ++i)
        hidden[i]->setVisible(wasShown[i]);
    return error;
}

QString converterArgument(const QString &bitmapPath)
{
    // "-x.bmp" becomes "./-x.bmp", so the converter cannot read it as an option.
    return bitmapPath.startsWith(u'-') ? QStringLiteral("./") + bitmapPath : bitmapPath;
}

bool startScreenshotConverter(const QString &program, const QString &bitmapPath)
{
    const QStringList arguments { QStringLiteral("-out"), QStringLiteral("png"), QStringLiteral("240"),
        QStringLiteral("240"), QStringLiteral("240"), QStringLiteral("-colors"), QStringLiteral("256"),
        QStringLiteral("-quiet"), QStringLiteral("-D"), converterArgument(bitmapPath) };
    return QProcess::startDetached(program, arguments);
}
