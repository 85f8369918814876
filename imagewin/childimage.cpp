/*
 * Shows one computed telescope picture in its own window and keeps the controls around it in step
 * with the shared simulation state that `links_` holds. The constructor builds the widgets, sets
 * them up from the kind's traits, then runs `recompute(Creation)`. `UpdateImage`, the live timer,
 * the slider and the kind's own boxes all lead back to that same `recompute`. `recompute` fills a
 * `PictureInputs` from the controls, calls `ComputePicture` with hooks that pump events, and keeps
 * the finished display image, spare image, light and star figures. Zoom and colour changes later
 * rebuild only the shown image from the spare image and light. The measuring cursor and marks are
 * drawn into that shown image by inverting its pixels.
 */
#include "imagewin/childimage.h"
#include "engine/ranges.h"
#include "widgets/filefolders.h"
#include "engine/version.h"

#include "engine/nint.h"
#include "engine/psf.h"
#include "imagefiles/fits.h"
#include "imagewin/glyphs.h"
#include "widgets/savepicture.h"
#include "widgets/spinboxes.h"

#include "engine/safefile.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QFileInfo>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

// Milliseconds since local midnight, built from the clock's fields: 01:02:03.004 gives (3600 + 120
// + 3) * 1000 + 4 = 3723004. The value drops back to 0 at midnight, so a later reading can be
// smaller than an earlier one.
qint64 TimeOfDayMs()
{
    const QTime t = QTime::currentTime();
    return ((t.hour() * 3600LL + t.minute() * 60LL + t.second()) * 1000LL) + t.msec();
}

namespace {

// Shows the wait cursor for exactly the life of a scope. Each constructor pushes one override
// cursor and its destructor pops it, so the cursor is restored however the scope is left.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

QString kindWord(PictureKind kind)
{
    const std::string_view k = KindKeyword(kind);
    // Latin-1 conversion with an explicit length, because a string_view need not end in a null.
    return QString::fromLatin1(k.data(), qsizetype(k.size()));
}

// One text serves as both the tooltip and the status-bar tip.
void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// A 28 x 28 auto-raised icon button owned by `parent`, named so it can be looked up by object
// name.
QToolButton* speedButton(QWidget* parent, const char* name, const char* glyph, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(Glyph(glyph));
    b->setAutoRaise(true);
    setHint(b, hint);
    b->setFixedSize(28, 28);
    return b;
}

// The "Scope" cursor over pictures: a small eyepiece cross-hair, drawn here.
QCursor scopeCursor()
{
    // Drawn once, on the first call, and shared by every later call. A 3 px white ring sits under
    // a 1 px black ring so the circle stays visible on both dark and bright pictures. The four
    // ticks stop 4 px short of the centre, which leaves the hot spot at (12, 12) clear.
    static const QCursor cursor = [] {
        QPixmap pm(24, 24);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(12, 1, 12, 8);
        p.drawLine(12, 16, 12, 23);
        p.drawLine(1, 12, 8, 12);
        p.drawLine(16, 12, 23, 12);
        return QCursor(pm, 12, 12);
    }();
    return cursor;
}

} // namespace

// The controls must exist before `setUpForKind`, the resolution note and `recompute` touch them,
// so `buildControls` comes first.
TMDIImage::TMDIImage(PictureKind kind, const ImageWindowLinks& links, int opdChannel, QWidget* parent)
    : QWidget(parent), Kind(kind), OpdChannel(opdChannel), links_(links)
{
    setObjectName(QStringLiteral("TMDIImage"));
    // Qt deletes the widget once it is closed. `closeEvent` refuses a close while a computation is
    // running, so the object is never deleted beneath `ComputePicture`.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();

    // Creation.
    SimState& s = links_.state;
    const qint64 start = TimeOfDayMs();
    links_.frame.log(QStringLiteral("Intializing ") + kindWord(Kind) +
                     QLatin1Char(' ') + QString::number(s.FftSize));
    // Creation takes the image size, the scope number and a copy of the current parameters.
    // `UpdateImage` refreshes the scope and parameters from the scope list; `telescopeText` and
    // `printPage` read this copy.
    ImageSize = links_.scopes.newImageSize();
    ScopeNumber = links_.scopes.currentScope();
    ParamsSnapshot = s.Params;
    links_.colour.setDimmingChecked(false);
    // The MTF curves start as FftSize / 2 zeros (512 gives 256), so `FormActivate` has curves of
    // the right length to hand the plots before any star is recorded.
    mtfCurves.frequency.assign(s.FftSize / 2, 0.0f);
    mtfCurves.curve1.assign(s.FftSize / 2, 0.0f);
    mtfCurves.curve2.assign(s.FftSize / 2, 0.0f);

    // Only pictures loaded from a file take the frame's planet file and its resolution.
    if (traits().shape == PictureShape::FromFile) {
        FileName = links_.frame.planetFile();
        planetResolution_ = links_.frame.planetResolution();
    }
    // `setUpForKind` sets the spin box's range and default. The resolution taken from the file
    // name has to be set after that, or the default would overwrite it.
    setUpForKind();
    if (traits().resolutionFromName) {
        // The resolution the file's name gives, else 10.
        const NameResolution named = PlanetResolutionInRange(PlanetResolutionFromName(FileName.toStdString()));
        // This value is set before the `valueChanged` connection below is made, so it does not
        // clear the note that is about to be written.
        ImageSpinControl_->setValue(named.value);
        if (!named.note.empty())
            links_.frame.log(QString::fromStdString(named.note));
        // Said on the picture too: where the number came from, and a held one.
        resolutionNote_ = !named.note.empty() ? QString::fromStdString(named.note)
                          : named.fromName    ? QStringLiteral("from the file's name")
                                              : QStringLiteral("the file's name gives none");
        // A number the user types is the user's: the line follows it.
        connect(ImageSpinControl_, &QDoubleSpinBox::valueChanged, this, [this] {
            // Once the user changes the box, the note about where the number came from no longer
            // applies.
            resolutionNote_.clear();
            // While a distance is measured, the line shows that distance, and `labelDistance` has
            // already re-labelled it from the other `valueChanged` handler.
            if (!(traits().measuring && links_.frame.measurement().MeasuredDistance > 0.0))
                showNotes();   // else the line shows the distance measured
        });
    }
    // `recompute` leaves the computation's status in `lastStatus_`. A failed status is reported to
    // the frame after the end time has been logged.
    recompute(PicturePhase::Creation);
    logEnd(start);
    if (!lastStatus_)
        links_.frame.reportProblem(QString::fromStdString(lastStatus_.message));
}

