// The chromatic controls and the chromatic star driven through the real main
// window.
#include "analysis/chromacontrol.h"
#include "app/doublestartool.h"
#include "app/imagesetting.h"
#include "app/settingsstore.h"
#include "imagefiles/fits.h"
#include "support/mainwindowtest.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSlider>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTableWidget>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <qcustomplot.h>

namespace {

using qmtest::MainWindowTest;

int selectedCount(const qm::SimState& s)
{
    int n = 0;
    for (bool b : s.SelectedWavelengths)
        n += b;
    return n;
}

TEST_F(MainWindowTest, ChromaticControlsEditTheSelectionAndTheCoefficients)
{
    QAction* open = window->findChild<QAction*>("CallChromaticControl");
    ASSERT_TRUE(open && open->isEnabled());
    open->trigger();
    open->trigger();   // at most one window
    auto* c = window->findChild<qm::TChromaControls*>();
    ASSERT_TRUE(c);
    EXPECT_EQ(window->findChildren<qm::TChromaControls*>().size(), 1);
    EXPECT_TRUE(window->ChromaControlsOpen);

    // Start-up selection: three lines on the photopic curve.
    EXPECT_EQ(c->ChromaticWaveList->count(), 301);
    EXPECT_EQ(c->ChromaticWaveList->currentRow(), 155);
    EXPECT_EQ(c->ChromaticWaveList->item(86)->checkState(), Qt::Checked);
    EXPECT_EQ(c->ChromaticWaveList->item(146)->checkState(), Qt::Checked);
    EXPECT_EQ(c->ChromaticWaveList->item(256)->checkState(), Qt::Checked);
    EXPECT_EQ(c->SpectralLine->dataCount(), 3);
    EXPECT_EQ(c->PhotopLine->dataCount(), 301);
    EXPECT_EQ(c->SpectralLine->lineStyle(), QCPGraph::lsImpulse);
    EXPECT_EQ(c->SpectralLine->pen().color(), QColor(Qt::red));

    // A check by hand, the grid, Clear All.
    c->ChromaticWaveList->item(200)->setCheckState(Qt::Checked);
    EXPECT_TRUE(window->Sim().SelectedWavelengths[200]);
    EXPECT_EQ(c->SpectralLine->dataCount(), 4);
    c->ChromaSteps->setValue(50);   // 450, 500, ..., 700
    EXPECT_EQ(selectedCount(window->Sim()), 6);
    EXPECT_FALSE(window->Sim().SelectedWavelengths[200 + 1]);
    EXPECT_EQ(c->SpectralLine->dataCount(), 6);
    c->ChromaStart->setValue(600);
    c->ChromaEnd->setValue(500);   // From past To: nothing
    EXPECT_EQ(selectedCount(window->Sim()), 0);
    c->ChromaStart->setValue(400);
    c->ChromaEnd->setValue(700);
    c->ChromaSteps->setValue(25);
    EXPECT_EQ(selectedCount(window->Sim()), 12);
    c->RxSpeedButton1->click();
    EXPECT_EQ(selectedCount(window->Sim()), 0);
    EXPECT_EQ(c->SpectralLine->dataCount(), 0);

    // Coefficients go into the parameters and the telescope's entry.
    c->ChromaLateralSpin->setValue(0.5);
    c->ChromaShiftSpin->setValue(-0.3);
    EXPECT_EQ(window->Sim().Params[qm::prmChromaLateral].Value, 0.5);
    EXPECT_TRUE(window->Sim().Params[qm::prmChromaLateral].Enabled);
    EXPECT_EQ(model().params(1)[qm::prmChromaShift].Value, -0.3);
    c->ChromaLateralSpin->setValue(0.0);
    EXPECT_FALSE(window->Sim().Params[qm::prmChromaLateral].Enabled);
    EXPECT_TRUE(window->Sim().Params[qm::prmChromaShift].Enabled);

    // Closed and reopened, it shows the state as left.
    c->ChromaticWaveList->item(10)->setCheckState(Qt::Checked);
    window->findChild<QMdiSubWindow*>("ChromaSubWindow")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->ChromaControlsOpen);
    open->trigger();
    c = window->findChild<qm::TChromaControls*>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ChromaShiftSpin->value(), -0.3);
    EXPECT_EQ(c->ChromaticWaveList->item(10)->checkState(), Qt::Checked);
    EXPECT_EQ(c->SpectralLine->dataCount(), 1);
}

