/*
 * The main window of a star test simulator: a picture area for image and plot windows, the
 * telescope panel and Image Setting tool docked at the left, floating tool windows, a toolbar and
 * menus, all connected here to one shared SimState and telescope model. The constructor builds the
 * widgets, then FormCreate reads the saved settings and adds the first telescope. Telescope files
 * go through TelescopeSet: reading one fills the panel, the OPD tool and the Zernike tool, and
 * writing one collects from the same three. The telescopesModified_ flag drives the title's change
 * mark and the question asked on close. Image windows call back through the accessors below, and
 * showProgress's busy_ flag makes prepareUpdate refuse a second computation while one runs.
 */
#include "app/mainwindow.h"
#include "engine/numbers.h"

#include "analysis/mtfwindow.h"
#include "analysis/psfwindow.h"
#include "app/calibration.h"
#include "app/doublestartool.h"
#include "app/opdtool.h"
#include "app/comparewindow.h"
#include "widgets/filefolders.h"
#include "pictures/printpage.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include "app/starphotowindow.h"
#include "app/zerniketool.h"
#include "app/imagesetting.h"
#include "app/platform.h"
#include "app/telescopepanel.h"
#include "app/toolplacement.h"
#include "engine/fft.h"
#include "engine/nint.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "engine/version.h"
#include "imagewin/childimage.h"
#include "imagewin/glyphs.h"
#include "widgets/spinboxes.h"
#include "imagefiles/telescopefile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStatusTipEvent>
#include <QScreen>
#include <QTimer>
#include <QKeySequence>
#include <QFileDialog>
#include <QUrl>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The user guide's pages are resources of a static library: they are linked
// in by name.
static void initGuideResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper sits before namespace qm;
    // the constructor calls it before the guide's style sheet is read from ":/guide/guide.css".
    Q_INIT_RESOURCE(guide);
}

namespace qm {

namespace {

// updateTitle puts this after the telescope file's name, for example "Untitled[*] - " followed by
// this caption.
const QString kCaption = QStringLiteral("Quillmere ") + QString::fromLatin1(kProgramVersion);

// Each toolbar button shows its glyph above its caption and is 48 to 66 pixels wide. A hint goes
// both to the tooltip and to the status tip, which event() shows in hintPanel_; an empty hint sets
// neither.
QToolButton* toolButton(QToolBar* bar, const char* name, const QString& caption, const QIcon& glyph,
                        const QString& hint)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(glyph);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(48);
    b->setMaximumWidth(66);
    if (!hint.isEmpty()) {
        b->setToolTip(hint);
        b->setStatusTip(hint);
    }
    bar->addWidget(b);
    return b;
}

// The dock widget is owned by owner, and setWidget reparents the content into it; the caller
// decides whether it floats, where it may dock and whether it starts hidden.
QDockWidget* toolWindow(QMainWindow* owner, const char* name, const QString& caption, QWidget* content)
{
    auto* d = new QDockWidget(caption, owner);
    d->setObjectName(name);
    d->setWidget(content);
    return d;
}

// The picture across the top of the intro window: a telescope's view of a star
// field, drawn by the program.
QPixmap introPicture()
{
    // The width of 353 matches the intro window's fixed width set in buildIntroWindow, so the
    // picture fills it edge to edge.
    QPixmap pm(353, 150);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 150);
    sky.setColorAt(0, QColor(5, 8, 30));
    sky.setColorAt(1, QColor(25, 35, 80));
    p.fillRect(pm.rect(), sky);
    // A linear congruential generator with a fixed seed gives the same star field on every run.
    // The shift by 8 drops the low bits, which repeat quickly in such a generator. The results
    // place x in 0..352, y in 0..149 and each star's grey level in 120..254.
    quint32 seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int i = 0; i < 120; ++i) {
        const int x = int(next() % 353), y = int(next() % 150);
        const int g = 120 + int(next() % 135);
        p.setPen(QColor(g, g, g));
        p.drawPoint(x, y);
    }
    // The bright star sits at the picture's centre (176, 75) with a glow of radius 40, and the
    // loop below adds faint rings at radii 12, 20, 28 and 36.
    QRadialGradient star(QPointF(176, 75), 40);
    star.setColorAt(0, Qt::white);
    star.setColorAt(0.1, QColor(255, 240, 200));
    star.setColorAt(0.3, QColor(255, 200, 120, 120));
    star.setColorAt(1, Qt::transparent);
    p.setBrush(star);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(176, 75), 40, 40);
    p.setPen(QPen(QColor(255, 220, 160, 140), 1));
    p.setBrush(Qt::NoBrush);
    for (int r = 12; r <= 36; r += 8)
        p.drawEllipse(QPointF(176, 75), r, r);
    return pm;
}

// The intro window's timer moves through these lines one at a time, every 3 seconds, and goes back
// to the first after the last.
const QStringList kAcknowledgements = {
    QStringLiteral("Thanks to every telescope maker who sent star tests to compare with."),
    QStringLiteral("Diffraction after Airy, Fraunhofer and Fourier."),
    QStringLiteral("Seeing after Kolmogorov, drawn as a Fourier screen with subharmonics."),
    QStringLiteral("Thanks to the testers of the beta releases."),
};
// Once the credit button or Help > About puts this text in the scroll label, the timer stops
// changing it, because indexOf does not find it in kAcknowledgements.
const QString kQuotation =
    QStringLiteral("\"The star test is the most sensitive test of an optical system that an amateur can make.\"");

} // namespace

// state_ is held by reference and must outlive the window. A null settings store is replaced by a
// default SettingsStore, so settings_ is never null afterwards.
TMainForm::TMainForm(SimState& state, std::unique_ptr<SettingsStore> settings, QWidget* parent)
    : QMainWindow(parent), state_(state),
      settings_(settings ? std::move(settings) : std::make_unique<SettingsStore>())
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(kCaption);
    QFont f(QStringLiteral("Arial"), 8);
    setFont(f);
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("MdiArea"));
    // Pictures that run past the edge of the area can be scrolled to.
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    // 57 is the toolbar's starting fixed height from buildToolBar.
    resize(800, 561 + 57 + 40);

    // Engine messages go to the log window unless setEngineLogQuiet has turned them off. The
    // lambda captures this, which is why the destructor clears the callback.
    model_.setLog([this](const std::string& line) {
        if (!engineLogQuiet_)
            log(QString::fromStdString(line));
    });

    // The guide's resources must be registered before buildToolWindows reads the guide's style
    // sheet, and the tool windows must exist before the toolbar and menus whose commands open
    // them.
    initGuideResources();
    buildToolWindows();
    buildToolBar();
    buildMenus();

    // event() puts every status tip into this panel, so a hint stays until the next one replaces
    // it.
    hintPanel_ = new QLabel(this);
    hintPanel_->setObjectName(QStringLiteral("HintPanel"));
    hintPanel_->setMinimumWidth(200);   // and as wide as its hint: never cut
    hintPanel_->setAlignment(Qt::AlignCenter);
    hintPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    memoryPanel_ = new QLabel(this);
    memoryPanel_->setObjectName(QStringLiteral("MemoryPanel"));
    memoryPanel_->setMinimumWidth(100);
    statusBar()->addWidget(hintPanel_);
    // The stretch of 1 gives the memory panel the rest of the bar; prepareUpdate refreshes its
    // text before each computation.
    statusBar()->addWidget(memoryPanel_, 1);

    connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainForm::subWindowActivated);
    // The intro makes way for the first picture or analysis window.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // subWindowActivated also fires with null when no window is left active, and that case
        // must not hide the intro.
        if (sub && AboutWindow_)
            AboutWindow_->hide();
    });
    // A typed number held to its box's range says so in the status bar.
    SetTypedNumberNotice([this](const QString& message) { statusBar()->showMessage(message, 6000); });

    // FormCreate runs last because it uses the panel, the OPD tool, the calibration tool and the
    // double star tool built above.
    FormCreate();
}

