/*
 * Builds the telescope panel's widgets and ties each control to the telescope model. A value
 * change goes either through storeParam or through a dedicated handler into TelescopeModel, and
 * the panel reads results back from the model's state (s_) for its read-outs. afterEdit is the
 * common tail of an edit: it refreshes the misalignment read-outs and emits edited only for a real
 * change made outside a selection. Two echo guards keep the three focus controls in step: the
 * waves box, a slider in tenths of a wave and a millimetre box. The aperture box is coloured
 * against the range that the current resolution images well.
 */
#include "app/telescopepanel.h"
#include "engine/ranges.h"

#include "app/controls.h"

#include "engine/fft.h"
#include "engine/format.h"
#include "engine/nint.h"

#include <cmath>
#include "engine/pupil.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qm {

namespace {

// A box for a telescope parameter: its range and decimals from the table.
QDoubleSpinBox* ParamBox(const char* name, int index, double step, double value, const QString& hint = {})
{
    // index must be a valid position in kParamRanges. The table supplies the limits and the
    // decimals; the caller supplies only the step, the start value and the hint.
    const ParamRange& r = kParamRanges[std::size_t(index)];
    return RealBox(name, r.lo, r.hi, step, value, r.decimals, hint);
}

// Uses the same table as ParamBox, but the limits are truncated to int and the table's decimals
// are not used, because a QSpinBox holds whole numbers.
QSpinBox* WholeParamBox(const char* name, int index, int step, int value, const QString& hint = {})
{
    const ParamRange& r = kParamRanges[std::size_t(index)];
    return IntegerBox(name, int(r.lo), int(r.hi), step, value, hint);
}

// Each logical column takes two grid columns, label then widget. For example, column 1 puts the
// label in grid column 2 and the widget in grid column 3.
void addRow(QGridLayout* g, int row, int column, const QString& label, QWidget* w)
{
    g->addWidget(new QLabel(label), row, column * 2);
    g->addWidget(w, row, column * 2 + 1);
}

} // namespace

