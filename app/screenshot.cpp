// Renders the main window with a star, an intra/extra-focal pair and the PSF/EE
// and MTF windows into a PNG, for the README:
//   quillmere-screenshot docs/screenshot.png
// Runs offscreen unless a platform is named; uses a throw-away settings file.
#include "app/mainwindow.h"
#include "app/telescopepanel.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QToolButton>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");
    QTemporaryDir dir;
    qm::SimState state;
    qm::TMainForm window(state, std::make_unique<qm::SettingsStore>(dir.filePath(QStringLiteral("settings.ini"))));
    window.resize(1280, 820);
    window.show();
    app.processEvents();

    // A 150 mm f/8 with a fifth of its diameter obstructed and under-corrected
    // by a quarter wave: its star, its intra/extra pair at 5 waves, its
    // wavefront and the PSF/EE and MTF curves of the star.
    qm::TelescopePanel* panel = window.telescopePanel();
    panel->ApertureSpin->setValue(150);
    panel->FocalRatio->setValue(8);
    panel->ObstructionSpin->setValue(20);
    panel->LSAControl->setValue(-0.25);
    window.StarImageButtonClick();
    QMdiSubWindow* star = window.mdiArea()->activeSubWindow();
    window.RxSpeedButton2Click();   // Intra/Extra beside the star
    QMdiSubWindow* pair = window.mdiArea()->activeSubWindow();
    if (auto* spin = pair->findChild<QDoubleSpinBox*>(QStringLiteral("ImageSpinControl")))
        spin->setValue(5.0);
    if (auto* update = pair->findChild<QToolButton*>(QStringLiteral("UpdateButton")))
        update->click();
    if (auto* wave = window.findChild<QAction*>(QStringLiteral("WaveMenuitem")))
        wave->trigger();
    window.mdiArea()->setActiveSubWindow(star);
    window.RxSpeedButton7Click();   // PSF/EE of the active star
    window.mdiArea()->setActiveSubWindow(star);
    window.RxSpeedButton5Click();   // MTF, which has the star recompute for it
    const auto subs = window.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow* wave = subs.value(2);
    QMdiSubWindow* psf = subs.value(3);
    QMdiSubWindow* mtf = subs.value(4);
    if (wave && psf && mtf && pair) {
        // The curves beside the wavefront, under the pair.
        const int top = pair->geometry().bottom() + 4, left = wave->geometry().right() + 4;
        psf->setGeometry(left, top, 270, 300);
        mtf->setGeometry(left + 274, top, 290, 300);
    }
    for (int i = 0; i < 5; ++i)
        app.processEvents();
    const QPixmap shot = window.grab();
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!shot.save(out)) {
        std::fprintf(stderr, "quillmere-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    // The log of the session: the computations and their times.
    std::fputs(qPrintable(window.logMemo()->toPlainText() + QLatin1Char('\n')), stdout);
    return 0;
}