// The picture area creates the spin box, slider and zoom bar, the speed bar creates the buttons
// and the live timer, and `connectControls` needs all of them, so the order matters.
void TMDIImage::buildControls()
{
    buildPictureArea();
    buildSpeedBar();
    connectControls();
}

// The picture, its information line, the zoom bar, the spin box and the defocus slider.
void TMDIImage::buildPictureArea()
{
    // The event filter routes this label's mouse moves and double-clicks to the measuring code.
    // Mouse tracking delivers moves even with no button held.
    DisplayImage_ = new QLabel(this);
    DisplayImage_->setObjectName(QStringLiteral("DisplayImage"));
    DisplayImage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DisplayImage_->setStyleSheet(QStringLiteral("background: black"));
    DisplayImage_->setCursor(scopeCursor());
    DisplayImage_->setMouseTracking(true);
    DisplayImage_->installEventFilter(this);

    // Yellow on a dark translucent backing stays readable over bright pictures.
    TelescopeLabel_ = new QLabel(QStringLiteral("Zoomcontrol"), this);
    TelescopeLabel_->setObjectName(QStringLiteral("TelescopeLabel"));
    TelescopeLabel_->setStyleSheet(QStringLiteral(
        "color: yellow; font-weight: bold; font-size: 8pt; background: rgba(0, 0, 0, 150); "
        "padding: 1px 3px"));
    TelescopeLabel_->setWordWrap(true);
    // The information line lies over the picture, so it lets mouse events pass through and does
    // not block the cross-hair or double-clicks beneath it.
    TelescopeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    TelescopeLabel_->hide();

    Zoom_ = new QScrollBar(Qt::Horizontal, this);
    Zoom_->setObjectName(QStringLiteral("Zoom"));
    // The bar's positions are the zoom positions that `ZoomFactor` and `EyepieceTenths` take.
    Zoom_->setRange(int(kZoomRange.lo), int(kZoomRange.hi));
    Zoom_->setValue(int(kZoomRange.start));
    setHint(Zoom_, QStringLiteral("Zoom"));
    Zoom_->hide();

    ImageSpinControl_ = new RealSpinBox(this);
    ImageSpinControl_->setObjectName(QStringLiteral("ImageSpinControl"));
    // With keyboard tracking off, `valueChanged` fires on Enter, on leaving the box or on the
    // arrows, not on every keystroke. A half-typed number therefore never starts a recompute.
    ImageSpinControl_->setKeyboardTracking(false);

    RxSlider1_ = new QSlider(Qt::Horizontal, this);
    RxSlider1_->setObjectName(QStringLiteral("RxSlider1"));
    // The slider counts tenths of the spin's value, so 0 to 100 covers 0 to 10, and 20 matches
    // 2.0.
    RxSlider1_->setRange(0, 100);
    RxSlider1_->setValue(20);
    setHint(RxSlider1_, QStringLiteral("Set defocus (waves)"));
    RxSlider1_->hide();

}

// The tool column left of the picture: update, save, colour, double-star
// table and Live.
void TMDIImage::buildSpeedBar()
{
    SpeedBar1_ = new QWidget(this);
    SpeedBar1_->setObjectName(QStringLiteral("SpeedBar1"));
    auto* bar = new QVBoxLayout(SpeedBar1_);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    UpdateButton_ = speedButton(SpeedBar1_, "UpdateButton", "update", QStringLiteral("Update Image"));
    SaveImageButton_ = speedButton(SpeedBar1_, "SaveImageButton", "save", QStringLiteral("Save Image"));
    LRGBControlbutton_ = speedButton(SpeedBar1_, "LRGBControlbutton", "rgbl", QStringLiteral("RGBL controls"));
    DoubleStarTableButton_ = speedButton(SpeedBar1_, "DoubleStarTableButton", "table",
                                         QStringLiteral("Show Double Star Database"));
    DoubleStarTableButton_->setEnabled(false);
    LiveButton_ = new QToolButton(SpeedBar1_);
    LiveButton_->setObjectName(QStringLiteral("LiveButton"));
    LiveButton_->setText(QStringLiteral("Live"));
    LiveButton_->setCheckable(true);
    LiveButton_->setAutoRaise(true);
    LiveButton_->setFixedSize(28, 28);
    LiveButton_->setStyleSheet(QStringLiteral("font-size: 7pt"));
    setHint(LiveButton_, QStringLiteral("Live seeing: a new turbulence screen about 20 times a second"));
    LiveButton_->hide();
    // 50 ms gives the roughly 20 frames a second that the Live hint promises. `LiveButtonToggled`
    // starts and stops the timer.
    liveTimer_ = new QTimer(this);
    liveTimer_->setInterval(50);
    WavefrontButton_ = speedButton(SpeedBar1_, "WavefrontButton", "table",
                                   QStringLiteral("The wavefront's Zernike terms; save them or the wavefront (.wft)"));
    WavefrontButton_->hide();
    for (QToolButton* b : {UpdateButton_, SaveImageButton_, LRGBControlbutton_, DoubleStarTableButton_, LiveButton_,
                           WavefrontButton_})
        bar->addWidget(b);
    bar->addStretch();
}

