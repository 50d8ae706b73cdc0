#pragma once
// Pictures drawn by the program itself: the satellite of the about box and the window icon.

#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

/**
 * Paints the box-shaped satellite, seen slightly from above, with solar cells on its side faces,
 * scaled into target (designed for 300 x 357). Paints no background.
 */
void paintSatellite(QPainter &painter, const QRectF &target);

/** The about box picture: the satellite on white, 300 x 357 pixels. */
QPixmap satellitePicture();

/** The program's icon: the satellite on a transparent ground, several sizes. */
QIcon applicationIcon();