TEST_F(MainWindowTest, ChromaButtonMakesAColourStarAndGivesTheFrameBack)
{
    auto* button = window->findChild<QToolButton*>("RxSpeedButton3");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* image = imageAt(0);
    EXPECT_EQ(image->Kind, qm::PictureKind::Chroma);
    EXPECT_EQ(image->size(), QSize(256 + 32, 256 + 23));
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 (1224x) - colour star");
    EXPECT_TRUE(logLines().contains("Intializing chroma 512"));
    // Three colours: the centre is white-ish, red and blue both present.
    const QRgb centre = image->spareImage().pixel(128, 128);
    EXPECT_GT(qRed(centre), 200);
    EXPECT_GT(qGreen(centre), 200);
    EXPECT_GT(qBlue(centre), 200);
    EXPECT_FALSE(window->findChild<QDockWidget*>("ProgressWindow")->isVisible());
    EXPECT_TRUE(window->findChild<QToolBar*>("ToolBar")->isEnabled());
    EXPECT_FALSE(window->busy());
    // The update recomputes with the state's selection.
    window->Sim().SelectedWavelengths.fill(false);
    image->findChild<QToolButton*>("UpdateButton")->click();
    EXPECT_EQ(image->spareImage().pixel(128, 128), qRgb(0, 0, 0));
}

} // namespace