void TMDIImage::connectControls()
{
    // The frame can refuse an update, in which case nothing is recomputed.
    connect(UpdateButton_, &QToolButton::clicked, this, [this] {
        if (links_.frame.prepareUpdate())
            UpdateImage();
    });
    connect(SaveImageButton_, &QToolButton::clicked, this, &TMDIImage::savePicture);
    connect(LRGBControlbutton_, &QToolButton::clicked, this, [this] { links_.colour.showColourTool(); });
    connect(DoubleStarTableButton_, &QToolButton::clicked, this, [this] { links_.doubles.showDoubleStarTool(this); });
    // The defocus of an intra/extra pair: the spin moves the slider without an echo,
    // releasing the slider recomputes.
    connect(ImageSpinControl_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // A new planet resolution re-labels the distance measured.
        if (traits().measuring && links_.frame.measurement().MeasuredDistance > 0.0)
            labelDistance();
        if (!traits().defocusSlider)
            return;
        // `spinEcho_` stops the slider's `valueChanged` from writing a rounded value back into the
        // box: a typed 2.37 moves the slider to its tenths, and without the flag the echo would
        // replace 2.37 with the slider's value.
        spinEcho_ = true;
        const int pos = NintI(v * 10.0);
        // When the slider already stands at `pos`, `setValue` emits no signal, so the flag is
        // cleared here. Left set, it would swallow the next real move of the slider.
        if (RxSlider1_->value() == pos)
            spinEcho_ = false;
        RxSlider1_->setValue(pos);
    });
    connect(RxSlider1_, &QSlider::valueChanged, this, [this](int pos) {
        // A real slider move sets the box. The box's own handler then finds the slider already at
        // that position and clears the flag.
        if (!spinEcho_)
            ImageSpinControl_->setValue(pos * 0.1);
        spinEcho_ = false;
    });
    // Dragging only moves the numbers; the pair is recomputed once, when the slider is released.
    connect(RxSlider1_, &QSlider::sliderReleased, this, [this] { UpdateImage(); });
    // A typed eyepiece focal length sets the zoom that gives it, within the
    // zoom's range; the read-out then shows the eyepiece of that zoom.
    connect(ImageSpinControl_, &QDoubleSpinBox::editingFinished, this, [this] {
        // A typed defocus (Enter, or leaving the box) recomputes the pair as
        // a released slider does; leaving it unchanged does not.
        if (traits().defocusSlider) {
            // `defocusComputed_` holds the box's value at the last `UpdateImage`, so an unchanged
            // value costs nothing.
            if (ImageSpinControl_->value() != defocusComputed_)
                UpdateImage();
            return;
        }
        if (traits().spinRole != SpinRole::EyepieceReadout)
            return;
        const SimState& s = links_.state;
        const double e = ImageSpinControl_->value();
        // Leaving the box without typing a new length changes nothing: the
        // read-out is rounded, and must not move the zoom.
        if (e == eyepieceShown_)
            return;
        // The zoom position for a typed eyepiece is focal ratio × aperture / (e × magnification ×
        // 0.004). For ratio 5, aperture 100, e 25 and magnification 1 that is 500 / 0.1 = 5000,
        // which is then clamped to the bar's range.
        const double denominator = e * s.ViewMagnification * 0.004;
        // Written as !(x > 0) so that zero, negative and NaN denominators all return before the
        // division.
        if (!(denominator > 0.0))
            return;
        const double position = s.Params[prmFocalRatio].Value * s.Params[prmAperture].Value / denominator;
        // Capping the position at 1e6 keeps the number passed to `Nint` small before it is
        // narrowed to long and clamped to the bar.
        const int p = int(std::clamp<long>(Nint(std::min(position, 1e6)), Zoom_->minimum(), Zoom_->maximum()));
        // If the zoom is already at `p`, `setValue` would emit nothing and `ZoomChange` would not
        // run. Calling the read-out directly puts the box back to that zoom's eyepiece.
        if (p != Zoom_->value())
            Zoom_->setValue(p);
        else
            eyepieceReadout();
    });
    connect(Zoom_, &QScrollBar::valueChanged, this, &TMDIImage::ZoomChange);
    connect(LiveButton_, &QToolButton::toggled, this, &TMDIImage::LiveButtonToggled);
    connect(WavefrontButton_, &QToolButton::clicked, this, &TMDIImage::showWavefrontExport);
    connect(liveTimer_, &QTimer::timeout, this, &TMDIImage::liveFrame);
}

// The rate counters restart on every toggle, so the first rate covers only this run. Turning Live
// off empties `liveRate_`, and `showNotes` drops its line.
void TMDIImage::LiveButtonToggled(bool on)
{
    liveRate_.clear();
    liveFrames_ = 0;
    liveSince_ = TimeOfDayMs();
    if (on)
        liveTimer_->start();
    else
        liveTimer_->stop();
    showNotes();
}

void TMDIImage::liveFrame()
{
    // Only a picture of the telescope the panel shows boils, and never while
    // another computation lets events run.
    if (computing_ || ScopeNumber != links_.scopes.currentScope())
        return;
    // Each frame draws a new seeing moment. The engine log is quieted and `live_` keeps
    // `recompute` from logging notes, so 20 frames a second do not flood the log.
    links_.frame.nextSeeingMoment();
    links_.frame.setEngineLogQuiet(true);
    live_ = true;
    recompute(PicturePhase::Update);
    live_ = false;
    links_.frame.setEngineLogQuiet(false);
    ++liveFrames_;
    const qint64 now = TimeOfDayMs();
    // The rate is refreshed about once a second. The second test restarts the count when the clock
    // has passed midnight and gone back to 0.
    if (now - liveSince_ >= 1000 || now < liveSince_) {
        // For example, 21 frames in 1050 ms show "Live: 20.0 frames/s". The divisor is held at 1
        // ms or more.
        liveRate_ = QStringLiteral("Live: %1 frames/s").arg(liveFrames_ * 1000.0 / std::max<qint64>(1, now - liveSince_), 0, 'f', 1);
        liveFrames_ = 0;
        liveSince_ = now;
        showNotes();
    }
}

