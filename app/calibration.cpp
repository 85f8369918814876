/*
 * Sets up the screen calibration panel: a slider sets the width of a drawn circle, which the user
 * matches to 5 cm on the monitor, beside a viewing-distance box and two gamma boxes. The connected
 * handlers push each change into TelescopeModel at once. The set… methods only move a control, so
 * loaded values reach the model and the labels through those same handlers. save copies the
 * controls into a SettingsStore; the Save Settings button only emits saveRequested, leaving the
 * store to the receiver.
 */
#include "app/calibration.h"
#include "engine/ranges.h"

#include "app/controls.h"
#include "app/settingsstore.h"
#include "engine/format.h"
#include "engine/nint.h"
#include "engine/telescopemodel.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

namespace qm {

namespace {

// The circle to be sized to 5 cm; its diameter is the slider value.
class CircleShape : public QWidget {
public:
    // The height is fixed at 375 while the slider sets the width, so the circle follows the slider
    // until the width reaches the height.
    explicit CircleShape(QWidget* parent) : QWidget(parent) { setFixedHeight(375); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        // The 1-pixel pen is drawn around the rectangle's edge, so one pixel is taken off to keep
        // the outline inside the widget; the circle stays centred in whatever width the slider
        // gives.
        const int d = std::min(width(), height()) - 1;
        p.drawEllipse(QRect((width() - d) / 2, (height() - d) / 2, d, d));
    }
};

// Grey steps from black to white, each of which should be told apart.
class GreySteps : public QWidget {
public:
    explicit GreySteps(QWidget* parent) : QWidget(parent) { setFixedHeight(24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int steps = 16;
        for (int i = 0; i < steps; ++i) {
            // With 16 steps, i=0 gives 0, i=1 gives 17 and i=15 gives 255, so the ends are pure
            // black and pure white.
            const int g = i * 255 / (steps - 1);
            // Integer division would leave gaps between steps, so each is drawn one pixel wider to
            // overlap the next. For a 100-pixel width the steps start at 0, 6, 12 … 93.
            p.fillRect(QRect(i * width() / steps, 0, width() / steps + 1, height()), QColor(g, g, g));
        }
    }
};

} // namespace

QString ShortDecimal(double v)
{
    // Relies on FormatDouble for the shortest text; callers round first when they want at most two
    // decimals.
    return QString::fromStdString(FormatDouble(v));
}

CalibrationTool::CalibrationTool(TelescopeModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("ScreenCalibrateTool"));
    auto* g = new QGridLayout(this);
    RxSlider1 = new QSlider(Qt::Vertical);
    RxSlider1->setObjectName(QStringLiteral("RxSlider1"));
    RxSlider1->setRange(int(kScreenCircleRange.lo), int(kScreenCircleRange.hi));
    RxSlider1->setValue(int(kScreenCircleRange.start));
    Shape1 = new CircleShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    // The starting width and label text are fixed here; they follow the slider only once its value
    // changes.
    Shape1->setFixedWidth(147);
    RxLabel13 = new QLabel(QStringLiteral("147 px"));
    RxLabel13->setObjectName(QStringLiteral("RxLabel13"));
    // The distance divides the read-out and the magnification: at least 1 cm.
    ViewDistanceSpin = RealBox("ViewDistanceSpin", kViewDistanceRange.lo, kViewDistanceRange.hi, 1.0,
                               kViewDistanceRange.start, kViewDistanceRange.decimals);
    ViewDistanceSpin->setSuffix(QStringLiteral(" cm"));
    Label5 = new QLabel(QStringLiteral("5 cm Circle = 5 degrees"));
    Label5->setObjectName(QStringLiteral("Label5"));
    GammaSpin = RealBox("GammaSpin", kGammaRange.lo, kGammaRange.hi, 0.05, kGammaRange.start, kGammaRange.decimals);
    GammaSlopeSpin = RealBox("GammaSlopeSpin", kGammaSlopeRange.lo, kGammaSlopeRange.hi, 1.0, kGammaSlopeRange.start,
                             kGammaSlopeRange.decimals);
    SaveScreenButton = new QPushButton(QStringLiteral("Save Settings"));
    SaveScreenButton->setObjectName(QStringLiteral("SaveScreenButton"));

