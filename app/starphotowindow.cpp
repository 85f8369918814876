/*
 * Lays out a window that fits a telescope's aberrations to photos of a defocused star and shows
 * what the fit found. The constructor builds an input column (photos, camera, fit choices, Fit and
 * Cancel, progress and status) and a results area, then restores saved camera numbers. startFit
 * gathers the boxes through request(), saves the camera numbers and runs ReadStarTest on a
 * QThread; the worker posts its progress and its end back to the window's thread as queued calls.
 * finish joins and deletes the thread, then either shows the failure or keeps the reading in
 * reading_ and fills the pictures, profiles, terms and summary from it. thread_ allows one fit at
 * a time, and the Use and Save buttons act only once reading_ is set.
 */
#include "app/starphotowindow.h"
#include "engine/numbers.h"

#include "analysis/legendplot.h"
#include "app/controls.h"
#include "app/settingsstore.h"
#include "engine/safefile.h"
#include "imagefiles/imagefiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace qm {

namespace {

// The program's own number box (typed "," or ".", held to its range and
// told so), with its unit.
QDoubleSpinBox* numberBox(const char* name, double lo, double hi, int decimals, double value, const QString& suffix,
                          const QString& hint)
{
    QDoubleSpinBox* box = RealBox(name, lo, hi, 1.0, value, decimals, hint);
    box->setSuffix(suffix);
    // Holding an arrow speeds up the stepping, which matters for wide ranges such as focal lengths
    // up to 1e6 mm.
    box->setAccelerated(true);
    return box;
}

// Splits the edit's text on ';', trims each part and drops empty or blank parts, so "a.fits; ;
// b.fits" gives {"a.fits", "b.fits"}. An empty edit gives an empty list, which startFit reads as
// no photo on that side.
std::vector<std::string> fileList(const QLineEdit* edit)
{
    std::vector<std::string> out;
    for (const QString& part : edit->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out.push_back(part.trimmed().toStdString());
    return out;
}

// The names of the Noll terms the fit reports.
QString nollName(int j)
{
    // Entry 0 is an empty placeholder, so names[j] lines up with Noll index j. Indices 2 and 3
    // share the name "tilt".
    static const char* names[] = {"",
                                  "piston",
                                  "tilt",
                                  "tilt",
                                  "defocus (the photo's)",
                                  "astigmatism (sin 2θ)",
                                  "astigmatism (cos 2θ)",
                                  "coma (sin θ)",
                                  "coma (cos θ)",
                                  "trefoil (sin 3θ)",
                                  "trefoil (cos 3θ)",
                                  "spherical aberration",
                                  "secondary astigmatism (cos 2θ)",
                                  "secondary astigmatism (sin 2θ)",
                                  "quadrafoil (cos 4θ)",
                                  "quadrafoil (sin 4θ)",
                                  "secondary coma (cos θ)",
                                  "secondary coma (sin θ)",
                                  "secondary trefoil (cos 3θ)",
                                  "secondary trefoil (sin 3θ)",
                                  "pentafoil (cos 5θ)",
                                  "pentafoil (sin 5θ)",
                                  "secondary spherical (zones)"};
    // Any j outside 1 to 22 gives an empty string instead of reading past the table, so a term
    // past 22 gets a blank name in the terms table.
    return j >= 1 && j <= 22 ? QString::fromUtf8(names[j]) : QString();
}

} // namespace

// Both halves are built before the settings are read, because the restore lambda writes into the
// spin boxes that the builders create.
StarPhotoWindow::StarPhotoWindow(SettingsStore* settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings)
{
    setObjectName(QStringLiteral("StarPhotoWindow"));
    setWindowTitle(QStringLiteral("Analyse Star Photo"));
    auto* layout = new QHBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(buildInputs());
    split->addWidget(buildResults());
    // Only the results pane (index 1) takes extra width when the window grows; the input column
    // keeps its size.
    split->setStretchFactor(1, 1);
    layout->addWidget(split);
    resize(1180, 760);
    // With no settings store nothing is restored, and remember() writes nothing either.
    if (settings_) {
        // Generic, so it serves both the QDoubleSpinBox fields and the QSpinBox for binning. For
        // the binning box the parsed double is truncated to int, so "2.7" gives 2. A missing key
        // or unreadable text leaves the box at the default it was built with.
        auto number = [&](const char* name, auto* box) {
            const auto text = settings_->read(QString::fromLatin1(name));
            if (const auto v = text ? ParseNumber(text->trimmed().toStdString()) : std::nullopt)
                box->setValue(*v);   // the box holds it within its range
        };
        // Only the camera's numbers are restored here; aperture, focal length and obstruction are
        // left to setTelescope.
        number("StarPhotoPixelSize", PixelSizeSpin);
        number("StarPhotoBinning", BinningSpin);
        number("StarPhotoWavelength", WavelengthSpin);
        number("StarPhotoGain", GainSpin);
        // A missing folder becomes an empty string. The file dialogs then open in their default
        // directory.
        lastFolder_ = settings_->read(QStringLiteral("StarPhotoFolder")).value_or(QString());
    }
}

// Stores each number as text from QString::number, which the constructor reads back through
// ParseNumber; for example 3.76 is written as "3.76". startFit calls this just before a fit, so
// the saved numbers are the ones that fit used.
void StarPhotoWindow::remember() const
{
    if (!settings_)
        return;
    settings_->write(QStringLiteral("StarPhotoPixelSize"), QString::number(PixelSizeSpin->value()));
    settings_->write(QStringLiteral("StarPhotoBinning"), QString::number(BinningSpin->value()));
    settings_->write(QStringLiteral("StarPhotoWavelength"), QString::number(WavelengthSpin->value()));
    settings_->write(QStringLiteral("StarPhotoGain"), QString::number(GainSpin->value()));
    // An empty folder is skipped, so a folder stored earlier is kept.
    if (!lastFolder_.isEmpty())
        settings_->write(QStringLiteral("StarPhotoFolder"), lastFolder_);
}

StarPhotoWindow::~StarPhotoWindow()
{
    // The fit reads nothing of the window, but its end is posted here: stop
    // it and wait, so that nothing is left running after the window.
    if (thread_) {
        *cancel_ = true;
        // Blocks until ReadStarTest sees the flag through keepGoing and returns. The finish call
        // the worker then posts has this window as its context, so Qt drops it once the window is
        // gone.
        thread_->wait();
        // A thread from QThread::create has no parent, so the window deletes it itself, and only
        // after wait() so that a running thread is never destroyed.
        delete thread_;
    }
}

QWidget* StarPhotoWindow::buildPhotoGroup()
{
    auto* photos = new QGroupBox(QStringLiteral("Photos of a defocused star"));
    auto* pg = new QGridLayout(photos);
    // Each row is a label, a path edit and a Browse button. The edit's text is what fileList later
    // splits into paths.
    auto fileRow = [&](int row, const char* name, const QString& label, const QString& hint) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setToolTip(hint);
        edit->setPlaceholderText(QStringLiteral("none"));
        auto* button = new QPushButton(QStringLiteral("Browse..."));
        // The edit pointer and a copy of the label are captured, so each Browse fills its own row
        // and takes its dialog title from that row's label.
        connect(button, &QPushButton::clicked, this, [this, edit, label] { browse(edit, label); });
        pg->addWidget(new QLabel(label), row, 0);
        pg->addWidget(edit, row, 1);
        pg->addWidget(button, row, 2);
        // Returned so the caller can keep it as IntraFiles or ExtraFiles. The button needs no
        // member because its click is wired here.
        return edit;
    };
    IntraFiles = fileRow(0, "IntraFiles", QStringLiteral("Intra-focal"),
                         QStringLiteral("Photos taken inside focus (FITS, 16-bit TIFF, PNG, JPEG); several, separated by "
                                        "\";\", are averaged"));
    ExtraFiles = fileRow(1, "ExtraFiles", QStringLiteral("Extra-focal"),
                         QStringLiteral("Photos taken outside focus; several, separated by \";\", are averaged"));
    auto* photoHint = new QLabel(QStringLiteral("Defocus until the star is a ring 30 to 150 pixels across, unsaturated, "
                                                "well inside the frame; a photo saved linearly (raw, FITS or 16-bit)."));
    photoHint->setWordWrap(true);
    // The hint takes all three columns of row 2.
    pg->addWidget(photoHint, 2, 0, 1, 3);
    return photos;
}