// s_ is a read-only reference to the model's state, so each read-out shows what the model holds
// after the last set call.
TelescopePanel::TelescopePanel(TelescopeModel& model, QWidget* parent)
    : QWidget(parent), model_(model), s_(model.state())
{
    setObjectName(QStringLiteral("TelescopePanel"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    auto* head = new QGridLayout;
    ResolutionSpin = ParamBox("ResolutionSpin", prmResolution, 1, 10, QStringLiteral("Resolution in pixels/arcsecond"));
    addRow(head, 0, 0, QStringLiteral("Resolution \n(pix/asec)"), ResolutionSpin);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The order 512, 256, 128 must match the sizes table in ComboBox1Change, which maps the
    // current index to a transform size.
    ComboBox1->addItems({QStringLiteral("512"), QStringLiteral("256"), QStringLiteral("128")});
    addRow(head, 1, 0, QStringLiteral("FFT space"), ComboBox1);
    top->addLayout(head);

    auto* tabs = new QTabWidget;
    auto* tab1 = new QWidget;
    tab1->setObjectName(QStringLiteral("TabSheet1"));
    auto* tab2 = new QWidget;
    tab2->setObjectName(QStringLiteral("TabSheet2"));
    tabs->addTab(tab1, QStringLiteral("Telescope"));
    tabs->addTab(tab2, QStringLiteral("Additional"));
    buildTelescopeTab(tab1);
    buildAdditionalTab(tab2);
    top->addWidget(tabs);

    top->addLayout(buildScopeList());
    top->addStretch();

    // The connections are made only after every widget exists. The start values given above were
    // set before any connection, so no handler ran for them.
    connectControls();
    // The model therefore gets the starting resolution and aperture directly. No edited signal is
    // sent, and MaxApertureLabel and the aperture colouring stay as built until the resolution or
    // aperture box changes.
    model_.setResolution(ResolutionSpin->value());
    model_.setParam(prmAperture, ApertureSpin->value(), false);
}

// The telescope list with its buttons, and the measured-data line.
QGridLayout* TelescopePanel::buildScopeList()
{
    auto* list = new QGridLayout;
    Scopes = new QComboBox;
    Scopes->setObjectName(QStringLiteral("Scopes"));
    // The box is editable so that a name can be typed for Add and Rename. NoInsert keeps Enter
    // from adding the typed text as a new item.
    Scopes->setEditable(true);
    Scopes->setInsertPolicy(QComboBox::NoInsert);
    AddscopeButton = new QPushButton(QStringLiteral("Add"));
    AddscopeButton->setObjectName(QStringLiteral("AddscopeButton"));
    SetHint(AddscopeButton, QStringLiteral("Add a telescope"));
    RenameScopeButton = new QPushButton(QStringLiteral("Rename"));
    RenameScopeButton->setObjectName(QStringLiteral("RenameScopeButton"));
    SetHint(RenameScopeButton, QStringLiteral("Give the selected telescope the name typed in the list's box"));
    RemoveScopeButton = new QPushButton(QStringLiteral("Remove"));
    RemoveScopeButton->setObjectName(QStringLiteral("RemoveScopeButton"));
    SetHint(RemoveScopeButton, QStringLiteral("Remove the selected telescope from the list"));
    list->addWidget(new QLabel(QStringLiteral("Telescope")), 0, 0);
    list->addWidget(Scopes, 0, 1, 1, 2);
    auto* scopeButtons = new QHBoxLayout;
    scopeButtons->addWidget(AddscopeButton);
    scopeButtons->addWidget(RenameScopeButton);
    scopeButtons->addWidget(RemoveScopeButton);
    list->addLayout(scopeButtons, 1, 0, 1, 3);
    AllScopeButton = new QPushButton(QStringLiteral("Calculate all"));
    AllScopeButton->setObjectName(QStringLiteral("AllScopeButton"));
    SetHint(AllScopeButton, QStringLiteral("Update all images"));
    list->addWidget(AllScopeButton, 2, 0, 1, 3);
    MeasuredLabel = new QLabel;
    MeasuredLabel->setObjectName(QStringLiteral("MeasuredLabel"));
    MeasuredLabel->setWordWrap(true);
    MeasuredLabel->setStyleSheet(QStringLiteral("background: #fff3c4; color: black; padding: 2px"));
    MeasuredOffButton = new QPushButton(QStringLiteral("Off"));
    MeasuredOffButton->setObjectName(QStringLiteral("MeasuredOffButton"));
    SetHint(MeasuredOffButton, QStringLiteral("Stop using the measured wavefront and the mirror profile"));
    list->addWidget(MeasuredLabel, 3, 0, 1, 2);
    list->addWidget(MeasuredOffButton, 3, 2);
    // Empty text hides the label and its Off button until a measured wavefront is shown.
    showMeasured(QString());
    connect(MeasuredOffButton, &QPushButton::clicked, this, &TelescopePanel::measuredOffRequested);
    return list;
}

void TelescopePanel::connectControls()
{
    // Handlers: a change by the program fires them exactly as a user's change.
    connect(ResolutionSpin, &QDoubleSpinBox::valueChanged, this, &TelescopePanel::ResolutionSpinChange);
    connect(ApertureSpin, &QSpinBox::valueChanged, this, &TelescopePanel::ApertureSpinChange);
    connect(FocusControl, &QDoubleSpinBox::valueChanged, this, &TelescopePanel::FocusControlChange);
    connect(TrackBar1, &QSlider::valueChanged, this, &TelescopePanel::TrackBar1Change);
    connect(Focusmetric, &QDoubleSpinBox::valueChanged, this, &TelescopePanel::FocusmetricChange);
    connect(FocalRatio, &QDoubleSpinBox::valueChanged, this, &TelescopePanel::FocalRatioChange);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TelescopePanel::ComboBox1Change);
    // Controls with no coupling share one path: each change goes to storeParam with setsEnabled
    // true. The integer angle boxes pass their int as a double.
    auto plain = [this](QDoubleSpinBox* box, int index) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, index](double v) { storeParam(index, v, true); });
    };
    auto plainInt = [this](QSpinBox* box, int index) {
        connect(box, &QSpinBox::valueChanged, this, [this, index](int v) { storeParam(index, v, true); });
    };
    plain(ObstructionSpin, prmObstruction);
    plain(ComaControl, prmComa);
    plainInt(ComaAngle, prmComaAngle);
    plain(AstigControl, prmAstig);
    plainInt(AstigAngle, prmAstigAngle);
    plain(LSAControl, prmLSA);
    plain(HSAControl, prmHSA);
    plain(PinchControl, prmPinch);
    plainInt(PinchAngle, prmPinchAngle);
    plain(TubeControl, prmTube);
    plain(TubeRadius, prmTubeRadius);
    plain(TurbulenceSpin, prmTurbulence);
    // setShift needs both coordinates, so the other one is taken from the model's state, not from
    // the other box. Unlike the storeParam path, these handlers emit edited on every change,
    // whatever selecting_ holds.
    connect(XShift, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        model_.setShift(v, s_.panel.YShift);
        showMisalignment();
        emit edited();
    });
    connect(YShift, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        model_.setShift(s_.panel.XShift, v);
        showMisalignment();
        emit edited();
    });
    connect(AddscopeButton, &QPushButton::clicked, this, &TelescopePanel::AddscopeButtonClick);
    connect(RenameScopeButton, &QPushButton::clicked, this, &TelescopePanel::renameScope);
    connect(RemoveScopeButton, &QPushButton::clicked, this, &TelescopePanel::removeScope);
    // activated fires only for the user's choices. Its index is 0-based while SelectScope counts
    // from 1, and -1 (no item) is ignored.
    connect(Scopes, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            SelectScope(index + 1);
    });
    connect(AllScopeButton, &QPushButton::clicked, this, &TelescopePanel::calculateAllRequested);

}

