// The OPD files tool, the slice window and the 3-D wavefront window, driven
// through the real main window offscreen.
#include "analysis/d3wavefront.h"
#include "cli/render.h"
#include "engine/ranges.h"
#include "engine/wftfile.h"
#include "imagefiles/telescopefile.h"
#include "analysis/slicewindow.h"
#include "app/opdtool.h"
#include "app/toolplacement.h"
#include "app/zerniketool.h"
#include "widgets/filefolders.h"
#include "widgets/savepicture.h"
#include "widgets/spinboxes.h"
#include "support/mainwindowtest.h"

#include <sstream>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QTableWidget>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QScreen>
#include <QTextBrowser>
#include <QKeySequence>
#include <QToolButton>

#include <sys/stat.h>

namespace {

using qmtest::MainWindowTest;
using namespace qm;

QStringList items(const QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

void click(QWidget* root, const char* name)
{
    auto* b = root->findChild<QToolButton*>(name);
    ASSERT_TRUE(b) << name;
    b->click();
}

TEST_F(MainWindowTest, OpdToolListsBothMasksWhateverTheirCase)
{
    dir.write("a.opd", "546,200\n0,0,0.1\n");
    dir.write("test.OPD", "633,150\n");
    dir.write("MIRROR.csv", "header of the mirror\n0,0x\n");
    dir.write("b.Csv", "another\n");
    dir.write("notes.txt", "");
    std::filesystem::create_directory(dir.path() / "folder.opd");
    mkfifo(dir.file("pipe.opd").c_str(), 0600);
    OPDFilesTool* tool = window->opdFilesTool();
    ASSERT_TRUE(tool->setDirectory(QString::fromStdString(dir.path().string())));
    EXPECT_EQ(items(tool->FileListBox1), QStringList({"a.opd", "test.OPD"}));
    EXPECT_EQ(items(tool->FileListBox2), QStringList({"b.Csv", "MIRROR.csv"}));
    EXPECT_EQ(window->Sim().panel.OpdDirectory, dir.path().string());
    // The first line of the file under the cursor.
    tool->FileListBox1->setCurrentRow(1);
    EXPECT_EQ(tool->Edit5->text(), "633,150");
    tool->FileListBox2->setCurrentRow(1);
    EXPECT_EQ(tool->Edit2->text(), "header of the mirror");
    // Something that is not a regular file shows nothing and never blocks.
    EXPECT_EQ(FirstLineOf(QString::fromStdString(dir.file("pipe.opd"))), QString());
    EXPECT_EQ(FirstLineOf(QString::fromStdString(dir.file("folder.opd"))), QString());
    // A folder that is not there is refused and nothing changes.
    EXPECT_FALSE(tool->setDirectory(QString::fromStdString(dir.file("gone"))));
    EXPECT_EQ(tool->FileListBox1->count(), 2);
    EXPECT_EQ(window->Sim().panel.OpdDirectory, dir.path().string());
}

TEST_F(MainWindowTest, OpdToolAssignsThreeFilesInTurnAndShowsAndHides)
{
    for (const char* name : {"1.opd", "2.opd", "3.opd"})
        dir.write(name, "546,200\n");
    OPDFilesTool* tool = window->opdFilesTool();
    ASSERT_TRUE(tool->setDirectory(QString::fromStdString(dir.path().string())));
    tool->FileListBox1->setCurrentRow(0);
    click(tool, "BlueOPDassignbutton");
    click(tool, "GreenOPDassignbutton");
    click(tool, "RedOPDassignbutton");
    EXPECT_EQ(tool->BlueOPDname->text(), "1.opd");
    EXPECT_EQ(tool->GreenOPDname->text(), "2.opd");
    EXPECT_EQ(tool->RedOPDname->text(), "3.opd");
    EXPECT_EQ(window->Sim().BlueOpdFile, "1.opd");
    EXPECT_EQ(window->Sim().GreenOpdFile, "2.opd");
    EXPECT_EQ(window->Sim().RedOpdFile, "3.opd");
    EXPECT_EQ(tool->FileListBox1->currentRow(), 2);   // red does not move on

    QDockWidget* dock = window->opdFilesWindow();
    EXPECT_FALSE(dock->isVisible());
    click(window.get(), "RxSpeedButton6");
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(dock->windowTitle(), "Optical Path Difference Files");
    click(window.get(), "RxSpeedButton6");
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(MainWindowTest, AColoursOpdPictureShowsThatFileAndKeepsItOnUpdate)
{
    dir.write("g.opd", "550,green\n0,0,0\n");
    std::string tilt = "450,blue\n";   // a tilt of 0.4 waves across
    for (int x = -20; x <= 20; ++x)
        for (int y = -20; y <= 20; ++y)
            tilt += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(0.01 * x) + "\n";
    dir.write("b.opd", tilt);
    OPDFilesTool* tool = window->opdFilesTool();
    OPDFilesTool::Choices c;
    c.folder = QString::fromStdString(dir.path().string());
    c.green = "g.opd";
    c.blue = "b.opd";
    c.useOpd = true;
    tool->setChoices(c);
    const auto mentions = [](const qm::TMDIImage* image, const std::string& file) {
        for (const std::string& note : image->lastNotes())
            if (note.find(file) != std::string::npos)
                return true;
        return false;
    };
    click(tool, "SpeedButton4");   // blue
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* blue = imageAt(0);
    EXPECT_EQ(blue->Kind, PictureKind::Wave);
    EXPECT_EQ(window->Sim().Wavelength, 450);   // the blue file's
    EXPECT_GT(window->Sim().WavePeak - window->Sim().WaveValley, 0.1);
    EXPECT_TRUE(mentions(blue, "b.opd"));
    EXPECT_EQ(window->Sim().GreenOpdFile, "g.opd");   // the primary file stays
    blue->UpdateImage();
    EXPECT_GT(window->Sim().WavePeak - window->Sim().WaveValley, 0.1);
    // The primary file's picture, and the star after it, read the flat one.
    click(tool, "SpeedButton5");
    ASSERT_EQ(windows().size(), 2);
    EXPECT_LT(window->Sim().WavePeak - window->Sim().WaveValley, 1e-4);
    EXPECT_TRUE(mentions(imageAt(1), "g.opd"));
}

TEST_F(MainWindowTest, OpdGreenPictureWithoutAFileIsAPlainWavePicture)
{
    OPDFilesTool* tool = window->opdFilesTool();
    ASSERT_TRUE(tool->setDirectory(QString::fromStdString(dir.path().string())));
    click(tool, "SpeedButton5");
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(imageAt(0)->Kind, PictureKind::Wave);
    EXPECT_TRUE(tool->UseOPDcheckbox->isChecked());
    EXPECT_TRUE(window->Sim().panel.UseMeasuredOpd);
    EXPECT_LT(window->Sim().WavePeak - window->Sim().WaveValley, 1e-4);   // no data: a perfect wavefront

    // The profile: loaded from the list, then its picture.
    dir.write("bad.csv", "header\n0,abcx\n");
    dir.write("tilt.csv", "header\n0,0x\n40,555x\n");
    tool->setDirectory(QString::fromStdString(dir.path().string()));
    tool->UseOPDcheckbox->setChecked(false);
    tool->FileListBox2->setCurrentRow(0);
    click(tool, "SpeedButton7");
    EXPECT_TRUE(window->findChild<QMessageBox*>("ProblemBox"));   // the reader's reason
    tool->FileListBox2->setCurrentRow(1);
    click(tool, "SpeedButton7");
    EXPECT_EQ(tool->Edit1->text(), "tilt.csv");
    EXPECT_EQ(window->Sim().MirrorProfileScale, 40.0f);
    click(tool, "SpeedButton8");
    EXPECT_TRUE(tool->UseProfileBox->isChecked());
    ASSERT_EQ(windows().size(), 2);
    EXPECT_EQ(imageAt(1)->Kind, PictureKind::Wave);
    EXPECT_NEAR(window->Sim().WavePeak, 1.0, 0.05);   // 555 nm at the rim
}

TEST_F(MainWindowTest, OpdFolderIsFoundAgainAtTheNextStart)
{
    std::filesystem::create_directory(dir.path() / "measured");
    dir.write("measured/x.opd", "546,200\n");
    const QString folder = QString::fromStdString((dir.path() / "measured").string());
    ASSERT_TRUE(window->opdFilesTool()->setDirectory(folder));
    window.reset();
    window = makeWindow(*state);
    EXPECT_EQ(window->opdFilesTool()->directory(), folder);
    EXPECT_EQ(items(window->opdFilesTool()->FileListBox1), QStringList({"x.opd"}));
    window.reset();

    // A remembered folder that has gone: the current one, and a word in the log.
    std::filesystem::remove_all(dir.path() / "measured");
    window = makeWindow(*state);
    EXPECT_EQ(window->opdFilesTool()->directory(), QDir::currentPath());
    EXPECT_TRUE(window->logMemo()->toPlainText().contains("is not there"));
}

TEST_F(MainWindowTest, SliceWindowOpensOnceCouplesItsFocusAndRefusesZero)
{
    click(window.get(), "RxSpeedButton8");
    click(window.get(), "RxSpeedButton8");
    ASSERT_EQ(windows().size(), 1);
    auto* form = qobject_cast<TSliceForm*>(windows().at(0)->widget());
    ASSERT_TRUE(form);
    EXPECT_TRUE(window->SliceFormOpen);
    EXPECT_EQ(form->SliceFFTSpace->currentText(), "128");
    EXPECT_EQ(form->TrackBar1->value(), 40);
    form->SliceFocus->setValue(2.5);
    EXPECT_EQ(form->TrackBar1->value(), 25);
    form->TrackBar1->setValue(60);
    EXPECT_DOUBLE_EQ(form->SliceFocus->value(), 6.0);

    form->SliceFocus->setValue(0.0);
    click(form, "RxSpeedButton1");
    EXPECT_TRUE(form->picture().isNull());
    EXPECT_FALSE(form->message->isHidden());
    EXPECT_EQ(form->message->text(), "Focus range must be above 0");

    form->SliceFocus->setValue(4.0);
    form->SliceWidth->setValue(64);
    form->SliceHeight->setValue(64);
    click(form, "RxSpeedButton1");
    EXPECT_TRUE(form->message->isHidden());
    EXPECT_EQ(form->picture().size(), QSize(64, 64));
    EXPECT_EQ(windows().at(0)->windowTitle(), "Slice Scope 1");
    EXPECT_GE(form->width(), 286);
    EXPECT_GE(form->height(), 224);
    // Its controls never clip: every caption has the room its text needs.
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (l->isVisible() && l->pixmap().isNull() && l->objectName().isEmpty()) {
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        }
    }
    EXPECT_GE(form->width(), form->minimumSizeHint().width());
    EXPECT_EQ(window->Sim().FftSize, 512);
    EXPECT_FALSE(window->busy());
    // Another range keeps the last picture until the next Calculate.
    const QImage before = form->picture();
    form->SliceFocus->setValue(0.0);
    click(form, "RxSpeedButton1");
    EXPECT_EQ(form->picture(), before);

    // A picture wider than the picture area scrolls inside the window.
    form->SliceFocus->setValue(1.0);
    form->SliceWidth->setValue(512);
    form->SliceHeight->setValue(128);
    click(form, "RxSpeedButton1");
    EXPECT_EQ(form->picture().width(), 512);
    EXPECT_LE(windows().at(0)->width(), window->mdiArea()->viewport()->width());

    windows().at(0)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->SliceFormOpen);
    click(window.get(), "RxSpeedButton8");
    EXPECT_EQ(windows().size(), 1);
}

TEST_F(MainWindowTest, SliceEscapeStopsWithTheColumnsDone)
{
    click(window.get(), "RxSpeedButton8");
    auto* form = qobject_cast<TSliceForm*>(windows().at(0)->widget());
    ASSERT_TRUE(form);
    form->SliceFFTSpace->setCurrentText("256");
    form->SliceWidth->setValue(256);
    window->telescopePanel()->FocusControl->setValue(1.0);
    const double focus = window->Sim().Params[prmFocus].Value;
    // Escape arrives while the columns run.
    QTimer::singleShot(0, form, [form] { QTest::keyClick(form->SliceWidth, Qt::Key_Escape); });
    click(form, "RxSpeedButton1");
    ASSERT_FALSE(form->picture().isNull());
    // The columns never reached stay black; the scale is there.
    EXPECT_EQ(qGray(form->picture().pixel(250, 64)), 0);
    EXPECT_EQ(form->picture().pixel(0, 127) | 0xff000000u, 0xffffff00u);
    EXPECT_EQ(window->Sim().FftSize, 512);
    EXPECT_EQ(window->Sim().Params[prmFocus].Value, focus);
    EXPECT_FALSE(window->Sim().UseFixedPsfMax);
    EXPECT_FALSE(window->busy());
}

TEST_F(MainWindowTest, Wave3dOpensOnceAndFollowsEveryStar)
{
    auto* menu = window->findChild<QMenu*>("PopupMenu1");
    QAction* item = window->findChild<QAction*>("N3dWavefront1");
    ASSERT_TRUE(menu && item);
    item->trigger();
    item->trigger();
    ASSERT_EQ(windows().size(), 1);
    auto* form = qobject_cast<TD3Wave*>(windows().at(0)->widget());
    ASSERT_TRUE(form);
    EXPECT_EQ(windows().at(0)->windowTitle(), "3D wavefront");
    EXPECT_DOUBLE_EQ(form->surface().zWidth, 0.3);   // the telescope's own (flat) wavefront at once
    form->Distance3d->setValue(100);
    EXPECT_DOUBLE_EQ(form->view().distance, 10.0);
    form->Distance3d->setValue(50);
    EXPECT_DOUBLE_EQ(form->view().distance, 5.0);
    form->Y3d->setValue(30);
    form->Z3d->setValue(200);
    EXPECT_DOUBLE_EQ(form->view().yRotation, 30.0);
    EXPECT_DOUBLE_EQ(form->view().zRotation, 200.0);
    // The bars show their values.
    EXPECT_EQ(form->findChild<QLabel*>("Y3dLabel")->text(), QString::fromUtf8("Y rotation (°): 30"));
    EXPECT_EQ(form->findChild<QLabel*>("Z3dLabel")->text(), QString::fromUtf8("Z-rotation (°): 200"));
    EXPECT_EQ(form->findChild<QLabel*>("Distance3dLabel")->text(), "Distance: 5.0");

    window->telescopePanel()->AstigControl->setValue(0.5);
    click(window.get(), "StarImageButton");
    EXPECT_GT(form->surface().zWidth, 0.3 + 0.4);   // the astigmatic wavefront
    const double width = form->surface().zWidth;
    window->telescopePanel()->AstigControl->setValue(0.0);
    panel().AllScopeButton->click();
    EXPECT_DOUBLE_EQ(form->surface().zWidth, 0.3);
    EXPECT_NE(width, 0.3);
    // The picture shows the box and the surface.
    const QImage shown = form->WavefrontImage->rendered();
    EXPECT_FALSE(shown.isNull());
    windows().at(0)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->D3WaveOpen);
}

} // namespace