QWidget* StarPhotoWindow::buildCameraGroup()
{
    auto* scope = new QGroupBox(QStringLiteral("Telescope and camera"));
    auto* form = new QFormLayout(scope);
    // The defaults describe a 200 mm telescope at 1600 mm focal length, which is f/8.
    ApertureSpin = numberBox("FitApertureSpin", 10, 10000, 1, 200, QStringLiteral(" mm"),
                             QStringLiteral("The telescope's clear aperture"));
    FocalLengthSpin = numberBox("FitFocalLengthSpin", 10, 1e6, 1, 1600, QStringLiteral(" mm"),
                                QStringLiteral("The focal length at the camera (with any Barlow or reducer)"));
    ObstructionSpin = numberBox("FitObstructionSpin", 0, 90, 1, 0, QStringLiteral(" %"),
                                QStringLiteral("The central obstruction's diameter, per cent of the aperture's: the "
                                               "start of the fitted one"));
    // Pixel size, binning and focal length together give the pixel scale in request().
    PixelSizeSpin = numberBox("FitPixelSizeSpin", 0.1, 100, 2, 3.76, QStringLiteral(" µm"),
                              QStringLiteral("The camera's pixel size"));
    // Binning is a whole number of pixels, so an integer box is used; the restore lambda in the
    // constructor handles it as well.
    BinningSpin = IntegerBox("FitBinningSpin", 1, 16, 1, 1, QStringLiteral("Pixels binned along each side"));
    WavelengthSpin = numberBox("FitWavelengthSpin", 300, 2500, 0, 550, QStringLiteral(" nm"),
                               QStringLiteral("The light's wavelength (the filter's middle; 550 nm for green or white light)"));
    GainSpin = numberBox("FitGainSpin", 0, 10000, 3, 0, QStringLiteral(" e-/count"),
                         QStringLiteral("The camera's gain, if known; else it is estimated from the photo's noise"));
    // At the minimum of 0 the box shows "estimated" in place of the number. request() still sends
    // a gain of 0.
    GainSpin->setSpecialValueText(QStringLiteral("estimated"));
    form->addRow(QStringLiteral("Aperture"), ApertureSpin);
    form->addRow(QStringLiteral("Focal length"), FocalLengthSpin);
    form->addRow(QStringLiteral("Obstruction"), ObstructionSpin);
    form->addRow(QStringLiteral("Pixel size"), PixelSizeSpin);
    form->addRow(QStringLiteral("Binning"), BinningSpin);
    form->addRow(QStringLiteral("Wavelength"), WavelengthSpin);
    form->addRow(QStringLiteral("Gain"), GainSpin);
    return scope;
}

