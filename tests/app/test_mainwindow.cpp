// The real main window driven offscreen: start-up, the panel's couplings, the
// telescope list, image windows and their placement, image setting, settings,
// and the MTF and PSF/EE windows.
#include "app/calibration.h"
#include "app/imagesetting.h"
#include "app/mainwindow.h"
#include "app/telescopepanel.h"
#include "engine/nint.h"
#include "imagewin/childimage.h"
#include "app/toolplacement.h"
#include "pictures/imagekinds.h"
#include "support/mainwindowtest.h"
#include "support/tempdir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qm::TMainForm;
using qmtest::MainWindowTest;

TEST_F(MainWindowTest, StartsWithOneTelescopeAndTheDefaults)
{
    // The "[*]" in the raw title is Qt's placeholder for the modified mark. With isWindowModified
    // false it stays hidden, so a clean start carries no change mark.
    EXPECT_EQ(window->windowTitle(), "Untitled[*] - Quillmere Version 3.0 beta update 2, 23 April 2001");
    EXPECT_FALSE(window->isWindowModified());
    ASSERT_EQ(panel().Scopes->count(), 1);
    EXPECT_EQ(panel().Scopes->currentText(), "Scope 1");
    EXPECT_EQ(model().current(), 1);
    EXPECT_EQ(panel().ApertureSpin->value(), 100);
    EXPECT_EQ(panel().ResolutionSpin->value(), 10.0);
    EXPECT_EQ(panel().FocalRatio->value(), 10.0);
    EXPECT_EQ(panel().TubeRadius->value(), 0.1);   // a new telescope's 0 clamps to the minimum
    EXPECT_EQ(model().params(1)[qm::prmTubeRadius].Value, 0.1);
    // 825 mm is the largest aperture at the default resolution of 10. The label checks at the end
    // of this test show it scaling with resolution.
    EXPECT_EQ(window->Sim().MaxAperture, 825);
    EXPECT_EQ(panel().MaxApertureLabel->text(), "MaxAperture:825mm");
    auto* calibration = window->calibrationTool();
    EXPECT_EQ(calibration->RxSlider1->value(), 147);
    EXPECT_EQ(calibration->ViewDistanceSpin->value(), 57.0);
    EXPECT_EQ(calibration->GammaSpin->value(), 0.45);
    EXPECT_EQ(calibration->GammaSlopeSpin->value(), 4.5);
    EXPECT_EQ(window->MtfToolWidth, 256);
    EXPECT_EQ(window->MtfToolHeight, 256);
    int selected = 0;
    // SelectedWavelengths is indexed by wavelength minus 400 nm, so its 301 entries run from 400
    // to 700 nm inclusive. Exactly three must be set, and the next lines name them as 486, 546 and
    // 656 nm.
    for (int i = 0; i < 301; ++i)
        selected += window->Sim().SelectedWavelengths[i];
    EXPECT_EQ(selected, 3);
    EXPECT_TRUE(window->Sim().SelectedWavelengths[486 - 400]);
    EXPECT_TRUE(window->Sim().SelectedWavelengths[546 - 400]);
    EXPECT_TRUE(window->Sim().SelectedWavelengths[656 - 400]);
    // Window items are disabled until a child window exists.
    auto* cascade = window->findChild<QAction*>("Cascade1");
    ASSERT_TRUE(cascade);
    // With no child window there is nothing to arrange. StarAndIntraWindowsComputeSizeAndLog
    // checks that Cascade becomes enabled once the first picture exists.
    EXPECT_FALSE(cascade->isEnabled());
    // Every command of the tool bar and the Wave menu is there to use.
    for (QToolButton* b : window->findChild<QToolBar*>("ToolBar")->findChildren<QToolButton*>()) {
        // Buttons whose object names begin with "qt_" are added to the tool bar by Qt itself, such
        // as its extension button. They are not program commands, so they are skipped.
        if (!b->objectName().startsWith("qt_")) {
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        }
    }
    for (QAction* a : window->findChild<QMenu*>("PopupMenu1")->actions())
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_EQ(window->findChild<QToolButton*>("StarImageButton")->toolTip(), "Create a Star-Test Image");

    // Moving the resolution away and back switches the label to the short "MxAp" form even at the
    // same 825 mm. At resolution 5 the maximum scales to 825 × 5 / 10 = 412.5, shown rounded as
    // 413.
    panel().ResolutionSpin->setValue(11);
    panel().ResolutionSpin->setValue(10);
    EXPECT_EQ(panel().MaxApertureLabel->text(), "MxAp:825mm");
    panel().ResolutionSpin->setValue(5);
    EXPECT_EQ(panel().MaxApertureLabel->text(), "MxAp:413mm");
}

// Every control is looked up by object name, so these names are part of what the test holds fixed.
// Each table row gives the exact range, step, decimals and tip of one box.
TEST_F(MainWindowTest, PanelControlsCarryTheirNamesRangesAndHints)
{
    auto* aperture = window->findChild<QSpinBox*>("ApertureSpin");
    ASSERT_TRUE(aperture);
    EXPECT_EQ(aperture->minimum(), 5);
    EXPECT_EQ(aperture->maximum(), 1000);
    EXPECT_EQ(aperture->singleStep(), 10);
    EXPECT_TRUE(aperture->toolTip().startsWith("Aperture in mm"));
    struct Box {
        const char* name;
        double lo, hi, step;
        int decimals;
        const char* hint;
    };
    // LSAControl and HSAControl use ±1e9 as practically unlimited ranges. An empty hint means the
    // box must carry no tip at all.
    const Box boxes[] = {
        {"ResolutionSpin", 5, 20, 1, 2, "Resolution in pixels/arcsecond"},
        {"ObstructionSpin", 0, 95, 5, 2, "Obstruction percentage (diameter)"},
        {"FocalRatio", 3.5, 20, 1, 2, "Focal Ratio"},
        {"FocusControl", -20, 20, 0.1, 2, "Focus in waves"},
        {"LSAControl", -1e9, 1e9, 0.1, 2, "Lower Spherical Aberration in Waves"},
        {"HSAControl", -1e9, 1e9, 0.1, 2, "Higher Spherical Aberration in Waves"},
        {"TubeRadius", 0.1, 0.9, 0.1, 2, ""},
        {"TurbulenceSpin", 0, 2, 0.05, 2,
         "Seeing, 0 (still air) to 2 (very poor): the strength of the random wavefront the air adds, in "
         "proportion. Fried's r0 at 555 nm and the long-exposure seeing (FWHM): 0.05: 507 mm, 0.2\"; 0.1: 221 mm, "
         "0.5\"; 0.2: 96 mm, 1.2\"; 0.5: 32 mm, 3.5\"; 1: 14 mm, 8\"; 2: 6 mm, 19\". At 1 a 100 mm telescope "
         "sees about 0.8 waves RMS"},
        {"XShift", -40, 40, 1, 1, ""},
        {"YShift", -40, 40, 1, 1, ""},
    };
    for (const Box& b : boxes) {
        auto* w = window->findChild<QDoubleSpinBox*>(b.name);
        ASSERT_TRUE(w) << b.name;
        EXPECT_EQ(w->minimum(), b.lo) << b.name;
        EXPECT_EQ(w->maximum(), b.hi) << b.name;
        EXPECT_EQ(w->singleStep(), b.step) << b.name;
        EXPECT_EQ(w->decimals(), b.decimals) << b.name;
        EXPECT_EQ(w->toolTip(), b.hint) << b.name;
    }
    // A value typed into an unlimited box is kept as it is.
    panel().ComaControl->setValue(35);
    EXPECT_EQ(window->Sim().Params[qm::prmComa].Value, 35.0);
    // The focus slider's -100 is -10 waves at ten slider steps per wave, as the next test shows,
    // not the box's -20 waves.
    EXPECT_EQ(window->findChild<QSlider*>("TrackBar1")->minimum(), -100);
    EXPECT_EQ(panel().newImageSize(), 256);
    // Clicking button 2 of the Imagesize group changes the size of the next picture from the
    // default 256 to 128.
    panel().Imagesize->button(2)->click();
    EXPECT_EQ(panel().newImageSize(), 128);
}

