/*
 * A colour-level panel with four vertical bars for red, green, blue and luminosity, each running 0
 * to 200 with 100 at rest, plus checkboxes that switch the three colour channels. Every bar change
 * and every checkbox click emits levelsChanged, and levels() packs the bar positions and checkbox
 * states into a ColourLevels. The magnitude buttons, reset and setLuminosity only move bars, so
 * their effect also arrives through levelsChanged. The dimming checkbox reports separately through
 * dimmingClicked.
 */
#include "app/imagesetting.h"

#include "engine/nint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

namespace qm {

ImageSettingTool::ImageSettingTool(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ColorTool"));
    auto* g = new QGridLayout(this);
    // Each channel's letter over its own bar.
    const char* letters[] = {"R", "G", "B", "L"};
    for (int c = 0; c < 4; ++c) {
        auto* l = new QLabel(QString::fromLatin1(letters[c]));
        l->setObjectName(QStringLiteral("Label") + QString::fromLatin1(letters[c]));
        l->setAlignment(Qt::AlignHCenter);
        g->addWidget(l, 0, c, Qt::AlignHCenter);
    }
    auto bar = [&](const char* name, int column) {
        auto* b = new QScrollBar(Qt::Vertical);
        b->setObjectName(name);
        // Inverted scale: the label shows 200 minus the position, so 0 reads 200 %, 100 reads 100
        // % and 200 reads 0 %.
        b->setRange(0, 200);   // top = 0 = brightest
        b->setValue(100);
        b->setMinimumHeight(150);
        g->addWidget(b, 1, column, Qt::AlignHCenter);
        // Each bar's level in words under it: the brightness it gives, 100 % at rest.
        auto* value = new QLabel;
        value->setObjectName(QString::fromLatin1(name) + QStringLiteral("Value"));
        value->setAlignment(Qt::AlignHCenter);
        // The label is the connection's context, so the update stops if the label is destroyed.
        auto show = [value](int v) { value->setText(QStringLiteral("%1 %").arg(200 - v)); };
        show(b->value());
        g->addWidget(value, 2, column, Qt::AlignHCenter);
        connect(b, &QScrollBar::valueChanged, value, show);
        // valueChanged fires for programmatic setValue too, but only when the value actually
        // changes. Resetting bars that are already at 100 emits nothing.
        connect(b, &QScrollBar::valueChanged, this, &ImageSettingTool::levelsChanged);
        g->setColumnStretch(column, 1);
        return b;
    };
    RedSlider = bar("RedSlider", 0);
    GreenSlider = bar("GreenSlider", 1);
    BlueSlider = bar("BlueSlider", 2);
    LuminositySlider = bar("LuminositySlider", 3);
    // Parented but not put in the layout, and hidden and disabled; it is not part of levels().
    Saturation = new QScrollBar(Qt::Vertical, this);
    Saturation->setObjectName(QStringLiteral("Saturation"));
    Saturation->setEnabled(false);
    Saturation->hide();
    auto box = [&](const char* name, int column) {
        auto* c = new QCheckBox;
        c->setObjectName(name);
        c->setChecked(true);
        g->addWidget(c, 3, column, Qt::AlignHCenter);
        // clicked fires only on user action, not on setChecked.
        connect(c, &QCheckBox::clicked, this, &ImageSettingTool::levelsChanged);
        return c;
    };
    Redcheckbox = box("Redcheckbox", 0);
    Greencheckbox = box("Greencheckbox", 1);
    Bluecheckbox = box("Bluecheckbox", 2);
    ResetSliders = new QPushButton(QStringLiteral("Reset"));
    ResetSliders->setObjectName(QStringLiteral("ResetSliders"));
    g->addWidget(ResetSliders, 4, 0, 1, 4);
    auto* steps = new QLabel(QStringLiteral("Magnitude\nSteps"));
    g->addWidget(steps, 5, 0, 1, 2);
    RxSpinButton1Top = new QToolButton;
    RxSpinButton1Top->setObjectName(QStringLiteral("RxSpinButton1Top"));
    RxSpinButton1Top->setArrowType(Qt::UpArrow);
    RxSpinButton1Bottom = new QToolButton;
    RxSpinButton1Bottom->setObjectName(QStringLiteral("RxSpinButton1Bottom"));
    RxSpinButton1Bottom->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {RxSpinButton1Top, RxSpinButton1Bottom}) {
        b->setToolTip(QStringLiteral("Magnitude steps"));
        b->setStatusTip(QStringLiteral("Magnitude steps"));
    }
    g->addWidget(RxSpinButton1Top, 5, 2, Qt::AlignHCenter);
    g->addWidget(RxSpinButton1Bottom, 5, 3, Qt::AlignHCenter);
    CheckBox1 = new QCheckBox(QStringLiteral("Use Dimming"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    g->addWidget(CheckBox1, 6, 0, 1, 4);

    connect(ResetSliders, &QPushButton::clicked, this, &ImageSettingTool::ResetSlidersClick);
    connect(RxSpinButton1Top, &QToolButton::clicked, this, &ImageSettingTool::magnitudeBrighter);
    connect(RxSpinButton1Bottom, &QToolButton::clicked, this, &ImageSettingTool::magnitudeFainter);
    connect(CheckBox1, &QCheckBox::clicked, this, &ImageSettingTool::dimmingClicked);
}

ColourLevels ImageSettingTool::levels() const
{
    // Aggregate order: red, green, blue, luminosity, then the three channel flags.
    return {RedSlider->value(), GreenSlider->value(), BlueSlider->value(), LuminositySlider->value(),
            Redcheckbox->isChecked(), Greencheckbox->isChecked(), Bluecheckbox->isChecked()};
}

// Sets only the bars; the checkboxes keep their state.
void ImageSettingTool::setLevels(const ColourLevels& l)
{
    RedSlider->setValue(l.red);
    GreenSlider->setValue(l.green);
    BlueSlider->setValue(l.blue);
    LuminositySlider->setValue(l.luminosity);
}

void ImageSettingTool::ResetSlidersClick()
{
    for (QScrollBar* b : {RedSlider, GreenSlider, BlueSlider, LuminositySlider})
        b->setValue(100);
}

// One magnitude is a factor 2.512 in brightness: the distance from black, 200 - p,
// scales by the square root of 2.5 (or of 0.4).
void ImageSettingTool::magnitudeBrighter()
{
    // Example: at position 100, d = 100, and sqrt(25000) ≈ 158, so the bar moves to 42 (158 %).
    // From 0, the result of -116 is clamped by the scroll bar to 0. At 200, d is 0, so neither
    // button moves the bar.
    const double d = 200 - LuminositySlider->value();
    LuminositySlider->setValue(200 - NintI(std::sqrt(d * d * 2.5)));
}

void ImageSettingTool::magnitudeFainter()
{
    const double d = 200 - LuminositySlider->value();
    // Example: from 100, sqrt(4000) ≈ 63, so the bar moves to 137 (63 %).
    LuminositySlider->setValue(200 - NintI(std::sqrt(d * d * 0.4)));
}

void ImageSettingTool::setLuminosity(int position)
{
    LuminositySlider->setValue(position);
}

void ImageSettingTool::setDimming(bool on)
{
    // setChecked does not emit clicked, so dimmingClicked is not sent from here.
    CheckBox1->setChecked(on);
}

} // namespace qm