// The tear-down order matters: signals from the children, the area, the model's log and the number
// notice all call back into this object, so each is cut before its members are destroyed.
TMainForm::~TMainForm()
{
    // Closing the children while the frame goes away must not call back into it.
    // A window closed a moment ago is no longer in the area's list but
    // still waits to be deleted: every child window is let go.
    for (QMdiSubWindow* sub : mdi_->findChildren<QMdiSubWindow*>())
        sub->disconnect(this);
    // This stops subWindowActivated, and with it the intro-hiding lambda, from running against a
    // frame that is half gone.
    mdi_->disconnect(this);
    // The model's log lambda captures this.
    model_.setLog(nullptr);
    // The notice lambda installed by the constructor captures this, so an empty function replaces
    // it.
    SetTypedNumberNotice({});
}

void TMainForm::FormCreate()
{
    // The tool windows start closed; the transform at 512 and 0.1" a pixel.
    mtfFormOpen_ = psfFormOpen_ = d3WaveOpen_ = sliceFormOpen_ = chromaControlsOpen_ = false;
    // 512 is the starting transform size.
    model_.setFftSize(512);
    // Both coordinates are changed later through setNextWindowPosition.
    NextWindowLeft = NextWindowTop = 0;
    // The first telescope: 100 mm (the panel's resolution sets the sampling
    // and the largest aperture).
    panel_->setAperture(100);
    // The display's gamma table.
    model_.setGamma(state_.panel.GammaSpin, state_.panel.GammaSlopeSpin);
    // These sizes apply only until readSettings finds saved values in range.
    mtfToolWidth_ = mtfToolHeight_ = 256;
    // The saved settings. A remembered folder that is gone leaves the lists on the current one.
    readSettings();
    // The folder from the settings is applied only now, after readSettings. If it no longer
    // exists, the log shows the folder that the tool kept instead.
    if (!OpdDirectory.isEmpty() && !opdFiles_->setDirectory(OpdDirectory))
        log(QStringLiteral("The OPD folder \"%1\" is not there; showing \"%2\".")
                .arg(OpdDirectory, opdFiles_->directory()));
    // The first telescope in the list.
    panel_->AddscopeButtonClick();
    // This is connected after AddscopeButtonClick, so adding the starting telescope does not by
    // itself mark the set as changed.
    connect(panel_, &TelescopePanel::edited, this, [this] { setTelescopesModified(true); });
    // Pictures refer to telescopes by number. For example, when telescope 2 is removed, a picture
    // of telescope 2 gets 0 (no telescope), one of telescope 3 becomes 2, and one of telescope 1
    // keeps 1.
    connect(panel_, &TelescopePanel::scopeRemoved, this, [this](int gone) {
        // Pictures keep their telescope's number: those of the removed one
        // belong to none now, those after it move up with their telescopes.
        for (QMdiSubWindow* sub : mdi_->subWindowList())
            if (auto* image = qobject_cast<TMDIImage*>(sub->widget()))
                image->ScopeNumber = image->ScopeNumber == gone ? 0
                                     : image->ScopeNumber > gone ? image->ScopeNumber - 1
                                                                 : image->ScopeNumber;
    });
    connect(zernike_, &ZernikeTool::sourcesChanged, this, [this] { setTelescopesModified(true); });
    // This starts the frame unmarked and also sets the first title, "Untitled[*] - " plus the
    // caption.
    setTelescopesModified(false);
    // The double stars of the current folder, else the list shipped beside the program.
    for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        const QString list = QDir(folder).filePath(QStringLiteral("doubles.csv"));
        if (QFileInfo(list).isFile() && doubleStars_->loadFile(list))
            break;
    }
    // No child windows exist yet, so this disables every Window menu item.
    UpdateMenuItems();
}

void TMainForm::readSettings()
{
    // A missing key gives nullopt, so callers keep their current value.
    auto number = [this](const char* name) -> std::optional<double> {
        const auto text = settings_->read(QString::fromLatin1(name));
        if (!text)
            return std::nullopt;
        // Always "." as separator; a value that is not a number keeps the default.
        return ParseNumber(text->trimmed().toStdString());
    };
    // Each value is applied only when it was stored and parsed; the others keep the defaults set
    // by the tools.
    if (auto v = number("Screenresolution"))
        calibration_->setCirclePixels(NintI(*v));
    if (auto v = number("Screendistance"))
        calibration_->setViewDistance(*v);
    // The folder is only stored here; FormCreate applies it to the OPD tool and reports a folder
    // that is gone.
    if (auto v = settings_->read(QStringLiteral("OPDdirectory")))
        OpdDirectory = *v;
    // The folder is kept as a dynamic property of the main window, not as a member.
    if (auto v = settings_->read(QStringLiteral("ImageDirectory")); v)
        setProperty("ImageDirectory", *v);
    // The saved size is accepted only in 1..10000. For example, 0 or 20000 leaves the width at
    // 256; accepted values are passed through NintI.
    if (auto v = number("MTFtoolwidth"); v && *v >= 1 && *v <= 10000)
        mtfToolWidth_ = NintI(*v);
    if (auto v = number("MTFtoolheight"); v && *v >= 1 && *v <= 10000)
        mtfToolHeight_ = NintI(*v);
    if (auto v = number("Gamma"))
        calibration_->setGamma(*v);
    if (auto v = number("GammaSlope"))
        calibration_->setGammaSlope(*v);
}

void TMainForm::openKind(PictureKind kind)
{
    // A picture from a file asks for the file first.
    if (TraitsOf(kind).shape == PictureShape::FromFile)
        PlanetImageButtonClick();
    else
        imageCommand(kind);
}