void TelescopePanel::buildTelescopeTab(QWidget* tab)
{
    auto* g = new QGridLayout(tab);
    // This is initial text only; ResolutionSpinChange replaces it with the maximum aperture taken
    // from the model's state.
    MaxApertureLabel = new QLabel(QStringLiteral("MaxAperture:825mm"));
    MaxApertureLabel->setObjectName(QStringLiteral("MaxApertureLabel"));
    g->addWidget(MaxApertureLabel, 0, 0, 1, 4);
    ApertureSpin = WholeParamBox("ApertureSpin", prmAperture, 10, 100, QStringLiteral("Aperture in mm"));
    addRow(g, 1, 0, QStringLiteral("Aperture(mm)"), ApertureSpin);
    // The field is read-only and disabled, so it is filled only through showEyepiece.
    EyepieceFL = new QLineEdit;
    EyepieceFL->setObjectName(QStringLiteral("EyepieceFL"));
    EyepieceFL->setReadOnly(true);
    EyepieceFL->setEnabled(false);
    SetHint(EyepieceFL, QStringLiteral("Eyepiece focal length (read-only)"));
    addRow(g, 1, 1, QStringLiteral("Eyepiece (mm)"), EyepieceFL);
    ObstructionSpin = ParamBox("ObstructionSpin", prmObstruction, 5, 20, QStringLiteral("Obstruction percentage (diameter)"));
    addRow(g, 2, 0, QStringLiteral("Obstruction(%)"), ObstructionSpin);
    FocalRatio = ParamBox("FocalRatio", prmFocalRatio, 1, 10, QStringLiteral("Focal Ratio"));
    addRow(g, 2, 1, QStringLiteral("Focal Ratio"), FocalRatio);
    FocusControl = ParamBox("FocusControl", prmFocus, 0.1, 0, QStringLiteral("Focus in waves"));
    addRow(g, 3, 0, QStringLiteral("Focus (Wave)"), FocusControl);
    // This box is not limited by the parameter table and is not stored as a parameter. It is
    // another view of the focus, converted through focusFactor.
    Focusmetric = RealBox("Focusmetric", -kUnlimitedParam, kUnlimitedParam, 0.1, 0, 2, QStringLiteral("Focus in mm"));
    addRow(g, 3, 1, QStringLiteral("Focus(mm)"), Focusmetric);
    TrackBar1 = new QSlider(Qt::Horizontal);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // Positions are tenths of a wave, so -100..100 covers -10..10 waves. A focus beyond that
    // leaves the slider at its end.
    TrackBar1->setRange(-100, 100);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    SetHint(TrackBar1, QStringLiteral("Focus (wave) slider"));
    g->addWidget(TrackBar1, 4, 0, 1, 4);
    ComaControl = ParamBox("ComaControl", prmComa, 0.1, 0, QStringLiteral("Coma in waves"));
    addRow(g, 5, 0, QStringLiteral("Coma"), ComaControl);
    ComaAngle = WholeParamBox("ComaAngle", prmComaAngle, 1, 0);
    addRow(g, 5, 1, QStringLiteral("Angle"), ComaAngle);
    AstigControl = ParamBox("AstigControl", prmAstig, 0.1, 0, QStringLiteral("Astigmatism in waves"));
    addRow(g, 6, 0, QStringLiteral("Astigmatism"), AstigControl);
    AstigAngle = WholeParamBox("AstigAngle", prmAstigAngle, 1, 0);
    addRow(g, 6, 1, QStringLiteral("Angle"), AstigAngle);
    LSAControl = ParamBox("LSAControl", prmLSA, 0.1, 0,
                         QStringLiteral("Lower Spherical Aberration in Waves"));
    addRow(g, 7, 0, QStringLiteral("3rd LSA"), LSAControl);
    HSAControl = ParamBox("HSAControl", prmHSA, 0.1, 0,
                         QStringLiteral("Higher Spherical Aberration in Waves"));
    addRow(g, 7, 1, QStringLiteral("5th HSA"), HSAControl);
    PinchControl = ParamBox("PinchControl", prmPinch, 0.1, 0);
    addRow(g, 8, 0, QStringLiteral("Pinch"), PinchControl);
    PinchAngle = WholeParamBox("PinchAngle", prmPinchAngle, 1, 0);
    addRow(g, 8, 1, QStringLiteral("Angle"), PinchAngle);
    TubeControl = ParamBox("TubeControl", prmTube, 0.1, 0);
    addRow(g, 9, 0, QStringLiteral("Tube"), TubeControl);
    TubeRadius = ParamBox("TubeRadius", prmTubeRadius, 0.1, 0.3);
    addRow(g, 9, 1, QStringLiteral("Radius"), TubeRadius);
    // The empty last row takes the spare height, so the rows stay packed at the top.
    g->setRowStretch(10, 1);
}