QWidget* StarPhotoWindow::buildFitGroup()
{
    auto* how = new QGroupBox(QStringLiteral("Fit"));
    auto* hf = new QFormLayout(how);
    TermsBox = new QComboBox;
    TermsBox->setObjectName(QStringLiteral("FitTermsBox"));
    // The item data is the highest Noll index to fit, 11 or 22; request() sends it as terms.
    TermsBox->addItem(QStringLiteral("Noll 4 to 11"), 11);
    TermsBox->addItem(QStringLiteral("Noll 4 to 22 (zones, turned edge)"), 22);
    ChannelBox = new QComboBox;
    ChannelBox->setObjectName(QStringLiteral("FitChannelBox"));
    // Each item stores its PhotoChannel as an int, which request() casts back.
    ChannelBox->addItem(QStringLiteral("Sum of the colours"), int(PhotoChannel::Sum));
    ChannelBox->addItem(QStringLiteral("Red"), int(PhotoChannel::Red));
    ChannelBox->addItem(QStringLiteral("Green"), int(PhotoChannel::Green));
    ChannelBox->addItem(QStringLiteral("Blue"), int(PhotoChannel::Blue));
    FlipXBox = new QCheckBox(QStringLiteral("Flip left and right"));
    FlipXBox->setObjectName(QStringLiteral("FitFlipX"));
    FlipYBox = new QCheckBox(QStringLiteral("Flip top and bottom"));
    FlipYBox->setObjectName(QStringLiteral("FitFlipY"));
    // The range allows a turn in either direction, up to one full turn.
    RotateSpin = numberBox("FitRotateSpin", -360, 360, 1, 0, QStringLiteral("°"),
                           QStringLiteral("Turn the photos counter-clockwise, for a camera mounted turned"));
    hf->addRow(QStringLiteral("Terms"), TermsBox);
    hf->addRow(QStringLiteral("Colour"), ChannelBox);
    hf->addRow(FlipXBox);
    hf->addRow(FlipYBox);
    hf->addRow(QStringLiteral("Turn"), RotateSpin);
    return how;
}