namespace {

TEST_F(MainWindowTest, DoubleStarWindowToolAndTable)
{
    qm::DoubleStarTool* tool = window->doubleStarTool();
    ASSERT_TRUE(tool);
    auto* dock = window->findChild<QDockWidget*>("DoubleStarTool");
    EXPECT_FALSE(dock->isVisible());
    ASSERT_TRUE(tool->loadFile(QStringLiteral(QM_SOURCE_DIR "/data/doubles.csv")));
    EXPECT_EQ(dock->windowTitle(), "Double Stars : doubles.csv (24 records)");
    EXPECT_EQ(tool->AdvStringGrid1->rowCount(), 24);
    EXPECT_EQ(tool->AdvStringGrid1->item(0, 0)->text(), "1");
    EXPECT_EQ(tool->AdvStringGrid1->item(0, 1)->text(), "Albireo (beta Cyg)");
    // Names are not cut: each column fits its widest entry, and the tool the table.
    for (int r = 0; r < tool->AdvStringGrid1->rowCount(); ++r)
        EXPECT_GE(tool->AdvStringGrid1->columnWidth(1),
                  tool->AdvStringGrid1->fontMetrics().horizontalAdvance(tool->AdvStringGrid1->item(r, 1)->text()));
    int columns = 0;
    for (int c = 0; c < tool->AdvStringGrid1->columnCount(); ++c)
        columns += tool->AdvStringGrid1->columnWidth(c);
    EXPECT_GT(tool->width(), columns);
    EXPECT_EQ(tool->AdvStringGrid1->horizontalHeaderItem(4)->text(), "Sep (\")");

    // A row picked while a plain star is active asks for a double-star window.
    window->StarImageButtonClick();
    tool->AdvStringGrid1->cellClicked(0, 0);
    EXPECT_TRUE(window->findChild<QWidget*>("ActivateDoubleBox"));
    EXPECT_EQ(tool->separationSpin->value(), 2.0);

    auto* button = window->findChild<QToolButton*>("RxSpeedButton1");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    qm::TMDIImage* pair = imageAt(1);
    EXPECT_EQ(pair->Kind, qm::PictureKind::Double);
    EXPECT_EQ(pair->size(), QSize(256 + 32, 256 + 23));
    EXPECT_TRUE(pair->findChild<QToolButton*>("DoubleStarTableButton")->isEnabled());
    EXPECT_TRUE(dock->isVisible());
    // The tool stands 50 pixels under the picture's window, moved as little as
    // it takes to lie wholly on the main window's screen.
    QMdiSubWindow* pairWindow = windows()[1];
    const QPoint under = pairWindow->mapToGlobal(QPoint(0, pairWindow->height() + 50));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dock->frameGeometry())) << dock->frameGeometry().x() << "," << dock->frameGeometry().y();
    EXPECT_EQ(dock->pos().y(), std::min(under.y(), screen.bottom() + 1 - dock->frameGeometry().height()));
    EXPECT_EQ(dock->pos().x(), std::min(under.x(), screen.right() + 1 - dock->frameGeometry().width()));
    // 2 arc-seconds at angle 0: the companion 20 pixels up the rows.
    EXPECT_GT(qGray(pair->spareImage().pixel(128, 108)), 100);
    // The picture says which way round it is; position angles follow the view.
    auto* line = pair->findChild<QLabel*>("TelescopeLabel");
    EXPECT_EQ(line->text(), QString::fromUtf8("North up, east right; PA 0\u00b0, 2\""))
        << line->text().toStdString();
    tool->AngleSpin->setValue(90);
    tool->SpeedButton3->click();
    EXPECT_GT(qGray(pair->spareImage().pixel(148, 128)), 100);   // east right
    tool->ViewBox->setCurrentIndex(1);   // as charts show the sky: a new picture at once
    EXPECT_TRUE(line->text().startsWith("North up, east left")) << line->text().toStdString();
    EXPECT_GT(qGray(pair->spareImage().pixel(108, 128)), 100);   // east left
    EXPECT_LT(qGray(pair->spareImage().pixel(148, 128)), 40);
    tool->ViewBox->setCurrentIndex(2);   // turned half round: north down
    tool->AngleSpin->setValue(0);
    tool->SpeedButton3->click();
    EXPECT_GT(qGray(pair->spareImage().pixel(128, 148)), 100);
    tool->ViewBox->setCurrentIndex(0);

    // Picking Albireo (34.7", 54 degrees) moves the companion out of the picture's centre row.
    const QImage before = pair->spareImage();
    tool->AdvStringGrid1->cellClicked(0, 0);
    EXPECT_EQ(tool->separationSpin->value(), 34.7);
    EXPECT_EQ(tool->AngleSpin->value(), 54);
    EXPECT_EQ(tool->MagnitudeA, 3.1);
    EXPECT_EQ(tool->MagnitudeB, 5.1);
    EXPECT_NE(pair->spareImage(), before);
    EXPECT_LT(qGray(pair->spareImage().pixel(128, 108)), 60);
    // Another column only starts editing.
    tool->AdvStringGrid1->cellClicked(1, 4);
    EXPECT_EQ(tool->separationSpin->value(), 34.7);

    // The tool goes with its picture: closing another one leaves it, closing
    // its own hides it.
    windows()[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dock->isVisible());
    pairWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dock->isVisible());
}

} // namespace