namespace {

TEST_F(MainWindowTest, LiveSeeingBoilsTheStarAndStopsWhenReleased)
{
    panel().TurbulenceSpin->setValue(1.0);
    click(window.get(), "StarImageButton");
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* image = imageAt(0);
    auto* live = image->findChild<QToolButton*>("LiveButton");
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->isHidden());
    EXPECT_FALSE(live->isChecked());   // off by default
    const QImage still = image->displayImage();
    const int logged = int(logLines().size());
    live->click();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(image->displayImage(), still);   // a new screen, a new picture
    auto* label = image->findChild<QLabel*>("TelescopeLabel");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains("frames/s")) << label->text().toStdString();
    EXPECT_EQ(int(logLines().size()), logged);   // frames do not fill the log
    live->click();
    QCoreApplication::processEvents();
    const QImage stopped = image->displayImage();
    clock.restart();
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(image->displayImage(), stopped);
    EXPECT_FALSE(label->text().contains("frames/s"));

    // Only star and intra pictures have it.
    window->findChild<QAction*>("WaveMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 2);
    EXPECT_TRUE(imageAt(1)->findChild<QToolButton*>("LiveButton")->isHidden());
}

} // namespace

namespace {

// A remembered place is used while its title bar can be grabbed on a screen;
// either way the window ends wholly on the screen that holds it.
TEST(ToolPlacement, RememberedPlacesOnScreenAndPreferredOtherwise)
{
    const QList<QRect> screens = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    const QSize size(400, 300);
    EXPECT_EQ(qm::PlaceOnScreen(size, std::nullopt, {370, 90}, screens), QPoint(370, 90));
    EXPECT_EQ(qm::PlaceOnScreen(size, QPoint(1700, 200), {370, 90}, screens), QPoint(1700, 200));
    // Off every screen (a monitor since unplugged): the preferred place.
    EXPECT_EQ(qm::PlaceOnScreen(size, QPoint(5000, 200), {370, 90}, screens), QPoint(370, 90));
    EXPECT_EQ(qm::PlaceOnScreen(size, QPoint(300, -200), {370, 90}, screens), QPoint(370, 90));
    // Partly off the screen's edge: moved in until whole.
    EXPECT_EQ(qm::PlaceOnScreen(size, QPoint(1400, 900), {370, 90}, screens), QPoint(1200, 700));
    EXPECT_EQ(qm::PlaceOnScreen(size, std::nullopt, {1500, 900}, {QRect(0, 0, 1600, 1000)}), QPoint(1200, 700));
    // Larger than the screen: its top-left corner on it.
    EXPECT_EQ(qm::PlaceOnScreen({2000, 1200}, std::nullopt, {300, 300}, {QRect(0, 0, 1600, 1000)}), QPoint(0, 0));
}

// The OPD tool opens inside the picture area, not over the menu, the tool
// bar or its own button, and comes back where the user put it, also after a
// restart.
TEST_F(MainWindowTest, ToolWindowsOpenInTheWorkAreaAndComeBackWhereTheyWerePut)
{
    QDockWidget* dock = window->opdFilesWindow();
    window->RxSpeedButton6Click();
    ASSERT_TRUE(dock->isVisible());
    const QPoint area = window->mdiArea()->mapToGlobal(QPoint(0, 0));
    const QRect screen = window->screen()->availableGeometry();
    const QRect frame = dock->frameGeometry();
    EXPECT_TRUE(screen.contains(frame));
    // Below the tool bar; beside the panel as far as the screen allows.
    EXPECT_GE(frame.y(), area.y());
    EXPECT_EQ(frame.x(), std::min(area.x() + 12, screen.right() + 1 - frame.width()));
    auto* opdButton = window->findChild<QToolButton*>("RxSpeedButton6");
    ASSERT_TRUE(opdButton);
    EXPECT_FALSE(frame.intersects(QRect(opdButton->mapToGlobal(QPoint(0, 0)), opdButton->size())));

    const QPoint put(screen.left() + 20, area.y() + 30);
    dock->move(put);
    window->RxSpeedButton6Click();
    EXPECT_FALSE(dock->isVisible());
    window->RxSpeedButton6Click();
    EXPECT_EQ(dock->pos(), put);

    window.reset();
    window = makeWindow(*state);
    window->RxSpeedButton6Click();
    EXPECT_EQ(window->opdFilesWindow()->pos(), put);
}

} // namespace