// The controls of the kind's row: what the spin box means, which bars and
// buttons show, the information line.
void TMDIImage::setUpForKind()
{
    // Every control's role and visibility here come from the kind's traits.
    const KindTraits& t = traits();
    const SpinSettings& spin = t.spin;
    ImageSpinControl_->setDecimals(spin.decimals);
    ImageSpinControl_->setRange(spin.minimum, spin.maximum);
    ImageSpinControl_->setSingleStep(spin.step);
    // The value is set after the range so it is not clamped to an earlier range.
    ImageSpinControl_->setValue(spin.value);
    setHint(ImageSpinControl_, QString::fromLatin1(spin.hint));
    ImageSpinControl_->setVisible(t.spinRole != SpinRole::Hidden);
    // The box's unit where it has one (the pair's defocus and the bars are
    // said on the information line).
    if (t.spinRole == SpinRole::EyepieceReadout)
        ImageSpinControl_->setSuffix(QStringLiteral(" mm"));
    else if (t.spinRole == SpinRole::PlanetResolution)
        ImageSpinControl_->setSuffix(QStringLiteral(" px/\""));
    RxSlider1_->setVisible(t.defocusSlider);
    LRGBControlbutton_->setEnabled(t.colourTool);
    DoubleStarTableButton_->setEnabled(t.doubleStarTable);
    Zoom_->setVisible(t.zoomBar);
    LiveButton_->setVisible(t.liveSeeing);
    WavefrontButton_->setVisible(t.data == DataPlane::Wavefront);
    // Only a fixed label is set here; the other label kinds are set in `recompute`.
    if (t.label == LabelUse::Fixed)
        kindLabel_ = QString::fromLatin1(t.labelText);
    // The kind's own controls along the top; a new value recomputes.
    for (int i = 0; i < kMaxKindControls; ++i) {
        const KindControl& c = HandlerOf(Kind).controls[std::size_t(i)];
        if (!c.option)
            continue;
        auto* box = new RealSpinBox(this);
        box->setObjectName(QStringLiteral("KindControl%1").arg(i + 1));
        box->setKeyboardTracking(false);
        box->setDecimals(c.decimals);
        box->setRange(c.lo, c.hi);
        box->setSingleStep(c.step);
        box->setValue(c.value);
        box->setSuffix(QString::fromUtf8(c.suffix));
        setHint(box, QString::fromUtf8(c.hint));
        box->show();
        // A box changed while a computation runs does not start a second, nested one.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!computing_)
                UpdateImage();
        });
        controlBoxes_[std::size_t(i)] = box;
    }
    // A label placed below the picture stands on the window's background, so it is drawn in plain
    // black. `darkLabel` instead gives black text on a light backing.
    if (t.labelBelow)
        TelescopeLabel_->setStyleSheet(QStringLiteral("color: black; font-size: 8pt; padding: 1px 3px"));
    else if (t.darkLabel)
        TelescopeLabel_->setStyleSheet(QStringLiteral(
            "color: black; font-weight: bold; font-size: 8pt; background: rgba(255, 255, 255, 160); "
            "padding: 1px 3px"));
}

// The power in the caption is the view magnification times the zoom factor, so the title follows
// the zoom.
QString TMDIImage::caption() const
{
    const SimState& s = links_.state;
    // The power of the picture as shown: the eyepiece's zoom included.
    return QString::fromStdString(ImageCaption(Kind,
                                               links_.scopes.scopeName(links_.scopes.currentScope()).toStdString(),
                                               s.ViewMagnification * double(zoomFactor()),
                                               QFileInfo(FileName).fileName().toStdString()));
}

void TMDIImage::layoutFor(int w, int h)
{
    // A pupil filling its picture keeps its information line under it.
    const int below = traits().labelBelow ? kLineBelow : 0;
    // The layout is fixed: a 32 px tool column on the left, a 23 px strip of controls across the
    // top, and an extra `kLineBelow` when the line goes under the picture.
    setFixedSize(clientSizeFor(w, h) + QSize(0, below));
    DisplayImage_->setGeometry(32, 23, w, h);
    SpeedBar1_->setGeometry(0, 23, 32, h);
    Zoom_->setGeometry(32, 2, std::max(0, w - 65), 19);
    // For w = 400 the slider sits at x = 96 and is max(40, 130) = 130 wide; the zoom bar starts at
    // 232 and is max(40, 167) = 167 wide.
    if (traits().defocusSlider) {
        // The pair: defocus over the left half, the eyepiece's zoom over the right.
        ImageSpinControl_->setGeometry(32, 0, 60, 22);
        RxSlider1_->setGeometry(96, 2, std::max(40, w / 2 - 70), 19);
        Zoom_->setGeometry(32 + w / 2, 2, std::max(40, w / 2 - 33), 19);
    } else {
        // Room for the box's unit: the zoom bar ends short of it.
        const int spinWidth = ImageSpinControl_->suffix().isEmpty() ? 60 : 82;
        const int x = std::max(32, w + 30 - spinWidth);
        ImageSpinControl_->setGeometry(x, 0, spinWidth, 22);
        Zoom_->setGeometry(32, 2, std::max(0, x - 35), 19);
    }
    // Counts the kind's boxes that exist so they can share the width.
    int controls = 0;
    for (QDoubleSpinBox* box : controlBoxes_)
        controls += box != nullptr;
    for (int i = 0, x = 32; i < kMaxKindControls; ++i)
        if (QDoubleSpinBox* box = controlBoxes_[std::size_t(i)]) {
            // Each box gets w / count, kept between 56 and 96: w = 400 with two boxes gives 200,
            // capped to 96, and each box is drawn 2 px narrower than its slot.
            const int width = std::max(56, std::min(96, w / std::max(1, controls)));
            box->setGeometry(x, 0, width - 2, 22);
            x += width;
        }
    // The line wraps within the picture (a pair: within its left half, clear
    // of the halves' names) and its backing covers only its words.
    const int room = traits().shape == PictureShape::DoubleWidth ? w / 2 - 8 - 50 : w - 8;
    infoRoom_ = std::max(40, room);
    // A visible line is re-measured against the new `infoRoom_`; a hidden one waits for its next
    // `showNotes`.
    if (TelescopeLabel_->isVisibleTo(this))
        showNotes();
    TelescopeLabel_->move(36, below ? 23 + h + 2 : 25);
    // The MDI subwindow shrinks or grows to the new fixed size.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->adjustSize();
}

float TMDIImage::zoomFactor() const
{
    return ZoomFactor(Zoom_->value());
}

// Runs on every zoom move: the eyepiece read-out, a title with the zoomed power, the dimmed
// luminosity, and a rebuild of the shown picture for the new zoom.
void TMDIImage::ZoomChange()
{
    const SimState& s = links_.state;
    const float z = zoomFactor();
    eyepieceReadout();
    const QString zoomed = QString::fromStdString(ImageCaption(Kind, links_.scopes.scopeName(ScopeNumber).toStdString(),
                                                               s.ViewMagnification * double(z),
                                                               QFileInfo(FileName).fileName().toStdString()));
    setWindowTitle(zoomed);
    emit captionChanged(zoomed);
    if (Dimming)
        links_.colour.setLuminosityLevel(DimmedLuminosity(s.Params[prmAperture].Value, z, s.ViewMagnification));
    ApplyColourBalance();
}