QWidget* StarPhotoWindow::buildInputs()
{
    auto* column = new QWidget;
    column->setMinimumWidth(380);
    auto* v = new QVBoxLayout(column);
    v->addWidget(buildPhotoGroup());
    v->addWidget(buildCameraGroup());
    v->addWidget(buildFitGroup());

    auto* run = new QHBoxLayout;
    FitButton = new QPushButton(QStringLiteral("Fit"));
    FitButton->setObjectName(QStringLiteral("FitButton"));
    FitButton->setToolTip(QStringLiteral("Fit the telescope's aberrations to the photos"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    CancelButton->setObjectName(QStringLiteral("FitCancelButton"));
    // Cancel starts disabled. startFit enables it and finish disables it again, so it works only
    // while a fit runs.
    CancelButton->setEnabled(false);
    run->addWidget(FitButton);
    run->addWidget(CancelButton);
    v->addLayout(run);
    Progress = new QProgressBar;
    Progress->setObjectName(QStringLiteral("FitProgress"));
    // The range is in per cent, to match the worker's done * 100 / total.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    v->addWidget(Progress);
    StatusLine = new QLabel(QStringLiteral("Name a photo and the camera, then Fit."));
    StatusLine->setObjectName(QStringLiteral("FitStatus"));
    StatusLine->setWordWrap(true);
    v->addWidget(StatusLine);
    v->addStretch(1);
    // Lambdas are used because startFit returns a bool, which the clicked signal would ignore.
    connect(FitButton, &QPushButton::clicked, this, [this] { startFit(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { cancelFit(); });
    return column;
}

QWidget* StarPhotoWindow::buildResults()
{
    auto* area = new QWidget;
    auto* grid = new QGridLayout(area);
    auto* caption = new QLabel(QStringLiteral("Photo, fitted model (one stretch) and residual (red above the model, "
                                              "blue below, full at 5 sigma)"));
    caption->setWordWrap(true);
    grid->addWidget(caption, 0, 0, 1, 2);
    Pictures = new QLabel;
    Pictures->setObjectName(QStringLiteral("FitPictures"));
    Pictures->setMinimumSize(600, 200);
    Pictures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Pictures->setStyleSheet(QStringLiteral("background: #101010"));
    // The stacked photo, model and residual rows take both columns of row 1.
    grid->addWidget(Pictures, 1, 0, 1, 2);

    Profile = new LegendPlot;
    Profile->setObjectName(QStringLiteral("FitProfile"));
    Profile->setMinimumSize(300, 200);
    Profile->xAxis->setLabel(QStringLiteral("radius (pixels)"));
    Profile->yAxis->setLabel(QStringLiteral("light (counts)"));
    grid->addWidget(Profile, 2, 0);

    // The table starts with no rows; showTerms sets one row per fitted term.
    Terms = new QTableWidget(0, 4);
    Terms->setObjectName(QStringLiteral("FitTerms"));
    Terms->setHorizontalHeaderLabels(
        {QStringLiteral("Noll"), QStringLiteral("Term"), QStringLiteral("Waves RMS"), QStringLiteral("± (1 sigma)")});
    Terms->verticalHeader()->hide();
    // Only the Term name column stretches; the number columns keep the widths that showTerms sizes
    // to their contents.
    Terms->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    Terms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Terms->setMinimumWidth(380);
    Terms->setWordWrap(false);
    grid->addWidget(Terms, 2, 1);

    Summary = new QLabel;
    Summary->setObjectName(QStringLiteral("FitSummary"));
    Summary->setWordWrap(true);
    // The user can select and copy the figures but cannot edit them.
    Summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(Summary, 3, 0, 1, 2);
    DiagnosisText = new QTextEdit;
    DiagnosisText->setObjectName(QStringLiteral("FitDiagnosis"));
    DiagnosisText->setReadOnly(true);
    DiagnosisText->setMinimumHeight(110);
    grid->addWidget(DiagnosisText, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    UseButton = new QPushButton(QStringLiteral("Use as Telescope"));
    UseButton->setObjectName(QStringLiteral("FitUseButton"));
    UseButton->setToolTip(QStringLiteral("Add the fitted telescope to the telescope list, its aberrations as a "
                                         "Zernike set, so that every picture shows it"));
    SaveButton = new QPushButton(QStringLiteral("Save Report..."));
    SaveButton->setObjectName(QStringLiteral("FitSaveButton"));
    SaveButton->setToolTip(QStringLiteral("Save the report picture (PNG) and the figures (JSON) beside it"));
    // Both buttons stay disabled until showReading enables them after the first fit that succeeds.
    UseButton->setEnabled(false);
    SaveButton->setEnabled(false);
    buttons->addStretch(1);
    buttons->addWidget(UseButton);
    buttons->addWidget(SaveButton);
    grid->addLayout(buttons, 5, 0, 1, 2);
    // Row 2, with the profile plot and the terms table, takes any spare height.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);

    connect(UseButton, &QPushButton::clicked, this, [this] {
        // reading_ is set only by a fit that succeeded, so before that the button does nothing.
        if (!reading_)
            return;
        // The name comes from the first photo's base name, cut at its first dot:
        // "/x/vega.intra.fits" gives "Fitted vega".
        const QString name =
            QStringLiteral("Fitted %1").arg(QFileInfo(QString::fromStdString(reading_->photos.front().name)).baseName());
        emit useAsTelescope(TelescopeFromReading(*reading_), name);
    });
    connect(SaveButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Report"),
                                                          lastFolder_ + QStringLiteral("/star-test.png"),
                                                          QStringLiteral("PNG picture (*.png)"));
        // A cancelled dialog gives an empty path, and nothing is saved. A name without ".png" gets
        // it appended, so "report" becomes "report.png" and saveReport can derive "report.json"
        // from it.
        if (!path.isEmpty())
            saveReport(path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".png"));
    });
    return area;
}

void StarPhotoWindow::browse(QLineEdit* target, const QString& caption)
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, caption + QStringLiteral(" photos"), lastFolder_,
        QStringLiteral("Star photos (*.fits *.fit *.fts *.tif *.tiff *.png *.jpg *.jpeg);;All files (*)"));
    if (files.isEmpty())
        return;
    // The folder of the first chosen file is used for the next dialog. remember() stores it at the
    // next fit.
    lastFolder_ = QFileInfo(files.front()).absolutePath();
    // The chosen files replace the row's earlier text. They are joined with "; ", which fileList
    // splits again on ';' and trims.
    target->setText(files.join(QStringLiteral("; ")));
}