namespace {

// A known extension typed with the name decides the format; the filter only
// supplies a missing one.
TEST(SaveTarget, TheTypedExtensionDecidesTheFilterFillsIn)
{
    qm::SaveTarget t = qm::ChooseSaveTarget("/x/star.png", 0, false);   // JPEG filter, ".png" typed
    EXPECT_EQ(t.format, qm::PictureFormat::Png);
    EXPECT_EQ(t.name, "/x/star.png");
    t = qm::ChooseSaveTarget("/x/star.TIFF", 3, false);
    EXPECT_EQ(t.format, qm::PictureFormat::Tiff);
    EXPECT_EQ(t.name, "/x/star.TIFF");
    t = qm::ChooseSaveTarget("/x/star", 1, false);
    EXPECT_EQ(t.format, qm::PictureFormat::Bmp);
    EXPECT_EQ(t.name, "/x/star.bmp");
    t = qm::ChooseSaveTarget("/x/star", 2, false);
    EXPECT_EQ(t.name, "/x/star.TIF");
    t = qm::ChooseSaveTarget("/x/star.v2", 0, false);   // an unknown extension is part of the name
    EXPECT_EQ(t.format, qm::PictureFormat::Jpeg);
    EXPECT_EQ(t.name, "/x/star.v2.jpg");
    t = qm::ChooseSaveTarget("/x/psf.fits", 0, true);
    EXPECT_TRUE(t.fits);
    EXPECT_EQ(t.name, "/x/psf.fits");
    t = qm::ChooseSaveTarget("/x/psf.fits", 0, false);   // no data to write: a picture named so
    EXPECT_FALSE(t.fits);
    EXPECT_EQ(t.name, "/x/psf.fits.jpg");
    t = qm::ChooseSaveTarget("/x/psf", 4, true);
    EXPECT_TRUE(t.fits);
    EXPECT_EQ(t.name, "/x/psf.fits");
}

} // namespace

