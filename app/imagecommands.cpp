// The image commands of the main window: the pictures, their placement, the
// update of the active picture, Calculate all, and the MTF and PSF/EE windows.
#include "app/mainwindow.h"

#include "imagefiles/imagefiles.h"

#include "analysis/chromacontrol.h"
#include "analysis/d3wavefront.h"
#include "analysis/slicewindow.h"
#include "analysis/mtfwindow.h"
#include "analysis/psfwindow.h"
#include "app/telescopepanel.h"
#include "engine/fft.h"
#include "engine/nint.h"
#include "engine/pupil.h"
#include "imagewin/childimage.h"

#include <QDockWidget>
#include <QEvent>
#include "app/toolplacement.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace qm {

namespace {

// Calls back on every resize of the watched widget.
class SizeWatcher : public QObject {
public:
    SizeWatcher(QObject* parent, std::function<void(QSize)> onResize)
        : QObject(parent), onResize_(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            onResize_(static_cast<QWidget*>(watched)->size());
        return false;
    }

private:
    std::function<void(QSize)> onResize_;
};

// A plot window is never made smaller than this, whatever arranges it, and is
// wide enough for its caption.
constexpr QSize kPlotMinimum(240, 180);

void fitCaption(QMdiSubWindow* sub, const QString& caption)
{
    // Room for the icon and the title bar's buttons besides the text.
    const int needed = sub->fontMetrics().horizontalAdvance(caption) + 96;
    sub->setMinimumWidth(std::max(kPlotMinimum.width(), needed));
}

} // namespace

void TMainForm::placeBeside()
{
    if (mdi_->subWindowList().isEmpty())
        NextWindowLeft = 0;
    NextWindowTop = 0;
    QMdiSubWindow* active = mdi_->activeSubWindow();
    if (active && qobject_cast<TMDIImage*>(active->widget())) {
        const QRect a = active->geometry();
        NextWindowLeft = a.x() + a.width();
        NextWindowTop = a.y();
        // Left of the plot windows' column.
        if (mdi_->viewport()->width() - plotColumnWidth() - a.width() < NextWindowLeft) {
            NextWindowLeft = 0;
            NextWindowTop += a.height();
        }
    }
}

void TMainForm::imageCommand(PictureKind kind, int opdChannel)
{
    if (busy_)
        return;
    ImageKind = kind;
    placeBeside();
    CreateImageWindow(kind, opdChannel);
}

// A child window's own menu carries the platform's keys (Ctrl+W to close,
// Ctrl+F6 ...), which the main window's Window menu owns: with both, Qt calls
// the key ambiguous and neither runs.
void TMainForm::leaveShortcutsToMenus(QMdiSubWindow* sub)
{
    if (QMenu* menu = sub->systemMenu())
        for (QAction* a : menu->actions())
            a->setShortcuts({});
}

TMDIImage* TMainForm::CreateImageWindow(PictureKind kind, int opdChannel)
{
    auto* image = new TMDIImage(kind, imageLinks(), opdChannel);
    if (!image->lastStatus() && image->traits().shape != PictureShape::FromFile && state_.PupilSampleCount == 0) {
        // Nothing to draw (the window has said why): no black window.
        delete image;
        return nullptr;
    }
    // A picture's window is its picture's size (the zoom bar shows more or
    // less field): no maximize button, and its frame does not resize.
    QMdiSubWindow* sub = mdi_->addSubWindow(image, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    leaveShortcutsToMenus(sub);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    // Dragging its frame snaps it back: more field comes from the zoom bar.
    sub->installEventFilter(new SizeWatcher(sub, [sub](QSize size) {
        if (!sub->isMinimized() && !sub->isMaximized() && size != sub->sizeHint())
            QTimer::singleShot(0, sub, [sub] {
                if (!sub->isMinimized() && !sub->isMaximized())
                    sub->resize(sub->sizeHint());
            });
    }));
    sub->adjustSize();
    sub->move(freePlaceFor(sub, {NextWindowLeft, NextWindowTop}));
    sub->setWindowTitle(image->caption());
    connect(image, &TMDIImage::captionChanged, sub, &QWidget::setWindowTitle);
    connect(sub, &QObject::destroyed, this, [this] {
        // The double-star tool goes with its picture.
        if (DoubleStarTool_ && !doubleStarOwner_)
            DoubleStarTool_->hide();
        UpdateMenuItems();
    });
    sub->show();
    moveToolsClearOf(sub);
    // A new picture comes to the front.
    lastActiveImage_ = sub;
    mdi_->setActiveSubWindow(sub);
    sub->raise();
    if (image->traits().doubleStarTable)
        showDoubleStarTool(image);
    panel_->SelectScope(model_.current());
    UpdateMenuItems();
    return image;
}

void TMainForm::moveToolsClearOf(QMdiSubWindow* sub)
{
    // Floating tools stay above the main window: one over the new picture
    // steps aside (the picture is what the user asked to see).
    const QRect picture(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || !w->isWindow() || w->windowType() == Qt::Popup ||
            w->windowType() == Qt::ToolTip || w->isMinimized())
            continue;
        const QPoint to = ClearOfPicture(w->frameGeometry(), picture, screen->availableGeometry());
        if (to != w->frameGeometry().topLeft())
            w->move(to);
    }
}