namespace {

TEST_F(MainWindowTest, WavefrontAndInterferogramWindows)
{
    window->findChild<QAction*>("WaveMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* wave = imageAt(0);
    EXPECT_EQ(wave->Kind, qm::PictureKind::Wave);
    EXPECT_EQ(wave->size(), QSize(256 + 32, 256 + 23));
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 - wavefront");
    auto* label = wave->findChild<QLabel*>("TelescopeLabel");
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith("Pupil radius 22 samples; P-V 0 waves, RMS 0 waves")) << label->text().toStdString();
    EXPECT_FALSE(wave->findChild<QDoubleSpinBox*>("ImageSpinControl")->isVisible());
    EXPECT_FALSE(wave->findChild<QToolButton*>("LRGBControlbutton")->isEnabled());
    // A perfect optic: the map is the 400 nm colour.
    const QColor violet = wave->spareImage().pixel(118, 173);
    EXPECT_EQ(violet.red(), 184);
    EXPECT_EQ(violet.blue(), 255);

    window->findChild<QAction*>("Interferomenuitem")->trigger();
    ASSERT_EQ(windows().size(), 2);
    qm::TMDIImage* inter = imageAt(1);
    EXPECT_EQ(inter->Kind, qm::PictureKind::Inter);
    auto* fringes = inter->findChild<QDoubleSpinBox*>("ImageSpinControl");
    EXPECT_TRUE(fringes->isVisible());
    EXPECT_EQ(fringes->value(), 10);
    EXPECT_EQ(fringes->minimum(), 1);
    EXPECT_EQ(fringes->maximum(), 50);
    EXPECT_EQ(fringes->decimals(), 0);
    EXPECT_EQ(fringes->toolTip(), "Number of interferometric-bars");
    fringes->setValue(4);
    inter->findChild<QToolButton*>("UpdateButton")->click();
    EXPECT_EQ(inter->findChild<QLabel*>("TelescopeLabel")->text(), "Bars across the pupil: 4");
    // Four dark bars across the pupil (240 pixels): the nearest to the centre 30 pixels out.
    EXPECT_LT(qGray(inter->spareImage().pixel(98, 128)), 10);
    EXPECT_GT(qGray(inter->spareImage().pixel(128, 128)), 245);
    EXPECT_TRUE(window->findChild<QToolButton*>("WaveFrontButton")->isEnabled());
}

} // namespace

namespace {

TEST_F(MainWindowTest, ZoomBarChangesEyepieceCaptionAndPicture)
{
    window->StarImageButtonClick();
    qm::TMDIImage* star = imageAt(0);
    auto* zoom = star->findChild<QScrollBar*>("Zoom");
    ASSERT_TRUE(zoom->isVisible());
    zoom->setValue(500);   // twice the magnification
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 (2449x) - star");
    EXPECT_EQ(panel().EyepieceFL->text(), "0.4");
    EXPECT_EQ(star->findChild<QDoubleSpinBox*>("ImageSpinControl")->value(), 0.4);
    EXPECT_NE(star->displayImage(), star->spareImage());
    EXPECT_EQ(star->displayImage().size(), star->spareImage().size());
    zoom->setValue(250);
    EXPECT_EQ(star->displayImage(), star->spareImage().convertToFormat(QImage::Format_RGB32));

    // Dimming follows the zoom.
    window->imageSettingTool()->CheckBox1->click();
    ASSERT_TRUE(star->Dimming);
    const int atOne = window->imageSettingTool()->LuminositySlider->value();
    zoom->setValue(125);   // half the magnification: a larger exit pupil, brighter
    EXPECT_LT(window->imageSettingTool()->LuminositySlider->value(), atOne);

    // The intra/extra pair has the zoom bar too; its spin stays the defocus.
    window->RxSpeedButton2Click();
    auto* pairZoom = imageAt(1)->findChild<QScrollBar*>("Zoom");
    ASSERT_TRUE(pairZoom->isVisible());
    auto* defocus = imageAt(1)->findChild<QDoubleSpinBox*>("ImageSpinControl");
    const double before = defocus->value();
    pairZoom->setValue(125);
    EXPECT_EQ(defocus->value(), before);
    EXPECT_EQ(windows()[1]->windowTitle(), "Scope 1 (612x) - intra/extra");
    EXPECT_EQ(panel().EyepieceFL->text(), "1.6");
    // A typed defocus and Enter recompute the pair as the released slider does.
    const QImage before2 = imageAt(1)->spareImage();
    const int updates = int(window->logMemo()->toPlainText().count(QStringLiteral("Update ")));
    defocus->selectAll();
    QTest::keyClicks(defocus, "3.5");
    QTest::keyClick(defocus, Qt::Key_Return);
    EXPECT_EQ(imageAt(1)->findChild<QSlider*>("RxSlider1")->value(), 35);
    EXPECT_NE(imageAt(1)->spareImage(), before2);
    EXPECT_EQ(int(window->logMemo()->toPlainText().count(QStringLiteral("Update "))), updates + 1);
    // Enter again without a new value computes nothing.
    QTest::keyClick(defocus, Qt::Key_Return);
    EXPECT_EQ(int(window->logMemo()->toPlainText().count(QStringLiteral("Update "))), updates + 1);
    // An update (F5) keeps the power of the picture shown.
    window->mdiArea()->setActiveSubWindow(windows()[1]);
    window->PointAtClick();
    EXPECT_EQ(windows()[1]->windowTitle(), "Scope 1 (612x) - intra/extra");
}

} // namespace

