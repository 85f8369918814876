// The eyepiece zoom: factor 1 leaves the picture as it is, zooming in magnifies
// the centre without a black border, zooming out centres on black; dimming.
#include "support/images.h"
#include "engine/nint.h"
#include "pictures/picturerequest.h"
#include "pictures/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

QImage squareOnBlack(int side, int square)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = (side - square) / 2; y < (side + square) / 2; ++y)
        for (int x = (side - square) / 2; x < (side + square) / 2; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    return img;
}

TEST(Zoom, FactorOneInAndOut)
{
    EXPECT_EQ(qm::ZoomFactor(250), 1.0f);
    EXPECT_FLOAT_EQ(qm::ZoomFactor(5), 0.02f);
    EXPECT_EQ(qm::ZoomFactor(1000), 4.0f);

    const QImage picture = squareOnBlack(128, 64);
    EXPECT_EQ(qm::Zoomed(picture, 1.0f), picture);

    // Twice in: the centre half (the white square) fills the window.
    const QImage in = qm::Zoomed(picture, 2.0f);
    ASSERT_EQ(in.size(), picture.size());
    for (QPoint p : {QPoint(64, 64), QPoint(6, 6), QPoint(121, 6), QPoint(6, 121), QPoint(121, 121)})
        EXPECT_GT(qGray(in.pixel(p)), 230) << p.x() << "," << p.y();

    // A grey picture zoomed in has no black border anywhere (Lanczos weights
    // are not normalised, so a level may move by one).
    QImage grey(100, 60, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    const QImage greyIn = qm::Zoomed(grey, 3.3f);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_NEAR(qGray(greyIn.pixel(x, y)), 90, 2) << x << "," << y;

    // Half out: the picture at half size in the middle, black around it.
    const QImage out = qm::Zoomed(grey, 0.5f);
    EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(99, 59), qRgb(0, 0, 0));
    EXPECT_NEAR(qGray(out.pixel(50, 30)), 90, 2);
    EXPECT_NEAR(qGray(out.pixel(26, 16)), 90, 2);
    EXPECT_EQ(out.pixel(23, 13), qRgb(0, 0, 0));
}

TEST(Zoom, DimmingFollowsTheExitPupil)
{
    // An exit pupil of 1/32 inch or more keeps the full brightness.
    EXPECT_EQ(qm::DimmedLuminosity(100, 1.0f, 100), 100);
    EXPECT_EQ(qm::DimmedLuminosity(100, 1.0f, 100 / (0.79375 / (100.0 / 100.0)) * 1.0), 100);
    // 100 mm at 1224x: an exit pupil of 0.082 mm, lightness 9.
    const double y = std::pow(32.0 * 100 / 25.4 / 1224.49, 2.0);
    const long l = qm::Nint(116.0 * std::cbrt(y) - 16.0);
    EXPECT_EQ(qm::DimmedLuminosity(100, 1.0f, 1224.49), 200 - l);
    EXPECT_GT(qm::DimmedLuminosity(100, 2.0f, 1224.49), qm::DimmedLuminosity(100, 1.0f, 1224.49));
    EXPECT_EQ(qm::DimmedLuminosity(1, 4.0f, 1e6), 200);   // below lightness 0: dark
}

} // namespace