void TMDIImage::eyepieceReadout()
{
    const SimState& s = links_.state;
    const auto e = EyepieceTenths(s.Params[prmAperture].Value, s.Params[prmFocalRatio].Value, Zoom_->value(),
                                  s.ViewMagnification);
    // `EyepieceTenths` gives the eyepiece in tenths, or nothing, and with nothing the box and the
    // panel are left as they are.
    if (!e)
        return;
    // The box takes the eyepieces of the zoom's range (positions 1000 down to 5).
    // The intra/extra pair's spin is its defocus: the read-out goes to the panel only.
    if (traits().spinRole == SpinRole::EyepieceReadout) {
        // The bar's maximum gives the shortest eyepiece and its minimum the longest. The box's
        // range is widened to take the current eyepiece and an upper end of at least 10.
        const auto shortest = EyepieceTenths(s.Params[prmAperture].Value, s.Params[prmFocalRatio].Value, Zoom_->maximum(),
                                             s.ViewMagnification);
        const auto longest = EyepieceTenths(s.Params[prmAperture].Value, s.Params[prmFocalRatio].Value, Zoom_->minimum(),
                                            s.ViewMagnification);
        ImageSpinControl_->setRange(std::min(*e, shortest.value_or(*e)) * 0.1,
                                    std::max({10.0, *e * 0.1, longest.value_or(*e) * 0.1}));
        ImageSpinControl_->setValue(*e * 0.1);
        // This stores the box's rounded value, the same number `editingFinished` later compares
        // against, so leaving the box untouched moves no zoom.
        eyepieceShown_ = ImageSpinControl_->value();
    }
    links_.frame.showEyepiece(QString::number(*e * 0.1, 'f', 1));
}

// Keeps this window's star figures so that `FormActivate` and `printPage` can use them after other
// windows have replaced the shared `PsfImage`. The stored MTF curves change only when the star
// computed one.
void TMDIImage::recordStar(const StarFigures& figures)
{
    SimState& s = links_.state;
    if (!PsfPlane)
        PsfPlane = std::make_unique<Plane>();
    // A copy, because `s.PsfImage` belongs to the shared state and the next computation overwrites
    // it.
    PsfPlane->copyFrom(s.PsfImage);
    PsfPeak = figures.peak;
    PsfSampleCount = figures.sampleCount;
    MtfComputed = figures.mtfComputed;
    if (links_.plots.psfFormOpen())
        links_.plots.fillPsfWindows(s.PsfImage, figures.peak, figures.sampleCount);
    if (figures.mtfComputed) {
        mtfCurves = figures.mtf;
        links_.plots.fillMtfWindows(mtfCurves, true);
    }
    links_.plots.refreshWave3d();
}

// The one road of creation and update: size the window, run the picture
// request, keep its figures, show the read-out and what the computation said.
void TMDIImage::recompute(PicturePhase phase)
{
    const KindTraits& t = traits();
    // The window is sized before the computation so its area exists while it runs. A picture
    // loaded from a file is laid out again afterwards, at the size it loaded at.
    const PictureSize size = PictureSizeFor(Kind, ImageSize);
    layoutFor(size.width, size.height);
    {
        // The busy cursor lasts for the whole block, up to the point where the results have been
        // taken.
        BusyCursor busy;
        PictureInputs in;
        in.kind = Kind;
        in.phase = phase;
        in.size = ImageSize;
        in.wantMtf = links_.plots.mtfFormOpen();
        // The spin box supplies defocus or a fringe count only when the kind gives it that role. A
        // fringe count is a whole number.
        if (t.spinRole == SpinRole::Defocus)
            in.defocus = ImageSpinControl_->value();
        if (t.spinRole == SpinRole::Fringes)
            in.fringes = NintI(ImageSpinControl_->value());
        in.planetFile = FileName.toStdString();
        in.opdChannel = OpdChannel;
        for (int i = 0; i < kMaxKindControls; ++i)
            if (controlBoxes_[std::size_t(i)])
                in.controls[std::size_t(i)] = controlBoxes_[std::size_t(i)]->value();
        in.planetResolution = planetResolution_;
        in.separation = links_.doubles.separation();
        in.angle = links_.doubles.positionAngle();
        in.magnitudeA = links_.doubles.magnitudeA();
        in.magnitudeB = links_.doubles.magnitudeB();
        in.doubleView = links_.doubles.doubleStarView();
        PictureHooks hooks;
        hooks.work.progress = [this](int done, int total) { links_.frame.showProgress(done, total); };
        // Between steps the window's events run: Escape or a close asks the work to stop.
        stopAsked_ = false;
        // Runs between steps of the work. `processEvents` lets Escape, a close or other input
        // arrive, which is why `computing_` guards the handlers that would otherwise start a
        // second computation.
        hooks.work.keepGoing = [this] {
            QCoreApplication::processEvents();
            return !stopAsked_;
        };
        // A pass of 0 or more is one channel of a multi-wavelength star, and its MTF goes to that
        // channel's plot.
        hooks.starDone = [this](const StarFigures& star, int pass) {
            recordStar(star);
            if (pass >= 0 && star.mtfComputed && links_.plots.mtfFormOpen())
                links_.plots.fillMtfChannel(pass, star.wavelength, star.mtf);
        };
        computing_ = true;
        // Escape wherever the keyboard focus is stops a long computation.
        qApp->installEventFilter(this);
        // The application-wide filter lasts only for this call, so Escape anywhere reaches
        // `eventFilter` while it runs and only then.
        PictureResult r = ComputePicture(links_.state, in, hooks);
        qApp->removeEventFilter(this);
        computing_ = false;
        // A close asked for during the work is carried out from the event loop after this call
        // returns, on the MDI subwindow when there is one. By then `computing_` is false and
        // `closeEvent` accepts it.
        if (closeWhenDone_) {
            QWidget* target = parentWidget() ? parentWidget() : this;
            QTimer::singleShot(0, target, [target] { target->close(); });
        }
        // The results are moved out of `r`, which is not used after this block.
        lastStatus_ = r.status;
        lastNotes_ = std::move(r.notes);
        if (t.label == LabelUse::Result)
            kindLabel_ = QString::fromStdString(r.label);
        else if (t.label == LabelUse::TelescopeName && phase == PicturePhase::Update)
            kindLabel_ = QStringLiteral("Telescope ") + QString::number(links_.scopes.currentScope());
        if (r.star.present)
            recordStar(r.star);
        // The data that can be saved beside the picture, chosen by the kind's traits; when it is
        // empty, `savePicture` offers no data file.
        data_ = DataOf(links_.state, t.data);
        wavefront_ = r.wavefront;
        pictureScale_ = r.pictureScale;
        displayImage_ = std::move(r.display);
        spareImage_ = std::move(r.spare);
        light_ = std::move(r.light);
    }
    if (t.shape == PictureShape::FromFile) {
        layoutFor(spareImage_.width(), spareImage_.height());
        const QString name = QFileInfo(FileName).fileName();
        // With size the label reads, for example, "moon.png(640x480)"; otherwise it is the bare
        // file name.
        kindLabel_ = t.label == LabelUse::FileNameAndSize
                         ? name + QStringLiteral("(") + QString::number(spareImage_.width()) + QLatin1Char('x') +
                               QString::number(spareImage_.height()) + QLatin1Char(')')
                         : name;
    }
    if (t.spinRole == SpinRole::EyepieceReadout)
        eyepieceReadout();
    // Notes are logged for created and updated pictures, but not for live frames.
    if (!live_)
        for (const std::string& note : lastNotes_)
            links_.frame.log(QString::fromStdString(note));
    showNotes();
    // An update of a colour-balanced kind rebuilds the shown picture from the spare image with the
    // current levels. Every other case shows the computed display image as it is.
    if (phase == PicturePhase::Update && t.colourBalanceOnUpdate) {
        ApplyColourBalance();
    } else {
        showPicture();
    }
}