// One defocus is shown three ways and kept in step: waves in FocusControl, ten slider steps per
// wave on TrackBar1, and millimetres in Focusmetric. At f/10 one wave is 0.44 mm.
TEST_F(MainWindowTest, FocusInWavesSliderAndMillimetresFollowEachOther)
{
    panel().FocusControl->setValue(1.0);
    EXPECT_EQ(panel().TrackBar1->value(), 10);
    EXPECT_DOUBLE_EQ(panel().Focusmetric->value(), 0.44);
    EXPECT_EQ(window->Sim().Params[qm::prmFocus].Value, 1.0);
    EXPECT_TRUE(window->Sim().Params[qm::prmFocus].Enabled);

    // 0.88 mm is twice the 0.44 mm of one wave at f/10, so the box reads 2.0 and the slider 20.
    panel().Focusmetric->setValue(0.88);
    EXPECT_DOUBLE_EQ(panel().FocusControl->value(), 2.0);
    EXPECT_EQ(panel().TrackBar1->value(), 20);

    panel().Focusmetric->setValue(0.44);
    EXPECT_DOUBLE_EQ(panel().FocusControl->value(), 1.0);
    // With the millimetres held, a faster ratio gives more waves. Going from f/10 to f/5
    // multiplies the waves by (10/5)² = 4, so 0.44 mm now reads 4.0 waves.
    panel().FocalRatio->setValue(5);   // the focus in millimetres is held
    EXPECT_DOUBLE_EQ(panel().FocusControl->value(), 4.0);
    EXPECT_DOUBLE_EQ(panel().Focusmetric->value(), 0.44);
    EXPECT_EQ(window->Sim().Params[qm::prmFocalRatio].Value, 5.0);

    panel().FocalRatio->setValue(10);
    // -37 slider steps are -3.7 waves, and the millimetres are -3.7 × 0.44 = -1.628, shown with
    // two decimals as -1.63. The slider must keep -37 and not be rewritten by the echo from the
    // box.
    panel().TrackBar1->setValue(-37);
    EXPECT_DOUBLE_EQ(panel().FocusControl->value(), -3.7);
    EXPECT_EQ(panel().TrackBar1->value(), -37);
    EXPECT_DOUBLE_EQ(panel().Focusmetric->value(), -1.63);   // -3.7 x 0.44
    // Both guard flags must be false once the chain of coupled updates has settled; a flag left
    // set after the updates is what these lines catch.
    EXPECT_FALSE(panel().SpinEchoGuard);
    EXPECT_FALSE(panel().FocusMetricGuard);
    EXPECT_EQ(model().params(1)[qm::prmFocus].Value, -3.7);
}

// Outside 10 % .. 100 % of the largest aperture the box is marked in a light
// red that keeps its text readable, and its tip says why and gives the range.
TEST_F(MainWindowTest, ApertureOutsideTheUsableRangeShowsRed)
{
    // Reads the box's background colour. The marking colour is (255, 214, 214), and the text
    // colour stays black on it.
    auto colour = [&] { return panel().ApertureSpin->palette().color(QPalette::Base); };
    // 80 mm is below 10 % of 825 (82.5, shown as 83) and 830 mm is above 825, so both are marked
    // and the tip names the value and the range.
    for (int aperture : {80, 830}) {
        panel().ApertureSpin->setValue(aperture);
        EXPECT_EQ(colour(), QColor(255, 214, 214)) << aperture;
        EXPECT_EQ(panel().ApertureSpin->palette().color(QPalette::Text), QColor(Qt::black));
        EXPECT_TRUE(panel().ApertureSpin->toolTip().contains(QString::number(aperture) + " mm lies outside 83 .. 825 mm"))
            << panel().ApertureSpin->toolTip().toStdString();
    }
    // The ends of the range, 83 and 825, count as inside and are not marked.
    for (int aperture : {83, 825}) {
        panel().ApertureSpin->setValue(aperture);
        EXPECT_NE(colour(), QColor(255, 214, 214)) << aperture;
        EXPECT_TRUE(panel().ApertureSpin->toolTip().contains("83 .. 825 mm image well"));
    }
    // A finer resolution takes in a larger aperture: the mark follows at once.
    panel().ApertureSpin->setValue(1000);
    EXPECT_EQ(colour(), QColor(255, 214, 214));
    panel().ResolutionSpin->setValue(20);
    EXPECT_NE(colour(), QColor(255, 214, 214));
    EXPECT_TRUE(panel().ApertureSpin->toolTip().contains("165 .. 1650 mm image well"))
        << panel().ApertureSpin->toolTip().toStdString();
}