namespace {

// At the lowest power a star is a small bright point: its light is kept
// (summed over each shown pixel), not averaged away.
TEST(ZoomLight, AStarAtTheLowestPowerHasAPixelAtFullBrightness)
{
    qm::SimState s;
    qm::PictureInputs in;
    const qm::PictureResult r = qm::ComputePicture(s, in);
    ASSERT_EQ(r.light.halves, 1);
    const float lowest = qm::ZoomFactor(5);
    EXPECT_EQ(qmtest::BrightestGrey(qm::ShownPicture(r.spare, r.light, {}, lowest, s.GammaTable)), 255);
    // The light's sum is the star's, wherever the zoom puts it: halfway out the
    // picture is the star at half size, not a black square.
    EXPECT_EQ(qmtest::BrightestGrey(qm::ShownPicture(r.spare, r.light, {}, 0.5f, s.GammaTable)), 255);
    // At factor 1 and zooming in, the picture as it always was.
    EXPECT_EQ(qm::ShownPicture(r.spare, r.light, {}, 1.0f, s.GammaTable), r.spare);
    EXPECT_EQ(qm::ShownPicture(r.spare, r.light, {}, 2.0f, s.GammaTable), qm::Zoomed(r.spare, 2.0f));
}

// Zooming out shows the field beyond the window: a 4-wave disc (about 186
// samples in radius) in a 128 window shows its rim at a quarter of the power,
// where the picture alone would end 16 pixels from the centre.
TEST(ZoomLight, ZoomingOutShowsTheWholeDefocusedDisc)
{
    qm::SimState s;
    qm::PictureInputs in;
    in.kind = qm::PictureKind::Intra;
    in.size = 128;
    in.defocus = 4.0;
    const qm::PictureResult r = qm::ComputePicture(s, in);
    ASSERT_EQ(r.light.halves, 2);
    const QImage out = qm::ShownPicture(r.spare, r.light, {}, 0.25f, s.GammaTable);
    ASSERT_EQ(out.size(), QSize(256, 128));
    // 30 shown pixels from each half's centre: 120 samples out, inside the disc.
    const int inside = std::min(qGray(out.pixel(64 + 30, 64)), qGray(out.pixel(128 + 64, 64 + 30)));
    EXPECT_GT(inside, 100);
    // Beyond its rim (47 shown pixels out) only the faint fringes of the edge.
    EXPECT_LT(qGray(out.pixel(64, 64 + 58)), inside / 3);
    EXPECT_LT(qGray(out.pixel(128 + 64 - 58, 64)), inside / 3);
    // The picture carries no words; the labelled copy has them in the halves'
    // top-right corners and is the picture elsewhere.
    EXPECT_NE(out.pixel(125, 3), qRgb(24, 24, 24));
    const QImage labelled = qm::WithHalfLabels(out);
    EXPECT_EQ(labelled.pixel(125, 3), qRgb(24, 24, 24));
    EXPECT_EQ(labelled.pixel(252, 3), qRgb(24, 24, 24));
    EXPECT_EQ(labelled.pixel(64, 64), out.pixel(64, 64));
    // The words are white on the dark backing.
    int white = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 100; x < 128; ++x)
            white += labelled.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 20);
}

// An 8-wave disc (372 samples in radius) is wider than the 512-sample field
// the pair was computed on: zoomed out, the field is widened, so its outer
// zone shows instead of ending in a dark square at 256 samples.
TEST(ZoomLight, ADiscWiderThanTheFieldIsImagedAgainWhenZoomingOut)
{
    qm::SimState s;
    qm::PictureInputs in;
    in.kind = qm::PictureKind::Intra;
    in.defocus = 8.0;
    const qm::PictureResult r = qm::ComputePicture(s, in);
    ASSERT_EQ(r.light.width, 512);
    ASSERT_TRUE(r.light.wider[0] && r.light.wider[1]);
    const QImage framed = qm::ShownPicture(r.spare, r.light, {}, 0.25f, s.GammaTable);
    qm::PictureLight light = r.light;
    ASSERT_TRUE(qm::WidenLight(s, light, 256, 256, 0.25f));
    EXPECT_GT(light.width, 2 * 372);
    const QImage wide = qm::ShownPicture(r.spare, light, {}, 0.25f, s.GammaTable);
    // 80 shown pixels out: 320 samples, beyond the first field, inside the disc.
    EXPECT_LT(qGray(framed.pixel(128 + 80, 128)), 5);
    EXPECT_GT(qGray(wide.pixel(128 + 80, 128)), 60);
    EXPECT_GT(qGray(wide.pixel(256 + 128, 128 - 80)), 60);
    // Inside the first field the widened light is the same star.
    EXPECT_NEAR(qGray(wide.pixel(128 + 20, 128)), qGray(framed.pixel(128 + 20, 128)), 6);
    // Widening again at the same power changes nothing.
    EXPECT_FALSE(qm::WidenLight(s, light, 256, 256, 0.25f));
}

// Zoomed far out, the disc's faint diffraction halo fades into the dark: the
// widened field holds it until it is about a grey level, so no square edge
// (0 outside, several grey levels inside) frames the disc.
TEST(ZoomLight, TheHaloOfAZoomedOutDiscEndsInNoSquare)
{
    qm::SimState s;
    qm::PictureInputs in;
    in.kind = qm::PictureKind::Intra;
    in.defocus = 10.0;
    const qm::PictureResult r = qm::ComputePicture(s, in);
    for (float z : {0.12f, 0.06f}) {
        qm::PictureLight light = r.light;
        qm::WidenLight(s, light, 256, 256, z);
        const QImage shown = qm::ShownPicture(r.spare, light, {}, z, s.GammaTable);
        // Along the left half's middle row and column, from the edge inwards:
        // the first light is at most a grey level or two, not a step.
        int worst = 0;
        for (bool row : {true, false})
            for (int i = 0; i < 128; ++i) {
                const int g = qGray(row ? shown.pixel(i, 128) : shown.pixel(128, i));
                if (g > 0) {
                    worst = std::max(worst, g);
                    break;
                }
            }
        EXPECT_LE(worst, 2) << z;
    }
}

} // namespace

