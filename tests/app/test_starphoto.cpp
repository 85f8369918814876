// Analyse Star Photo through the real main window offscreen: opened from the
// File menu with the selected telescope's numbers, a photo fitted off the
// user-interface thread, the fitted telescope taken into the list with its
// Zernike set, the report saved; a refused photo and a cancelled fit leave
// nothing behind.
#include "app/starphotowindow.h"
#include "app/zerniketool.h"
#include "fit/simulator.h"
#include "support/fitswriter.h"
#include "support/mainwindowtest.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

using qmtest::MainWindowTest;
using namespace qm;

class StarPhotoTest : public MainWindowTest {
protected:
    StarPhotoWindow* open()
    {
        auto* item = window->findChild<QAction*>(QStringLiteral("AnalyseStarPhotoItem"));
        EXPECT_TRUE(item);
        item->trigger();
        return window->starPhotoWindow();
    }

    // A 200 mm f/8 with 5.2 um pixels, extra-focal, coma and spherical.
    std::string photoFile(const char* name, double electrons = 1e6)
    {
        fitsim::Scene s;
        s.noll = {2.5, 0.0, 0.0, 0.12, -0.05, 0.0, 0.0, 0.06};
        s.pixelScaleArcsec = 206.264806 * 5.2 / 1600.0;
        s.electrons = electrons;
        return dir.write(name, qmtest::Fits16(fitsim::photo(s), s.width, s.height));
    }

    void describe(StarPhotoWindow* w)
    {
        w->ApertureSpin->setValue(200.0);
        w->FocalLengthSpin->setValue(1600.0);
        w->ObstructionSpin->setValue(30.0);
        w->PixelSizeSpin->setValue(5.2);
    }

    bool fitAndWait(StarPhotoWindow* w)
    {
        QSignalSpy done(w, &StarPhotoWindow::fitFinished);
        w->FitButton->click();
        EXPECT_TRUE(w->fitting());
        EXPECT_FALSE(w->FitButton->isEnabled());
        EXPECT_TRUE(done.wait(120000));
        return !done.isEmpty() && done.first().first().toBool();
    }
};

TEST_F(StarPhotoTest, APhotoIsFittedAndBecomesTheTelescopeAndAReport)
{
    StarPhotoWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // The numbers start from the selected telescope.
    EXPECT_DOUBLE_EQ(w->ApertureSpin->value(), state->Params[prmAperture].Value);
    EXPECT_FALSE(w->UseButton->isEnabled());
    describe(w);
    w->ExtraFiles->setText(QString::fromStdString(photoFile("extra.fits")));
    ASSERT_TRUE(fitAndWait(w)) << w->StatusLine->text().toStdString();
    EXPECT_FALSE(w->fitting());
    EXPECT_EQ(w->Progress->value(), 100);
    ASSERT_TRUE(w->reading());
    // Noll 4 .. 11, the coma and spherical found.
    ASSERT_EQ(w->Terms->rowCount(), 8);
    EXPECT_EQ(w->Terms->item(3, 0)->text(), QStringLiteral("7"));
    EXPECT_NEAR(w->Terms->item(3, 2)->text().toDouble(), 0.12, 0.02);
    EXPECT_NEAR(w->Terms->item(7, 2)->text().toDouble(), 0.06, 0.02);
    EXPECT_FALSE(w->Pictures->pixmap().isNull());
    EXPECT_EQ(w->Profile->graphCount(), 2);
    EXPECT_TRUE(w->Summary->text().contains(QStringLiteral("Strehl")));
    EXPECT_TRUE(w->DiagnosisText->toPlainText().contains(QStringLiteral("Coma")));

    // Use as Telescope: a new telescope, selected, its set in use in place of the panel's terms.
    const int before = int(model().list().size());
    w->UseButton->click();
    const auto scopes = model().list();
    ASSERT_EQ(int(scopes.size()), before + 1);
    EXPECT_EQ(scopes.back().name, "Fitted extra");
    EXPECT_EQ(model().current(), before + 1);
    EXPECT_DOUBLE_EQ(state->Params[prmAperture].Value, 200.0);
    EXPECT_DOUBLE_EQ(state->Params[prmFocalRatio].Value, 8.0);
    EXPECT_NEAR(state->Params[prmObstruction].Value, 30.0, 2.0);
    EXPECT_TRUE(state->Zernike.use);
    EXPECT_TRUE(state->Zernike.replacesTerms);
    EXPECT_EQ(state->Zernike.order, ZernikeOrder::Noll);
    const ZernikeSet inTool = window->zernikeTool()->choices().zernike;
    EXPECT_EQ(inTool, state->Zernike);
    EXPECT_NEAR(std::hypot(inTool.coefficients[6], inTool.coefficients[7]), 0.13, 0.03);

    // Save Report: the picture and the figures beside it.
    const QString png = QString::fromStdString(dir.file("report.png"));
    ASSERT_TRUE(w->saveReport(png));
    QImage picture(png);
    EXPECT_FALSE(picture.isNull());
    QFile json(QString::fromStdString(dir.file("report.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_NEAR(o["noll"].toObject()["7"].toDouble(), w->Terms->item(3, 2)->text().toDouble(), 1e-4);
    // A report into a folder that does not exist says so and writes nothing.
    EXPECT_FALSE(w->saveReport(QString::fromStdString(dir.file("missing/report.png"))));
    EXPECT_TRUE(w->StatusLine->text().contains(QStringLiteral("missing")));
}

TEST_F(StarPhotoTest, ARefusedPhotoAndACancelledFitLeaveNothingBehind)
{
    StarPhotoWindow* w = open();
    ASSERT_TRUE(w);
    describe(w);
    // No photo named.
    EXPECT_FALSE(w->startFit());
    EXPECT_TRUE(w->StatusLine->text().contains(QStringLiteral("Name a photo")));
    // A photo of an empty sky.
    fitsim::Scene empty;
    std::vector<double> sky(std::size_t(empty.width) * empty.height, 500.0);
    w->ExtraFiles->setText(QString::fromStdString(dir.write("sky.fits", qmtest::Fits16(sky, empty.width, empty.height))));
    EXPECT_FALSE(fitAndWait(w));
    EXPECT_TRUE(w->StatusLine->text().contains(QStringLiteral("sky.fits")));
    EXPECT_FALSE(w->reading());
    EXPECT_FALSE(w->UseButton->isEnabled());
    // A fit cancelled at once.
    w->ExtraFiles->setText(QString::fromStdString(photoFile("extra.fits")));
    QSignalSpy done(w, &StarPhotoWindow::fitFinished);
    ASSERT_TRUE(w->startFit());
    w->CancelButton->click();
    ASSERT_TRUE(done.wait(120000));
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(w->StatusLine->text(), QStringLiteral("Cancelled: nothing was fitted."));
    EXPECT_FALSE(w->reading());
    EXPECT_TRUE(w->FitButton->isEnabled());
    // Closing the program mid-fit waits for the fit to stop.
    w->PixelSizeSpin->setValue(2.4);
    w->WavelengthSpin->setValue(656.0);
    ASSERT_TRUE(w->startFit());
    window.reset();

    // The camera's numbers are there at the next start.
    window = makeWindow(*state);
    StarPhotoWindow* again = open();
    ASSERT_TRUE(again);
    EXPECT_DOUBLE_EQ(again->PixelSizeSpin->value(), 2.4);
    EXPECT_DOUBLE_EQ(again->WavelengthSpin->value(), 656.0);
}

} // namespace