// Adding a telescope copies the one on show and selects the copy. Its name comes from the combo
// box text in the first case; in the second case the expected name is "Scope 3" even though other
// text was typed.
TEST_F(MainWindowTest, AddingAndSelectingTelescopes)
{
    panel().ApertureSpin->setValue(150);
    panel().ObstructionSpin->setValue(30);
    panel().Scopes->lineEdit()->setText("Newton");
    panel().LSAControl->setValue(0.25);
    panel().FocalRatio->setValue(6.0);
    panel().AddscopeButton->click();
    ASSERT_EQ(panel().Scopes->count(), 2);
    EXPECT_EQ(panel().Scopes->itemText(1), "Newton");
    EXPECT_EQ(model().current(), 2);
    // A copy of the telescope on show, whole.
    EXPECT_EQ(panel().ObstructionSpin->value(), 30.0);
    EXPECT_EQ(panel().TubeRadius->value(), 0.1);
    EXPECT_EQ(panel().FocalRatio->value(), 6.0);
    EXPECT_EQ(panel().LSAControl->value(), 0.25);
    EXPECT_EQ(panel().ApertureSpin->value(), 150);
    // Comparing the whole parameter tables covers fields the panel does not show, not only the
    // ones checked above.
    EXPECT_EQ(model().params(2), model().params(1));
    // These changes go to telescope 2 after the copy. Selecting telescope 1 later still shows
    // obstruction 30, so the copy does not share state with its source.
    panel().LSAControl->setValue(0.0);
    panel().ObstructionSpin->setValue(0.0);

    panel().Scopes->lineEdit()->setText("Scope of mine");
    panel().AddscopeButton->click();
    EXPECT_EQ(panel().Scopes->itemText(2), "Scope 3");

    // SelectScope swaps both the panel and Sim().Params. Coma set on telescope 2 must not appear
    // on 1, and must come back with 2.
    panel().SelectScope(2);
    panel().ComaControl->setValue(0.7);
    panel().SelectScope(1);
    EXPECT_EQ(panel().ComaControl->value(), 0.0);
    EXPECT_EQ(panel().ObstructionSpin->value(), 30.0);
    panel().SelectScope(2);
    EXPECT_EQ(panel().ComaControl->value(), 0.7);
    EXPECT_EQ(window->Sim().Params[qm::prmComa].Value, 0.7);
    // A fault set before another telescope was shown still takes part when
    // its telescope is shown again.
    panel().SelectScope(1);
    panel().SelectScope(2);
    EXPECT_TRUE(window->Sim().Params[qm::prmComa].Enabled);
}

// Closing a picture leaves the mark of unsaved telescopes on the title.
TEST_F(MainWindowTest, ClosingAPictureKeepsTheTitlesChangeMark)
{
    // A telescope change sets the modified mark. Closing pictures, one at a time or all at once,
    // must leave it set, because telescopesModified still reports the change.
    panel().ComaControl->setValue(0.5);
    ASSERT_TRUE(window->isWindowModified());
    window->StarImageButtonClick();
    window->RxSpeedButton2Click();
    ASSERT_EQ(windows().size(), 2);
    window->mdiArea()->closeActiveSubWindow();
    EXPECT_TRUE(window->isWindowModified());
    window->mdiArea()->closeAllSubWindows();
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->telescopesModified());
}

