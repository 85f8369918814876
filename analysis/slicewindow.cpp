/*
 * Builds the slice window and runs a slice from it. Calculate reads the controls into a
 * SliceSettings and asks the host for room through sizeWanted. It then calls ComputeSlice
 * synchronously, with hooks that report progress, show each finished column and pump events
 * between columns. Because events keep flowing during a run, the Escape filter and closeEvent can
 * set abort_ while RxSpeedButton1Click is still inside ComputeSlice; computing_, abort_ and
 * closeWhenDone_ carry that state between the three. Save writes picture_, which holds the last
 * non-null picture a run returned.
 */
#include "analysis/slicewindow.h"
#include "engine/ranges.h"

#include "engine/nint.h"
#include "widgets/savepicture.h"
#include "widgets/spinboxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace qm {

namespace {

// Makes a tool button with its object name and text, and gives it the same hint as both tooltip
// and status-bar tip.
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    return b;
}

// Sets the range before the value, because the spin box clamps the value to whatever range it has
// at that moment.
IntSpinBox* intSpin(QWidget* parent, const char* name, int lo, int hi, int value)
{
    auto* spin = new IntSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(lo, hi);
    spin->setValue(value);
    return spin;
}

} // namespace

TSliceForm::TSliceForm(const SimState& state, ScopeList& scopes, FrameServices& frame, QWidget* parent)
    : QWidget(parent), state_(state), scopes_(scopes), frame_(frame)
{
    setObjectName(QStringLiteral("SliceForm"));
    setWindowTitle(QStringLiteral("Slice"));
    // This is only a first floor; it is raised to the layout's own minimum once all the controls
    // are in.
    setMinimumSize(286, 224);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);

    auto* calculate = button(this, "RxSpeedButton1", QStringLiteral("Calculate"),
                             QStringLiteral("Calculate Side view"));
    auto* save = button(this, "RxSpeedButton2", QStringLiteral("Save"), QStringLiteral("Save Image"));

    SliceFocus = new RealSpinBox(this);
    SliceFocus->setObjectName(QStringLiteral("SliceFocus"));
    SliceFocus->setRange(kSliceFocusRange.lo, kSliceFocusRange.hi);
    SliceFocus->setDecimals(kSliceFocusRange.decimals);
    SliceFocus->setSingleStep(0.1);
    SliceFocus->setValue(kSliceFocusRange.start);
    SliceFocus->setToolTip(QStringLiteral("Enter Focusrange (waves)"));
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // Positions are tenths of a wave, so the bar covers focus ranges from 0 to 8.0 and starts at
    // 4.0; SliceFocusChange and TrackBar1Change keep the bar and the spin box in step.
    TrackBar1->setRange(0, 80);
    TrackBar1->setValue(40);

    SliceFFTSpace = new QComboBox(this);
    SliceFFTSpace->setObjectName(QStringLiteral("SliceFFTSpace"));
    SliceFFTSpace->addItems({QStringLiteral("512"), QStringLiteral("256"), QStringLiteral("128")});
    // settings() reads the FFT size by parsing this text, so every item must parse as an integer.
    SliceFFTSpace->setCurrentText(QStringLiteral("128"));
    // The shared ranges are doubles; int() truncates them to whole-number limits for these boxes.
    auto whole = [this](const char* name, const NumberRange& r) {
        return intSpin(this, name, int(r.lo), int(r.hi), int(r.start));
    };
    SliceAperture = whole("SliceAperture", kSliceApertureRange);
    SliceHeight = whole("SliceHeight", kSliceHeightRange);
    SliceWidth = whole("SliceWidth", kSliceWidthRange);

    auto label = [this](const QString& text) { return new QLabel(text, this); };
    grid->addWidget(calculate, 0, 0);
    grid->addWidget(label(QStringLiteral("Focusrange")), 0, 1);
    grid->addWidget(SliceFocus, 0, 2);
    grid->addWidget(label(QStringLiteral("FFT-Space")), 0, 3);
    grid->addWidget(SliceFFTSpace, 0, 4);
    grid->addWidget(save, 0, 5);
    grid->addWidget(TrackBar1, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Aperture")), 1, 3);
    grid->addWidget(SliceAperture, 1, 4);
    grid->addWidget(label(QStringLiteral("Height")), 2, 1);
    grid->addWidget(SliceHeight, 2, 2);
    grid->addWidget(label(QStringLiteral("Width")), 2, 3);
    grid->addWidget(SliceWidth, 2, 4);

    message = new QLabel(this);
    message->setObjectName(QStringLiteral("SliceMessage"));
    message->setStyleSheet(QStringLiteral("color: #b00000"));
    message->hide();
    // Stays hidden until a run is refused or fails, and spans all six columns above the picture.
    grid->addWidget(message, 3, 0, 1, 6);

    Panel1_ = new QScrollArea(this);
    Panel1_->setObjectName(QStringLiteral("Panel1"));
    Panel1_->setFrameShape(QFrame::Panel);
    Panel1_->setFrameShadow(QFrame::Sunken);
    Panel1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created without a parent; setWidget hands it to the scroll area, and showPicture resizes it
    // to each picture so that the area scrolls over it.
    SlicedImage = new QLabel;
    SlicedImage->setObjectName(QStringLiteral("SlicedImage"));
    Panel1_->setWidget(SlicedImage);
    grid->addWidget(Panel1_, 4, 0, 1, 6);
    // Only the picture row stretches, so the controls keep their height when the window grows.
    grid->setRowStretch(4, 1);

    // Never so small that the controls clip: the picture scrolls instead.
    setMinimumSize(QSize(286, 224).expandedTo(grid->minimumSize()));
    connect(calculate, &QToolButton::clicked, this, &TSliceForm::RxSpeedButton1Click);
    connect(save, &QToolButton::clicked, this, &TSliceForm::RxSpeedButton2Click);
    connect(SliceFocus, &QDoubleSpinBox::valueChanged, this, &TSliceForm::SliceFocusChange);
    connect(TrackBar1, &QSlider::valueChanged, this, &TSliceForm::TrackBar1Change);
    resize(342, 247);
}