void StarPhotoWindow::setTelescope(double apertureMm, double focalLengthMm, double obstructionPct)
{
    // setValue holds each value within its box's range; for example, an obstruction above 90 % is
    // shown as 90.
    ApertureSpin->setValue(apertureMm);
    FocalLengthSpin->setValue(focalLengthMm);
    ObstructionSpin->setValue(obstructionPct);
}

StarTestRequest StarPhotoWindow::request() const
{
    StarTestRequest r;
    r.intra = fileList(IntraFiles);
    r.extra = fileList(ExtraFiles);
    r.apertureMm = ApertureSpin->value();
    r.focalLengthMm = FocalLengthSpin->value();
    r.obstructionPct = ObstructionSpin->value();
    // The scale in arcseconds per pixel is computed from the pixel size, binning and focal length
    // as shown, not from the pixel size alone.
    r.pixelScaleArcsec = PixelScaleArcsec(PixelSizeSpin->value(), BinningSpin->value(), r.focalLengthMm);
    r.wavelengthNm = WavelengthSpin->value();
    r.gain = GainSpin->value();
    // The value is the combo's item data, 11 or 22, and not the row index.
    r.terms = TermsBox->currentData().toInt();
    r.reading.flipX = FlipXBox->isChecked();
    r.reading.flipY = FlipYBox->isChecked();
    r.reading.rotateDegrees = RotateSpin->value();
    r.reading.channel = PhotoChannel(ChannelBox->currentData().toInt());
    return r;
}

// The message is shown in dark red. Every other status message clears the style sheet first, so it
// does not stay red.
void StarPhotoWindow::showProblem(const QString& message)
{
    StatusLine->setText(message);
    StatusLine->setStyleSheet(QStringLiteral("color: #b00000"));
}