// The list is the user's: telescopes renamed and removed, the pictures kept
// on their own telescopes; a change marks the title, and quitting asks to
// save it.
TEST_F(MainWindowTest, TelescopesAreRenamedRemovedAndNotLostOnQuit)
{
    // A fresh window reports no telescope change; adding telescopes then sets the title's mark.
    EXPECT_FALSE(window->telescopesModified());
    panel().AddscopeButton->click();   // 2
    panel().AddscopeButton->click();   // 3
    EXPECT_TRUE(window->isWindowModified());
    // The picture refers to its telescope by number, so the removals below must renumber it.
    window->StarImageButtonClick();    // a picture of 3
    ASSERT_EQ(imageAt(0)->ScopeNumber, 3);
    panel().Scopes->lineEdit()->setText("Dob 8");
    EXPECT_TRUE(panel().renameScope());
    EXPECT_EQ(panel().scopeName(3), "Dob 8");
    // renameScope returns false when the typed text already is the current name, so nothing
    // changes.
    EXPECT_FALSE(panel().renameScope());   // nothing new typed
    panel().SelectScope(2);
    // Removing telescope 2 moves telescope 3 down to number 2, and the picture's ScopeNumber moves
    // with it. Removing 1 next moves it again, to 1.
    ASSERT_TRUE(panel().removeScope());
    EXPECT_EQ(panel().Scopes->count(), 2);
    EXPECT_EQ(panel().scopeName(2), "Dob 8");
    EXPECT_EQ(imageAt(0)->ScopeNumber, 2);   // it moved up with its telescope
    panel().SelectScope(1);
    ASSERT_TRUE(panel().removeScope());
    // removeScope refuses to empty the list and returns false for the only telescope left.
    EXPECT_FALSE(panel().removeScope());   // the last one stays
    EXPECT_EQ(panel().scopeName(1), "Dob 8");
    EXPECT_EQ(imageAt(0)->ScopeNumber, 1);

    // Cancel keeps the program running; Save writes the list, then quits.
    int asked = 0;
    // The save question is a replaceable callback, so the test answers it without a modal dialog.
    // The counter shows whether close() asked at all.
    window->setSaveQuestion([&] {
        ++asked;
        return int(QMessageBox::Cancel);
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked, 1);
    const QString file = QString::fromStdString(dir.file("mine.quillscope"));
    // Writing the file clears the modified mark and replaces "Untitled" in the title with the
    // file's name.
    ASSERT_TRUE(window->writeTelescopeFile(file));
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(window->windowTitle(), "mine.quillscope[*] - Quillmere Version 3.0 beta update 2, 23 April 2001");
    EXPECT_TRUE(window->close());   // saved: not asked
    EXPECT_EQ(asked, 1);
    // The window is rebuilt over the same state, so only the file can bring back the renamed
    // telescope and its coma.
    window.reset();
    window = makeWindow(*state);
    ASSERT_TRUE(window->openTelescopeFile(file));
    EXPECT_FALSE(window->isWindowModified());
    panel().ComaControl->setValue(0.5);
    EXPECT_TRUE(window->isWindowModified());
    // Answering Save makes close() write the list to the file that was opened, then quit. The
    // reopened file therefore shows coma 0.5.
    window->setSaveQuestion([&] {
        ++asked;
        return int(QMessageBox::Save);
    });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(asked, 2);
    window.reset();
    window = makeWindow(*state);
    ASSERT_TRUE(window->openTelescopeFile(file));
    EXPECT_EQ(panel().ComaControl->value(), 0.5);
    EXPECT_EQ(panel().scopeName(1), "Dob 8");
    // Discard quits without writing.
    panel().ComaControl->setValue(0.9);
    // Discard lets close() succeed without writing, so the 0.9 is lost and the file still holds
    // 0.5.
    window->setSaveQuestion([] { return int(QMessageBox::Discard); });
    EXPECT_TRUE(window->close());
    window.reset();
    window = makeWindow(*state);
    ASSERT_TRUE(window->openTelescopeFile(file));
    EXPECT_EQ(panel().ComaControl->value(), 0.5);
}

// A saved picture carries its telescope: every parameter under the telescope
// file's keys, the kind, the wavelength and the program.
TEST_F(MainWindowTest, APicturesTextSaysWhatItShows)
{
    // The picture's text keys use the telescope file's parameter names. A parameter that is off is
    // written as its value followed by "(off)", as "lsa" shows, while the coma that was set is
    // written plainly.
    panel().ComaControl->setValue(0.3);
    window->StarImageButtonClick();
    const QImage picture = imageAt(0)->withTelescopeText(imageAt(0)->spareImage());
    // The "Title" text equals the window title: telescope name, magnification and kind.
    EXPECT_EQ(picture.text("Title"), "Scope 1 (1224x) - star");
    EXPECT_EQ(picture.text("Kind"), "star");
    EXPECT_EQ(picture.text("Wavelength"), "555 nm");
    EXPECT_EQ(picture.text("aperture"), "100");
    EXPECT_EQ(picture.text("coma"), "0.3");
    EXPECT_EQ(picture.text("lsa"), "0 (off)");
    EXPECT_TRUE(picture.text("Software").startsWith("Quillmere Version 3.0"));
    EXPECT_TRUE(picture.text("Description").contains("coma=0.3")) << picture.text("Description").toStdString();
}

// Ctrl+W belongs to Window > Close alone: a picture's own menu does not
// claim it too (which made Qt drop the key as ambiguous).
TEST_F(MainWindowTest, CtrlWClosesTheActivePicture)
{
    // Two pictures let Ctrl+W close one and leave one to count.
    window->StarImageButtonClick();
    window->RxSpeedButton2Click();
    ASSERT_EQ(windows().size(), 2);
    // Shortcuts are matched only in the active top-level window, so the window is made active
    // before the key is sent.
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    int claims = 0;
    // Counts every action that lists Ctrl+W among its shortcuts, alternates included, not only the
    // primary one.
    for (QAction* a : window->findChildren<QAction*>())
        claims += a->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(claims, 1);
    QTest::keyClick(window->mdiArea()->activeSubWindow(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(windows().size(), 1);
    // Window > Close All.
    window->RxSpeedButton2Click();
    window->findChild<QAction*>("CloseAllItem")->trigger();
    EXPECT_TRUE(windows().isEmpty());
}

// Checks a star picture's title, kind, window size, centre pixel, placement and log lines. It then
// checks an intra/extra pair made after changing focus and LSA.
TEST_F(MainWindowTest, StarAndIntraWindowsComputeSizeAndLog)
{
    window->StarImageButtonClick();
    ASSERT_EQ(windows().size(), 1);
    qm::TMDIImage* star = imageAt(0);
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 (1224x) - star");
    EXPECT_EQ(star->Kind, qm::PictureKind::Star);
    EXPECT_EQ(star->ScopeNumber, 1);
    // The window is its picture plus a fixed 32 by 23 pixels. The pair below adds the same 32 by
    // 23 to its 512 by 256 picture.
    EXPECT_EQ(star->size(), QSize(256 + 32, 256 + 23));
    EXPECT_EQ(star->spareImage().size(), QSize(256, 256));
    // At the default settings the star's centre pixel is full white.
    EXPECT_EQ(qGray(star->spareImage().pixel(128, 128)), 255);
    EXPECT_EQ(windows()[0]->pos(), QPoint(0, 0));
    const QStringList log = logLines();
    // 512 in the log line agrees with the default transform size: the PSF test finds 64 profile
    // points, which is 512 / 8.
    EXPECT_TRUE(log.contains("Intializing star 512"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("End of Simulation :") && l.endsWith(" ms");
    }));
    EXPECT_TRUE(window->findChild<QAction*>("Cascade1")->isEnabled());

    panel().FocusControl->setValue(0.3);
    panel().LSAControl->setValue(0.4);
    window->RxSpeedButton2Click();
    ASSERT_EQ(windows().size(), 2);
    qm::TMDIImage* intra = imageAt(1);
    EXPECT_EQ(intra->Kind, qm::PictureKind::Intra);
    EXPECT_EQ(intra->size(), QSize(512 + 32, 256 + 23));
    EXPECT_EQ(intra->spareImage().size(), QSize(512, 256));
    // Making the pair must leave the user's focus value in place, both in Sim() and on the panel.
    EXPECT_EQ(window->Sim().Params[qm::prmFocus].Value, 0.3);
    EXPECT_EQ(panel().FocusControl->value(), 0.3);
    // The two 256-pixel halves must differ, one for each side of focus.
    EXPECT_NE(intra->spareImage().copy(0, 0, 256, 256), intra->spareImage().copy(256, 0, 256, 256));
    EXPECT_TRUE(logLines().contains("Intializing intra 512"));
    // "intra" and "extra" are drawn over what the window shows, not into the
    // picture it saves.
    const QLabel* shown = intra->findChild<QLabel*>("DisplayImage");
    ASSERT_NE(shown, nullptr);
    // The dark overlay pixel at (508, 3) exists only in the on-screen pixmap. displayImage, which
    // is what gets saved, must not contain it.
    const QImage onScreen = shown->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen.pixel(508, 3), qRgb(24, 24, 24));
    EXPECT_NE(intra->displayImage().pixel(508, 3), qRgb(24, 24, 24));
    // The information line's dark backing covers its words, not the halves' names.
    const QLabel* line = intra->findChild<QLabel*>("TelescopeLabel");
    ASSERT_TRUE(line->isVisible());
    // The information label must end more than 40 pixels before the boundary between the two
    // 256-pixel halves.
    EXPECT_LT(line->geometry().right(), shown->geometry().left() + 256 - 40);
}

// New windows are placed from the top-left corner, each at the previous one's right edge. A window
// starts a new row when it would pass the viewport width.
TEST_F(MainWindowTest, NewWindowsFillARowAndWrap)
{
    window->resize(1800, 900);
    window->StarImageButtonClick();
    QMdiSubWindow* first = windows().at(0);
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    window->StarImageButtonClick();
    QMdiSubWindow* second = windows().at(1);
    EXPECT_EQ(second->pos(), QPoint(first->width(), 0));
    const int client = window->mdiArea()->viewport()->width();
    // Fill the row until the next window would pass the client width.
    QMdiSubWindow* last = second;
    // The loop continues while one more window of the same width fits: x + 2 × width ≤ client. The
    // click after the loop is the first that does not fit, so it wraps to x = 0, one window height
    // down.
    while (last->x() + 2 * last->width() <= client) {
        window->StarImageButtonClick();
        last = windows().last();
        ASSERT_EQ(last->y(), 0);
    }
    window->StarImageButtonClick();
    EXPECT_EQ(windows().last()->pos(), QPoint(0, last->height()));
}

// Six windows of mixed kinds and sizes, the MTF plot among them, must each lie wholly inside the
// viewport and overlap none placed before them.
TEST_F(MainWindowTest, NewPicturesCoverNoOtherPictureAndStayInView)
{
    window->resize(1700, 1000);
    window->StarImageButtonClick();
    window->RxSpeedButton2Click();   // the pair
    window->RxSpeedButton5Click();   // the MTF window comes to the front
    window->RxSpeedButton3Click();   // chroma
    window->StarImageButtonClick();
    window->N3dWavefront1Click();
    const QRect area = window->mdiArea()->viewport()->rect();
    const auto subs = windows();
    ASSERT_EQ(subs.size(), 6);
    for (int i = 0; i < subs.size(); ++i) {
        EXPECT_TRUE(area.contains(subs[i]->geometry())) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(subs[i]->geometry().intersects(subs[j]->geometry())) << i << " over " << j;
    }
}

// A picture window is its picture's size: it offers no maximize, its frame
// cannot stretch it, and an update (F5) keeps it.
TEST_F(MainWindowTest, PictureWindowsKeepTheirPicturesSize)
{
    window->StarImageButtonClick();
    QMdiSubWindow* sub = windows().at(0);
    // The frame offers no maximise button, and a resize is undone once the event loop runs. The
    // window's size therefore follows only its picture, including after an update.
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QSize before = sub->size();
    sub->resize(before + QSize(200, 150));
    QCoreApplication::processEvents();
    EXPECT_EQ(sub->size(), before);
    window->findChild<QAction*>("UpdatePictureItem")->trigger();
    EXPECT_EQ(sub->size(), before);
}

// FreePlace uses the preferred point if it is free, otherwise the first free place in reading
// order. When nothing is free it still returns a point inside the area, away from the corner.
TEST(FreePlace, PrefersTheGivenPlaceThenReadingOrderThenNeverACorner)
{
    const QRect area(0, 0, 1000, 600);
    const QSize size(300, 280);
    // Free: the preferred place.
    EXPECT_EQ(qm::FreePlace(size, {}, area, {40, 10}), QPoint(40, 10));
    // Taken: the first free place in reading order.
    const QList<QRect> two{QRect(0, 0, 300, 280), QRect(300, 0, 544, 280)};
    // (0, 0) is taken. The next gap on the top row starts at x = 844, but 844 + 300 passes 1000,
    // so the first free place is the start of the next row, (0, 280).
    EXPECT_EQ(qm::FreePlace(size, two, area, {0, 0}), QPoint(0, 280));
    // Partly off the area: moved in.
    EXPECT_EQ(qm::FreePlace(size, {}, area, {900, 0}), QPoint(0, 0));
    // No room anywhere: inside the area, off the corner it would hide.
    const QList<QRect> full{QRect(0, 0, 1000, 600)};
    // One rectangle over the whole area leaves nothing free. The result must still be a position
    // whose whole window lies inside the area.
    const QPoint p = qm::FreePlace(size, full, area, {0, 0});
    EXPECT_NE(p, QPoint(0, 0));
    EXPECT_TRUE(area.contains(QRect(p, size)));
}

// ClearOfPicture moves a tool rectangle off a picture: to its right, else to its left, else below
// it. Each candidate is used only if it fits the screen rectangle; otherwise the tool keeps its
// position.
TEST(ClearOfPicture, AToolOverANewPictureStepsAsideOnTheScreen)
{
    const QRect screen(0, 0, 1400, 900);
    // The picture spans x 420 to 720 and y 100 to 400.
    const QRect picture(420, 100, 300, 300);
    // Covering nothing: where it is.
    EXPECT_EQ(qm::ClearOfPicture(QRect(800, 100, 200, 200), picture, screen), QPoint(800, 100));
    // Over the picture: to its right.
    EXPECT_EQ(qm::ClearOfPicture(QRect(500, 150, 200, 200), picture, screen), QPoint(720, 150));
    // No room on the right: to its left.
    const QRect wide(0, 0, 1000, 900);
    // On a 1000-wide screen the right side would end at 720 + 320 = 1040, which does not fit. It
    // goes left instead: 420 - 320 = 100.
    EXPECT_EQ(qm::ClearOfPicture(QRect(500, 150, 320, 200), picture, wide), QPoint(100, 150));
    // Nowhere beside it: under it, slid onto the screen.
    const QRect narrow(400, 0, 340, 900);
    // The screen spans x 400 to 740. The right side needs 1040 and the left side gives 100, below
    // 400, so the tool goes under the picture at y = 400. Its x slides from 430 to 420 so that 420
    // + 320 ends at 740.
    EXPECT_EQ(qm::ClearOfPicture(QRect(430, 150, 320, 200), picture, narrow), QPoint(420, 400));
    // Nowhere at all: left where it is.
    EXPECT_EQ(qm::ClearOfPicture(QRect(420, 100, 320, 700), picture, QRect(400, 0, 340, 800)), QPoint(420, 100));
}

// Only pictures of the telescope selected when AllScopeButton is clicked are recomputed. Telescope
// 1's picture must stay identical pixel for pixel.
TEST_F(MainWindowTest, CalculateAllTouchesOnlyTheSelectedTelescope)
{
    window->StarImageButtonClick();
    panel().AddscopeButton->click();
    window->StarImageButtonClick();
    ASSERT_EQ(imageAt(0)->ScopeNumber, 1);
    ASSERT_EQ(imageAt(1)->ScopeNumber, 2);
    const QImage before1 = imageAt(0)->spareImage();
    const QImage before2 = imageAt(1)->spareImage();
    panel().FocusControl->setValue(2.0);   // telescope 2
    panel().AllScopeButton->click();
    EXPECT_EQ(imageAt(0)->spareImage(), before1);
    EXPECT_NE(imageAt(1)->spareImage(), before2);
    EXPECT_TRUE(logLines().contains("Update star 512"));
}

TEST_F(MainWindowTest, ColourBalanceRebuildsTheActivePicture)
{
    window->StarImageButtonClick();
    qm::TMDIImage* star = imageAt(0);
    qm::ImageSettingTool* tool = window->imageSettingTool();
    // With neutral levels the displayed picture equals the spare picture converted to RGB32.
    star->ApplyColourBalance();
    EXPECT_EQ(star->displayImage(), star->spareImage().convertToFormat(QImage::Format_RGB32));
    // Clicking the red check box takes red out of the display. Green at the star's white centre
    // stays 255, and a second click restores red.
    tool->Redcheckbox->click();
    EXPECT_EQ(qRed(star->displayImage().pixel(128, 128)), 0);
    EXPECT_EQ(qGreen(star->displayImage().pixel(128, 128)), 255);
    tool->Redcheckbox->click();
    // At slider 0 the test expects green scaled by LevelFactor(200) and clipped at 255, with red
    // untouched. The pixel at (140, 128) is off centre, so the scaling shows below white.
    tool->GreenSlider->setValue(0);   // x 12.111
    EXPECT_EQ(star->Levels.green, 0);
    const QRgb spare = star->spareImage().pixel(140, 128);
    const QRgb shown = star->displayImage().pixel(140, 128);
    EXPECT_EQ(qGreen(shown), std::min(255, qm::NintI(qGreen(spare) * qm::LevelFactor(200))));
    EXPECT_EQ(qRed(shown), qRed(spare));
    // Resetting the sliders returns the display exactly to the spare picture.
    tool->ResetSlidersClick();
    EXPECT_EQ(star->displayImage(), star->spareImage().convertToFormat(QImage::Format_RGB32));
}

// magnitudeBrighter and magnitudeFainter move the luminosity slider in fixed steps: from 100 one
// step brighter gives 42, one fainter from there gives 100 again, and another fainter gives 137.
TEST_F(MainWindowTest, MagnitudeStepsAndDimming)
{
    qm::ImageSettingTool* tool = window->imageSettingTool();
    tool->magnitudeBrighter();
    EXPECT_EQ(tool->LuminositySlider->value(), 42);
    tool->magnitudeFainter();
    EXPECT_EQ(tool->LuminositySlider->value(), 100);
    tool->magnitudeFainter();
    EXPECT_EQ(tool->LuminositySlider->value(), 137);
    tool->LuminositySlider->setValue(200);
    tool->magnitudeBrighter();
    EXPECT_EQ(tool->LuminositySlider->value(), 200);
    tool->LuminositySlider->setValue(0);
    tool->magnitudeBrighter();
    EXPECT_EQ(tool->LuminositySlider->value(), 0);

    // 100 mm at 1224x: exit pupil 0.082 mm, far below 1/32 inch: the view darkens.
    tool->LuminositySlider->setValue(100);
    window->StarImageButtonClick();
    tool->CheckBox1->click();
    // y is the squared ratio of the exit pupil, 100 mm divided by the magnification, to 1/32 inch,
    // which is 25.4 / 32 mm. It becomes the CIE lightness 116·∛y − 16, and the slider is set to
    // 200 minus that lightness. Clicking the box again returns the slider to 100.
    const double y = std::pow(32.0 * 100 / 25.4 / window->Sim().ViewMagnification, 2.0);
    const int lightness = qm::NintI(116.0 * std::cbrt(y) - 16.0);
    EXPECT_EQ(tool->LuminositySlider->value(), 200 - lightness);
    EXPECT_TRUE(imageAt(0)->Dimming);
    tool->CheckBox1->click();
    EXPECT_EQ(tool->LuminositySlider->value(), 100);
}

// Settings keys are found whatever their case when read, and a value that is not a number leaves
// its default in place. Saving writes each setting once under its own spelling and removes copies
// spelled in another case.
TEST_F(MainWindowTest, SettingsAreMatchedWithoutRegardToCase)
{
    {
        QSettings raw(settingsFile, QSettings::IniFormat);
        raw.setValue("ScreenResolution", "200");
        raw.setValue("SCREENDISTANCE", "70.5");
        raw.setValue("mtftoolwidth", "300");
        raw.setValue("Gamma", "not a number");
    }
    auto secondState = std::make_unique<qm::SimState>();
    auto second = makeWindow(*secondState);
    EXPECT_EQ(second->calibrationTool()->RxSlider1->value(), 200);
    EXPECT_EQ(second->calibrationTool()->ViewDistanceSpin->value(), 70.5);
    EXPECT_EQ(second->MtfToolWidth, 300);
    EXPECT_EQ(second->calibrationTool()->GammaSpin->value(), 0.45);

    qm::CalibrationTool* c = second->calibrationTool();
    c->ViewDistanceSpin->setValue(57.456);
    c->GammaSpin->setValue(0.45);
    c->SaveScreenButton->click();
    qm::SettingsStore store(settingsFile);
    // The distance is stored with two decimals: 57.456 becomes "57.46".
    EXPECT_EQ(store.read("screendistance").value_or(""), "57.46");
    EXPECT_EQ(store.read("GAMMA").value_or(""), "0.45");
    EXPECT_EQ(store.read("Screenresolution").value_or(""), "200");
    QSettings raw(settingsFile, QSettings::IniFormat);
    EXPECT_FALSE(raw.contains("SCREENDISTANCE"));   // one value, whatever its spelling
    EXPECT_TRUE(raw.contains("ScreenDistance"));
}

TEST_F(MainWindowTest, CalibrationLabelsAndMagnification)
{
    qm::CalibrationTool* c = window->calibrationTool();
    // Label5 shows 5 × 57 / distance degrees: 100 cm gives 2.85, 30 cm gives 9.5 and 57 cm gives
    // 5.
    c->ViewDistanceSpin->setValue(100);
    EXPECT_EQ(c->Label5->text(), "5cm Circle = 2.85 degrees");
    c->ViewDistanceSpin->setValue(30);
    EXPECT_EQ(c->Label5->text(), "5cm Circle = 9.5 degrees");
    c->ViewDistanceSpin->setValue(57);
    EXPECT_EQ(c->Label5->text(), "5cm Circle = 5 degrees");
    // The slider value is shown in pixels and sizes Shape1. It also sets the magnification: the
    // default 147 gives 10 × 18000 / 147 ≈ 1224, the figure in the other tests' titles.
    c->RxSlider1->setValue(200);
    EXPECT_EQ(c->RxLabel13->text(), "200 px");
    EXPECT_EQ(c->Shape1->width(), 200);
    window->StarImageButtonClick();
    EXPECT_EQ(windows()[0]->windowTitle(), "Scope 1 (900x) - star");   // 10 x 18000 / 200
}

// The PSF and MTF windows open once each: asking again reuses the open window, closing one clears
// its open flag, and their curves follow the active star and the transform size.
TEST_F(MainWindowTest, PsfAndMtfWindowsOpenOnceAndFill)
{
    window->StarImageButtonClick();
    QMdiSubWindow* star = windows()[0];
    window->RxSpeedButton7Click();
    window->mdiArea()->setActiveSubWindow(star);
    window->RxSpeedButton7Click();
    ASSERT_TRUE(window->PsfFormOpen);
    ASSERT_EQ(windows().size(), 2);
    qm::TPSFFORM* psf = window->psfForm();
    // 64 points is 512 / 8 for the default transform. The MTF's 256 below is 512 / 2.
    EXPECT_EQ(psf->psfLine()->dataCount(), 64);
    EXPECT_EQ(psf->eeLine()->dataCount(), 64);
    EXPECT_EQ(psf->psfLine()->name(), "PSF, Strehl 1.00");   // unobstructed first telescope
    EXPECT_EQ(windows()[1]->windowTitle(), "PSF Scope 1");

    window->mdiArea()->setActiveSubWindow(star);
    // MtfComputed is set when the MTF window is opened, not when the picture is made.
    EXPECT_FALSE(imageAt(0)->MtfComputed);
    window->RxSpeedButton5Click();
    ASSERT_TRUE(window->MtfFormOpen);
    EXPECT_TRUE(imageAt(0)->MtfComputed);
    EXPECT_EQ(window->mtfForm()->xLine()->dataCount(), 256);
    EXPECT_EQ(window->mtfForm()->perfect()->dataCount(), 101);
    EXPECT_EQ(windows().size(), 3);
    EXPECT_EQ(windows()[2]->windowTitle(), "MTF Scope 1");

    window->RxSpeedButton5Click();   // open already: nothing new
    EXPECT_EQ(windows().size(), 3);

    // Opened while a pair is in front: the star's curves, not an empty plot.
    windows()[2]->close();
    // Closed subwindows are deleted only when deferred deletes are processed. Until then they
    // still count in windows() and in the open flags.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->RxSpeedButton2Click();
    ASSERT_EQ(qobject_cast<qm::TMDIImage*>(window->mdiArea()->activeSubWindow()->widget())->Kind,
              qm::PictureKind::Intra);
    window->RxSpeedButton5Click();
    EXPECT_EQ(window->mtfForm()->xLine()->dataCount(), 256);
    EXPECT_EQ(window->mdiArea()->subWindowList().last()->windowTitle(), "MTF Scope 1");
    // Closes the pair so that only the star, PSF and MTF windows remain.
    for (QMdiSubWindow* sub : windows())
        if (qobject_cast<qm::TMDIImage*>(sub->widget()) &&
            qobject_cast<qm::TMDIImage*>(sub->widget())->Kind == qm::PictureKind::Intra)
            sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windows().size(), 3);

    // Closed and opened again over the same star: its curves at once.
    windows()[2]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windows().size(), 2);
    window->mdiArea()->setActiveSubWindow(star);
    window->RxSpeedButton5Click();
    ASSERT_EQ(windows().size(), 3);
    EXPECT_EQ(windows()[2]->windowTitle(), "MTF Scope 1");
    EXPECT_EQ(window->mtfForm()->xLine()->dataCount(), 256);

    // Its size is remembered, under the names the start reads in another case.
    windows()[2]->resize(333, 222);
    qm::SettingsStore store(settingsFile);
    EXPECT_EQ(store.read("MTFtoolwidth").value_or(""), "333");
    EXPECT_EQ(store.read("MTFtoolheight").value_or(""), "222");
    EXPECT_EQ(window->MtfToolWidth, 333);

    // A smaller transform gives N / 8 profile points and N / 2 MTF points.
    panel().ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(window->Sim().FftSize, 128);
    EXPECT_EQ(psf->psfLine()->dataCount(), 16);
    EXPECT_EQ(window->mtfForm()->xLine()->dataCount(), 64);

    // windows()[1] is the PSF window at this point. PsfFormOpen goes false only after the deferred
    // delete, and the button then reopens it.
    windows()[1]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->PsfFormOpen);
    window->RxSpeedButton7Click();
    EXPECT_TRUE(window->PsfFormOpen);
}