// The line lists, in order: the label, the planet resolution and its source, the computation's
// notes, and the live rate.
void TMDIImage::showNotes()
{
    QStringList lines;
    if (!kindLabel_.isEmpty())
        lines << kindLabel_;
    if (traits().resolutionFromName)
        lines << QStringLiteral("Resolution %1 pixels per arc-second (the box)").arg(ImageSpinControl_->value()) +
                     (resolutionNote_.isEmpty() ? QString() : QStringLiteral("; ") + resolutionNote_);
    for (const std::string& note : lastNotes_)
        lines << QString::fromStdString(note);
    if (!liveRate_.isEmpty())
        lines << liveRate_;
    showInfoLines(lines);
}

void TMDIImage::showInfoLines(const QStringList& lines)
{
    TelescopeLabel_->setText(lines.join(QLatin1Char('\n')));
    TelescopeLabel_->setVisible(!lines.isEmpty());
    // As wide as its longest line, wrapping only past the picture's room.
    TelescopeLabel_->ensurePolished();
    // The label is as wide as its widest line plus margins and 8 px, but never wider than
    // `infoRoom_`. Past that width it wraps.
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, TelescopeLabel_->fontMetrics().horizontalAdvance(line));
    const QMargins m = TelescopeLabel_->contentsMargins();
    TelescopeLabel_->setFixedWidth(
        std::min(infoRoom_, widest + m.left() + m.right() + 2 * TelescopeLabel_->margin() + 8));
    TelescopeLabel_->adjustSize();
    // Raised so it stays above the picture label it overlaps.
    TelescopeLabel_->raise();
}

// Unlike creation, an update takes the parameters from the scope list for the current scope and
// marks that scope selected. The next window then opens at this subwindow's position.
void TMDIImage::UpdateImage()
{
    SimState& s = links_.state;
    const qint64 start = TimeOfDayMs();
    links_.frame.log(QStringLiteral("Update ") + kindWord(Kind) +
                     QLatin1Char(' ') + QString::number(s.FftSize));
    const QString newCaption = caption();
    setWindowTitle(newCaption);
    emit captionChanged(newCaption);
    // Records the defocus this update computes, for the check made when editing finishes.
    defocusComputed_ = ImageSpinControl_->value();
    ScopeNumber = links_.scopes.currentScope();
    ParamsSnapshot = links_.scopes.scopeParams(ScopeNumber);
    links_.scopes.markScopeSelected(ScopeNumber);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        links_.frame.setNextWindowPosition(sub->pos());
    recompute(PicturePhase::Update);
    logEnd(start);
    // A failed update is reported. A successful one of a loaded picture opens it, at the box's
    // resolution, through the telescope.
    if (!lastStatus_)
        links_.frame.reportProblem(QString::fromStdString(lastStatus_.message));
    // Updating a loaded picture shows it through the telescope, in a window of its own.
    else if (traits().updateShowsThroughTelescope)
        links_.frame.openPlanetView(FileName, ImageSpinControl_->value());
}

void TMDIImage::ApplyColourBalance()
{
    // The levels are also kept in `Levels`, so that `FormActivate` can give them back to the
    // colour tool when this window is activated again.
    const ColourLevels l = links_.colour.colourLevels();
    Levels.red = l.red;
    Levels.green = l.green;
    Levels.blue = l.blue;
    Levels.luminosity = l.luminosity;
    const float z = zoomFactor();
    // Below a zoom of 1 the light is imaged again over the wider field. Each half's width is the
    // spare width divided by `halves`: 800 px in 2 halves gives 400.
    if (z < 1.0f && light_.halves > 0) {
        // A disc wider than the computed field is imaged again over the
        // field this power shows.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        WidenLight(links_.state, light_, spareImage_.width() / light_.halves, spareImage_.height(), z);
        QApplication::restoreOverrideCursor();
    }
    // The shown picture is always rebuilt from the spare image, so colour and zoom changes never
    // build on one another.
    displayImage_ = ShownPicture(spareImage_, light_, l, z, links_.state.GammaTable);
    showPicture();
}

void TMDIImage::FormActivate()
{
    // Only kinds that follow a telescope give their scope and colour levels back to the shared
    // tools on activation.
    const bool follows = traits().followsTelescope;
    if (follows) {
        links_.scopes.selectScope(ScopeNumber);
        ColourLevels l = links_.colour.colourLevels();
        l.red = Levels.red;
        l.green = Levels.green;
        l.blue = Levels.blue;
        l.luminosity = Levels.luminosity;
        links_.colour.showColourLevels(l, Dimming);
    }
    // The plot windows get this window's stored PSF and MTF, not whatever was computed last.
    if (links_.plots.psfFormOpen() && PsfPlane)
        links_.plots.fillPsfWindows(*PsfPlane, float(PsfPeak), PsfSampleCount);
    if (links_.plots.mtfFormOpen())
        links_.plots.fillMtfWindows(mtfCurves, false);
    if (follows)
        links_.scopes.markScopeSelected(ScopeNumber);
}

// Also clears any measuring marks only when `displayImage_` itself has been rebuilt, because the
// marks live in that image.
void TMDIImage::showPicture()
{
    // The halves' names are drawn over what is shown, never into the picture.
    DisplayImage_->setPixmap(QPixmap::fromImage(
        traits().shape == PictureShape::DoubleWidth ? WithHalfLabels(displayImage_) : displayImage_));
}

void TMDIImage::logEnd(qint64 startMs)
{
    links_.frame.log(QStringLiteral("End of Simulation :") + QString::number(TimeOfDayMs() - startMs) +
                     QStringLiteral(" ms"));
}

