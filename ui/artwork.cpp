#include "ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

constexpr double DesignWidth = 300;
constexpr double DesignHeight = 357;

// Box dimensions in design units: width along x, depth along y, height along z (up).
constexpr double BoxW = 118;
constexpr double BoxD = 118;
constexpr double BoxH = 150;

// A simple oblique view from slightly above: x runs to the lower right, y to the lower left.
QPointF project(double x, double y, double z)
{
    return { 150 + (x - y) * 0.82, 150 + (x + y) * 0.30 - z };
}

QPolygonF quad(QPointF a, QPointF b, QPointF c, QPointF d)
{
    return QPolygonF({ a, b, c, d });
}

// A face is spanned from origin o by the edge vectors u (horizontal) and v (up).
struct Face {
    QPointF o, u, v;
    QPointF at(double s, double t) const { return o + u * s + v * t; }
};

void paintCells(QPainter &painter, const Face &face, const QColor &cellColor)
{
    constexpr int Columns = 3;
    constexpr int Rows = 5;
    constexpr double Margin = 0.06;
    constexpr double Gap = 0.025;
    const double cellW = (1 - 2 * Margin - (Columns - 1) * Gap) / Columns;
    const double cellH = (1 - 2 * Margin - (Rows - 1) * Gap) / Rows;
    painter.setPen(QPen(QColor(120, 128, 145), 0.8));
    for (int c = 0; c < Columns; ++c) {
        for (int r = 0; r < Rows; ++r) {
            const double s0 = Margin + c * (cellW + Gap);
            const double t0 = Margin + r * (cellH + Gap);
            const QPolygonF cell = quad(
                face.at(s0, t0), face.at(s0 + cellW, t0), face.at(s0 + cellW, t0 + cellH), face.at(s0, t0 + cellH));
            QLinearGradient shine(cell.at(0), cell.at(2));
            shine.setColorAt(0, cellColor.darker(108));
            shine.setColorAt(1, cellColor.lighter(112));
            painter.setBrush(shine);
            painter.drawPolygon(cell);
            // The thin grid lines of a cell.
            painter.save();
            painter.setPen(QPen(cellColor.lighter(125), 0.5));
            for (int k = 1; k < 4; ++k) {
                const double t = t0 + cellH * k / 4;
                painter.drawLine(face.at(s0, t), face.at(s0 + cellW, t));
            }
            painter.restore();
        }
    }
}

} // namespace

void paintSatellite(QPainter &painter, const QRectF &target)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    painter.scale(target.width() / DesignWidth, target.height() / DesignHeight);
    painter.translate(0, 85); // the body stands in the lower two thirds; an antenna reaches above

    const QColor frame(222, 224, 228);
    const QColor outline(150, 152, 158);

    // Antennas first, so the body covers their feet.
    painter.setPen(QPen(QColor(165, 167, 172), 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(project(BoxW * 0.2, BoxD * 0.5, BoxH), project(BoxW * 0.2 - 10, BoxD * 0.5 - 10, BoxH + 70));
    painter.drawLine(project(BoxW * 0.8, BoxD * 0.3, BoxH), project(BoxW * 0.8 + 25, BoxD * 0.3 - 20, BoxH + 70));
    painter.drawLine(project(BoxW, BoxD, 10), project(BoxW + 30, BoxD + 30, -15));
    painter.drawLine(project(0, BoxD, 10), project(-30, BoxD + 30, -30));

    const QPointF p000 = project(0, 0, 0), pW00 = project(BoxW, 0, 0), pWD0 = project(BoxW, BoxD, 0),
                  p0D0 = project(0, BoxD, 0);
    const QPointF p00H = project(0, 0, BoxH), pW0H = project(BoxW, 0, BoxH), pWDH = project(BoxW, BoxD, BoxH),
                  p0DH = project(0, BoxD, BoxH);
    Q_UNUSED(p000);

    painter.setPen(QPen(outline, 1.2));

    // Left face (y = depth) and right face (x = width), both covered with cells.
    QLinearGradient leftShade(p0D0, pWDH);
    leftShade.setColorAt(0, frame.darker(104));
    leftShade.setColorAt(1, frame);
    painter.setBrush(leftShade);
    painter.drawPolygon(quad(p0D0, pWD0, pWDH, p0DH));
    QLinearGradient rightShade(pWD0, pW0H);
    rightShade.setColorAt(0, frame.darker(112));
    rightShade.setColorAt(1, frame.darker(104));
    painter.setBrush(rightShade);
    painter.drawPolygon(quad(pWD0, pW00, pW0H, pWDH));

    paintCells(painter, Face { p0D0, pWD0 - p0D0, p0DH - p0D0 }, QColor(176, 186, 206));
    paintCells(painter, Face { pWD0, pW00 - pWD0, pWDH - pWD0 }, QColor(164, 174, 196));

    // Top face with a few small parts on it.
    painter.setPen(QPen(outline, 1.2));
    painter.setBrush(frame.lighter(104));
    painter.drawPolygon(quad(p00H, pW0H, pWDH, p0DH));
    painter.setBrush(QColor(200, 203, 210));
    const Face top { p00H, pW0H - p00H, p0DH - p00H };
    painter.drawPolygon(quad(top.at(0.55, 0.55), top.at(0.85, 0.55), top.at(0.85, 0.85), top.at(0.55, 0.85)));
    painter.setBrush(QColor(235, 236, 240));
    painter.drawEllipse(top.at(0.3, 0.35), 10, 5);

    painter.restore();
}

QPixmap satellitePicture()
{
    QPixmap picture(static_cast<int>(DesignWidth), static_cast<int>(DesignHeight));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    paintSatellite(painter, QRectF(0, 0, DesignWidth, DesignHeight));
    return picture;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int side : { 16, 24, 32, 48, 64, 128 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The body (about 53..247 across, 85..305 down in design units) fills the square.
        const double scale = side / 224.0;
        paintSatellite(
            painter, QRectF((side - 300 * scale) / 2, -83 * scale, DesignWidth * scale, DesignHeight * scale));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