// Activating a picture window restores its telescope to the panel, its colour levels to the
// setting tool and its Strehl caption to the PSF window.
TEST_F(MainWindowTest, ActivationBringsBackEachWindowsTelescopeLevelsAndCurves)
{
    qm::ImageSettingTool* tool = window->imageSettingTool();
    window->StarImageButtonClick();
    QMdiSubWindow* first = windows()[0];
    tool->RedSlider->setValue(40);
    panel().AddscopeButton->click();
    panel().ObstructionSpin->setValue(45);
    panel().FocusControl->setValue(0.4);   // lowers the Strehl ratio
    window->StarImageButtonClick();
    QMdiSubWindow* second = windows()[1];
    // The second window starts at red 100 even though the tool showed 40 for the first.
    EXPECT_EQ(imageAt(1)->Levels.red, 100);   // a new window starts neutral
    window->RxSpeedButton7Click();
    const QString strehlOfSecond = window->psfForm()->psfLine()->name();

    window->mdiArea()->setActiveSubWindow(first);
    EXPECT_EQ(model().current(), 1);
    EXPECT_EQ(panel().ObstructionSpin->value(), 0.0);
    EXPECT_EQ(tool->RedSlider->value(), 40);
    EXPECT_EQ(window->psfForm()->psfLine()->name(), "PSF, Strehl 1.00");
    window->mdiArea()->setActiveSubWindow(second);
    EXPECT_EQ(model().current(), 2);
    EXPECT_EQ(panel().ObstructionSpin->value(), 45.0);
    EXPECT_EQ(tool->RedSlider->value(), 100);
    EXPECT_EQ(window->psfForm()->psfLine()->name(), strehlOfSecond);
    EXPECT_NE(strehlOfSecond, "PSF, Strehl 1.00");
}

