#pragma once
// The screenshot button's work: the window's client area as a BMP file, then a PNG by the converter.

#include <QList>
#include <QString>

class QWidget;

/**
 * Grabs area with the widgets in hidden out of sight (each shown again as it was) and saves the
 * picture as a BMP file at bitmapPath, through a temporary file renamed over the name: whatever was
 * there (a symbolic link too) is replaced, never written through. Returns an empty text on success,
 * else the reason in the system's words.
 */
QString saveScreenshot(QWidget &area, const QList<QWidget *> &hidden, const QString &bitmapPath);

/** bitmapPath as the converter's argument: one that begins with "-" gets "./" in front, never an option. */
QString converterArgument(const QString &bitmapPath);

/** Starts the converter on the BMP file ("-out png 240 240 240 -colors 256 -quiet -D"), detached. */
bool startScreenshotConverter(const QString &program, const QString &bitmapPath);
