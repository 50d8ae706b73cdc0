#include "ui/chartimage.h"

#include "output/savefile.h"
#include "ui/chartplot.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#ifdef KORVEX7_HAVE_SVG
#include <QSvgGenerator>
#endif

bool chartImageSvgAvailable()
{
#ifdef KORVEX7_HAVE_SVG
    return true;
#else
    return false;
#endif
}

namespace {

/** The plot as shown in an image format (png, pdf, svg); empty when it cannot be made. */
QByteArray renderImage(QCustomPlot &plot, const QString &title, const QString &suffix)
{
    const int width = plot.width();
    const int height = plot.height();
    QByteArray bytes;
    if (suffix == u"png") {
        // As QCustomPlot's own PNG: the plot at its size, marked as 96 dots per inch.
        QImage image = plot.toPixmap(width, height).toImage();
        constexpr int DotsPerMeter = 3779; // 96 dpi, 96 / 0.0254 cut to a whole number as QCustomPlot does
        image.setDotsPerMeterX(DotsPerMeter);
        image.setDotsPerMeterY(DotsPerMeter);
        QBuffer buffer(&bytes);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return {};
    } else if (suffix == u"pdf") {
        // QCustomPlot writes its PDF only to a file name: one in a folder of its own that no one else
        // can reach, read back whole.
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("chart.pdf"));
        QFile written(file);
        if (!folder.isValid() || !plot.savePdf(file, width, height) || !written.open(QIODevice::ReadOnly))
            return {};
        bytes = written.readAll();
    } else if (suffix == u"svg") {
#ifdef KORVEX7_HAVE_SVG
        QBuffer buffer(&bytes);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(width, height));
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(title);
        QCPPainter painter;
        if (!painter.begin(&svg))
            return {};
        plot.toPainter(&painter, width, height);
        if (!painter.end())
            return {};
#endif
    }
    return bytes;
}

} // namespace

QString saveChartImage(QCustomPlot &plot, const QString &title, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"png" && suffix != u"pdf" && !(suffix == u"svg" && chartImageSvgAvailable()))
        return QStringLiteral("%1: the image formats are PNG%2 and PDF")
            .arg(path, chartImageSvgAvailable() ? QStringLiteral(", SVG") : QString());
    const QByteArray bytes = renderImage(plot, title, suffix);
    if (bytes.isEmpty())
        return QStringLiteral("%1 could not be written").arg(path);
    // Like every other output: a new file takes the name once it is whole, and a link there is replaced.
    return saveFile(path, [&bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); }).error;
}