// The Update button recomputes the picture, logs "Update star 512" and refreshes the memory panel
// in the MemoryStatusText format.
TEST_F(MainWindowTest, UpdateButtonRecomputesAndReportsMemory)
{
    window->StarImageButtonClick();
    panel().FocusControl->setValue(1.5);
    const QImage before = imageAt(0)->spareImage();
    imageAt(0)->findChild<QToolButton*>("UpdateButton")->click();
    EXPECT_NE(imageAt(0)->spareImage(), before);
    EXPECT_TRUE(logLines().contains("Update star 512"));
    const QString memory = window->findChild<QLabel*>("MemoryPanel")->text();
    EXPECT_TRUE(memory.startsWith("Memory: ")) << memory.toStdString();
    EXPECT_TRUE(memory.contains(" KB free; virtual: ")) << memory.toStdString();
    EXPECT_TRUE(memory.endsWith(" MB free")) << memory.toStdString();
}

TEST_F(MainWindowTest, AnApertureBeyondTheGridIsRefusedWithAMessage)
{
    // At resolution 5 a 1000 mm pupil needs 446 samples of radius; the grid has 256.
    panel().ResolutionSpin->setValue(5);
    panel().ApertureSpin->setValue(1000);
    window->StarImageButtonClick();
    // A refused picture opens no window. The reason goes to the log, and a widget named ProblemBox
    // is created.
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_TRUE(window->logMemo()->toPlainText().contains("does not fit the grid"));
    EXPECT_TRUE(window->findChild<QWidget*>("ProblemBox"));
}

} // namespace