void TelescopePanel::buildAdditionalTab(QWidget* tab)
{
    auto* g = new QGridLayout(tab);
    TurbulenceSpin = ParamBox("TurbulenceSpin", prmTurbulence, 0.05, 0);
    SetHint(TurbulenceSpin,
            QStringLiteral("Seeing, 0 (still air) to 2 (very poor): the strength of the random wavefront the air "
                           "adds, in proportion. Fried's r0 at 555 nm and the long-exposure seeing (FWHM): "
                           "0.05: 507 mm, 0.2\"; 0.1: 221 mm, 0.5\"; 0.2: 96 mm, 1.2\"; 0.5: 32 mm, 3.5\"; "
                           "1: 14 mm, 8\"; 2: 6 mm, 19\". At 1 a 100 mm telescope sees about 0.8 waves RMS"));
    addRow(g, 0, 0, QStringLiteral("Turbulence"), TurbulenceSpin);
    auto* mis = new QGroupBox(QStringLiteral("Misalignment"));
    auto* mg = new QGridLayout(mis);
    XShift = RealBox("XShift", kShiftRange.lo, kShiftRange.hi, 1, kShiftRange.start, kShiftRange.decimals);
    YShift = RealBox("YShift", kShiftRange.lo, kShiftRange.hi, 1, kShiftRange.start, kShiftRange.decimals);
    addRow(mg, 0, 0, QStringLiteral("X-shift (mm)"), XShift);
    addRow(mg, 1, 0, QStringLiteral("Y-shift (mm)"), YShift);
    Label21 = new QLabel(QStringLiteral("Label21"));
    Label21->setObjectName(QStringLiteral("Label21"));
    Label22 = new QLabel(QStringLiteral("Label22"));
    Label22->setObjectName(QStringLiteral("Label22"));
    // Both labels stay hidden until showMisalignment finds a non-zero shift.
    Label21->hide();
    Label22->hide();
    mg->addWidget(Label21, 2, 0, 1, 2);
    mg->addWidget(Label22, 3, 0, 1, 2);
    g->addWidget(mis, 1, 0, 1, 2);

    auto* sizeBox = new QGroupBox(QStringLiteral("Default ImageSize"));
    sizeBox->setObjectName(QStringLiteral("ImagesizeGroup"));
    SetHint(sizeBox, QStringLiteral("Select Imagesize"));
    auto* sl = new QVBoxLayout(sizeBox);
    Imagesize = new QButtonGroup(this);
    Imagesize->setObjectName(QStringLiteral("Imagesize"));
    const char* items[] = {"512x512", "256x256", "128x128"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(items[i]));
        r->setObjectName(QStringLiteral("Imagesize%1").arg(i));
        // Button ids 0..2 are the values newImageSize switches on.
        Imagesize->addButton(r, i);
        sl->addWidget(r);
    }
    // 256x256 starts checked, so checkedId returns a button id rather than -1 from the start.
    Imagesize->button(1)->setChecked(true);
    g->addWidget(sizeBox, 2, 0, 1, 2);
    g->setRowStretch(3, 1);
}