QPoint TMainForm::freePlaceFor(QMdiSubWindow* sub, QPoint preferred) const
{
    // The picture area, and every other window on show (the plot windows included).
    QList<QRect> taken;
    for (QMdiSubWindow* other : mdi_->subWindowList())
        if (other != sub && other->isVisible() && !other->isMinimized())
            taken << other->geometry();
    const QRect area(QPoint(0, 0), mdi_->viewport()->size().expandedTo(sub->size()));
    return FreePlace(sub->size(), taken, area, preferred);
}

void TMainForm::stepAsideFromActive(QWidget* window)
{
    // A top-level window beside the active picture rather than over it.
    QMdiSubWindow* active = mdi_->activeSubWindow();
    if (active && screen())
        window->move(ClearOfPicture(window->frameGeometry(), QRect(active->mapToGlobal(QPoint(0, 0)), active->size()),
                                    screen()->availableGeometry()));
}

int TMainForm::plotColumnWidth() const
{
    int width = 0;
    for (QWidget* form : {static_cast<QWidget*>(mtf_.data()), static_cast<QWidget*>(psf_.data())})
        if (form)
            if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()); sub && sub->isVisible())
                width = std::max(width, sub->width());
    return width;
}

// The MTF window at the top of the right edge, the PSF/EE window under it.
void TMainForm::placePlotWindow(QMdiSubWindow* sub)
{
    const int right = mdi_->viewport()->width();
    int top = 0;
    for (QWidget* form : {static_cast<QWidget*>(mtf_.data()), static_cast<QWidget*>(psf_.data())})
        if (form)
            if (auto* other = qobject_cast<QMdiSubWindow*>(form->parentWidget());
                other && other != sub && other->isVisible())
                top = std::max(top, other->geometry().bottom() + 1);
    // There when it covers no picture; else the first free place.
    sub->move(freePlaceFor(sub, QPoint(std::max(0, right - sub->width()), top)));
    moveToolsClearOf(sub);
}

void TMainForm::subWindowActivated(QMdiSubWindow* sub)
{
    UpdateMenuItems();
    if (!sub)
        return;
    auto* image = qobject_cast<TMDIImage*>(sub->widget());
    if (!image)
        return;
    // Focus coming back to the same picture (after a tool window or the log was
    // used) leaves the panel on the telescope the user chose meanwhile.
    if (sub == lastActiveImage_)
        return;
    lastActiveImage_ = sub;
    image->FormActivate();
}

void TMainForm::arrange(const std::function<void()>& how)
{
    arranging_ = true;
    how();
    arranging_ = false;
}

QMdiSubWindow* TMainForm::openOnce(bool& openFlag, const std::function<QWidget*()>& make,
                                   const char* subWindowName, Qt::WindowFlags flags)
{
    if (openFlag)
        return nullptr;
    QWidget* form = make();
    QMdiSubWindow* sub = mdi_->addSubWindow(form, flags);
    leaveShortcutsToMenus(sub);
    sub->setObjectName(QString::fromLatin1(subWindowName));
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(form->windowTitle());
    sub->setMinimumSize(kPlotMinimum);
    openFlag = true;
    connect(sub, &QObject::destroyed, this, [this, &openFlag] {
        openFlag = false;
        UpdateMenuItems();
    });
    return sub;
}

void TMainForm::StarImageButtonClick()
{
    imageCommand(PictureKind::Star);
}

void TMainForm::RxSpeedButton2Click()
{
    imageCommand(PictureKind::Intra);
}

void TMainForm::RxSpeedButton1Click()
{
    imageCommand(PictureKind::Double);
}

void TMainForm::PlanetImageButtonClick()
{
    if (busy_)
        return;
    const QString start = settings_->read(QStringLiteral("ImageDirectory")).value_or(QString());
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load a planetary image"), start,
        QStringLiteral("All pictures (*.jpg *.JPG *.jpeg *.JPEG *.bmp *.BMP *.tif *.TIF *.tiff *.TIFF *.png *.PNG "
                       "*.fits *.FITS *.fit *.FIT *.fts *.FTS);;"
                       "JPEG (*.jpg *.JPG *.jpeg);;BMP (*.bmp *.BMP);;TIFF (*.tif *.TIF *.tiff);;PNG (*.png *.PNG);;"
                       "FITS (*.fits *.FITS *.fit *.FIT *.fts *.FTS)"));
    if (file.isEmpty())
        return;
    openPlanetFile(file);
}