namespace {

TEST_F(MainWindowTest, PlanetWindowAndItsViewThroughTheTelescope)
{
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            photo.setPixel(x, y, qRgb((x / 20) % 2 ? 220 : 40, 120, 90));
    const QString file = QString::fromStdString(dir.file("jup12_5.png"));
    ASSERT_TRUE(photo.save(file));
    panel().ResolutionSpin->setValue(9);
    window->openPlanetFile(file);
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* planet = imageAt(0);
    EXPECT_EQ(planet->Kind, qm::PictureKind::Planet);
    EXPECT_EQ(windows()[0]->windowTitle(), "Planet - jup12_5.png");
    EXPECT_EQ(planet->size(), QSize(300 + 32, 200 + 23));
    EXPECT_EQ(planet->spareImage(), photo);
    auto* spin = planet->findChild<QDoubleSpinBox*>("ImageSpinControl");
    EXPECT_EQ(spin->value(), 12.5);
    EXPECT_EQ(spin->toolTip(), "Resolution control");
    EXPECT_EQ(planet->findChild<QLabel*>("TelescopeLabel")->text(),
              "jup12_5.png(300x200)\nResolution 12.5 pixels per arc-second (the box); from the file's name");
    EXPECT_FALSE(planet->findChild<QToolButton*>("LRGBControlbutton")->isEnabled());
    EXPECT_EQ(qm::SettingsStore(settingsFile).read("ImageDirectory").value_or(""),
              QString::fromStdString(dir.path().string()) + "/");

    // Its update opens the view through the telescope, each time a new one.
    planet->findChild<QToolButton*>("UpdateButton")->click();
    ASSERT_EQ(windows().size(), 2);
    qm::TMDIImage* view = imageAt(1);
    EXPECT_EQ(view->Kind, qm::PictureKind::Quil);
    EXPECT_EQ(view->spareImage().size(), QSize(300, 200));
    EXPECT_EQ(view->findChild<QLabel*>("TelescopeLabel")->text(), "jup12_5.png");
    EXPECT_TRUE(view->findChild<QScrollBar*>("Zoom")->isVisible());
    EXPECT_GT(qRed(view->spareImage().pixel(30, 100)), qRed(view->spareImage().pixel(10, 100)) + 40);
    EXPECT_EQ(panel().ResolutionSpin->value(), 9.0);   // a new view restores the panel's resolution
    EXPECT_EQ(window->Sim().Params[qm::prmResolution].Value, 9.0);
    window->mdiArea()->setActiveSubWindow(windows()[0]);
    planet->findChild<QToolButton*>("UpdateButton")->click();
    EXPECT_EQ(windows().size(), 3);
    // A number typed into the box is the user's.
    spin->setValue(8);
    EXPECT_EQ(planet->findChild<QLabel*>("TelescopeLabel")->text(),
              "jup12_5.png(300x200)\nResolution 8 pixels per arc-second (the box)");

    // A year in the name is no resolution the box can take: held, and said.
    const QString saturn = QString::fromStdString(dir.file("saturn2023.png"));
    ASSERT_TRUE(photo.save(saturn));
    window->openPlanetFile(saturn);
    qm::TMDIImage* held = imageAt(3);
    EXPECT_EQ(held->findChild<QDoubleSpinBox*>("ImageSpinControl")->value(), 20.0);
    EXPECT_TRUE(held->findChild<QLabel*>("TelescopeLabel")->text().endsWith(
        "Resolution 20 pixels per arc-second (the box); the name's resolution 2023 is outside 5 .. 20 pixels per "
        "arc-second; 20 taken"))
        << held->findChild<QLabel*>("TelescopeLabel")->text().toStdString();
}

} // namespace