void TMainForm::buildToolBar()
{
    // toolBar_ is kept so that showProgress can disable the whole bar during a computation.
    auto* bar = toolBar_ = addToolBar(QStringLiteral("Image commands"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    // This is only a starting height; the end of this method raises it if the buttons need more
    // room.
    bar->setFixedHeight(57);
    // Glyph and two caption lines ("Monitor", "Calibrate") within the 57 pixels.
    bar->setIconSize(QSize(20, 20));
    // The buttons and the Wave menu's items of the picture kinds (each kind
    // says where it goes) and of the windows that are not pictures (below).
    struct Command {
        // place decides whether the command gets a toolbar button, an item in the Wave menu, or
        // both, and where each goes, through barOrder and waveOrder.
        CommandPlace place;
        QIcon glyph;
        std::function<void()> open;   // empty: the button carries the Wave menu
    };
    // Picture kinds come first, in kAllPictureKinds order, then the windows added below. Their
    // order matters only among equal barOrder or waveOrder values, because the sorts below are
    // stable.
    std::vector<Command> commands;
    // A kind with neither a button nor a Wave item is left out. kind is captured by value, so each
    // lambda opens its own kind.
    for (PictureKind kind : kAllPictureKinds) {
        const CommandPlace& place = HandlerOf(kind).command;
        if (place.button || place.waveItem)
            commands.push_back({place, Glyph(place.glyph), [this, kind] { openKind(kind); }});
    }
    // The analysis windows and tools, placed among the kinds: a new one is a
    // line here.
    const auto own = [this](void (TMainForm::*open)()) { return [this, open] { (this->*open)(); }; };
    commands.push_back({{.button = "RxSpeedButton8", .caption = "Slice", .hint = "Show a sideview", .barOrder = 60},
                        Glyph(QStringLiteral("slice")), own(&TMainForm::RxSpeedButton8Click)});
    // The empty open function is what marks this button as the one that carries the Wave menu in
    // the loop below.
    commands.push_back({{.button = "WaveFrontButton", .caption = "Wave", .hint = "Wavefront images", .barOrder = 70},
                        Glyph(QStringLiteral("wave")), {}});
    // This entry has no button, only an item in the Wave menu, and it has no glyph.
    commands.push_back({{.waveItem = "3d Wavefront", .waveItemName = "N3dWavefront1", .waveOrder = 20},
                        {}, own(&TMainForm::N3dWavefront1Click)});
    commands.push_back({{.button = "RxSpeedButton6", .caption = "OPD", .hint = "Load Optical Path Difference Data",
                         .barOrder = 80},
                        Glyph(QStringLiteral("opd")), own(&TMainForm::RxSpeedButton6Click)});
    commands.push_back({{.button = "RxSpeedButton5", .caption = "MTF", .barOrder = 90}, Glyph(QStringLiteral("mtf")),
                        own(&TMainForm::RxSpeedButton5Click)});
    commands.push_back({{.button = "RxSpeedButton7", .caption = "PSF/EE", .barOrder = 100},
                        Glyph(QStringLiteral("psf")), own(&TMainForm::RxSpeedButton7Click)});
    commands.push_back({{.button = "RxSpeedButton4", .caption = "Monitor\nCalibrate", .hint = "Calibrate the Monitor",
                         .barOrder = 110},
                        Glyph(QStringLiteral("monitor")), own(&TMainForm::RxSpeedButton4Click)});
    commands.push_back({{.button = "StarPhotoButton", .caption = "Star\nPhoto",
                         .hint = "Read your telescope's aberrations from photos of a defocused star", .barOrder = 140},
                        Glyph(QStringLiteral("starphoto")), [this] { openStarPhotoWindow(); }});

    // These pointers point into commands, which is not changed after this, so they stay valid for
    // the rest of the method.
    std::vector<const Command*> onBar, inMenu;
    for (const Command& c : commands) {
        if (c.place.button)
            onBar.push_back(&c);
        if (c.place.waveItem)
            inMenu.push_back(&c);
    }
    // Stable sorting keeps equal barOrder values in the order they were added, so kinds sharing an
    // order stay in kAllPictureKinds order.
    std::stable_sort(onBar.begin(), onBar.end(),
                     [](const Command* x, const Command* y) { return x->place.barOrder < y->place.barOrder; });
    std::stable_sort(inMenu.begin(), inMenu.end(),
                     [](const Command* x, const Command* y) { return x->place.waveOrder < y->place.waveOrder; });
    // The menu is first owned by the main window; below it moves to the Wave button.
    auto* waveMenu = new QMenu(this);
    waveMenu->setObjectName(QStringLiteral("PopupMenu1"));
    for (const Command* c : inMenu) {
        QAction* item = waveMenu->addAction(QString::fromUtf8(c->place.waveItem));
        item->setObjectName(QString::fromUtf8(c->place.waveItemName));
        // The stored std::function is copied into the connection, so the temporary commands vector
        // can go away when this method returns.
        connect(item, &QAction::triggered, this, c->open);
    }
    for (const Command* c : onBar) {
        const CommandPlace& place = c->place;
        QToolButton* b =
            toolButton(bar, place.button, QString::fromUtf8(place.caption), c->glyph, QString::fromUtf8(place.hint));
        // A command with an open function acts on click. One without it gets the Wave menu
        // instead, and if there were several such commands, the menu would end up on the last one.
        if (c->open) {
            connect(b, &QToolButton::clicked, this, c->open);
        } else {
            // Passing the menu's own window flags matters, because QWidget::setParent with a
            // parent alone resets the flags and the menu would stop being a popup.
            waveMenu->setParent(b, waveMenu->windowFlags());
            b->setMenu(waveMenu);
            // InstantPopup opens the menu on a plain click; there is no separate button action.
            b->setPopupMode(QToolButton::InstantPopup);
        }
    }
    // The bar is 57 pixels high unless the fonts of this machine need more for
    // a glyph and two caption lines.
    int tallest = 0;
    // Every tool button on the bar is measured here, including kind buttons added through
    // toolButton.
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        tallest = std::max(tallest, b->sizeHint().height());
    // For example, with a tallest button of 60 and a top margin of 2, the height becomes max(57,
    // 60 + 4 + 2) = 66. When the buttons fit, the height stays at 57.
    bar->setFixedHeight(std::max(57, tallest + 2 * bar->contentsMargins().top() + 2));
}

// A menu title's hint is its action's, which the menu bar shows on hover.
void TMainForm::buildMenus()
{
    // The menus appear on the menu bar in this call order: File, Tools, Window and Help.
    buildFileMenu();
    buildToolsMenu();
    buildWindowMenu();
    buildHelpMenu();
}

void TMainForm::buildFileMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    // action is generic, so both lambdas and member pointers can be connected to the item's
    // triggered signal.
    auto fileItem = [&](const char* name, const QString& text, const QKeySequence& keys, const QString& hint,
                        auto action) {
        QAction* a = file->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    fileItem("OpenTelescopesItem", QStringLiteral("&Open Telescopes..."), QKeySequence(QStringLiteral("Ctrl+O")),
             QStringLiteral("Open a telescope file (.quillscope) into the telescope list"),
             [this] { openTelescopesClick(); });
    fileItem("SaveTelescopesItem", QStringLiteral("&Save Telescopes..."), QKeySequence(QStringLiteral("Ctrl+S")),
             QStringLiteral("Save the telescope list to its file"), [this] { saveTelescopesClick(); });
    fileItem("SaveTelescopesAsItem", QStringLiteral("Save Telescopes &As..."),
             QKeySequence(QStringLiteral("Ctrl+Shift+S")), QStringLiteral("Save the telescope list to a new file"),
             [this] { saveTelescopesAsClick(); });
    // The recent-files submenu is rebuilt each time it opens, so it always matches the stored
    // list.
    recentMenu_ = file->addMenu(QStringLiteral("&Recent Telescope Files"));
    recentMenu_->setObjectName(QStringLiteral("RecentTelescopesMenu"));
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    file->addSeparator();
    fileItem("SavePictureItem", QStringLiteral("Save &Picture..."), QKeySequence(QStringLiteral("Ctrl+P")),
             QStringLiteral("Save the active picture"), [this] {
                 // With no active picture window, for example when a plot is active or nothing is
                 // open, this item does nothing.
                 if (TMDIImage* image = activeImage())
                     image->savePicture();
             });
    // Print and PDF export both go through pictureToPrint, which explains in the status bar when
    // no picture can be used.
    fileItem("PrintItem", QStringLiteral("Prin&t..."), QKeySequence(),
             QStringLiteral("Print the active picture with its caption, figures and telescope on one page"),
             [this] { printActivePicture(); });
    fileItem("ExportPdfItem", QStringLiteral("Export P&DF..."), QKeySequence(),
             QStringLiteral("The active picture's printed page as a PDF file"), [this] { exportActivePdf(); });
    fileItem("AnalyseStarPhotoItem", QStringLiteral("A&nalyse Star Photo..."), QKeySequence(),
             QStringLiteral("Read your telescope's aberrations from photos of a defocused star"),
             [this] { openStarPhotoWindow(); });
    // F5 recomputes the active picture through PointAtClick.
    fileItem("UpdatePictureItem", QStringLiteral("&Update Picture"), QKeySequence(Qt::Key_F5),
             QStringLiteral("Compute the active picture again with the panel's values"), [this] { PointAtClick(); });
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("FileExitItem"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    exit->setStatusTip(QStringLiteral("Exit the application"));
    // Exit only asks the window to close, so closeEvent can still ask about unsaved telescopes and
    // refuse to close.
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

void TMainForm::buildToolsMenu()
{
    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->menuAction()->setStatusTip(QStringLiteral("Tool windows"));
    // The chromatic controls open through the same handler as elsewhere in the main window.
    QAction* chroma = tools->addAction(QStringLiteral("Chromatic Controls"));
    chroma->setObjectName(QStringLiteral("CallChromaticControl"));
    connect(chroma, &QAction::triggered, this, &TMainForm::CallChromaticControlClick);
    QAction* logItem = tools->addAction(QStringLiteral("LogWindow"));
    logItem->setObjectName(QStringLiteral("LogWindowItem"));
    // The same item both opens and closes the log window, which is hidden at start.
    connect(logItem, &QAction::triggered, this, [this] { Logwindow_->setVisible(!Logwindow_->isVisible()); });
    QAction* compareItem = tools->addAction(QStringLiteral("&Compare Pictures..."));
    compareItem->setObjectName(QStringLiteral("ComparePicturesItem"));
    compareItem->setStatusTip(
        QStringLiteral("Two telescopes, or one at two focus settings, side by side on one brightness scale"));
    connect(compareItem, &QAction::triggered, this, [this] { openCompareWindow(); });
    QAction* zernikeItem = tools->addAction(QStringLiteral("&Zernike and Wavefront Files"));
    zernikeItem->setObjectName(QStringLiteral("ZernikeToolItem"));
    zernikeItem->setStatusTip(QStringLiteral("Zernike coefficient sets and interferometry wavefront files (.wft)"));
    // The item toggles the Zernike window and brings it to the front when it opens.
    connect(zernikeItem, &QAction::triggered, this, [this] {
        ZernikeTool_->setVisible(!ZernikeTool_->isVisible());
        if (ZernikeTool_->isVisible())
            ZernikeTool_->raise();
    });
}

// Arranging the windows, and the list of open ones.
void TMainForm::buildWindowMenu()
{
    // Every item added through item below goes into windowItems_, so UpdateMenuItems can enable or
    // disable them all at once.
    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("WindowMenu"));
    window->menuAction()->setStatusTip(QStringLiteral("Window related commands such as Tile and Cascade"));
    // An empty hint leaves the status tip unset, which is why Vertical Tile shows none.
    auto item = [&](const char* name, const QString& text, const QString& hint, auto action) {
        QAction* a = window->addAction(text);
        a->setObjectName(name);
        if (!hint.isEmpty())
            a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, action);
        windowItems_ << a;
    };
    // Tiles keep each window at its own size (a picture's size is its
    // picture's): rows left to right (Horizontal) or columns top to bottom
    // (Vertical), a new row or column where the area's edge comes; what does
    // not fit runs past the edge, where the area's scroll bars reach it.
    auto tile = [this](bool rows) {
        // For example, in rows mode with a viewport 800 wide and three windows 300 wide, they go
        // to x = 0, 300 and 600. The third would reach 900, more than 800, so it starts a new row
        // at x = 0, lower by the height of the tallest window so far. The x > 0 test keeps a
        // window wider than the area on its own row instead of skipping it.
        const auto subs = mdi_->subWindowList(QMdiArea::CreationOrder);
        const QSize area = mdi_->viewport()->size();
        int x = 0, y = 0, band = 0;
        for (QMdiSubWindow* s : subs) {
            // showNormal runs before the size is read, so a maximized or minimized window is
            // placed at its normal size.
            s->showNormal();
            const QSize size = s->size();
            if (rows && x > 0 && x + size.width() > area.width()) {
                x = 0;
                y += band;
                band = 0;
            } else if (!rows && y > 0 && y + size.height() > area.height()) {
                y = 0;
                x += band;
                band = 0;
            }
            s->move(x, y);
            if (rows) {
                x += size.width();
                band = std::max(band, size.height());
            } else {
                y += size.height();
                band = std::max(band, size.width());
            }
        }
    };
    // Each arrangement runs inside arrange, with the layout passed in as a closure.
    item("Cascade1", QStringLiteral("&Cascade"), QStringLiteral("Arrange windows to overlap"),
         [this] { arrange([this] { cascade(); }); });
    item("Tile1", QStringLiteral("&Horizontal Tile"), QStringLiteral("Arrange windows without overlap"),
         [this, tile] { arrange([tile] { tile(true); }); });
    item("Tile2", QStringLiteral("&Vertical Tile"), QString(), [this, tile] { arrange([tile] { tile(false); }); });
    // Minimized windows are laid left to right along the bottom of the viewport, and windows that
    // are not minimized are left where they are.
    item("ArrangeIcons1", QStringLiteral("&Arrange Icons"),
         QStringLiteral("Arrange window icons at bottom of main window"), [this] {
             arrange([this] {
                 int x = 0;
                 for (QMdiSubWindow* s : mdi_->subWindowList())
                     if (s->isMinimized()) {
                         s->move(x, mdi_->viewport()->height() - s->height());
                         x += s->width();
                     }
             });
         });
    item("MinimizeAll1", QStringLiteral("&Minimize All"), QStringLiteral("Minimize all windows"), [this] {
        arrange([this] {
            // Minimizing in reverse creation order leaves the oldest window minimized last.
            const auto subs = mdi_->subWindowList(QMdiArea::CreationOrder);
            for (auto it = subs.rbegin(); it != subs.rend(); ++it)
                (*it)->showMinimized();
        });
    });
    item("CloseWindowItem", QStringLiteral("C&lose"), QStringLiteral("Close the active window"),
         [this] { mdi_->closeActiveSubWindow(); });
    // last() is the Close item just added; the same holds for Next two items below.
    windowItems_.last()->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    item("CloseAllItem", QStringLiteral("Close &All"), QStringLiteral("Close every picture and plot window"),
         [this] { mdi_->closeAllSubWindows(); });
    item("NextWindowItem", QStringLiteral("&Next"), QStringLiteral("Bring the next window to the front"),
         [this] { mdi_->activateNextSubWindow(); });
    windowItems_.last()->setShortcut(QKeySequence(QStringLiteral("Ctrl+Tab")));
    window->addSeparator();
    // The list of open child windows, rebuilt each time the menu opens.
    connect(window, &QMenu::aboutToShow, this, [this, window] {
        for (QAction* a : window->actions())
            if (a->property("childWindow").isValid())
                window->removeAction(a);
        int i = 1;
        for (QMdiSubWindow* s : mdi_->subWindowList(QMdiArea::CreationOrder)) {
            QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(i++).arg(s->windowTitle()));
            a->setProperty("childWindow", true);
            a->setCheckable(true);
            a->setChecked(s == mdi_->activeSubWindow());
            connect(a, &QAction::triggered, this, [this, s] { mdi_->setActiveSubWindow(s); });
        }
    });
}

void TMainForm::buildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    help->menuAction()->setStatusTip(QStringLiteral("The user guide, keyboard shortcuts and About"));
    QAction* guide = help->addAction(QStringLiteral("&User Guide"));
    guide->setObjectName(QStringLiteral("UserGuideItem"));
    guide->setShortcut(QKeySequence(Qt::Key_F1));
    guide->setStatusTip(QStringLiteral("How to run a star test, what each window and fault shows"));
    connect(guide, &QAction::triggered, this, [this] { showGuide(); });
    QAction* keys = help->addAction(QStringLiteral("&Keyboard Shortcuts"));
    keys->setObjectName(QStringLiteral("ShortcutsItem"));
    // The shortcuts page uses the same guide window as the User Guide item.
    connect(keys, &QAction::triggered, this, [this] { showGuide(QStringLiteral("shortcuts.html")); });
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("AboutItem"));
    about->setStatusTip(QStringLiteral("About Box"));
    // The About item shows the quotation in the intro window, and once the quotation is showing,
    // the acknowledgements stop cycling.
    connect(about, &QAction::triggered, this, [this] {
        introScroll_->setText(kQuotation);
        AboutWindow_->show();
    });
}