void TMainForm::openPlanetFile(const QString& file)
{
    settings_->write(QStringLiteral("ImageDirectory"), QFileInfo(file).absolutePath() + QLatin1Char('/'));
    // A picture that cannot be read is refused here, with its reason, instead
    // of opening an empty window or failing at the update. A large one is
    // scaled down to fit (its window says so).
    QImage picture;
    if (const Status st = LoadPicture(file.toStdString(), picture); !st) {
        reportProblem(QString::fromStdString(st.message));
        return;
    }
    ImageKind = PictureKind::Planet;
    PlanetFile = file;
    // Below the active picture, at the left edge.
    if (mdi_->subWindowList().isEmpty())
        NextWindowLeft = 0;
    NextWindowTop = 0;
    if (QMdiSubWindow* active = mdi_->activeSubWindow(); active && qobject_cast<TMDIImage*>(active->widget())) {
        NextWindowTop = active->height();
        NextWindowLeft = 0;
    }
    CreateImageWindow(PictureKind::Planet);
}

void TMainForm::openPlanetView(const QString& file, double resolution)
{
    ImageKind = PictureKind::Quil;
    PlanetFile = file;
    PlanetResolution = resolution;
    placeBeside();
    CreateImageWindow(PictureKind::Quil);
}

void TMainForm::RxSpeedButton3Click()
{
    imageCommand(PictureKind::Chroma);
}

void TMainForm::AllScopeButtonClick()
{
    if (busy_)
        return;
    updateImagesOfCurrentScope(true);
}

void TMainForm::updateImagesOfCurrentScope(bool withWave3d)
{
    const auto subs = mdi_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        QPointer<QMdiSubWindow> sub = *it;
        if (!sub)
            continue;
        if (auto* image = qobject_cast<TMDIImage*>(sub->widget())) {
            if (image->ScopeNumber == model_.current())
                image->UpdateImage();
        } else if (auto* wave = qobject_cast<TD3Wave*>(sub->widget()); wave && withWave3d) {
            wave->Wave3dUpdateButtonClick();
        }
    }
}

TSliceForm* TMainForm::sliceForm() const
{
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* form = qobject_cast<TSliceForm*>(sub->widget()))
            return form;
    return nullptr;
}

TD3Wave* TMainForm::wave3dForm() const
{
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* form = qobject_cast<TD3Wave*>(sub->widget()))
            return form;
    return nullptr;
}

void TMainForm::refreshWave3d()
{
    if (!d3WaveOpen_)
        return;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* form = qobject_cast<TD3Wave*>(sub->widget()))
            form->Wave3dUpdateButtonClick();
}

void TMainForm::RxSpeedButton8Click()
{
    if (busy_)
        return;
    QMdiSubWindow* sub = openOnce(sliceFormOpen_, [this] {
        return static_cast<QWidget*>(new TSliceForm(state_, *this, *this));
    }, "SliceSubWindow");
    if (!sub)
        return;
    auto* form = static_cast<TSliceForm*>(sub->widget());
    connect(form, &TSliceForm::captionChanged, sub, [sub](const QString& caption) {
        sub->setWindowTitle(caption);
        fitCaption(sub, caption);
    });
    // The window takes the size of its new picture, frame included, within
    // the picture area (a larger picture scrolls) and never below its controls.
    auto fit = [this, sub, form](QSize client) {
        const QSize frame = sub->size() - form->size();
        const QSize smallest = form->minimumSize() + frame;
        const QSize size = (client + frame).boundedTo(mdi_->viewport()->size()).expandedTo(smallest);
        arrange([&] { sub->resize(size); });
    };
    connect(form, &TSliceForm::sizeWanted, sub, fit);
    sub->show();
    fit(QSize(342, 247));
    sub->move(freePlaceFor(sub, sub->pos()));
    moveToolsClearOf(sub);
    UpdateMenuItems();
}

void TMainForm::N3dWavefront1Click()
{
    QMdiSubWindow* sub = openOnce(d3WaveOpen_, [this] { return static_cast<QWidget*>(new TD3Wave(state_)); },
                                  "D3WaveSubWindow");
    if (!sub)
        return;
    sub->show();
    auto* form = sub->widget();
    const QSize frame = sub->size() - form->size();
    arrange([&] { sub->resize(QSize(377, 348) + frame); });
    sub->move(freePlaceFor(sub, sub->pos()));
    moveToolsClearOf(sub);
    UpdateMenuItems();
}

