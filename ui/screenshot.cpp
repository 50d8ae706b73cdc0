#include "ui/screenshot.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QWidget>

bool saveScreenshot(QWidget &area, const QList<QWidget *> &hidden, const QString &bitmapPath)
{
    QList<bool> wasShown;
    for (QWidget *widget : hidden) {
        wasShown.append(!widget->isHidden());
        widget->hide();
    }
    QCoreApplication::processEvents();

    const QImage picture = area.grab().toImage();
    const bool saved = picture.save(bitmapPath, "BMP");

    for (qsizetype i = 0; i < hidden.size(); ++i)
        hidden[i]->setVisible(wasShown[i]);
    return saved;
}

bool startScreenshotConverter(const QString &program, const QString &bitmapPath)
{
    const QStringList arguments{QStringLiteral("-out"),   QStringLiteral("png"),    QStringLiteral("240"),
                                QStringLiteral("240"),    QStringLiteral("240"),    QStringLiteral("-colors"),
                                QStringLiteral("256"),    QStringLiteral("-quiet"), QStringLiteral("-D"),
                                bitmapPath};
    return QProcess::startDetached(program, arguments);
}