bool StarPhotoWindow::startFit()
{
    // While a fit runs, a second start is refused; no reason is shown.
    if (thread_)
        return false;
    const StarTestRequest req = request();
    // At least one side needs a photo. Either side alone is enough.
    if (req.intra.empty() && req.extra.empty()) {
        showProblem(QStringLiteral("Name a photo: intra-focal, extra-focal or both."));
        return false;
    }
    // The numbers are saved only for a request that passed the check above.
    remember();
    // Each fit gets a new flag. The worker holds its own shared_ptr to it, so the flag lives as
    // long as the worker even after cancel_ is replaced.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    auto cancel = cancel_;
    FitButton->setEnabled(false);
    CancelButton->setEnabled(true);
    Progress->setValue(0);
    StatusLine->setStyleSheet(QString());
    StatusLine->setText(QStringLiteral("Fitting..."));
    // req is captured by copy, so the worker never reads the boxes; all widget work is posted back
    // to the window's thread.
    thread_ = QThread::create([this, req, cancel] {
        auto reading = std::make_shared<StarTestReading>();
        // shown is used only on the worker thread. The progress lambda holds it by reference,
        // which stays valid because the lambda is called only while ReadStarTest runs inside this
        // scope.
        int shown = -1;
        WorkProgress work;
        work.progress = [this, &shown](int done, int total) {
            // Integer division rounds down: 37 of 120 gives 3700 / 120 = 30. max guards against a
            // total of 0.
            const int percent = done * 100 / std::max(1, total);
            // A call is posted only when the percentage changes, so there are at most 101 posts
            // however many steps the fit reports.
            if (percent != shown) {
                shown = percent;
                // Queued onto the window's thread, because widgets must be touched only from
                // there.
                QMetaObject::invokeMethod(this, [this, percent] { Progress->setValue(percent); }, Qt::QueuedConnection);
            }
        };
        // ReadStarTest checks keepGoing; cancelling only sets this flag, and the fit stops at its
        // next check.
        work.keepGoing = [cancel] { return !*cancel; };
        const Status st = ReadStarTest(req, *reading, work);
        // The reading travels as a shared_ptr, so it stays alive inside the posted call until
        // finish takes it.
        QMetaObject::invokeMethod(this, [this, st, reading] { finish(st, reading); }, Qt::QueuedConnection);
    });
    // thread_ is set before the thread starts, so fitting() is already true and finish always
    // finds a thread to join.
    thread_->start();
    return true;
}

// Nothing is stopped here. The fit ends when ReadStarTest next checks keepGoing, and finish then
// shows the outcome.
void StarPhotoWindow::cancelFit()
{
    if (cancel_)
        *cancel_ = true;
    StatusLine->setText(QStringLiteral("Cancelling..."));
}