int TelescopePanel::imageSizeChoice() const
{
    return Imagesize->checkedId();
}

int TelescopePanel::newImageSize() const
{
    switch (imageSizeChoice()) {
    case 0: return 512;
    case 1: return 256;
    default: return 128;   // item 2, and any other choice
    }
}

void TelescopePanel::storeParam(int index, double value, bool setsEnabled)
{
    // setParam reports whether the stored value changed, and afterEdit uses that to decide whether
    // edited is emitted.
    afterEdit(model_.setParam(index, value, setsEnabled));
}

void TelescopePanel::afterEdit(bool changed)
{
    // The misalignment's coma and astigmatism follow the aperture and focal ratio.
    showMisalignment();
    // selecting_ keeps changes made while a stored telescope is being shown from counting as user
    // edits.
    if (changed && !selecting_)
        emit edited();
}

double TelescopePanel::focusFactor() const
{
    // This gives millimetres per wave of focus, rising with the square of the focal ratio. For
    // example, f = 10 gives 100 × 8 × 0.00055 = 0.44, so 1 wave shows as 0.44 mm.
    const double f = FocalRatio->value();
    return f * f * 8.0 * 0.00055;
}

void TelescopePanel::showMisalignment()
{
    // Hundredths of a wave, as the panel's boxes show them.
    auto figure = [](double waves) { return QString::fromStdString(FormatDouble(Nint(waves * 100.0) * 0.01)); };
    // The terms come from the current model state. figure rounds to hundredths: 0.1234 becomes
    // Nint(12.34) × 0.01 = 0.12.
    const MisalignmentTerms terms = MisalignmentTermsOf(s_);
    Label21->setText(QStringLiteral("coma  ") + figure(terms.coma));
    Label22->setText(QStringLiteral("astig ") + figure(terms.astig));
    // The comparison with zero is exact, so the read-outs show for any non-zero shift, however
    // small.
    const bool shifted = s_.panel.XShift != 0.0 || s_.panel.YShift != 0.0;
    Label21->setVisible(shifted);
    Label22->setVisible(shifted);
}

void TelescopePanel::ResolutionSpinChange(double r)
{
    // The model takes the value even when it is not positive. For such a value only the label, the
    // edited signal and the range marking are skipped.
    const bool changed = model_.setResolution(r);
    if (!(r > 0.0))
        return;
    // MaxAperture is read after setResolution, so it already follows the new resolution.
    MaxApertureLabel->setText(QStringLiteral("MxAp:%1mm").arg(s_.MaxAperture));
    afterEdit(changed);
    // The apertures that image well follow the resolution.
    markApertureRange();
}

void TelescopePanel::ApertureSpinChange(int aperture)
{
    // setsEnabled is false here, unlike on the plain controls.
    storeParam(prmAperture, aperture, false);
    markApertureRange();
}

void TelescopePanel::markApertureRange()
{
    const int aperture = ApertureSpin->value();
    // For example, MaxAperture 825 marks apertures above 825 or below 82.5. Because apertures are
    // whole millimetres, that means 82 or less, which matches lo = ceil(82.5) = 83 in the hint.
    const bool outside = aperture > s_.MaxAperture || aperture < 0.1 * s_.MaxAperture;
    // Marked, readably, with the reason and the range in its tip.
    QPalette p = ApertureSpin->palette();
    // Outside the range the box turns light red with black text so it stays readable. Inside, it
    // takes the panel's own base and text colours, which undoes an earlier marking.
    p.setColor(QPalette::Base, outside ? QColor(255, 214, 214) : palette().color(QPalette::Base));
    p.setColor(QPalette::Text, outside ? QColor(Qt::black) : palette().color(QPalette::Text));
    ApertureSpin->setPalette(p);
    const int lo = NintI(std::ceil(0.1 * s_.MaxAperture));
    SetHint(ApertureSpin,
            outside ? QStringLiteral("Aperture in mm: %1 mm lies outside %2 .. %3 mm, the apertures this resolution "
                                     "images well (larger does not fit the grid, smaller is sampled coarsely)")
                          .arg(aperture)
                          .arg(lo)
                          .arg(s_.MaxAperture)
                    : QStringLiteral("Aperture in mm (%1 .. %2 mm image well at this resolution)").arg(lo).arg(s_.MaxAperture));
}