namespace {

// The telescope list goes to a file and comes back whole, with the
// misalignment and measured-wavefront choices; a damaged file changes nothing.
TEST_F(MainWindowTest, TelescopesAreKeptInFiles)
{
    panel().ApertureSpin->setValue(150);
    panel().LSAControl->setValue(-0.3);
    panel().Scopes->lineEdit()->setText("Newton");
    panel().AddscopeButton->click();
    panel().ApertureSpin->setValue(200);
    panel().XShift->setValue(2.5);
    const std::string path = dir.file("mine.quillscope");
    ASSERT_TRUE(window->writeTelescopeFile(QString::fromStdString(path)));
    EXPECT_EQ(window->recentTelescopeFiles(), QStringList{QString::fromStdString(path)});

    // A damaged file: refused with its reason, the list unchanged.
    const std::string damaged = dir.write("bad.quillscope", "{\"format\": \"quillmere telescopes\", \"version\"");
    EXPECT_FALSE(window->openTelescopeFile(QString::fromStdString(damaged)));
    EXPECT_EQ(panel().Scopes->count(), 2);
    EXPECT_TRUE(window->findChild<QMessageBox*>("ProblemBox"));

    // A fresh program opens it: both telescopes, the second selected with its values.
    window.reset();
    state = std::make_unique<qm::SimState>();
    window = makeWindow(*state);
    ASSERT_EQ(panel().Scopes->count(), 1);
    ASSERT_TRUE(window->openTelescopeFile(QString::fromStdString(path)));
    ASSERT_EQ(panel().Scopes->count(), 2);
    EXPECT_EQ(panel().Scopes->itemText(1), "Newton");
    EXPECT_EQ(model().current(), 2);
    EXPECT_EQ(panel().ApertureSpin->value(), 200);
    EXPECT_EQ(panel().XShift->value(), 2.5);
    panel().SelectScope(1);
    EXPECT_EQ(panel().ApertureSpin->value(), 150);
    EXPECT_EQ(panel().LSAControl->value(), -0.3);
    EXPECT_EQ(window->telescopeFile(), QString::fromStdString(path));
    // The File menu has the commands, and the recent list the file.
    for (const char* name : {"OpenTelescopesItem", "SaveTelescopesItem", "SaveTelescopesAsItem", "SavePictureItem"})
        EXPECT_TRUE(window->findChild<QAction*>(name)) << name;
    EXPECT_EQ(window->recentTelescopeFiles().first(), QString::fromStdString(path));
}

// The user guide opens inside the program at its contents, and F1 is its key.
TEST_F(MainWindowTest, TheUserGuideIsAtHand)
{
    auto* item = window->findChild<QAction*>("UserGuideItem");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    item->trigger();
    ASSERT_TRUE(window->guideWindow()->isVisible());
    auto* browser = window->guideWindow()->findChild<QTextBrowser*>("GuideBrowser");
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->toPlainText().contains("user guide", Qt::CaseInsensitive));
    window->findChild<QAction*>("ShortcutsItem")->trigger();
    EXPECT_TRUE(browser->toPlainText().contains("Save Telescopes As..."));
}

} // namespace