    g->addWidget(new QLabel(QStringLiteral("CircleSize")), 0, 0);
    g->addWidget(RxSlider1, 1, 0, 6, 1);
    g->addWidget(RxLabel13, 7, 0);
    g->addWidget(new QLabel(QStringLiteral("Resize circle to 5 cm on screen")), 0, 1);
    g->addWidget(Shape1, 1, 1, 7, 1, Qt::AlignCenter);
    g->addWidget(new QLabel(QStringLiteral("Viewing Distance")), 0, 2);
    g->addWidget(ViewDistanceSpin, 1, 2);
    g->addWidget(Label5, 2, 2);
    auto* steps = new GreySteps(this);
    steps->setObjectName(QStringLiteral("Image1"));
    g->addWidget(steps, 3, 2);
    auto* tune = new QLabel(QStringLiteral("Tune brightness and contrast until the grey values are all separable"));
    tune->setObjectName(QStringLiteral("Label10"));
    tune->setWordWrap(true);
    g->addWidget(tune, 4, 2);
    g->addWidget(new QLabel(QStringLiteral("Gamma")), 5, 2);
    g->addWidget(GammaSpin, 6, 2);
    g->addWidget(new QLabel(QStringLiteral("Slope")), 7, 2);
    g->addWidget(GammaSlopeSpin, 8, 2);
    g->addWidget(SaveScreenButton, 9, 2);

    connect(RxSlider1, &QSlider::valueChanged, this, [this](int v) {
        Shape1->setFixedWidth(v);
        RxLabel13->setText(QString::number(v) + QStringLiteral(" px"));
        model_.setScreenCircle(v);
    });
    connect(ViewDistanceSpin, &QDoubleSpinBox::valueChanged, this, [this](double d) {
        model_.setViewDistance(d);
        // Rounds to hundredths of a degree before display: at 57 cm, 285/57 gives 5.00, and at 100
        // cm it gives 2.85.
        const long a = Nint(285.0 / d * 100.0);
        Label5->setText(QStringLiteral("5cm Circle = ") + ShortDecimal(a * 0.01) + QStringLiteral(" degrees"));
    });
    // Both boxes feed one call, so a change in either re-sends the pair with the other box's
    // current value.
    auto gamma = [this] {
        model_.setGamma(GammaSpin->value(), GammaSlopeSpin->value());
    };
    connect(GammaSpin, &QDoubleSpinBox::valueChanged, this, gamma);
    connect(GammaSlopeSpin, &QDoubleSpinBox::valueChanged, this, gamma);
    // A click only emits the signal; nothing is written until a receiver calls save with a store.
    connect(SaveScreenButton, &QPushButton::clicked, this, &CalibrationTool::saveRequested);
}

void CalibrationTool::save(SettingsStore& store, int mtfWidth, int mtfHeight) const
{
    // Rounds to two decimals before formatting, so 57.126 becomes 57.13.
    auto hundredths = [](double v) { return ShortDecimal(Nint(100.0 * v) * 0.01); };
    // The circle size is stored as the slider's whole-pixel value, with no rounding needed.
    store.write(QStringLiteral("ScreenResolution"), QString::number(RxSlider1->value()));
    store.write(QStringLiteral("ScreenDistance"), hundredths(ViewDistanceSpin->value()));
    store.write(QStringLiteral("Gamma"), hundredths(GammaSpin->value()));
    store.write(QStringLiteral("GammaSlope"), hundredths(GammaSlopeSpin->value()));
    // The MTF tool size is not held here; it is written from the caller's arguments.
    WriteMtfToolSize(store, mtfWidth, mtfHeight);
}

void CalibrationTool::setCirclePixels(int pixels)
{
    // Setting the control fires its valueChanged handler when the value differs, which updates the
    // model and the label; values outside the range are clamped first.
    RxSlider1->setValue(pixels);
}

void CalibrationTool::setViewDistance(double cm)
{
    // As with setCirclePixels, the model and Label5 follow through the box's handler.
    ViewDistanceSpin->setValue(cm);
}

void CalibrationTool::setGamma(double gamma)
{
    GammaSpin->setValue(gamma);
}

void CalibrationTool::setGammaSlope(double slope)
{
    GammaSlopeSpin->setValue(slope);
}

} // namespace qm