// The three focus controls echo each other; a guard is raised only when the
// control it protects will really change, so no guard outlives its echo.
void TelescopePanel::FocusControlChange(double focus)
{
    storeParam(prmFocus, focus, true);
    // NintI rounds the focus to the nearest tenth-of-a-wave slider position.
    const int position = NintI(10.0 * focus);
    const double mm = focus * focusFactor();
    // A guard is raised only if setValue will change its control and so fire that control's
    // handler; a guard with no echo would swallow the user's next move. The slider is compared
    // with the clamped position because it clamps, and the mm box with mm rounded to 2 decimals
    // because it rounds. Example at f = 10: focus 1.23 gives position 12 and 0.5412 mm, shown as
    // 0.54. The guards stop 1.2 or 0.54 / 0.44 being written back.
    SpinEchoGuard = TrackBar1->value() != std::clamp(position, TrackBar1->minimum(), TrackBar1->maximum());
    FocusMetricGuard = Focusmetric->value() != Nint(mm * 100.0) / 100.0;
    TrackBar1->setValue(position);
    Focusmetric->setValue(mm);
}

void TelescopePanel::TrackBar1Change(int position)
{
    // A user's slider move sets the focus in tenths (position 12 gives 1.2 waves), which re-enters
    // FocusControlChange. There the slider already holds 12, so no guard is raised for it.
    if (!SpinEchoGuard)
        FocusControl->setValue(position * 0.1);
    // The guard is cleared on every call, so it covers exactly one echo.
    SpinEchoGuard = false;
}

void TelescopePanel::FocusmetricChange(double mm)
{
    // Example at f = 10: 0.88 mm becomes 0.88 / 0.44 = 2 waves.
    if (!FocusMetricGuard)
        FocusControl->setValue(mm / focusFactor());
    FocusMetricGuard = false;
}

void TelescopePanel::FocalRatioChange(double f)
{
    if (!(f > 0.0))
        return;
    // While selecting, the guard is raised first and lowered again if the box did not change,
    // because then no valueChanged followed and nothing would clear it.
    if (selecting_) {
        // Showing a stored telescope keeps its focus in waves; only the
        // millimetre read-out follows the new focal ratio.
        FocusMetricGuard = true;
        const double before = Focusmetric->value();
        Focusmetric->setValue(FocusControl->value() * focusFactor());
        if (Focusmetric->value() == before)
            FocusMetricGuard = false;
    } else {
        // A user's change keeps the millimetres and recomputes the waves. For example, 0.44 mm is
        // 1 wave at f = 10; at f = 5 the factor is 0.11, so it becomes 4 waves. focusFactor reads
        // the box, which already holds f, even though the model gets f only on the next line.
        FocusControl->setValue(Focusmetric->value() / focusFactor());
    }
    storeParam(prmFocalRatio, f, false);
}

void TelescopePanel::ComboBox1Change(int index)
{
    static const int sizes[] = {512, 256, 128};
    // -1 arrives when the box has no current item; any index outside the three sizes is ignored.
    if (index < 0 || index > 2)
        return;
    // No edited signal is sent; the change is announced only through fftSizeChanged.
    model_.setFftSize(sizes[index]);
    emit fftSizeChanged();
}

void TelescopePanel::showMeasured(const QString& what)
{
    MeasuredLabel->setText(what);
    MeasuredLabel->setVisible(!what.isEmpty());
    MeasuredOffButton->setVisible(!what.isEmpty());
}

void TelescopePanel::setAperture(int mm)
{
    // setValue fires ApertureSpinChange when the value differs, so the model and the range marking
    // follow. An equal value changes nothing.
    ApertureSpin->setValue(mm);
}

int TelescopePanel::aperture() const
{
    return ApertureSpin->value();
}

double TelescopePanel::resolution() const
{
    return ResolutionSpin->value();
}

void TelescopePanel::setMisalignment(double x, double y)
{
    // Each setValue runs its own handler, so setShift is called once per changed box. The first
    // call pairs the new x with the y still held in the model.
    XShift->setValue(x);
    YShift->setValue(y);
}

double TelescopePanel::xShift() const
{
    return XShift->value();
}

double TelescopePanel::yShift() const
{
    return YShift->value();
}

void TelescopePanel::showEyepiece(const QString& millimetres)
{
    EyepieceFL->setText(millimetres);
}

} // namespace qm