void TSliceForm::SliceFocusChange(double value)
{
    SpinEchoGuard_ = true;
    // For example, 3.14 waves puts the bar at 31. The guard stops TrackBar1Change from writing 3.1
    // back over the typed value. Values above 8.0 leave the bar at its maximum of 80.
    TrackBar1->setValue(NintI(value * 10.0));
    SpinEchoGuard_ = false;   // a position the bar already had sends no change
}

void TSliceForm::TrackBar1Change(int position)
{
    // Any move that did not come from SliceFocusChange copies the position back. Position 25 sets
    // the spin box to 2.5; the spin box's own change then moves the bar to the 25 it already has,
    // which ends the loop.
    if (!SpinEchoGuard_)
        SliceFocus->setValue(position * 0.1);
    // Clears the guard that SliceFocusChange set.
    SpinEchoGuard_ = false;
}

SliceSettings TSliceForm::settings() const
{
    SliceSettings out;
    out.focusRange = SliceFocus->value();
    // The item text "128" gives an fftSize of 128.
    out.fftSize = SliceFFTSpace->currentText().toInt();
    out.aperturePercent = SliceAperture->value();
    out.height = SliceHeight->value();
    out.width = SliceWidth->value();
    // The colour choice is not a control on this form; it is copied from the shared state's panel
    // setting at each call.
    out.colour = state_.panel.UseMeasuredOpd;
    return out;
}

void TSliceForm::showPicture(const QImage& picture)
{
    SlicedImage->setPixmap(QPixmap::fromImage(picture));
    SlicedImage->resize(picture.size());
}

