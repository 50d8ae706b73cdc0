#pragma once
// The chart as an image file: PNG, PDF or SVG, rendered whole and then written through saveFile like
// every other output, so a link planted under the name is replaced, never written through.

#include <QString>

class QCustomPlot;

/** Whether SVG is among the formats (Qt's SVG module was there at build time). */
bool chartImageSvgAvailable();

/**
 * Writes the plot as shown, titled `title`; the format follows the suffix of path (.png, .svg, .pdf,
 * any case). Empty text on success, else the reason, starting with the path.
 */
QString saveChartImage(QCustomPlot &plot, const QString &title, const QString &path);
