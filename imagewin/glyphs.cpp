/*
 * Draws small tool-bar icons on a 24 x 24 transparent pixmap, with each draw function painting a
 * fixed figure in that square's coordinates. A name table maps command names to their draw
 * functions. Glyph by name looks up the function, and Glyph by function antialiases the painting
 * and wraps the pixmap in a QIcon.
 */
#include "imagewin/glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <cmath>

namespace qm {

namespace {

// Two pairs of lines from the left and right corners meet at the centre (12, 12), tip to tip.
void drawSlice(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    QPainterPath cone;
    cone.moveTo(2, 4);
    cone.lineTo(12, 12);
    cone.lineTo(2, 20);
    cone.moveTo(22, 4);
    cone.lineTo(12, 12);
    cone.lineTo(22, 20);
    p.setPen(ink);
    p.drawPath(cone);
}

void drawWave(QPainter& p)
{
    QPainterPath w;
    w.moveTo(2, 12);
    // Samples x from 2 to 22 (21 points) around y = 12 with amplitude 6; at x = 22 the phase is 12
    // radians, just under two periods.
    for (int x = 2; x <= 22; ++x)
        w.lineTo(x, 12 - 6 * std::sin((x - 2) * 0.6));
    p.setPen(QPen(QColor(40, 90, 200), 2));
    p.drawPath(w);
}

void drawOpd(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.setBrush(QColor(240, 240, 255));
    p.drawRect(QRectF(4, 3, 14, 18));
    // Rules at y = 7, 11 and 15; the next step, 19, passes the limit of 17.
    for (int y = 7; y <= 17; y += 4)
        p.drawLine(QPointF(7, y), QPointF(15, y));
}

void drawMtf(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.drawLine(QPointF(3, 3), QPointF(3, 21));
    p.drawLine(QPointF(3, 21), QPointF(21, 21));
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawLine(QPointF(3, 5), QPointF(19, 20));
}

void drawPsf(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.drawLine(QPointF(3, 21), QPointF(21, 21));
    QPainterPath c;
    c.moveTo(3, 20);
    for (int x = 3; x <= 21; ++x) {
        // A bell at x = 12: u = 0 there lifts the curve to y = 4 (20 - 16), while at x = 3, u = -3
        // and exp(-9) leaves it on the baseline.
        const double u = (x - 12) / 3.0;
        c.lineTo(x, 20 - 16 * std::exp(-u * u));
    }
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawPath(c);
}

// A camera frame around a defocused star's ring.
void drawStarPhoto(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.setBrush(QColor(40, 40, 50));
    p.drawRect(QRectF(2.5, 5, 19, 15));
    p.drawRect(QRectF(8, 2.5, 8, 2.5));
    p.setPen(QPen(QColor(235, 235, 210), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12.5), 4.5, 4.5);
    p.setPen(QPen(QColor(235, 235, 210), 1.2));
    p.drawEllipse(QPointF(12, 12.5), 1.2, 1.2);
}

void drawMonitor(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.setBrush(QColor(200, 220, 255));
    p.drawRect(QRectF(3, 4, 18, 12));
    p.drawLine(QPointF(12, 16), QPointF(12, 20));
    p.drawLine(QPointF(7, 20), QPointF(17, 20));
}

void drawUpdate(QPainter& p)
{
    p.setPen(QPen(QColor(30, 130, 30), 2.2));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, so this starts at 30° and spans 300°, leaving a
    // 60° gap where the arrowhead sits.
    p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
    p.setBrush(QColor(30, 130, 30));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(19, 2), QPointF(21, 10), QPointF(13, 8)}));
}

void drawSave(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.setBrush(QColor(90, 110, 180));
    p.drawRect(QRectF(3, 3, 18, 18));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 10, 7));
}

void drawRgbl(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 50, 50));
    p.drawRect(QRectF(3, 8, 4, 13));
    p.setBrush(QColor(50, 180, 50));
    p.drawRect(QRectF(8, 5, 4, 16));
    p.setBrush(QColor(50, 80, 230));
    p.drawRect(QRectF(13, 10, 4, 11));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(18, 3, 4, 18));
}

void drawTable(QPainter& p)
{
    const QPen ink(QColor(30, 30, 60), 1.6);
    p.setPen(ink);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 4, 18, 16));
    p.drawLine(QPointF(3, 9), QPointF(21, 9));
    p.drawLine(QPointF(10, 4), QPointF(10, 20));
}

// The glyphs by name; any other name draws the table.
constexpr struct {
    const char* name;
    void (*draw)(QPainter&);
} kGlyphs[] = {
    {"slice", drawSlice},
    {"wave", drawWave},
    {"opd", drawOpd},
    {"mtf", drawMtf},
    {"psf", drawPsf},
    {"monitor", drawMonitor},
    {"starphoto", drawStarPhoto},
    {"update", drawUpdate},
    {"save", drawSave},
    {"rgbl", drawRgbl},
};

} // namespace

// A null function falls back to the table figure, so every call yields a drawn icon.
QIcon Glyph(void (*draw)(QPainter&))
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    (draw ? draw : drawTable)(p);
    // Painting is finished before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}

QIcon Glyph(const QString& name)
{
    void (*draw)(QPainter&) = drawTable;
    // The scan never breaks, so a later entry with the same name would win. "table" and any
    // unknown name find no entry and keep drawTable.
    for (const auto& g : kGlyphs)
        if (name == QLatin1String(g.name))
            draw = g.draw;
    return Glyph(draw);
}

} // namespace qm