namespace {

TEST_F(MainWindowTest, MeasuringDistancesOnAPlanetPicture)
{
    QImage photo(200, 150, QImage::Format_RGB32);
    photo.fill(qRgb(100, 100, 100));
    const QString file = QString::fromStdString(dir.file("moon12_5.png"));
    ASSERT_TRUE(photo.save(file));
    window->openPlanetFile(file);
    qm::TMDIImage* planet = imageAt(0);
    auto* label = planet->findChild<QLabel*>("TelescopeLabel");

    // The first double-click starts the measurement where it falls and arms
    // the cursor cross; nothing is drawn at the picture's corner.
    planet->DisplayImageMouseMove(60, 80);
    EXPECT_EQ(planet->displayImage().pixel(60, 75), qRgb(100, 100, 100));
    planet->DisplayImageDblClick(60, 80);
    EXPECT_EQ(label->text(), "Distance=0 asec");
    EXPECT_EQ(planet->displayImage().pixel(0, 3), qRgb(100, 100, 100));
    EXPECT_EQ(planet->displayImage().pixel(3, 0), qRgb(100, 100, 100));
    planet->DisplayImageMouseMove(30, 40);
    EXPECT_EQ(planet->displayImage().pixel(30, 35), qRgb(155, 155, 155));   // inverted
    planet->DisplayImageDblClick(30, 40);
    // 50 pixels (from (60, 80) to (30, 40)) at 12.5 pixels per arc-second.
    EXPECT_EQ(label->text(), "Distance=4 asec");
    planet->findChild<QDoubleSpinBox*>("ImageSpinControl")->setValue(10);
    EXPECT_EQ(label->text(), "Distance=5 asec");
    // Moving on erases the cross where it was.
    planet->DisplayImageMouseMove(100, 100);
    EXPECT_EQ(planet->displayImage().pixel(30, 35), qRgb(100, 100, 100));
    EXPECT_EQ(planet->displayImage().pixel(100, 95), qRgb(155, 155, 155));
    EXPECT_EQ(window->measurement().MarkBX, 30);
}

} // namespace

namespace {

TEST_F(MainWindowTest, PicturesSaveTheirDataAsFits)
{
    window->StarImageButtonClick();
    const std::string star = dir.file("star.fits");
    ASSERT_TRUE(imageAt(0)->saveData(star));
    int w = 0, h = 0;
    std::vector<float> psf;
    ASSERT_TRUE(qm::ReadFitsImage(star, w, h, psf));
    EXPECT_EQ(w, 512);
    double sum = 0;
    for (float v : psf)
        sum += v;
    EXPECT_GT(sum, 0.97);   // the share of the light inside the frame
    EXPECT_LE(sum, 1.0);
    window->findChild<QAction*>("WaveMenuitem")->trigger();
    ASSERT_TRUE(imageAt(1)->saveData(dir.file("wave.fits")));
    ASSERT_TRUE(qm::ReadFitsImage(dir.file("wave.fits"), w, h, psf));
    EXPECT_EQ(h, 512);
}

} // namespace

