/*
 * A QCustomPlot that hides the built-in legend and paints its own box over the finished plot. The
 * box lists each visible graph with a line sample, its scatter mark and its name. legendRect sizes
 * the box from the widest visible name and places it at the candidate position that covers the
 * fewest data points. The free helpers set fixed-step axes from 0 to a maximum, label ticks
 * rounded to two decimals with trailing zeros removed, and choose how many ticks fit a given pixel
 * width.
 */
#include "analysis/legendplot.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qm {

LegendPlot::LegendPlot(QWidget* parent) : QCustomPlot(parent)
{
    legend->setVisible(false);   // drawn by paintEvent with our own layout
    axisRect()->setBackground(QColor(0xe3, 0xe3, 0xe3));
}

// The legend text becomes the graph's name, which paintEvent prints beside the sample.
QCPGraph* LegendPlot::addSeries(const QString& legendText, const QColor& line, QCPScatterStyle marks)
{
    QCPGraph* g = addGraph();
    g->setName(legendText);
    g->setPen(QPen(line, 1.2));
    g->setScatterStyle(marks);
    return g;
}

void LegendPlot::setPoints(QCPGraph* g, const QVector<double>& x, const QVector<double>& y)
{
    g->setData(x, y, true);
    g->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

// One legend row: the font height plus 2 pixels.
int LegendPlot::rowHeight() const
{
    return fontMetrics().height() + 2;
}

// Returns a null rect, which makes paintEvent draw no legend, when no graph is visible or the box
// does not fit inside the axis rect.
QRect LegendPlot::legendRect() const
{
    int active = 0, widest = 0;
    const QFontMetrics fm = fontMetrics();
    for (int i = 0; i < graphCount(); ++i) {
        if (!graph(i)->visible())
            continue;
        ++active;
        widest = std::max(widest, fm.horizontalAdvance(graph(i)->name()));
    }
    if (active == 0)
        return {};
    const int h = rowHeight();
    // The width is the text plus the sample cell (h + h/2) plus padding. For example, h = 16 and
    // widest = 60 give 60 + 16 + 8 + 8 = 92.
    const int width = widest + h + h / 2 + 8;
    const int height = h * active;
    const QRect field = axisRect()->rect();
    const QRect topRight(field.right() - 6 - width + 1, field.top() + 6, width, height);
    // Allows 2 pixels of overhang before giving up on the legend.
    if (topRight.left() < field.left() - 2 || topRight.bottom() > field.bottom() + 2)
        return {};
    // The corner (top right first) where the box hides the fewest points of
    // the curves, and no more of them than it must.
    const int left = field.left() + 6, bottom = field.bottom() - 6 - height + 1;
    const int middle = field.top() + (field.height() - height) / 2;
    // The candidates are tried in this order: top right, bottom right, middle right, top left,
    // bottom left.
    const QRect corners[] = {topRight, QRect(topRight.left(), bottom, width, height),
                             QRect(topRight.left(), middle, width, height), QRect(left, field.top() + 6, width, height),
                             QRect(left, bottom, width, height)};
    QRect best = topRight;
    int fewest = -1;
    for (const QRect& box : corners) {
        int hidden = 0;
        // The 3-pixel margin also counts points just outside the box, so a curve that would touch
        // its border counts as covered.
        const QRect margin = box.adjusted(-3, -3, 3, 3);
        for (int i = 0; i < graphCount(); ++i) {
            if (!graph(i)->visible())
                continue;
            for (auto it = graph(i)->data()->constBegin(); it != graph(i)->data()->constEnd(); ++it) {
                double x = 0.0, y = 0.0;
                graph(i)->coordsToPixels(it->key, it->value, x, y);
                hidden += margin.contains(QPoint(int(x), int(y)));
            }
        }
        // Only a strictly smaller count replaces the current best, so on a tie the earlier
        // candidate wins, with top right preferred.
        if (fewest < 0 || hidden < fewest) {
            fewest = hidden;
            best = box;
        }
        if (hidden == 0)
            break;
    }
    return best;
}

void LegendPlot::paintEvent(QPaintEvent* event)
{
    // The plot is painted first so that the legend box lies on top of it.
    QCustomPlot::paintEvent(event);
    const QRect box = legendRect();
    if (box.isNull())
        return;
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(box);
    const int h = rowHeight();
    const int cell = h + h / 2 + 1;
    int y = box.top() + 1;
    // A QCPPainter is needed because scatter styles draw through it.
    QCPPainter cp(this);
    cp.setFont(font());
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible())
            continue;
        const QRect sample(box.left() + 1, y, cell, h);
        cp.setPen(g->pen());
        cp.drawLine(QPointF(sample.left() + 2, sample.center().y()),
                    QPointF(sample.right() - 2, sample.center().y()));
        // The mark is drawn at the centre of the line sample only if the graph has one.
        if (g->scatterStyle().shape() != QCPScatterStyle::ssNone) {
            g->scatterStyle().applyTo(&cp, g->pen());
            g->scatterStyle().drawShape(&cp, sample.center());
        }
        cp.setPen(Qt::black);
        cp.drawText(QRect(sample.right() + 2, y, box.right() - sample.right() - 2, h),
                    Qt::AlignLeft | Qt::AlignVCenter, g->name());
        y += h;
    }
}

namespace {

class TwoDecimalTicker : public QCPAxisTickerFixed {
protected:
    // Only the label text is overridden. Tick positions still come from the fixed step.
    QString getTickLabel(double tick, const QLocale&, QChar, int) override { return TwoDecimals(tick); }
};

} // namespace

QString TwoDecimals(double v)
{
    // Rounds to hundredths and turns -0 into 0. The pattern then strips trailing zeros and a bare
    // dot: 2.50 becomes "2.5", 10.00 becomes "10", and -0.004 becomes "0".
    const double r = std::nearbyint(v * 100.0) / 100.0;
    return QString::number(r == 0.0 ? 0.0 : r, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

void SetAxisMaximum(QCPAxis* axis, double maximum, int ticks)
{
    axis->setRange(0.0, maximum);
    if (auto fixed = axis->ticker().dynamicCast<QCPAxisTickerFixed>())
        fixed->setTickStep(maximum / (ticks - 1));
}

// Tries 11, 6 and then 3 ticks, and keeps the first count whose widest label plus 8 pixels, times
// the number of intervals, fits in width. If none fits, it returns 2.
int FittingTickCount(double maximum, int width, const QFont& labelFont)
{
    const QFontMetrics fm(labelFont);
    for (int ticks : {11, 6, 3}) {
        int widest = 0;
        for (int i = 0; i < ticks; ++i)
            widest = std::max(widest, fm.horizontalAdvance(TwoDecimals(maximum * i / (ticks - 1))));
        // Neighbouring labels are centred one interval apart.
        if ((ticks - 1) * (widest + 8) <= width)
            return ticks;
    }
    return 2;
}

void SetupAxis(QCPAxis* axis, double maximum, int ticks, const QPen& grid)
{
    auto ticker = QSharedPointer<TwoDecimalTicker>::create();
    // ssNone keeps the tick step exactly as SetAxisMaximum sets it.
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    axis->setTicker(ticker);
    SetAxisMaximum(axis, maximum, ticks);
    axis->grid()->setPen(grid);
    axis->grid()->setVisible(true);
}

} // namespace qm