void TMDIImage::showWavefrontExport()
{
    // With no fitted wavefront, say so and open no dialog.
    if (!wavefront_) {
        links_.frame.reportProblem(QStringLiteral("This wavefront has no open pupil to fit."));
        return;
    }
    const ZernikeFit& fit = wavefront_->fit;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("WavefrontExportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Zernike terms of the wavefront"));
    auto* v = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(0, 3, dialog);
    table->setObjectName(QStringLiteral("FittedTerms"));
    table->setHorizontalHeaderLabels({QStringLiteral("Term"), QStringLiteral("Coefficient (waves)"),
                                      QStringLiteral("RMS (waves)")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row indices are offset by the order's first index so each coefficient is named as its term.
    const int first = ZernikeFirstIndex(fit.set.order);
    // Each kept row shows the coefficient and its RMS, |c| × `ZernikeRms(term)`.
    for (std::size_t i = 0; i < fit.set.coefficients.size(); ++i) {
        const double c = fit.set.coefficients[i];
        const auto t = ZernikeTermOf(fit.set.order, first + int(i));
        // Piston and the terms below a thousandth of a wave say nothing.
        if (!t || t->n == 0 || std::fabs(c) < 1e-3)
            continue;
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(ZernikeTermName(fit.set.order, first + int(i)))));
        table->setItem(row, 1, new QTableWidgetItem(QString::number(c, 'f', 4)));
        table->setItem(row, 2, new QTableWidgetItem(QString::number(std::fabs(c) * ZernikeRms(*t), 'f', 4)));
    }
    table->resizeColumnsToContents();
    v->addWidget(table);
    v->addWidget(new QLabel(QStringLiteral("wyant order at %1 nm; residual RMS %2 waves")
                                .arg(fit.set.wavelength)
                                .arg(fit.residualRms, 0, 'f', 4),
                            dialog));
    auto* buttons = new QHBoxLayout;
    auto* saveList = new QPushButton(QStringLiteral("Save Zernike list..."), dialog);
    saveList->setObjectName(QStringLiteral("SaveZernikeListButton"));
    auto* saveWft = new QPushButton(QStringLiteral("Save .wft..."), dialog);
    saveWft->setObjectName(QStringLiteral("SaveWftButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    for (QPushButton* b : {saveList, saveWft, close})
        buttons->addWidget(b);
    v->addLayout(buttons);
    const auto exported = wavefront_;
    // Asks for a path in the remembered "wavefronts" folder and adds the filter's extension.
    // Cancelling returns an empty path and writes nothing. A failed write is reported.
    auto save = [this, dialog](const QString& caption, const QString& filter, const std::string& bytes) {
        const QString path = WithFilterExtension(
            QFileDialog::getSaveFileName(dialog, caption, DialogFolder(QStringLiteral("wavefronts")), filter), filter);
        if (path.isEmpty())
            return;
        RememberDialogFile(QStringLiteral("wavefronts"), path);
        if (const Status st = WriteFilesAtomically({{path.toStdString(), bytes}}); !st)
            links_.frame.reportProblem(QString::fromStdString(st.message));
    };
    connect(saveList, &QPushButton::clicked, dialog, [save, exported] {
        save(QStringLiteral("Save the Zernike fit"), QStringLiteral("Zernike lists (*.csv)"),
             FormatZernikeList(exported->fit.set, {"residual RMS " + FormatFigure(exported->fit.residualRms) +
                                                   " waves (least squares over the open pupil)"}));
    });
    connect(saveWft, &QPushButton::clicked, dialog, [save, exported] {
        save(QStringLiteral("Save the wavefront"), QStringLiteral("Wavefront files (*.wft)"), exported->wft);
    });
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    dialog->resize(420, 420);
    dialog->show();
}

QStringList TMDIImage::telescopeText() const
{
    QStringList all;
    // One "key=value" entry per parameter, under the telescope file's keyword. A disabled
    // parameter gets " (off)", except resolution, aperture and focal ratio, which always apply.
    for (int i = 0; i < kParamCount; ++i) {
        const Param& p = ParamsSnapshot[std::size_t(i)];
        const QString key = QString::fromLatin1(kParamRanges[std::size_t(i)].keyword);
        const QString value = QString::number(p.Value) + (p.Enabled || i == prmResolution || i == prmAperture ||
                                                                  i == prmFocalRatio
                                                              ? QString()
                                                              : QStringLiteral(" (off)"));
        all << key + QStringLiteral("=") + value;
    }
    return all;
}

// The picture is taken by value, so the text goes onto the copy that is returned.
QImage TMDIImage::withTelescopeText(QImage picture) const
{
    // What the picture shows, where a PNG keeps text and a TIFF its
    // description: the caption, the kind, the wavelength, every parameter of
    // its telescope (under the telescope file's keys) and the program.
    const SimState& s = links_.state;
    const QString title = windowCaption();
    picture.setText(QStringLiteral("Title"), title);
    picture.setText(QStringLiteral("Software"), QStringLiteral("Quillmere ") + QString::fromLatin1(kProgramVersion));
    const std::string_view keyword = KindKeyword(Kind);
    picture.setText(QStringLiteral("Kind"), QString::fromLatin1(keyword.data(), qsizetype(keyword.size())));
    picture.setText(QStringLiteral("Wavelength"), QStringLiteral("%1 nm").arg(s.Wavelength));
    picture.setText(QStringLiteral("Telescope"), links_.scopes.scopeName(ScopeNumber));
    const QStringList all = telescopeText();
    // Each entry splits at its first '=' into a text key and its value.
    for (const QString& entry : all)
        picture.setText(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    picture.setText(QStringLiteral("Description"),
                    title + QStringLiteral("; ") + all.join(QStringLiteral(", ")) +
                        QStringLiteral("; wavelength %1 nm; Quillmere %2").arg(s.Wavelength).arg(
                            QString::fromLatin1(kProgramVersion)));
    return picture;
}

// Inside an MDI subwindow the title shown is the subwindow's, so that one is preferred when set.
QString TMDIImage::windowCaption() const
{
    return parentWidget() && !parentWidget()->windowTitle().isEmpty() ? parentWidget()->windowTitle()
                                                                      : windowTitle();
}

PicturePage TMDIImage::printPage() const
{
    PicturePage page;
    page.title = windowCaption();
    page.picture = traits().shape == PictureShape::DoubleWidth ? WithHalfLabels(displayImage_) : displayImage_;
    if (!kindLabel_.isEmpty())
        page.figures << kindLabel_;
    // A Strehl figure is printed only when a star with a positive peak has been recorded.
    if (PsfSampleCount > 0 && PsfPeak > 0.0)
        page.figures << QStringLiteral("Strehl %1").arg(StrehlRatio(float(PsfPeak), PsfSampleCount), 0, 'f', 2);
    for (const std::string& note : lastNotes_)
        page.figures << QString::fromStdString(note);
    page.telescope << QStringLiteral("Telescope: ") + links_.scopes.scopeName(ScopeNumber);
    // Entries marked "(off)" are left out of the printed page.
    for (const QString& entry : telescopeText())   // the terms in use only
        if (!entry.endsWith(QStringLiteral("(off)")))
            page.telescope << entry;
    page.telescope << QStringLiteral("wavelength %1 nm").arg(links_.state.Wavelength);
    page.telescope << QStringLiteral("Quillmere ") + QString::fromLatin1(kProgramVersion);
    return page;
}

// The shown picture is saved, with its telescope text. A data file is offered only when `data_` is
// not empty, and a pair also offers a version with its halves' names drawn in.
void TMDIImage::savePicture()
{
    // What is saved is the picture on show, with colour balance and zoom.
    SavePicture(this, withTelescopeText(displayImage_),
                !data_.empty() ? std::function<Status(const std::string&)>(
                                     [this](const std::string& p) { return saveData(p); })
                               : std::function<Status(const std::string&)>(),
                traits().shape == PictureShape::DoubleWidth ? withTelescopeText(WithHalfLabels(displayImage_))
                                                            : QImage());
}

Status TMDIImage::saveData(const std::string& path) const
{
    return WritePictureData(data_, path);
}

// This filter watches the picture label all the time and the whole application while a computation
// runs.
bool TMDIImage::eventFilter(QObject* watched, QEvent* event)
{
    // During a computation, Escape asks the work to stop and is consumed so no other widget acts
    // on it.
    if (computing_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        stopAsked_ = true;
        links_.frame.log(QStringLiteral("Stopped by Escape"));
        return true;
    }
    // Mouse events over the picture are passed on after being read, not consumed.
    if (watched == DisplayImage_) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            DisplayImageMouseMove(p.x(), p.y());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            DisplayImageDblClick(p.x(), p.y());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Marks are drawn by inverting the picture's pixels, so drawing one twice
// removes it; a redraw of the picture removes them all.
void TMDIImage::invertCross(int x, int y)
{
    // NotDestination inverts each pixel under the pen, so a second call at the same point restores
    // the pixels.
    QPainter p(&displayImage_);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.drawLine(x, y - 5, x, y + 5);
    p.drawLine(x - 5, y, x + 5, y);
}

void TMDIImage::invertMark(int x, int y)
{
    QPainter p(&displayImage_);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.drawLine(x, y, x, y + 5);
    p.drawLine(x - 5, y, x + 5, y);
}

// Shows only the measured distance, in the place of the usual notes.
void TMDIImage::labelDistance()
{
    const Measurement& m = links_.frame.measurement();
    // Pixels of the picture as shown: a scaled-down file has fewer of them.
    const double perArcsec = ImageSpinControl_->value() * pictureScale_;
    // The distance is in pixels as shown divided by pixels per arc-second: 150 px at resolution 10
    // and scale 0.5 gives 150 / 5 = 30 asec.
    const double arcsec = perArcsec > 0.0 ? Nint(m.MeasuredDistance / perArcsec * 100.0) * 0.01 : 0.0;
    showInfoLines({QStringLiteral("Distance=") + QString::fromStdString(FormatDouble(arcsec)) +
                   QStringLiteral(" asec")});
}

void TMDIImage::DisplayImageMouseMove(int x, int y)
{
    Measurement& m = links_.frame.measurement();
    // The cross follows the mouse only once a measurement is armed.
    if (!traits().measuring || !(m.MeasuredDistance > 0.0))
        return;
    // The old cross is inverted away before the new one is inverted in.
    invertCross(m.CrossX, m.CrossY);
    invertCross(x, y);
    m.CrossX = x;
    m.CrossY = y;
    showPicture();
}

// Any double-click starts or extends a measurement on a measuring kind. Once started, later mouse
// moves drag the cross.
void TMDIImage::DisplayImageDblClick(int x, int y)
{
    if (!traits().measuring)
        return;
    Measurement& m = links_.frame.measurement();
    // The first double-click starts the measurement where it falls (not at the
    // picture's corner); each later one measures from the point before.
    const bool armed = m.MeasuredDistance > 0.0;
    // When unarmed, B takes the click, so A also becomes the click below and the first distance is
    // zero.
    if (!armed) {
        m.MarkBX = x;
        m.MarkBY = y;
    }
    // The cross is only redrawn when armed, because an unarmed picture has no cross on it yet.
    if (m.CrossX != x || m.CrossY != y) {
        if (armed)
            invertCross(m.CrossX, m.CrossY);
        m.CrossX = x;
        m.CrossY = y;
        if (armed)
            invertCross(x, y);
    }
    // The previous A mark is inverted away, leaving marks only at the two ends of the newest
    // segment.
    if (armed)
        invertMark(m.MarkAX, m.MarkAY);
    m.MarkAX = m.MarkBX;
    m.MarkAY = m.MarkBY;
    m.MarkBX = m.CrossX;
    m.MarkBY = m.CrossY;
    // The 1e-6 keeps even a zero-length first measurement above 0, which is the test for armed.
    // Clicks at (10, 10) then (13, 14) give 5.000001.
    m.MeasuredDistance = std::hypot(double(m.MarkBX - m.MarkAX), double(m.MarkBY - m.MarkAY)) + 1e-6;
    invertMark(m.MarkBX, m.MarkBY);
    labelDistance();
    showPicture();
}

void TMDIImage::closeEvent(QCloseEvent* event)
{
    // A close during the work is postponed: the work is asked to stop and `recompute` closes the
    // window once it returns.
    if (computing_) {
        // Stop at the next wavelength and close once the computation has returned.
        stopAsked_ = true;
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TMDIImage::keyPressEvent(QKeyEvent* event)
{
    // Escape always sets the flag. `recompute` clears it before each computation, so an Escape
    // pressed while idle stops nothing later.
    if (event->key() == Qt::Key_Escape)
        stopAsked_ = true;
    QWidget::keyPressEvent(event);
}

} // namespace qm