void StarPhotoWindow::finish(Status st, std::shared_ptr<StarTestReading> reading)
{
    if (thread_) {
        // The worker posts finish as its last step, so wait() returns soon. The thread is then
        // deleted and cleared, so fitting() is false and a new fit can start.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    FitButton->setEnabled(true);
    CancelButton->setEnabled(false);
    if (!st) {
        Progress->setValue(0);
        // A cancel is recognised by its message equal to fit::kCancelled and shown in the normal
        // colour, not as a problem.
        if (st.message == fit::kCancelled) {
            StatusLine->setStyleSheet(QString());
            StatusLine->setText(QStringLiteral("Cancelled: nothing was fitted."));
        } else {
            showProblem(QString::fromStdString(st.message));
        }
        emit fitFinished(false);
        return;
    }
    Progress->setValue(100);
    // The reading is moved out of the shared object and replaces any earlier one. A failed fit
    // returns above and leaves the earlier reading and the enabled buttons as they were.
    reading_ = std::make_unique<StarTestReading>(std::move(*reading));
    showReading(*reading_);
    emit fitFinished(true);
}

void StarPhotoWindow::showReading(const StarTestReading& r)
{
    // The picture, profile, terms and summary views each read only r, so their order here does not
    // matter.
    showPictures(r);
    showProfiles(r);
    showTerms(r);
    showSummary(r);
    StatusLine->setStyleSheet(QString());
    StatusLine->setText(QStringLiteral("Fitted %1 photo(s) in %2 model evaluations.")
                        .arg(r.photos.size())
                        .arg(r.fit.evaluations));
    UseButton->setEnabled(true);
    SaveButton->setEnabled(true);
}

// Builds one picture with a row per photo, stacked from top to bottom.
void StarPhotoWindow::showPictures(const StarTestReading& r)
{
    // The rows of each photo, enlarged to about 200 pixels a stamp.
    QImage all;
    for (std::size_t i = 0; i < r.photos.size(); ++i) {
        // The stamp side is held at 1 or more, so the division below never divides by zero.
        const int side = std::max(r.photos[i].star.side, 1);
        // The zoom is a whole number, at least 1: a 64-pixel stamp gets 200 / 64 = 3 (192 pixels),
        // and a 250-pixel stamp gets 1.
        const QImage row = StarTestRow(r, i, std::max(1, 200 / side));
        if (all.isNull()) {
            all = row;
            continue;
        }
        // The new picture is as wide as the wider of the two and leaves a 6-pixel gap between
        // them.
        QImage both(std::max(all.width(), row.width()), all.height() + row.height() + 6, QImage::Format_RGB32);
        // The dark fill shows in the gap and to the right of any narrower row.
        both.fill(qRgb(16, 16, 16));
        for (int y = 0; y < all.height(); ++y)
            for (int x = 0; x < all.width(); ++x)
                both.setPixel(x, y, all.pixel(x, y));
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x)
                both.setPixel(x, all.height() + 6 + y, row.pixel(x, y));
        all = both;
    }
    // With no photos, all stays null and the label gets an empty pixmap.
    Pictures->setPixmap(QPixmap::fromImage(all));
}