void TSliceForm::RxSpeedButton1Click()
{
    // The hooks pump events during a run, so a second click can arrive here; it is ignored rather
    // than starting a nested computation.
    if (computing_)
        return;
    const SliceSettings settings = this->settings();
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(settings.focusRange > 0.0)) {
        // Nothing to spread the columns over: the picture and the state stay.
        message->setText(QStringLiteral("Focus range must be above 0"));
        message->show();
        return;
    }
    message->hide();
    const QString caption = QStringLiteral("Slice ") + scopes_.scopeName(scopes_.currentScope());
    setWindowTitle(caption);
    emit captionChanged(caption);
    const SliceGeometry g = SliceGeometryFor(settings);
    // Room for the controls and the whole picture (the picture area then needs
    // no scroll bars unless the window cannot grow that far).
    const QMargins m = layout()->contentsMargins();
    // Leaves room for the scroll area's frame on both sides, plus one spare pixel on each side.
    const int frame = 2 * Panel1_->frameWidth() + 2;
    // The height the controls need is the whole form's minimum less the picture area's own
    // minimum. Example: a 256×128 picture with frame width 2 and 4-pixel margins asks for at least
    // 270 pixels wide and controls+134 high, and each dimension is then raised to g.window if that
    // is larger.
    const int controls = minimumSizeHint().height() - Panel1_->minimumSizeHint().height();
    emit sizeWanted(g.window.expandedTo(QSize(g.picture.width() + frame + m.left() + m.right(),
                                              controls + g.picture.height() + frame)));

    SliceHooks hooks;
    hooks.work.progress = [this](int column, int width) { frame_.showProgress(column, width); };
    hooks.columnDone = [this](const QImage& picture) { showPicture(picture); };
    // Called between columns. Handling pending events here is what lets Escape, Close and the
    // progress display act during the run; returning false ends the computation with the columns
    // done so far.
    hooks.work.keepGoing = [this] {
        QCoreApplication::processEvents();
        return !abort_;
    };
    // Cleared before each run, so an Escape from the previous run does not stop this one at once.
    abort_ = false;
    computing_ = true;
    // Filtering the whole application catches Escape wherever the keyboard focus is, not only in
    // this form; the filter is removed as soon as ComputeSlice returns.
    qApp->installEventFilter(this);
    SliceResult r = ComputeSlice(state_, settings, hooks);
    qApp->removeEventFilter(this);
    computing_ = false;
    // Fills the progress display whether the run finished or stopped early.
    frame_.showProgress(1, 1);
    if (!r.status) {
        message->setText(QString::fromStdString(r.status.message));
        message->show();
        frame_.log(QString::fromStdString(r.status.message));
    }
    // A run that yields no picture leaves the previous one in picture_ and on screen.
    if (!r.picture.isNull()) {
        picture_ = r.picture;
        showPicture(picture_);
    }
    if (closeWhenDone_) {
        // Repeats the close that closeEvent ignored during the run, on the parent when there is
        // one. The zero-delay timer runs it from the event loop after this handler has returned
        // and computing_ is already false, so closeEvent lets it through.
        QWidget* target = parentWidget() ? parentWidget() : this;
        QTimer::singleShot(0, target, [target] { target->close(); });
    }
}

void TSliceForm::RxSpeedButton2Click()
{
    // There is nothing to save until a run has produced a picture.
    if (!picture_.isNull())
        SavePicture(this, picture_);
}

bool TSliceForm::eventFilter(QObject* watched, QEvent* event)
{
    // Escape wherever the keyboard focus is stops the computation.
    if (computing_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        abort_ = true;
        // Returning true consumes the key, so no widget also acts on this Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSliceForm::closeEvent(QCloseEvent* event)
{
    if (computing_) {
        // Stop after this column and close once the computation has returned.
        abort_ = true;
        closeWhenDone_ = true;
        // Ignoring the event keeps the window open; RxSpeedButton1Click closes it after
        // ComputeSlice returns.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace qm