namespace {

// Show Blue shows the blue file (the same mirror in more waves than the green
// one); the panel says while measured data take part in every picture, the
// picture's label names them, and one click turns them off.
TEST_F(MainWindowTest, MeasuredWavefrontsInUseAreShownAndNamed)
{
    const std::string examples = std::string(QM_SOURCE_DIR) + "/examples";
    OPDFilesTool* tool = window->opdFilesTool();
    ASSERT_TRUE(tool->setDirectory(QString::fromStdString(examples)));
    OPDFilesTool::Choices c;
    c.green = "mirror-green.opd";
    c.blue = "mirror-blue.opd";
    c.red = "mirror-red.opd";
    tool->setChoices(c);
    EXPECT_FALSE(panel().MeasuredLabel->isVisible());

    auto pvOf = [&](const QString& label) {
        const int at = int(label.indexOf("P-V ")) + 4;
        return label.mid(at, label.indexOf(" ", at) - at).toDouble();
    };
    tool->SpeedButton5Click();   // green
    const QString green = imageAt(0)->findChild<QLabel*>("TelescopeLabel")->text();
    tool->SpeedButton4Click();   // blue
    const QString blue = imageAt(1)->findChild<QLabel*>("TelescopeLabel")->text();
    EXPECT_GT(pvOf(blue), pvOf(green) * 1.05) << blue.toStdString() << " / " << green.toStdString();
    EXPECT_TRUE(blue.contains("measured wavefront: mirror-blue.opd")) << blue.toStdString();
    EXPECT_EQ(window->Sim().GreenOpdFile, "mirror-green.opd");   // the primary is kept

    // Still ticked after the tool closes: the panel says so, and Off turns it off.
    EXPECT_TRUE(panel().MeasuredLabel->isVisible());
    EXPECT_TRUE(panel().MeasuredLabel->text().contains("mirror-green.opd"));
    window->StarImageButtonClick();
    EXPECT_TRUE(imageAt(2)->findChild<QLabel*>("TelescopeLabel")->text().contains("measured wavefront: mirror-green.opd"));
    panel().MeasuredOffButton->click();
    EXPECT_FALSE(tool->UseOPDcheckbox->isChecked());
    EXPECT_FALSE(panel().MeasuredLabel->isVisible());
    EXPECT_FALSE(window->Sim().panel.UseMeasuredOpd);
}

} // namespace

namespace {

// A parameter's range is set in one table: the panel's box for it holds
// exactly that range, at the table's decimals.
TEST_F(MainWindowTest, ThePanelsBoxesTakeTheParameterTable)
{
    const std::pair<const char*, int> boxes[] = {
        {"ResolutionSpin", prmResolution}, {"ObstructionSpin", prmObstruction}, {"FocalRatio", prmFocalRatio},
        {"FocusControl", prmFocus},        {"ComaControl", prmComa},            {"AstigControl", prmAstig},
        {"LSAControl", prmLSA},            {"HSAControl", prmHSA},              {"PinchControl", prmPinch},
        {"TubeControl", prmTube},          {"TubeRadius", prmTubeRadius},       {"TurbulenceSpin", prmTurbulence},
    };
    for (const auto& [name, index] : boxes) {
        const auto* box = panel().findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        const ParamRange& r = kParamRanges[std::size_t(index)];
        EXPECT_EQ(box->minimum(), r.lo) << name;
        EXPECT_EQ(box->maximum(), r.hi) << name;
        EXPECT_EQ(box->decimals(), r.decimals) << name;
    }
    for (const auto& [name, index] : {std::pair{"ApertureSpin", int(prmAperture)}, std::pair{"ComaAngle", int(prmComaAngle)},
                                      std::pair{"AstigAngle", int(prmAstigAngle)}, std::pair{"PinchAngle", int(prmPinchAngle)}}) {
        const auto* box = panel().findChild<QSpinBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->minimum(), kParamRanges[std::size_t(index)].lo) << name;
        EXPECT_EQ(box->maximum(), kParamRanges[std::size_t(index)].hi) << name;
    }
}

} // namespace