void TMainForm::buildToolWindows()
{
    // The panel comes first because the OPD and Zernike tools connect to panel_ signals.
    // buildOpdTool runs before buildZernikeTool, which calls the showMeasured_ function that
    // buildOpdTool stores.
    buildPanelAndImageSetting();
    buildIntroWindow();
    buildCalibrationAndLog();
    buildOpdTool();
    buildZernikeTool();
    buildDoubleStarTool();
    buildProgressAndGuide();
    // Floating tools open inside the picture area, each a little further in,
    // and come back where the user last put them.
    placement_ = new ToolPlacement(*mdi_, *settings_, this);
    placement_->manage(AboutWindow_, {24, 24});
    placement_->manage(OPDFilesTool_, {12, 12});
    placement_->manage(Logwindow_, {48, 48});
    placement_->manage(ScreenCalibrateTool_, {36, 36});
    placement_->manage(ProgressWindow_, {60, 60});
    placement_->manage(ColorTool_, {72, 72});
    placement_->manage(GuideWindow_, {96, 24});
    placement_->manage(ZernikeTool_, {24, 84});
}

// The telescope panel docked at the left, and the Image Setting tool under it.
void TMainForm::buildPanelAndImageSetting()
{
    // The panel is created without a parent; setWidget in toolWindow makes the dock widget its
    // owner.
    panel_ = new TelescopePanel(model_);
    TelescopeTool_ = toolWindow(this, "TelescopeTool", QString(), panel_);
    // With no features and an empty title bar widget, the panel cannot be closed, moved or floated
    // and shows no title.
    TelescopeTool_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    TelescopeTool_->setTitleBarWidget(new QWidget(TelescopeTool_));
    addDockWidget(Qt::LeftDockWidgetArea, TelescopeTool_);
    connect(panel_, &TelescopePanel::calculateAllRequested, this, &TMainForm::AllScopeButtonClick);
    // A change of transform size recomputes the pictures of the current telescope.
    connect(panel_, &TelescopePanel::fftSizeChanged, this, [this] { updateImagesOfCurrentScope(); });

    // The Image Setting tool stays hidden until showColourTool is called.
    colorTool_ = new ImageSettingTool;
    ColorTool_ = toolWindow(this, "ColorToolWindow", QStringLiteral("Image Setting"), colorTool_);
    addDockWidget(Qt::LeftDockWidgetArea, ColorTool_);
    ColorTool_->setMinimumSize(colorTool_->minimumSizeHint());
    ColorTool_->hide();
    // Level changes go to LRGBChange and the dimming box goes to CheckBox1Click; both act on the
    // active picture.
    connect(colorTool_, &ImageSettingTool::levelsChanged, this, &TMainForm::LRGBChange);
    connect(colorTool_, &ImageSettingTool::dimmingClicked, this, &TMainForm::CheckBox1Click);
}