namespace {

// A picture makes its pupil once: on its button, on its window's Update, and
// a knife-edge test likewise; a telescope whose pupil is empty opens no
// window and says why.
TEST_F(MainWindowTest, EachPictureMakesItsPupilOnce)
{
    // Counts state->PupilSyntheses around one action. Any result other than exactly one synthesis
    // fails with the action's name.
    auto once = [this](const std::function<void()>& act, const char* what) {
        const long before = state->PupilSyntheses;
        act();
        EXPECT_EQ(state->PupilSyntheses - before, 1) << what;
    };
    once([this] { window->StarImageButtonClick(); }, "star");
    once([this] { imageAt(0)->findChild<QToolButton*>("UpdateButton")->click(); }, "star update");
    once([this] { window->findChild<QToolButton*>("RonchiButton")->click(); }, "ronchi");
    // The star and the Ronchi picture exist now, so imageAt(1) is the Ronchi picture.
    ASSERT_EQ(windows().size(), 2);
    once([this] { imageAt(1)->findChild<QToolButton*>("UpdateButton")->click(); }, "ronchi update");
    once([this] { window->findChild<QToolButton*>("FoucaultButton")->click(); }, "foucault");

    // The smallest aperture on the 128 grid leaves less than one pupil sample. The star click must
    // then open no window and log "smaller than one sample".
    panel().ApertureSpin->setValue(panel().ApertureSpin->minimum());
    panel().ComboBox1->setCurrentIndex(2);   // the 128 grid: a pupil below one sample
    const auto count = windows().size();
    window->StarImageButtonClick();
    EXPECT_EQ(windows().size(), count);
    EXPECT_TRUE(logLines().join('\n').contains("smaller than one sample")) << logLines().join('\n').toStdString();
}

// The misalignment's coma and astigmatism are read out as the shift is typed,
// before any picture is made.
TEST_F(MainWindowTest, TheMisalignmentIsReadOutAsItIsTyped)
{
    // Label21 stays hidden while the shift is zero. An X shift of 10 shows coma 0.38 and
    // astigmatism -0.23, and a shift back to 0 hides it again, all with no pupil made.
    EXPECT_TRUE(panel().Label21->isHidden());
    panel().XShift->setValue(10.0);
    EXPECT_FALSE(panel().Label21->isHidden());
    EXPECT_EQ(panel().Label21->text(), "coma  0.38");
    EXPECT_EQ(panel().Label22->text(), "astig -0.23");
    panel().XShift->setValue(0.0);
    EXPECT_TRUE(panel().Label21->isHidden());
    EXPECT_EQ(state->PupilSyntheses, 0);
}

} // namespace