namespace {

// The Zernike tool puts its set into every picture, shows it in the panel,
// refuses a bad file without change, and travels with the telescope file.
TEST_F(MainWindowTest, ZernikeToolSetsTravelWithTheTelescopes)
{
    qm::ZernikeTool* tool = window->zernikeTool();
    ASSERT_NE(tool, nullptr);
    const std::string list = dir.write("sa.csv", "# order=wyant wavelength=550\n8,0.25\n6,0.1\n");
    ASSERT_TRUE(tool->loadZernikeFile(QString::fromStdString(list)));
    EXPECT_EQ(window->Sim().Zernike.coefficients.size(), 9u);
    EXPECT_EQ(tool->Terms->item(8, 1)->text(), "0.25");
    tool->UseBox->setChecked(true);
    EXPECT_TRUE(window->Sim().Zernike.use);
    const auto* measured = window->telescopePanel()->findChild<QLabel*>("MeasuredLabel");
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(measured->text().contains("Zernike set in use: 2 terms")) << measured->text().toStdString();
    // A typed coefficient, with a comma, takes effect.
    tool->Terms->item(8, 1)->setText("0,5");
    EXPECT_EQ(window->Sim().Zernike.coefficients[8], 0.5);
    EXPECT_TRUE(tool->TotalsLabel->text().startsWith("Total: ")) << tool->TotalsLabel->text().toStdString();
    EXPECT_TRUE(tool->TotalsLabel->text().contains("Strehl")) << tool->TotalsLabel->text().toStdString();
    // An absurd coefficient is refused with the range; the cell goes back.
    tool->Terms->item(8, 1)->setText("1000000000");
    EXPECT_EQ(window->Sim().Zernike.coefficients[8], 0.5);
    EXPECT_EQ(tool->Terms->item(8, 1)->text(), "0.5");
    auto* box = window->findChild<QMessageBox*>("ProblemBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("from -1000 to 1000 waves")) << box->text().toStdString();
    box->close();

    // The wave picture shows it, and its fit finds it again.
    window->findChild<QAction*>("WaveMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 1);
    EXPECT_TRUE(imageAt(0)->findChild<QToolButton*>("WavefrontButton")->isVisible());
    click(imageAt(0), "WavefrontButton");
    auto* dialog = imageAt(0)->findChild<QDialog*>("WavefrontExportDialog");
    ASSERT_NE(dialog, nullptr);
    auto* fitted = dialog->findChild<QTableWidget*>("FittedTerms");
    ASSERT_NE(fitted, nullptr);
    bool spherical = false;
    for (int r = 0; r < fitted->rowCount(); ++r)
        if (fitted->item(r, 0)->text().startsWith("Z8 "))
            spherical = std::fabs(fitted->item(r, 1)->text().toDouble() - 0.5 * 550.0 / 555.0) < 2e-3;
    EXPECT_TRUE(spherical);
    dialog->close();

    // A bad list is refused with its line, and the set stays.
    const std::string bad = dir.write("bad.txt", "0.1\nnope\n");
    EXPECT_FALSE(tool->loadZernikeFile(QString::fromStdString(bad)));
    EXPECT_TRUE(window->findChild<QMessageBox*>("ProblemBox"));
    EXPECT_EQ(window->Sim().Zernike.coefficients[8], 0.5);

    // Saved with the telescopes and read back after a change.
    const std::string path = dir.file("scopes.quillscope");
    ASSERT_TRUE(window->writeTelescopeFile(QString::fromStdString(path)));
    tool->clear();
    tool->UseBox->setChecked(false);
    EXPECT_TRUE(window->Sim().Zernike.coefficients.empty());
    ASSERT_TRUE(window->openTelescopeFile(QString::fromStdString(path)));
    EXPECT_TRUE(window->Sim().Zernike.use);
    ASSERT_EQ(window->Sim().Zernike.coefficients.size(), 9u);
    EXPECT_EQ(window->Sim().Zernike.coefficients[8], 0.5);
    EXPECT_TRUE(tool->UseBox->isChecked());
}

} // namespace

namespace {

// The Ronchi window: its three controls along the top, each recomputing.
TEST_F(MainWindowTest, RonchiAndFoucaultWindowsTakeTheirControls)
{
    window->findChild<QAction*>("RonchiMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* ronchi = imageAt(0);
    EXPECT_EQ(ronchi->Kind, PictureKind::Ronchi);
    EXPECT_TRUE(ronchi->lastStatus()) << ronchi->lastStatus().message;
    EXPECT_TRUE(windows()[0]->windowTitle().endsWith(" - Ronchi")) << windows()[0]->windowTitle().toStdString();
    auto* lines = ronchi->findChild<QDoubleSpinBox*>("KindControl1");
    auto* angle = ronchi->findChild<QDoubleSpinBox*>("KindControl3");
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(lines->value(), 3.9);
    // The information line stands under the pupil, not over it.
    const QLabel* line = ronchi->findChild<QLabel*>("TelescopeLabel");
    const QLabel* shown = ronchi->findChild<QLabel*>("DisplayImage");
    ASSERT_TRUE(line->isVisible());
    EXPECT_GT(line->geometry().top(), shown->geometry().bottom());
    EXPECT_LE(line->geometry().bottom(), ronchi->height());
    const QImage before = ronchi->displayImage();
    angle->setValue(90);
    EXPECT_NE(ronchi->displayImage(), before);
    // Out of range typed values are held to the range.
    lines->setValue(500);
    EXPECT_EQ(lines->value(), 50);

    window->findChild<QAction*>("FoucaultMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 2);
    EXPECT_EQ(imageAt(1)->Kind, PictureKind::Foucault);
    EXPECT_TRUE(imageAt(1)->lastStatus()) << imageAt(1)->lastStatus().message;
    EXPECT_TRUE(window->findChild<QToolButton*>("RonchiButton"));
    EXPECT_TRUE(window->findChild<QToolButton*>("FoucaultButton"));
}

} // namespace

namespace {

// A box with a unit after its number takes typed numbers, with "," too.
TEST_F(MainWindowTest, KindControlsWithUnitsTakeTypedNumbers)
{
    window->findChild<QAction*>("RonchiMenuitem")->trigger();
    ASSERT_EQ(windows().size(), 1);
    auto* offset = imageAt(0)->findChild<QDoubleSpinBox*>("KindControl2");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->text(), "-8.0 mm");
    auto* edit = offset->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    offset->selectAll();
    QTest::keyClicks(edit, "-4,5");
    EXPECT_EQ(edit->text(), "-4,5 mm");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(offset->value(), -4.5);
    EXPECT_TRUE(imageAt(0)->findChild<QLabel*>("TelescopeLabel")->text().contains("at -4.5 mm"));
}

} // namespace

namespace {

// One telescope file, its Zernike set and wavefront file included, makes the
// same star in the window and in the renderer.
TEST_F(MainWindowTest, TheWindowAndTheRendererDrawOneTelescopeFileAlike)
{
    qmtest::TempDir dir;
    const int side = 41;
    std::vector<float> values(std::size_t(side) * side);
    for (int k = 0; k < side; ++k)
        for (int c = 0; c < side; ++c)
            values[std::size_t(k) * side + c] = float(0.02 * (c - 20) * (k - 20) / 400.0 * 10);
    std::ofstream(dir.file("mirror.wft")) << qm::FormatWft(side, 150, 1500, 550, 0.0, values);
    qm::TelescopeSet set;
    qm::TelescopeRecord scope{"Newton 150", qm::DefaultParams()};
    qm::SetParam(scope.params, qm::prmAperture, 150);
    qm::SetParam(scope.params, qm::prmFocus, 0.4);
    set.telescopes = {scope};
    set.zernike.use = true;
    set.zernike.coefficients = {0, 0, 0, 0, 0, 0, 0.15, 0.1};   // wyant coma X and Y
    set.wftFile = dir.file("mirror.wft");
    set.useWft = true;
    const std::string path = dir.file("scope.quillscope");
    ASSERT_TRUE(qm::WriteTelescopeFile(path, set));

    ASSERT_TRUE(window->openTelescopeFile(QString::fromStdString(path)));
    window->StarImageButtonClick();
    ASSERT_EQ(windows().size(), 1);
    const QImage shown = imageAt(0)->spareImage().convertToFormat(QImage::Format_RGB32);

    std::ostringstream out, err;
    ASSERT_EQ(qm::RenderMain({"star", "--telescope", path, "--stats", "-o", dir.file("star.png")}, out, err), 0)
        << err.str();
    EXPECT_NE(out.str().find("zernike_terms=2"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("wft_null=0"), std::string::npos) << out.str();
    const QImage rendered = QImage(QString::fromStdString(dir.file("star.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(rendered.size(), shown.size());
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            worst = std::max(worst, std::abs(qGray(shown.pixel(x, y)) - qGray(rendered.pixel(x, y))));
    EXPECT_LE(worst, 1);
    // Without the file's set and wavefront the star differs.
    std::ostringstream plain;
    ASSERT_EQ(qm::RenderMain({"star", "--aperture", "150", "--focus", "0.4", "-o", dir.file("plain.png")}, plain, err), 0);
    EXPECT_NE(QImage(QString::fromStdString(dir.file("plain.png"))).convertToFormat(QImage::Format_RGB32), rendered);
}

} // namespace

namespace {

// A dialog of each kind opens where the last one of its kind went; a name
// typed without an extension gets the filter's.
TEST(FileDialogs, RememberTheirFolderAndAddTheFiltersExtension)
{
    using qm::WithFilterExtension;
    EXPECT_EQ(WithFilterExtension("/a.b/set", "Zernike lists (*.csv)"), "/a.b/set.csv");
    EXPECT_EQ(WithFilterExtension("/a/set.txt", "Zernike lists (*.csv)"), "/a/set.txt");
    EXPECT_EQ(WithFilterExtension("/a/set", "Zernike lists (*.txt *.csv *.zer)"), "/a/set.txt");
    EXPECT_EQ(WithFilterExtension("/a/set", "All files (*)"), "/a/set");
    EXPECT_EQ(WithFilterExtension("", "Zernike lists (*.csv)"), "");
    EXPECT_TRUE(qm::DialogFolder("test-kind").isEmpty());
    qm::RememberDialogFile("test-kind", "/tmp/x/y.png");
    qm::RememberDialogFile("test-kind", "");   // a cancelled dialog changes nothing
    EXPECT_EQ(qm::DialogFolder("test-kind"), "/tmp/x");
    EXPECT_TRUE(qm::DialogFolder("other-kind").isEmpty());
}

} // namespace

// A 301-wavelength colour star stops at Escape pressed in the telescope panel
// (the keyboard focus is not on the picture) and says so on the picture.
TEST_F(MainWindowTest, ChromaEscapeFromAnyWindowStopsAndSaysSo)
{
    window->Sim().SelectedWavelengths.fill(true);
    QTimer::singleShot(0, window.get(), [this] {
        QTest::keyClick(window->telescopePanel()->ApertureSpin, Qt::Key_Escape);
    });
    window->RxSpeedButton3Click();
    ASSERT_EQ(windows().size(), 1);
    const auto& notes = imageAt(0)->lastNotes();
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("Stopped by Escape after"), std::string::npos) << notes.back();
    EXPECT_NE(notes.back().find("of 301 wavelengths"), std::string::npos) << notes.back();
}

namespace {

// Each range a box and an option share, with the option that takes it and the
// object name of the box (or bar) that shows it ("owner/box" where another
// window has a box of that name).
struct SharedRange {
    const char* option;
    const char* box;
    qm::NumberRange range;
};
const SharedRange kSharedRanges[] = {
    {"--x-shift", "XShift", qm::kShiftRange},
    {"--y-shift", "YShift", qm::kShiftRange},
    {"--defocus", "ImageSpinControl", qm::kDefocusRange},
    {"--separation", "separationSpin", qm::kSeparationRange},
    {"--angle", "AngleSpin", qm::kPositionAngleRange},
    {"--fringes", "ImageSpinControl", qm::kFringesRange},
    {"--zoom", "Zoom", qm::kZoomRange},
    {"--planet-resolution", "ImageSpinControl", qm::kPlanetResolutionRange},
    {"--gamma", "GammaSpin", qm::kGammaRange},
    {"--gamma-slope", "GammaSlopeSpin", qm::kGammaSlopeRange},
    {"--circle", "ScreenCalibrateTool/RxSlider1", qm::kScreenCircleRange},
    {"--distance", "ViewDistanceSpin", qm::kViewDistanceRange},
    {"--range", "SliceFocus", qm::kSliceFocusRange},
    {"--width", "SliceWidth", qm::kSliceWidthRange},
    {"--height", "SliceHeight", qm::kSliceHeightRange},
    {"--slice-aperture", "SliceAperture", qm::kSliceApertureRange},
    {"--conic", "ConicSpin", qm::kConicRange},
};

// Every range a box and a command-line option share is one entry of one
// table: each box (opened where it lives) and each option's help show that
// entry's ends, and the boxes start at its start value.
TEST_F(MainWindowTest, BoxesAndOptionsShareOneRangeTable)
{
    std::ostringstream help, err;
    ASSERT_EQ(qm::RenderMain({"--help"}, help, err), 0);
    const std::string text = help.str();
    // Open every window that holds one of the boxes.
    window->StarImageButtonClick();
    window->RxSpeedButton8Click();
    for (qm::PictureKind kind : {qm::PictureKind::Intra, qm::PictureKind::Inter, qm::PictureKind::Planet}) {
        const qm::SpinSettings& spin = qm::TraitsOf(kind).spin;
        const std::string option = kind == qm::PictureKind::Intra   ? "--defocus"
                                   : kind == qm::PictureKind::Inter ? "--fringes"
                                                                    : "--planet-resolution";
        bool found = false;
        for (const SharedRange& r : kSharedRanges)
            if (r.option == option) {
                found = true;
                EXPECT_EQ(spin.minimum, r.range.lo) << option;
                EXPECT_EQ(spin.maximum, r.range.hi) << option;
                EXPECT_EQ(spin.decimals, r.range.decimals) << option;
                EXPECT_EQ(spin.value, r.range.start) << option;
            }
        EXPECT_TRUE(found) << option;
    }
    for (const SharedRange& r : kSharedRanges) {
        // The option's line of --help names the range.
        const std::string range = qm::FormatDouble(r.range.lo) + " .. " + qm::FormatDouble(r.range.hi);
        const auto at = text.find("  " + std::string(r.option) + " ");
        ASSERT_NE(at, std::string::npos) << r.option;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(range), std::string::npos) << line << " wants " << range;
        if (std::string(r.box) == "ImageSpinControl")
            continue;   // the kinds' boxes, above
        const QStringList path = QString::fromLatin1(r.box).split('/');
        int boxes = 0;
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() != path.last())
                continue;
            bool owned = path.size() == 1;
            for (QWidget* p = w->parentWidget(); p && !owned; p = p->parentWidget())
                owned = p->objectName() == path.first();
            if (!owned)
                continue;
            ++boxes;
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                EXPECT_EQ(d->minimum(), r.range.lo) << r.box;
                EXPECT_EQ(d->maximum(), r.range.hi) << r.box;
                EXPECT_EQ(d->decimals(), r.range.decimals) << r.box;
            } else if (auto* i = qobject_cast<QSpinBox*>(w)) {
                EXPECT_EQ(i->minimum(), r.range.lo) << r.box;
                EXPECT_EQ(i->maximum(), r.range.hi) << r.box;
                EXPECT_EQ(r.range.decimals, 0) << r.box;
            } else if (auto* a = qobject_cast<QAbstractSlider*>(w)) {
                EXPECT_EQ(a->minimum(), r.range.lo) << r.box;
                EXPECT_EQ(a->maximum(), r.range.hi) << r.box;
            } else {
                ADD_FAILURE() << r.box << " is no box";
            }
        }
        EXPECT_GE(boxes, 1) << r.box;
    }
}

} // namespace
