/*
 * Shows the wavefront as a 3D surface. TD3Wave computes a Wave3dSurface from the shared state with
 * Wave3dOf and passes a pointer to that member, along with a Wave3dView, to its Wave3dImage. The
 * image renders the surface again on every paint, at its current size. The Update button resamples
 * the surface, while the three scroll bars only change the view, so turning the picture never
 * recomputes the wavefront.
 */
#include "analysis/d3wavefront.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <tuple>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

Wave3dImage::Wave3dImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WavefrontImage"));
    setToolTip(QStringLiteral("3 d wavefront image (axis errors in wavelengths)"));
    setMinimumSize(120, 120);
}

void Wave3dImage::setPlot(const Wave3dSurface* surface, const Wave3dView& view)
{
    surface_ = surface;
    view_ = view;
    update();
}

// expandedTo gives a widget that has not been laid out yet, with size 0x0, a valid 1x1 image. With
// no surface set, an empty default surface is drawn instead.
QImage Wave3dImage::rendered() const
{
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    RenderWave3d(image, surface_ ? *surface_ : Wave3dSurface{}, view_);
    return image;
}

// The whole picture is rendered again on each paint, so a resize redraws at the new size without
// any call to setPlot.
void Wave3dImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, rendered());
}

TD3Wave::TD3Wave(SimState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("D3Wave"));
    setWindowTitle(QStringLiteral("3D wavefront"));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setFixedHeight(57);
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(0);
    auto* update = new QToolButton(bar);
    update->setObjectName(QStringLiteral("Wave3dUpdateButton"));
    update->setText(QStringLiteral("Update"));
    update->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    update->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    grid->addWidget(update, 0, 0, 2, 1);

    auto scroll = [bar](const char* name, int lo, int hi, int pos) {
        auto* s = new QScrollBar(Qt::Horizontal, bar);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setValue(pos);
        s->setMinimumWidth(60);
        return s;
    };
    // The angles run 0..359 degrees, starting at 45. The distance bar counts tenths, so 50 means
    // 5.0.
    Y3d = scroll("Y3d", 0, 359, 45);
    Z3d = scroll("Z3d", 0, 359, 45);
    Distance3d = scroll("Distance3d", 0, 100, 50);
    int column = 1;
    // Each bar's caption shows its value.
    for (auto [text, s, name] : {std::tuple{QStringLiteral("Y rotation (°)"), Y3d, "Y3dLabel"},
                                 std::tuple{QStringLiteral("Z-rotation (°)"), Z3d, "Z3dLabel"},
                                 std::tuple{QStringLiteral("Distance"), Distance3d, "Distance3dLabel"}}) {
        auto* caption = new QLabel(bar);
        caption->setObjectName(QString::fromLatin1(name));
        const bool tenths = s == Distance3d;
        // For the distance bar the value is shown in tenths, so 50 reads as "Distance: 5.0"; the
        // angle bars show whole degrees.
        auto show = [caption, text, tenths](int v) {
            caption->setText(text + QStringLiteral(": ") + (tenths ? QString::number(v * 0.1, 'f', 1) : QString::number(v)));
        };
        // valueChanged does not fire for the starting value, so each caption is filled once here.
        show(s->value());
        connect(s, &QScrollBar::valueChanged, caption, show);
        grid->addWidget(caption, 0, column);
        grid->addWidget(s, 1, column);
        grid->setColumnStretch(column, 1);
        ++column;
    }

    WavefrontImage = new Wave3dImage(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(WavefrontImage, 1);

    connect(update, &QToolButton::clicked, this, &TD3Wave::Wave3dUpdateButtonClick);
    for (QScrollBar* s : {Y3d, Z3d, Distance3d})
        connect(s, &QScrollBar::valueChanged, this, &TD3Wave::viewChange);
    resize(377, 348);
    // Computes the first surface straight away. The view keeps Wave3dView's defaults until a bar
    // moves.
    Wave3dUpdateButtonClick();
}

void TD3Wave::Wave3dUpdateButtonClick()
{
    Status status;   // an empty pupil draws a flat surface; the picture windows say why
    // The status is not checked here. Whatever Wave3dOf returns is drawn.
    surface_ = Wave3dOf(state_, status);
    WavefrontImage->setPlot(&surface_, view_);
}

void TD3Wave::viewChange()
{
    view_.yRotation = Y3d->value();
    view_.zRotation = Z3d->value();
    // All three bars are read each time, so a change to any one of them sends the full view.
    view_.distance = Distance3d->value() * 0.1;
    WavefrontImage->setPlot(&surface_, view_);
}

} // namespace qm