namespace {

// The tool bar and its Wave menu are the kinds' own words: every kind that
// asks for a button has it, with its caption, hint and glyph, in the order the
// kinds give among the windows' buttons; its menu item likewise; a click
// opens the kind.
TEST_F(MainWindowTest, TheToolBarIsBuiltFromTheKinds)
{
    // The bar's buttons and the Wave menu's items are checked against HandlerOf(kind).command for
    // every kind in kAllPictureKinds.
    auto* bar = window->findChild<QToolBar*>("ToolBar");
    auto* menu = window->findChild<QMenu*>("PopupMenu1");
    ASSERT_TRUE(bar && menu);
    QStringList barOrder;
    // Collects tool-button object names in the bar's action order. Actions without a tool button,
    // such as separators, are skipped.
    for (QAction* a : bar->actions())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            barOrder << b->objectName();
    QStringList menuOrder;
    for (QAction* a : menu->actions())
        menuOrder << a->objectName();
    int buttons = 0, items = 0;
    // Of the bar's 14 buttons, 7 are counted here from the kinds; of the menu's 5 items, 4 are.
    for (qm::PictureKind kind : qm::kAllPictureKinds) {
        const qm::CommandPlace& place = qm::HandlerOf(kind).command;
        if (place.button) {
            ++buttons;
            auto* b = window->findChild<QToolButton*>(place.button);
            ASSERT_TRUE(b) << place.button;
            EXPECT_EQ(b->text(), place.caption);
            EXPECT_EQ(b->toolTip(), place.hint);
            EXPECT_FALSE(b->icon().isNull());
            EXPECT_TRUE(place.glyph) << place.button;
        }
        if (place.waveItem) {
            ++items;
            auto* a = window->findChild<QAction*>(place.waveItemName);
            ASSERT_TRUE(a) << place.waveItemName;
            EXPECT_EQ(a->text(), place.waveItem);
        }
    }
    EXPECT_EQ(buttons, 7);
    EXPECT_EQ(items, 4);
    // The order is checked as a whole, including the buttons that no kind claims.
    EXPECT_EQ(barOrder, QStringList({"StarImageButton", "RxSpeedButton3", "RxSpeedButton1", "RxSpeedButton2",
                                     "PlanetImageButton", "RxSpeedButton8", "WaveFrontButton", "RxSpeedButton6",
                                     "RxSpeedButton5", "RxSpeedButton7", "RxSpeedButton4", "RonchiButton",
                                     "FoucaultButton", "StarPhotoButton"}));
    EXPECT_EQ(menuOrder, QStringList({"WaveMenuitem", "N3dWavefront1", "Interferomenuitem", "RonchiMenuitem",
                                      "FoucaultMenuitem"}));
    // The Wave menu's interferogram item opens an Inter picture, and RxSpeedButton2 opens an Intra
    // pair.
    window->findChild<QAction*>("Interferomenuitem")->trigger();
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(imageAt(0)->Kind, qm::PictureKind::Inter);
    window->findChild<QToolButton*>("RxSpeedButton2")->click();
    ASSERT_EQ(windows().size(), 2);
    EXPECT_EQ(imageAt(1)->Kind, qm::PictureKind::Intra);
    // The star-photo reading is a window among them.
    auto* photo = window->findChild<QToolButton*>("StarPhotoButton");
    ASSERT_TRUE(photo);
    EXPECT_FALSE(photo->icon().isNull());
    // StarPhotoButton opens a widget named StarPhotoWindow, which must be visible afterwards.
    photo->click();
    auto* reading = window->findChild<QWidget*>("StarPhotoWindow");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isVisible());
}

} // namespace
