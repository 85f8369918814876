// Compare: two pictures on one brightness scale, computed apart from the
// program's own state, and the window that shows and saves them; a picture's
// printed page and its PDF.
#include "support/images.h"
#include "app/comparewindow.h"
#include "pictures/comparepictures.h"
#include "pictures/pictures.h"
#include "pictures/printpage.h"
#include "support/mainwindowtest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>

namespace {

qm::CompareSide Side(double coma, bool perfect, double focus)
{
    qm::CompareSide side;
    qm::SetParam(side.params, qm::prmComa, coma);
    side.perfect = perfect;
    side.focus = focus;
    side.name = QStringLiteral("Mirror");
    return side;
}

TEST(Compare, TheDimmerStarIsShownOnTheBrighterOnesScale)
{
    qmtest::app();
    auto from = std::make_unique<qm::SimState>();
    auto scratch = std::make_unique<qm::SimState>();
    const qm::ParamTable before = from->Params;
    const auto c = qm::ComparePictures(*from, *scratch, qm::CompareKind::Star, 128,
                                       {Side(0.6, false, 0.0), Side(0.6, true, 0.0)});
    ASSERT_TRUE(c.status.ok) << c.status.message;
    // Alone, each star's brightest pixel is white; together the comatic one
    // is dimmed by its lower peak (Strehl well under 1).
    EXPECT_EQ(qmtest::BrightestGrey(c.pictures[1]), 255);
    EXPECT_LT(c.peaks[0], 0.8 * c.peaks[1]);
    EXPECT_LT(qmtest::BrightestGrey(c.pictures[0]), 235);
    const auto alone = qm::ComparePictures(*from, *scratch, qm::CompareKind::Star, 128,
                                           {Side(0.6, false, 0.0), Side(0.6, false, 0.0)});
    EXPECT_EQ(qmtest::BrightestGrey(alone.pictures[0]), 255);
    EXPECT_EQ(alone.pictures[0], alone.pictures[1]);
    EXPECT_TRUE(c.captions[1].contains(QStringLiteral("perfect optics")));
    EXPECT_TRUE(c.captions[0].contains(QStringLiteral("Strehl 0.")));
    EXPECT_TRUE(c.captions[1].contains(QStringLiteral("Strehl 1.00")));
    // The program's own state is read, never written.
    EXPECT_EQ(from->Params, before);
    EXPECT_FALSE(from->UseFixedPsfMax);
}

TEST(Compare, PairsAtTwoDefocusesShareOneScale)
{
    qmtest::app();
    auto from = std::make_unique<qm::SimState>();
    auto scratch = std::make_unique<qm::SimState>();
    const auto c = qm::ComparePictures(*from, *scratch, qm::CompareKind::IntraExtra, 128,
                                       {Side(0.0, true, 2.0), Side(0.0, true, 6.0)});
    ASSERT_TRUE(c.status.ok) << c.status.message;
    ASSERT_EQ(c.pictures[0].size(), QSize(256, 128));
    // Three times the defocus spreads the light over about nine times the area.
    EXPECT_EQ(qmtest::BrightestGrey(c.pictures[0]), 255);
    EXPECT_LT(qmtest::BrightestGrey(c.pictures[1]), 200);
    // A pair made with no outside reference is as before the comparison.
    auto plain = std::make_unique<qm::SimState>();
    EXPECT_EQ(qm::IntraExtraPair(*plain, 128, 6.0).picture.size(), QSize(256, 128));
    EXPECT_FALSE(plain->UseFixedPsfMax);
    const QImage sheet = qm::CompareSheet(c);
    EXPECT_GE(sheet.width(), 512);
    EXPECT_GT(sheet.height(), 128);
}

class CompareWindowTest : public qmtest::MainWindowTest {};

TEST_F(CompareWindowTest, OpensFromToolsAndComparesTheTelescopeWithItsPerfectSelf)
{
    panel().ComaControl->setValue(0.4);   // waves: the telescope is not perfect
    auto* item = window->findChild<QAction*>(QStringLiteral("ComparePicturesItem"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* compare = window->findChild<qm::CompareWindow*>();
    ASSERT_NE(compare, nullptr);
    EXPECT_TRUE(compare->isVisible());
    EXPECT_FALSE(compare->SaveButton->isEnabled());
    EXPECT_FALSE(compare->PerfectBoxes[0]->isChecked());
    EXPECT_TRUE(compare->PerfectBoxes[1]->isChecked());
    compare->SizeBox->setCurrentIndex(0);
    compare->CompareButton->click();
    ASSERT_FALSE(compare->sheet().isNull());
    EXPECT_TRUE(compare->SaveButton->isEnabled());
    EXPECT_TRUE(compare->StatusLine->text().contains(QStringLiteral("right side's brightest")))
        << compare->StatusLine->text().toStdString();
    // The pair's number is a defocus either side: never 0.
    compare->KindBox->setCurrentIndex(1);
    EXPECT_GE(compare->FocusBoxes[0]->value(), 0.25);
    compare->CompareButton->click();
    EXPECT_EQ(compare->compared().pictures[0].width(), 256);
}

TEST_F(CompareWindowTest, TheActivePicturePrintsWithItsCaptionFiguresAndTelescope)
{
    // Nothing to print yet: said, nothing written.
    const QString pdf = QString::fromStdString(dir.file("star.pdf"));
    EXPECT_FALSE(window->exportActivePdf(pdf));
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("No picture to print")));
    EXPECT_FALSE(QFile::exists(pdf));

    panel().ObstructionSpin->setValue(33);
    panel().ComaControl->setValue(0.3);
    window->StarImageButtonClick();
    qm::TMDIImage* star = imageAt(0);
    const qm::PicturePage page = star->printPage();
    EXPECT_EQ(page.title, star->windowCaption());
    EXPECT_TRUE(page.title.contains(QStringLiteral("star")));
    EXPECT_EQ(page.picture, star->displayImage());
    EXPECT_TRUE(page.figures.join(' ').contains(QStringLiteral("Strehl 0."))) << page.figures.join(' ').toStdString();
    EXPECT_TRUE(page.telescope.contains(QStringLiteral("obstruction=33")));
    EXPECT_FALSE(page.telescope.join(" ").contains(QStringLiteral("(off)")));
    EXPECT_TRUE(page.telescope.join(' ').contains(QStringLiteral("wavelength 555 nm")));

    // Painted onto a white page: the heading above, the picture centred and
    // enlarged with its own pixels, the text under it.
    QImage sheet(1240, 1754, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        qm::PaintPicturePage(p, QRect(0, 0, 1240, 1754), page);
    }
    // The picture is black outside the star: the first black row under the heading.
    int top = -1;
    for (int y = 0; y < sheet.height() && top < 0; ++y)
        if (sheet.pixel(620, y) == qRgb(0, 0, 0))
            top = y;
    ASSERT_GT(top, 10);
    const int shown = 2 * page.picture.height();   // twice its pixels at the sheet's 96 dpi
    EXPECT_EQ(sheet.pixel(620, top + shown - 1), qRgb(0, 0, 0));
    EXPECT_EQ(sheet.pixel(620, top + shown + 1), qRgb(255, 255, 255));
    bool textBelow = false;
    for (int y = top + shown + 2; y < sheet.height() && !textBelow; ++y)
        for (int x = 0; x < sheet.width() && !textBelow; x += 2)
            textBelow = qGray(sheet.pixel(x, y)) < 128;
    EXPECT_TRUE(textBelow);

    // The PDF goes through the safe writer: one page, the caption as its title.
    ASSERT_TRUE(window->exportActivePdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.contains("/Count 1"));
    // A folder in the way is refused with the path and the reason.
    const QString folder = QString::fromStdString(dir.file("taken.pdf"));
    QDir().mkpath(folder);
    EXPECT_FALSE(qm::WritePicturePagePdf(page, folder.toStdString()));
}

} // namespace