// The intro window: picture, version, and the acknowledgements scrolling by.
void TMainForm::buildIntroWindow()
{
    // The intro widget has no parent here; the dock widget created below takes it.
    auto* intro = new QWidget;
    auto* il = new QVBoxLayout(intro);
    auto* picture = new QLabel;
    picture->setPixmap(introPicture());
    il->addWidget(picture);
    auto* version = new QLabel(QString::fromLatin1(kProgramVersion));
    version->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    il->addWidget(version);
    auto* credit = new QPushButton(QStringLiteral("Quillmere - a star test simulator"));
    credit->setObjectName(QStringLiteral("Panel1"));
    credit->setCursor(Qt::PointingHandCursor);
    il->addWidget(credit);
    // The label starts on the first acknowledgement, so the timer below finds it in the list from
    // its first tick.
    auto* scroll = new QLabel(kAcknowledgements.first());
    scroll->setObjectName(QStringLiteral("ScrollText"));
    scroll->setWordWrap(true);
    il->addWidget(scroll, 1);
    introScroll_ = scroll;
    // Clicking the credit bar also puts the quotation in the label, which stops the cycling.
    connect(credit, &QPushButton::clicked, this, [credit, scroll] {
        credit->setText(QStringLiteral("Who told you to click on this bar !"));
        scroll->setText(kQuotation);
    });
    AboutWindow_ = toolWindow(this, "AboutWindow", QStringLiteral("Intro Window"), intro);
    AboutWindow_->setFloating(true);
    // The fixed size matches the intro picture's width of 353.
    AboutWindow_->setFixedSize(353, 435);
    AboutWindow_->setAllowedAreas(Qt::NoDockWidgetArea);
    // The timer belongs to AboutWindow_ and is deleted with it. It keeps running while the intro
    // is hidden.
    auto* timer = new QTimer(AboutWindow_);
    connect(timer, &QTimer::timeout, scroll, [scroll] {
        // With four lines, index 3 wraps to (3 + 1) % 4 = 0. A text not in the list, such as the
        // quotation, gives -1 and stays.
        const int i = int(kAcknowledgements.indexOf(scroll->text()));
        if (i >= 0)
            scroll->setText(kAcknowledgements[(i + 1) % kAcknowledgements.size()]);
    });
    timer->start(3000);
}

void TMainForm::buildCalibrationAndLog()
{
    calibration_ = new CalibrationTool(model_);
    ScreenCalibrateTool_ = toolWindow(this, "ScreenCalibrateToolWindow",
                                      QStringLiteral("Calibrate Screen Resolution"), calibration_);
    ScreenCalibrateTool_->setFloating(true);
    ScreenCalibrateTool_->resize(433, 369);
    ScreenCalibrateTool_->hide();
    // The MTF tool size is saved together with the calibration and read back by readSettings under
    // MTFtoolwidth and MTFtoolheight.
    connect(calibration_, &CalibrationTool::saveRequested, this,
            [this] { calibration_->save(*settings_, mtfToolWidth_, mtfToolHeight_); });

    // log() appends every message, including problem reports, to this memo.
    LogMemo_ = new QPlainTextEdit;
    LogMemo_->setObjectName(QStringLiteral("LogMemo"));
    LogMemo_->setReadOnly(true);
    Logwindow_ = toolWindow(this, "Logwindow", QStringLiteral("Logwindow"), LogMemo_);
    Logwindow_->setFloating(true);
    Logwindow_->hide();
    // Reopened, the log shows its newest line.
    connect(Logwindow_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            LogMemo_->verticalScrollBar()->setValue(LogMemo_->verticalScrollBar()->maximum());
    });
}

void TMainForm::buildOpdTool()
{
    // The first callback opens a Wave picture for the chosen channel, and the second shows a
    // problem in a warning box.
    opdFiles_ = new OPDFilesTool(
        model_, *settings_, [this](int channel) { imageCommand(PictureKind::Wave, channel); },
        [this](const QString& message) { reportProblem(message); });
    // The panel shows while measured data take part in every picture.
    auto showMeasured = [this] {
        // One line is built for each source of measured data in use. When none is in use, the
        // joined text is empty.
        QStringList used;
        if (opdFiles_->usesMeasuredWavefront()) {
            QStringList files;
            // The file names are listed in the order green, blue, red; channels without a file are
            // skipped.
            for (const std::string* f : {&state_.GreenOpdFile, &state_.BlueOpdFile, &state_.RedOpdFile})
                if (!f->empty())
                    files << QString::fromStdString(*f);
            used << QStringLiteral("Measured wavefront in use: ") +
                        (files.isEmpty() ? QStringLiteral("no file assigned") : files.join(QStringLiteral(", ")));
        }
        if (state_.Zernike.use)
            used << QStringLiteral("Zernike set in use: %1 terms%2")
                        .arg(state_.Zernike.termCount())
                        .arg(state_.Zernike.replacesTerms ? QStringLiteral(", replacing the panel's errors") : QString());
        if (state_.UseWft && state_.Wft)
            used << QStringLiteral("Wavefront file in use: ") +
                        QFileInfo(QString::fromStdString(state_.Wft->name())).fileName();
        if (opdFiles_->usesMirrorProfile())
            used << QStringLiteral("Mirror profile in use: ") +
                        (state_.MirrorProfileFile.empty()
                             ? QStringLiteral("none loaded")
                             : QFileInfo(QString::fromStdString(state_.MirrorProfileFile)).fileName());
        panel_->showMeasured(used.join(QLatin1Char('\n')));
    };
    connect(opdFiles_, &OPDFilesTool::measuredUseChanged, this, showMeasured);
    // A copy is kept so the Zernike tool's changes can refresh the same text.
    showMeasured_ = showMeasured;
    // The panel's request to stop using measured data reaches both this tool and, as
    // buildZernikeTool connects, the Zernike tool's two use boxes.
    connect(panel_, &TelescopePanel::measuredOffRequested, opdFiles_, &OPDFilesTool::stopUsingMeasured);
    OPDFilesTool_ = toolWindow(this, "OPDFilesToolWindow", opdFiles_->windowTitle(), opdFiles_);
    OPDFilesTool_->setFloating(true);
    OPDFilesTool_->setAllowedAreas(Qt::NoDockWidgetArea);
    OPDFilesTool_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    OPDFilesTool_->hide();
}

void TMainForm::buildZernikeTool()
{
    zernike_ = new ZernikeTool(model_, [this](const QString& message) { reportProblem(message); });
    ZernikeTool_ = toolWindow(this, "ZernikeToolWindow", zernike_->windowTitle(), zernike_);
    ZernikeTool_->setFloating(true);
    ZernikeTool_->setAllowedAreas(Qt::NoDockWidgetArea);
    ZernikeTool_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    ZernikeTool_->resize(460, 520);
    ZernikeTool_->hide();
    connect(zernike_, &ZernikeTool::sourcesChanged, this, [this] {
        // showMeasured_ is empty if buildOpdTool has not run; in that case nothing is refreshed.
        if (showMeasured_)
            showMeasured_();
    });
    connect(panel_, &TelescopePanel::measuredOffRequested, this, [this] {
        zernike_->UseBox->setChecked(false);
        zernike_->UseWftBox->setChecked(false);
    });
}