void StarPhotoWindow::showProfiles(const StarTestReading& r)
{
    // The radial profiles: the photo's as points, the model's as a line.
    Profile->clearGraphs();
    // top and outer are taken over all photos, so every profile shares one pair of axes.
    double top = 0.0, outer = 0.0;
    // The colour alternates with the photo index, and a photo's points and model line share it.
    const QColor colours[2] = {QColor(0, 90, 200), QColor(200, 60, 0)};
    for (std::size_t i = 0; i < r.photos.size(); ++i) {
        const std::vector<ProfilePoint> points = StarTestProfile(r, i);
        QVector<double> x, photo, model;
        for (const ProfilePoint& p : points) {
            x.push_back(p.radius);
            photo.push_back(p.photo);
            model.push_back(p.model);
            top = std::max({top, p.photo, p.model});
            outer = std::max(outer, p.radius);
        }
        const QString side = r.photos[i].side == fit::FocusSide::Intra ? QStringLiteral("intra") : QStringLiteral("extra");
        QCPGraph* g = Profile->addSeries(side + QStringLiteral(" photo"), colours[i % 2],
                                         QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
        // The photo's profile is drawn as markers without lines.
        g->setLineStyle(QCPGraph::lsNone);
        LegendPlot::setPoints(g, x, photo);
        // The model's profile is drawn with no markers, so it can be told from the photo's points.
        QCPGraph* m = Profile->addSeries(side + QStringLiteral(" model"), colours[i % 2], QCPScatterStyle());
        LegendPlot::setPoints(m, x, model);
    }
    // The radius axis spans at least 1 pixel, so an empty profile still gets a usable range.
    Profile->xAxis->setRange(0.0, std::max(outer, 1.0));
    // For a top of 1000 the axis runs from -50 to 1100. The 1e-9 keeps the range from being zero
    // wide when every value is 0.
    Profile->yAxis->setRange(std::min(0.0, -0.05 * top), 1.1 * std::max(top, 1e-9));
    Profile->replot();
}

void StarPhotoWindow::showTerms(const StarTestReading& r)
{
    // The terms with their uncertainties; a term under twice its own is shown grey.
    const fit::FitResult& f = r.fit;
    // There is one row per fitted term, numbered from fit::kFirstNoll.
    Terms->setRowCount(int(f.params.noll.size()));
    for (std::size_t k = 0; k < f.params.noll.size(); ++k) {
        const int j = fit::kFirstNoll + int(k);
        // The first row shows the first photo's own defocus, not the shared parameter; nollName
        // names it "defocus (the photo's)".
        const double value = k == 0 && !f.photos.empty() ? f.photos[0].defocus : f.params.noll[k];
        // A term with no uncertainty is shown with 0.
        const double sigma = k < f.sigma.size() ? f.sigma[k] : 0.0;
        const bool significant = fit::Significant(value, sigma);
        const QString items[4] = {QString::number(j), nollName(j), QString::number(value, 'f', 4),
                                  QString::number(sigma, 'f', 4)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(items[c]);
            // The first row, the defocus, is never greyed, whatever its significance.
            if (!significant && k > 0) {
                item->setForeground(QColor(140, 140, 140));
                item->setToolTip(QStringLiteral("Not significant: under twice its uncertainty"));
            }
            Terms->setItem(int(k), c, item);
        }
    }
    Terms->resizeColumnsToContents();
    Terms->resizeRowsToContents();
}

void StarPhotoWindow::showSummary(const StarTestReading& r)
{
    const fit::FitResult& f = r.fit;
    // The fitted pixel scale is the stated scale times the fitted factor: 0.485 × 1.02 gives
    // 0.4947"/pixel, and the percentage below reads (1.02 − 1) × 100 = 2.0 %.
    const double scale = r.options.optics.pixelScaleArcsec * f.params.scale;
    // The offsets are multiplied by the aperture's radius: for a 200 mm aperture, 0.05 gives 5.0
    // mm.
    const double radiusMm = r.request.apertureMm / 2.0;
    Summary->setText(
        QStringLiteral("<b>RMS %1 waves, P-V %2 waves, Strehl %3</b> at %4 nm (defocus left out). Seeing %5\" FWHM; "
                       "pixel scale %6\"/pixel (%7 % from the stated); obstruction %8 %, its shadow off centre by "
                       "%9 mm right and %10 mm up (at the aperture); chi2 per degree of freedom %11.")
            .arg(r.diagnosis.rmsWaves, 0, 'f', 3)
            .arg(r.diagnosis.pvWaves, 0, 'f', 3)
            .arg(r.diagnosis.strehl, 0, 'f', 2)
            .arg(r.request.wavelengthNm, 0, 'f', 0)
            .arg(f.params.seeingArcsec, 0, 'f', 2)
            .arg(scale, 0, 'f', 4)
            .arg(100.0 * (f.params.scale - 1.0), 0, 'f', 1)
            .arg(100.0 * f.params.obstruction, 0, 'f', 1)
            .arg(f.params.offsetX * radiusMm, 0, 'f', 1)
            .arg(f.params.offsetY * radiusMm, 0, 'f', 1)
            .arg(f.chi2dof, 0, 'f', 2));
    QString text;
    // The text is HTML-escaped, so a '<' in a sentence is shown as written rather than read as a
    // tag.
    for (const std::string& s : r.diagnosis.sentences)
        text += QStringLiteral("<p>") + QString::fromStdString(s).toHtmlEscaped() + QStringLiteral("</p>");
    // The notes follow the diagnosis, in italics.
    for (const std::string& n : r.notes)
        text += QStringLiteral("<p><i>") + QString::fromStdString(n).toHtmlEscaped() + QStringLiteral("</i></p>");
    DiagnosisText->setHtml(text);
}

bool StarPhotoWindow::saveReport(const QString& path)
{
    if (!reading_)
        return false;
    QString json = path;
    // ".png" is replaced in any case: "r.PNG" gives "r.json". Any other ending is kept, so "r.tif"
    // gives "r.tif.json".
    json = (json.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? json.left(json.size() - 4) : json) +
           QStringLiteral(".json");
    // The picture and the JSON are both encoded in memory before either file is written.
    const std::vector<OutputFile> files = {
        {path.toStdString(), EncodePicture(StarTestReport(*reading_), PictureFormat::Png)},
        {json.toStdString(), StarTestJson(*reading_)}};
    if (Status st = WriteFilesAtomically(files); !st) {
        // On failure the reason is shown, and lastFolder_ and the status text are left as they
        // were.
        showProblem(QString::fromStdString(st.message));
        return false;
    }
    // The folder of a successful save becomes the starting folder of the next dialog.
    lastFolder_ = QFileInfo(path).absolutePath();
    StatusLine->setStyleSheet(QString());
    StatusLine->setText(QStringLiteral("Saved %1 and %2.").arg(QFileInfo(path).fileName(), QFileInfo(json).fileName()));
    return true;
}

} // namespace qm