TMDIImage* TMainForm::starForPlots() const
{
    TMDIImage* active = activeImage();
    if (active && active->Kind == PictureKind::Star)
        return active;
    const auto stack = mdi_->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto* image = qobject_cast<TMDIImage*>((*it)->widget()); image && image->Kind == PictureKind::Star)
            return image;
    return active;
}

void TMainForm::RxSpeedButton6Click()
{
    OPDFilesTool_->setVisible(!OPDFilesTool_->isVisible());
    if (OPDFilesTool_->isVisible())
        OPDFilesTool_->raise();
}

void TMainForm::PointAtClick()
{
    if (!prepareUpdate())
        return;
    if (TMDIImage* image = activeImage())
        image->UpdateImage();
}

void TMainForm::RxSpeedButton5Click()
{
    if (busy_)
        return;
    // The star to deliver MTF data: the active picture if it is a star,
    // else the star picture last in front.
    TMDIImage* image = starForPlots();
    const Qt::WindowFlags frame = Qt::SubWindow | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint;
    if (QMdiSubWindow* sub = openOnce(mtfFormOpen_, [] { return static_cast<QWidget*>(new TMTFForm); },
                                      "MtfSubWindow", frame)) {
        mtf_ = static_cast<TMTFForm*>(sub->widget());
        sub->setWindowTitle(QStringLiteral("MTFForm"));
        connect(mtf_, &TMTFForm::captionChanged, sub, [sub](const QString& caption) {
            sub->setWindowTitle(caption);
            fitCaption(sub, caption);
        });
        // The first size and the events of showing are not the user's.
        arrange([&] {
            sub->resize(mtfToolWidth_, mtfToolHeight_);
            sub->show();
            placePlotWindow(sub);
        });
        // Only the user's own resizing is remembered, not an arrangement or the
        // minimum a too small stored size was raised to.
        sub->installEventFilter(new SizeWatcher(sub, [this, sub](QSize size) {
            if (arranging_ || sub->isMinimized() || sub->isMaximized() || sub->isShaded())
                return;
            if (size.width() == mtfToolWidth_ && size.height() == mtfToolHeight_)
                return;
            mtfToolWidth_ = size.width();
            mtfToolHeight_ = size.height();
            WriteMtfToolSize(*settings_, mtfToolWidth_, mtfToolHeight_);
        }));
        UpdateMenuItems();
    }
    // The active star's curves at once: kept from its computation, or
    // computed now.
    if (mtfFormOpen_ && image && image->MtfComputed) {
        fillMtfWindows(image->mtfCurves, false);
    } else if (mtfFormOpen_ && image) {
        auto* imageSub = qobject_cast<QMdiSubWindow*>(image->parentWidget());
        mdi_->setActiveSubWindow(imageSub);
        image->UpdateImage();
    }
}

void TMainForm::RxSpeedButton7Click()
{
    TMDIImage* image = starForPlots();
    QMdiSubWindow* sub = openOnce(psfFormOpen_, [] { return static_cast<QWidget*>(new TPSFFORM); },
                                  "PsfSubWindow");
    if (!sub)
        return;
    psf_ = static_cast<TPSFFORM*>(sub->widget());
    connect(psf_, &TPSFFORM::captionChanged, sub, [sub](const QString& caption) {
        sub->setWindowTitle(caption);
        fitCaption(sub, caption);
    });
    arrange([&] { sub->resize(256, 256); });
    sub->show();
    placePlotWindow(sub);
    UpdateMenuItems();
    // Show the active picture's curves at once.
    if (image && image->PsfPlane)
        fillPsfWindows(*image->PsfPlane, float(image->PsfPeak), image->PsfSampleCount);
}

void TMainForm::CallChromaticControlClick()
{
    QMdiSubWindow* sub = openOnce(chromaControlsOpen_, [this] {
        return static_cast<QWidget*>(new TChromaControls(model_));
    }, "ChromaSubWindow");
    if (!sub)
        return;
    sub->resize(sub->sizeHint().expandedTo(QSize(341, 299)));
    sub->show();
    sub->move(freePlaceFor(sub, sub->pos()));
    moveToolsClearOf(sub);
    UpdateMenuItems();
}

void TMainForm::RxSpeedButton4Click()
{
    QDockWidget* tool = ScreenCalibrateTool_;
    tool->setVisible(!tool->isVisible());
    const QSize client = mdi_->size();
    const int left = NintI(client.width() - tool->width() * 1.5) + TelescopeTool_->width();
    const int top = NintI(client.height() - tool->height() * 1.5) + 130;
    tool->move(mapToGlobal(QPoint(std::max(0, left), std::max(0, top))));
}

} // namespace qm