void TMainForm::buildDoubleStarTool()
{
    doubleStars_ = new DoubleStarTool;
    DoubleStarTool_ = toolWindow(this, "DoubleStarTool", doubleStars_->caption(), doubleStars_);
    DoubleStarTool_->setFloating(true);
    DoubleStarTool_->setAllowedAreas(Qt::NoDockWidgetArea);
    DoubleStarTool_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    DoubleStarTool_->hide();
    // The floating window's title follows the tool's caption.
    connect(doubleStars_, &DoubleStarTool::captionChanged, DoubleStarTool_, &QWidget::setWindowTitle);
    connect(doubleStars_, &DoubleStarTool::problem, this, &TMainForm::reportProblem);
    connect(doubleStars_, &DoubleStarTool::cellClicked, this, &TMainForm::doubleStarCellClicked);
    connect(doubleStars_, &DoubleStarTool::updateRequested, this, [this] {
        // An update request redraws only the active picture, and only if it is a double star
        // picture.
        if (TMDIImage* image = activeImage())
            if (image->traits().doubleStarTable)
                image->UpdateImage();
    });
}

// The progress window of long computations and the user guide.
void TMainForm::buildProgressAndGuide()
{
    // progressBar_ and the window holding it are shown and hidden by showProgress.
    auto* gauge = progressBar_ = new QProgressBar;
    gauge->setObjectName(QStringLiteral("Gauge1"));
    gauge->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: red; }"));
    ProgressWindow_ = toolWindow(this, "ProgressWindow", QStringLiteral("Wait--  calculating"), gauge);
    ProgressWindow_->setFloating(true);
    ProgressWindow_->hide();

    auto* browser = guideBrowser_ = new QTextBrowser;
    browser->setObjectName(QStringLiteral("GuideBrowser"));
    browser->setOpenLinks(true);
    // Every page of the guide takes the guide's one style.
    if (QFile css(QStringLiteral(":/guide/guide.css")); css.open(QIODevice::ReadOnly))
        browser->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
    GuideWindow_ = toolWindow(this, "GuideWindow", QStringLiteral("User Guide"), browser);
    GuideWindow_->setFloating(true);
    GuideWindow_->setAllowedAreas(Qt::NoDockWidgetArea);
    GuideWindow_->resize(620, 560);
    GuideWindow_->hide();
}

void TMainForm::showGuide(const QString& page)
{
    QTextBrowser* browser = guideBrowser_;
    // page is a path relative to the guide's resource folder, for example "shortcuts.html".
    browser->setSource(QUrl(QStringLiteral("qrc:/guide/") + page));
    GuideWindow_->show();
    GuideWindow_->raise();
}

// --- telescope files ---------------------------------------------------------------------

namespace {
// The recent-files list holds at most this many paths.
constexpr int kRecentFiles = 6;
const QString kTelescopeFilter = QStringLiteral("Quillmere telescopes (*.quillscope)");
} // namespace

QStringList TMainForm::recentTelescopeFiles() const
{
    // The list is stored as one setting, joined by newlines; empty parts are dropped when reading.
    const QString kept = settings_->read(QStringLiteral("RecentTelescopeFiles")).value_or(QString());
    return kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TMainForm::rememberRecent(const QString& path)
{
    // For example, with the list [a, b, c], saving b gives [b, a, c]. A new path pushes the oldest
    // off once there are more than six.
    QStringList files = recentTelescopeFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFiles)
        files.removeLast();
    settings_->write(QStringLiteral("RecentTelescopeFiles"), files.join(QLatin1Char('\n')));
}

void TMainForm::fillRecentMenu()
{
    // The menu is filled again from the settings on every show. An empty list shows a disabled
    // "(none)" item.
    recentMenu_->clear();
    const QStringList files = recentTelescopeFiles();
    for (const QString& f : files) {
        QAction* a = recentMenu_->addAction(QFileInfo(f).fileName());
        a->setStatusTip(f);
        connect(a, &QAction::triggered, this, [this, f] { openTelescopeFile(f); });
    }
    if (files.isEmpty())
        recentMenu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

bool TMainForm::openTelescopeFile(const QString& path)
{
    TelescopeSet set;
    std::vector<std::string> notes;
    // On a failed read the problem is reported and nothing in the panel or tools changes.
    if (const Status st = ReadTelescopeFile(path.toStdString(), set, &notes); !st) {
        reportProblem(QString::fromStdString(st.message));
        return false;
    }
    for (const std::string& note : notes)
        log(QString::fromStdString(note));
    // The telescopes are applied first, then the misalignment, the OPD choices and the Zernike
    // choices. The file name and the clean state are set last, so any edit signals raised while
    // these are applied do not leave the title marked.
    panel_->replaceScopes(set.telescopes, set.selected);
    panel_->setMisalignment(set.xShift, set.yShift);
    OPDFilesTool::Choices c;
    c.folder = QString::fromStdString(set.opdFolder);
    c.green = QString::fromStdString(set.greenOpd);
    c.blue = QString::fromStdString(set.blueOpd);
    c.red = QString::fromStdString(set.redOpd);
    c.profile = QString::fromStdString(set.mirrorProfile);
    c.useOpd = set.useOpd;
    c.useProfile = set.useProfile;
    opdFiles_->setChoices(c);
    ZernikeTool::Choices z;
    z.zernike = set.zernike;
    z.wftFile = QString::fromStdString(set.wftFile);
    z.conic = set.conic;
    z.applyNull = set.applyNull;
    z.useWft = set.useWft;
    zernike_->setChoices(z);
    telescopeFile_ = path;
    rememberRecent(path);
    setTelescopesModified(false);
    log(QStringLiteral("Telescopes read from ") + path);
    return true;
}

bool TMainForm::writeTelescopeFile(const QString& path)
{
    TelescopeSet set;
    set.telescopes = model_.list();
    // A current telescope of 0 (none) is saved as 1.
    set.selected = std::max(1, model_.current());
    set.xShift = panel_->xShift();
    set.yShift = panel_->yShift();
    const OPDFilesTool::Choices c = opdFiles_->choices();
    set.opdFolder = c.folder.toStdString();
    set.greenOpd = c.green.toStdString();
    set.blueOpd = c.blue.toStdString();
    set.redOpd = c.red.toStdString();
    set.mirrorProfile = c.profile.toStdString();
    set.useOpd = c.useOpd;
    set.useProfile = c.useProfile;
    const ZernikeTool::Choices z = zernike_->choices();
    set.zernike = z.zernike;
    set.wftFile = z.wftFile.toStdString();
    set.conic = z.conic;
    set.applyNull = z.applyNull;
    set.useWft = z.useWft;
    // If writing fails, telescopeFile_ and the change mark stay as they were, so Save asks again
    // next time.
    if (const Status st = WriteTelescopeFile(path.toStdString(), set); !st) {
        reportProblem(QString::fromStdString(st.message));
        return false;
    }
    telescopeFile_ = path;
    rememberRecent(path);
    setTelescopesModified(false);
    log(QStringLiteral("Telescopes saved to ") + path);
    return true;
}

void TMainForm::setTelescopesModified(bool modified)
{
    telescopesModified_ = modified;
    updateTitle();
}

void TMainForm::updateTitle()
{
    const QString file = telescopeFile_.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(telescopeFile_).fileName();
    // "[*]" is Qt's placeholder for the window-modified mark, which setWindowModified shows or
    // hides.
    setWindowTitle(file + QStringLiteral("[*] - ") + kCaption);
    setWindowModified(telescopesModified_);
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The title's change mark is the telescopes' alone: a picture window
    // closing in the MDI area clears the frame's, which is put back.
    if (e->type() == QEvent::ModifiedChange && isWindowModified() != telescopesModified_)
        setWindowModified(telescopesModified_);
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (telescopesModified_) {
        int answer = QMessageBox::Cancel;
        // saveQuestion_, when set, answers in place of the dialog with a QMessageBox button value.
        if (saveQuestion_) {
            answer = saveQuestion_();
        } else {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Quillmere"),
                            QStringLiteral("The telescopes have changed since they were saved. Save them?"),
                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
            box.setObjectName(QStringLiteral("SaveQuestion"));
            box.setDefaultButton(QMessageBox::Save);
            answer = box.exec();
        }
        // Cancel keeps the window open, and so does a chosen Save whose save fails or whose file
        // dialog is cancelled. Discard closes without saving.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveTelescopesClick())) {
            e->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(e);
}

void TMainForm::openTelescopesClick()
{
    // The dialog starts in the folder of the current file; with no file, the dialog picks its own
    // folder.
    const QString start = telescopeFile_.isEmpty() ? QString() : QFileInfo(telescopeFile_).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Telescopes"), start,
                                                      kTelescopeFilter + QStringLiteral(";;All files (*)"));
    if (!path.isEmpty())
        openTelescopeFile(path);
}

bool TMainForm::saveTelescopesClick()
{
    // A set that has never been saved has no file, so Save goes through Save As.
    return telescopeFile_.isEmpty() ? saveTelescopesAsClick() : writeTelescopeFile(telescopeFile_);
}

bool TMainForm::saveTelescopesAsClick()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Telescopes As"), telescopeFile_,
                                                kTelescopeFilter);
    if (path.isEmpty())
        return false;
    // The check ignores case, so "scopes.QUILLSCOPE" keeps its name and gets no second suffix.
    if (!path.endsWith(QLatin1String(kTelescopeFileSuffix), Qt::CaseInsensitive))
        path += QLatin1String(kTelescopeFileSuffix);
    return writeTelescopeFile(path);
}