namespace {

// The eyepiece box of a star window takes a typed focal length: the zoom
// moves to the power that eyepiece gives, within the zoom's range.
TEST_F(MainWindowTest, TypingAnEyepieceSetsTheZoom)
{
    window->StarImageButtonClick();
    qm::TMDIImage* star = imageAt(0);
    auto* spin = star->findChild<QDoubleSpinBox*>("ImageSpinControl");
    auto* zoom = star->findChild<QScrollBar*>("Zoom");
    ASSERT_EQ(spin->value(), 0.8);   // 1000 mm of focal length at 1224x
    auto* edit = spin->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    auto type = [&](const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    // Leaving the box without typing keeps the zoom (the read-out is rounded).
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(zoom->value(), 250);
    type("1,6");   // 1000 mm / 1.6 mm = 625x: zoom position 128 (627x)
    EXPECT_EQ(zoom->value(), 128);
    EXPECT_EQ(spin->value(), 1.6);
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 (627x) - star");
    type("40");   // 25x: the zoom's lowest power is position 5, 24x
    EXPECT_EQ(zoom->value(), 5);
    EXPECT_EQ(spin->value(), 40.8);
    type("0.01");   // below the zoom's highest power
    EXPECT_EQ(zoom->value(), 1000);
    EXPECT_EQ(spin->value(), 0.2);
}

} // namespace

namespace {

// A planet picture that cannot be read, or is larger than 512 x 512, is
// refused when opened, with its reason: no empty window.
TEST_F(MainWindowTest, UnreadableAndTooLargePlanetPicturesAreRefusedAtOnce)
{
    const std::string broken = dir.write("mars.png", "not a picture at all");
    window->openPlanetFile(QString::fromStdString(broken));
    EXPECT_TRUE(windows().isEmpty());
    auto* box = window->findChild<QMessageBox*>("ProblemBox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("mars.png")) << box->text().toStdString();
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QImage large(640, 480, QImage::Format_RGB32);
    large.fill(Qt::gray);
    const QString big = QString::fromStdString(dir.file("jupiter.png"));
    ASSERT_TRUE(large.save(big));
    // A larger picture is scaled down to fit, and the window says so.
    window->openPlanetFile(big);
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(imageAt(0)->displayImage().width(), 512);
    EXPECT_EQ(imageAt(0)->displayImage().height(), 384);
    EXPECT_TRUE(imageAt(0)->findChild<QLabel*>("TelescopeLabel")->text().contains(
        "scaled from 640 x 480 to 512 x 384 pixels (Lanczos)"))
        << imageAt(0)->findChild<QLabel*>("TelescopeLabel")->text().toStdString();
}

} // namespace

namespace {

// Image Setting lays its letters over their own bars, docked and floating.
TEST_F(MainWindowTest, ImageSettingLettersStandOverTheirBars)
{
    window->showColourTool();
    qm::ImageSettingTool* tool = window->imageSettingTool();
    auto check = [&] {
        QCoreApplication::processEvents();
        for (auto [letter, bar] : {std::pair{"LabelR", tool->RedSlider}, std::pair{"LabelG", tool->GreenSlider},
                                   std::pair{"LabelB", tool->BlueSlider}, std::pair{"LabelL", tool->LuminositySlider}}) {
            auto* l = tool->findChild<QLabel*>(letter);
            ASSERT_TRUE(l) << letter;
            const int centre = l->geometry().center().x();
            EXPECT_GE(centre, bar->geometry().left() - 2) << letter;
            EXPECT_LE(centre, bar->geometry().right() + 2) << letter;
            EXPECT_LT(l->geometry().bottom(), bar->geometry().top() + 1) << letter;
            // Its value under it.
            auto* value = tool->findChild<QLabel*>(bar->objectName() + "Value");
            ASSERT_TRUE(value) << letter;
            EXPECT_GT(value->geometry().top(), bar->geometry().bottom() - 1) << letter;
            EXPECT_EQ(value->text(), QStringLiteral("%1 %").arg(200 - bar->value())) << letter;
        }
    };
    check();
    tool->RedSlider->setValue(40);   // brighter red
    EXPECT_EQ(tool->findChild<QLabel*>("RedSliderValue")->text(), "160 %");
    auto* dock = window->findChild<QDockWidget*>("ColorToolWindow");
    ASSERT_TRUE(dock);
    dock->setFloating(true);
    check();
    EXPECT_GE(dock->width(), tool->minimumSizeHint().width());
}

} // namespace