// The intro opens in front of the main window, not behind it.
void TMainForm::showEvent(QShowEvent* e)
{
    // This runs only on the first show. The zero-delay timer waits until the main window is on
    // screen, so the intro placed and raised then ends up in front. An intro already closed by
    // then is left alone.
    QMainWindow::showEvent(e);
    if (introRaised_ || !AboutWindow_)
        return;
    introRaised_ = true;
    QTimer::singleShot(0, AboutWindow_, [this] {
        if (AboutWindow_->isVisible()) {
            placement_->place(AboutWindow_);
            AboutWindow_->raise();
            AboutWindow_->activateWindow();
        }
    });
}

// Overlapping windows, each one title bar down and to the right of the one
// before, at their own sizes: every title bar shows, the active window on top.
void TMainForm::cascade()
{
    // Minimized and hidden windows are skipped. The active window is added last, so its raise()
    // comes last and it ends on top.
    QList<QMdiSubWindow*> order;
    QMdiSubWindow* active = mdi_->activeSubWindow();
    for (QMdiSubWindow* s : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (!s->isMinimized() && !s->isHidden() && s != active)
            order << s;
    if (active && !active->isMinimized())
        order << active;
    // Each step is one title bar height plus 6. For example, a 20-pixel title bar gives windows at
    // 0, 26, 52 and so on.
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 6;
    int i = 0;
    for (QMdiSubWindow* s : order) {
        if (s->isMaximized())
            s->showNormal();
        s->move(i * step, i * step);
        s->raise();
        ++i;
    }
}

bool TMainForm::event(QEvent* e)
{
    // The hint of the control under the mouse goes to the first status panel.
    if (e->type() == QEvent::StatusTip) {
        // The tip is taken here and the event is not passed on, so the status bar's own message
        // area never shows hints.
        hintPanel_->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

void TMainForm::UpdateMenuItems()
{
    // The Window menu items are enabled only while at least one child window is open.
    const bool any = !mdi_->subWindowList().isEmpty();
    for (QAction* a : windowItems_)
        a->setEnabled(any);
}

TMDIImage* TMainForm::activeImage() const
{
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    // This is null when no window is active or when the active one is not a picture, for example a
    // plot window.
    return sub ? qobject_cast<TMDIImage*>(sub->widget()) : nullptr;
}

// --- what the image windows use -------------------------------------------------------------

int TMainForm::newImageSize() const
{
    // The accessors below let picture windows read and change the panel, the model and the tools
    // without knowing them.
    return panel_->newImageSize();
}

int TMainForm::currentScope() const
{
    return model_.current();
}

QString TMainForm::scopeName(int number) const
{
    return panel_->scopeName(number);
}

ParamTable TMainForm::scopeParams(int number) const
{
    return model_.params(number);
}

void TMainForm::selectScope(int number)
{
    panel_->SelectScope(number);
}

void TMainForm::markScopeSelected(int number)
{
    panel_->markSelected(number);
}

void TMainForm::setNextWindowPosition(QPoint p)
{
    NextWindowLeft = p.x();
    NextWindowTop = p.y();
}

void TMainForm::log(const QString& line)
{
    LogMemo_->appendPlainText(line);
}

bool TMainForm::prepareUpdate()
{
    // A false result means a computation is already running and the caller must not start another.
    // Otherwise the memory panel is refreshed first.
    if (busy_)
        return false;
    memoryPanel_->setText(MemoryStatusText(QueryMemory()));
    return true;
}

void TMainForm::nextSeeingMoment()
{
    model_.newSeeingScreen();
}

void TMainForm::setEngineLogQuiet(bool quiet)
{
    engineLogQuiet_ = quiet;
}

void TMainForm::showEyepiece(const QString& millimetres)
{
    panel_->showEyepiece(millimetres);
}

ColourLevels TMainForm::colourLevels() const
{
    return colorTool_->levels();
}

void TMainForm::showColourLevels(const ColourLevels& levels, bool dimming)
{
    // setLevels raises levelsChanged for each bar that moves, and applyingLevels_ makes LRGBChange
    // ignore those. One LRGBChange follows afterwards, and only if the levels really changed.
    applyingLevels_ = true;
    const ColourLevels before = colorTool_->levels();
    colorTool_->setLevels(levels);
    colorTool_->setDimming(dimming);
    applyingLevels_ = false;
    if (!(before == colorTool_->levels()))
        LRGBChange();
}

void TMainForm::setDimmingChecked(bool on)
{
    colorTool_->setDimming(on);
}

void TMainForm::setLuminosityLevel(int position)
{
    colorTool_->setLuminosity(position);
}

void TMainForm::showColourTool()
{
    // Docked beside the panel unless the user floated it; floating, it is
    // placed inside the picture area like the other tools.
    if (!ColorTool_->isFloating() && dockWidgetArea(ColorTool_) == Qt::NoDockWidgetArea)
        addDockWidget(Qt::LeftDockWidgetArea, ColorTool_);
    // Where the telescope panel and the tool do not both fit down the left
    // side (a small screen), the tool floats over the picture area instead of
    // squeezing the panel or pushing the window off the screen.
    const int column = TelescopeTool_->minimumSizeHint().height() + ColorTool_->minimumSizeHint().height();
    const QScreen* screen = this->screen();
    const int room = mdi_->height() > 0 ? mdi_->height() : (screen ? screen->availableGeometry().height() : 0);
    if (!ColorTool_->isFloating() && column > room) {
        ColorTool_->setFloating(true);
        placement_->place(ColorTool_);
    }
    ColorTool_->show();
    // Beside the picture whose colours it sets, not over it.
    if (ColorTool_->isFloating())
        stepAsideFromActive(ColorTool_);
    ColorTool_->raise();
}

void TMainForm::fillPsfWindows(const Plane& plane, float peak, int sampleCount)
{
    // With no PSF window open, the computed plane is not turned into a profile at all.
    if (!psf_)
        return;
    // The radial profile is computed at the state's current transform size and the resolution
    // parameter.
    const double resolution = state_.Params[prmResolution].Value;
    const PsfProfile profile = RadialProfile(plane, peak, sampleCount, state_.FftSize, resolution);
    psf_->fill(profile, scopeName(currentScope()), state_.FftSize, resolution);
}

void TMainForm::fillMtfWindows(const MtfCurves& curves, bool checkUndersampling)
{
    // With no MTF window open, the curves are dropped.
    if (mtf_)
        mtf_->fillStar(curves, scopeName(currentScope()), checkUndersampling);
}

void TMainForm::fillMtfChannel(int pass, int wavelength, const MtfCurves& curves)
{
    if (mtf_)
        mtf_->fillChannel(pass, wavelength, curves);
}

double TMainForm::separation() const
{
    // The double star accessors read the values currently set in the double star tool.
    return doubleStars_->separation();
}

int TMainForm::positionAngle() const
{
    return doubleStars_->positionAngle();
}

DoubleStarView TMainForm::doubleStarView() const
{
    return doubleStars_->view();
}

double TMainForm::magnitudeA() const
{
    return doubleStars_->MagnitudeA;
}

double TMainForm::magnitudeB() const
{
    return doubleStars_->MagnitudeB;
}

void TMainForm::showDoubleStarTool(QWidget* imageWindow)
{
    // Under the picture, 50 pixels below its bottom edge, wholly on the screen
    // that holds the main window.
    QWidget* frame = imageWindow->parentWidget() ? imageWindow->parentWidget() : imageWindow;
    const QPoint at = frame->mapToGlobal(QPoint(0, frame->height() + 50));
    doubleStarOwner_ = imageWindow;
    // The tool is shown before its frame size is read, and the size is never smaller than its size
    // hint. The main window's screen is used when known; otherwise all available screens are
    // searched.
    DoubleStarTool_->show();
    QList<QRect> screen;
    if (QScreen* s = this->screen())
        screen << s->availableGeometry();
    const QSize size = DoubleStarTool_->frameGeometry().size().expandedTo(DoubleStarTool_->sizeHint());
    DoubleStarTool_->move(PlaceOnScreen(size, std::nullopt, at, screen.isEmpty() ? AvailableScreens() : screen));
    DoubleStarTool_->raise();
}

void TMainForm::doubleStarCellClicked(int row, int column)
{
    TMDIImage* image = activeImage();
    if (!image)
        return;
    if (!image->traits().doubleStarTable) {
        // The box is opened without blocking and deletes itself when closed.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmere"),
                                    QStringLiteral("Activate a double star-window"), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ActivateDoubleBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Only the "Nr" cell picks a pair; the others are edited in place.
    if (column != 0)
        return;
    // Picking a row changes the pair, and the picture is then drawn again for it.
    doubleStars_->pickRow(row);
    image->UpdateImage();
}

void TMainForm::showProgress(int done, int total)
{
    QProgressBar* gauge = progressBar_;
    // done equal to or greater than total counts as finished, and so does total 0. Bar, panel and
    // progress window change only when the running state flips.
    const bool running = done < total;
    if (running != busy_) {
        busy_ = running;
        // While events run inside the computation, no other command may start one.
        toolBar_->setEnabled(!running);
        TelescopeTool_->setEnabled(!running);
        ProgressWindow_->setVisible(running);
    }
    // For example, 3 of 8 gives 37.5 before NintI. A total of 0 leaves the gauge unchanged and
    // avoids a division by zero.
    if (gauge && total > 0)
        gauge->setValue(NintI(double(done) / total * 100.0));
}

StarPhotoWindow* TMainForm::openStarPhotoWindow()
{
    // The window is created once and reused; its telescope is taken from the parameters current at
    // that moment. For example, an aperture of 200 at f/5 gives a focal length of 1000.
    if (!starPhoto_) {
        starPhoto_ = new StarPhotoWindow(settings_.get(), this);
        const double aperture = state_.Params[prmAperture].Value;
        starPhoto_->setTelescope(aperture, aperture * state_.Params[prmFocalRatio].Value,
                                 state_.Params[prmObstruction].Value);
        connect(starPhoto_, &StarPhotoWindow::useAsTelescope, this,
                [this](const FittedTelescope& t, const QString& name) { useFittedTelescope(t, name); });
        // placeTopLevel runs only on creation; later opens keep the position the user gave it.
        placeTopLevel(starPhoto_);
    }
    starPhoto_->show();
    starPhoto_->raise();
    starPhoto_->activateWindow();
    return starPhoto_;
}

TMDIImage* TMainForm::pictureToPrint()
{
    TMDIImage* image = activeImage();
    // A picture window that has no image yet counts as nothing to print.
    if (!image || image->displayImage().isNull())
        statusBar()->showMessage(QStringLiteral("No picture to print: click the picture to print first."), 6000);
    return image && !image->displayImage().isNull() ? image : nullptr;
}

void TMainForm::printActivePicture()
{
    TMDIImage* image = pictureToPrint();
    if (!image)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(image->windowCaption());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Picture"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        reportProblem(QStringLiteral("The printer could not be started: check it in the print dialog."));
        return;
    }
    // The painter's coordinates start at the printable area's corner, so only the paint
    // rectangle's size in printer pixels is passed.
    PaintPicturePage(painter, QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()),
                     image->printPage());
    painter.end();
    statusBar()->showMessage(QStringLiteral("Printed: ") + image->windowCaption(), 6000);
}

bool TMainForm::exportActivePdf(QString path)
{
    TMDIImage* image = pictureToPrint();
    if (!image)
        return false;
    const QString filter = QStringLiteral("PDF documents (*.pdf)");
    // A path given by the caller skips the dialog. WithFilterExtension is applied to the dialog's
    // answer, and a cancelled dialog returns an empty path, so nothing is written.
    if (path.isEmpty())
        path = WithFilterExtension(QFileDialog::getSaveFileName(this, QStringLiteral("Export PDF"),
                                                                DialogFolder(QStringLiteral("pdf")), filter),
                                   filter);
    if (path.isEmpty())
        return false;
    // The folder is remembered under "pdf" for the next Export PDF dialog.
    RememberDialogFile(QStringLiteral("pdf"), path);
    const Status st = WritePicturePagePdf(image->printPage(), path.toStdString());
    if (!st) {
        reportProblem(QString::fromStdString(st.message));
        return false;
    }
    statusBar()->showMessage(QStringLiteral("Saved ") + QFileInfo(path).fileName(), 6000);
    return true;
}

void TMainForm::placeTopLevel(QWidget* window)
{
    // First shown over the picture area's corner, whole on the screen (not
    // where the window manager happens to put it, over the menu and panel).
    window->adjustSize();
    // The window starts 12 pixels in from the picture area's top left corner, moved where needed
    // to lie whole on an available screen, then moved aside from the active picture.
    window->move(PlaceOnScreen(window->size(), std::nullopt, mdi_->mapToGlobal(QPoint(12, 12)), AvailableScreens()));
    stepAsideFromActive(window);
}

CompareWindow* TMainForm::openCompareWindow()
{
    // Like the star photo window, it is created once; the telescope list is handed over again on
    // every open.
    if (!compare_) {
        compare_ = new CompareWindow(state_, this);
        placeTopLevel(compare_);
    }
    compare_->setTelescopes(model_.list(), model_.current());
    compare_->show();
    compare_->raise();
    compare_->activateWindow();
    return compare_;
}

void TMainForm::useFittedTelescope(const FittedTelescope& telescope, const QString& name)
{
    auto scopes = model_.list();
    // When the list is full, nothing changes except the report.
    if (int(scopes.size()) >= TelescopePanel::kMaxScopes) {
        reportProblem(QStringLiteral("The telescope list is full (%1 telescopes): remove one or open another "
                                     "file before adding the fitted telescope.")
                          .arg(TelescopePanel::kMaxScopes));
        return;
    }
    scopes.push_back({name.toStdString(), telescope.params});
    // The new telescope is last in the list and becomes the selected one, since its 1-based number
    // equals the new size.
    panel_->replaceScopes(scopes, int(scopes.size()));
    panel_->setMisalignment(telescope.xShiftMm, telescope.yShiftMm);
    setTelescopesModified(true);
    // Only the Zernike set is replaced; the tool's other choices, such as the wavefront file, stay
    // as they were.
    ZernikeTool::Choices z = zernike_->choices();
    z.zernike = telescope.zernike;
    zernike_->setChoices(z);
    for (const std::string& note : telescope.notes)
        log(QString::fromStdString(note));
    statusBar()->showMessage(QStringLiteral("%1 added: its fitted aberrations are the Zernike set in use; every "
                                            "picture now shows it.")
                                 .arg(name),
                             8000);
}

void TMainForm::reportProblem(const QString& message)
{
    log(message);
    // The box does not block, deletes itself when closed, and the message is also kept in the log.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"), message,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ProblemBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// --- image setting -------------------------------------------------------------------------------

void TMainForm::LRGBChange()
{
    // This is set only while showColourLevels moves the bars, so that the picture is not
    // recoloured once per bar.
    if (applyingLevels_)
        return;
    if (TMDIImage* image = activeImage())
        image->ApplyColourBalance();
}

void TMainForm::CheckBox1Click(bool on)
{
    TMDIImage* image = activeImage();
    // Pictures that do not follow the telescope ignore the dimming box entirely.
    if (!image || !image->traits().followsTelescope)
        return;
    image->Dimming = on;
    if (!on) {
        // Turning dimming off puts the luminosity slider back at 100.
        colorTool_->setLuminosity(100);
        return;
    }
    // The exit pupil against 1/32 inch sets the lightness (CIE L*) of the view.
    colorTool_->setLuminosity(
        DimmedLuminosity(state_.Params[prmAperture].Value, image->zoomFactor(), state_.ViewMagnification));
}

} // namespace qm
