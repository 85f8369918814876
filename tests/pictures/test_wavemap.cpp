// The wavefront map and the interferogram: a perfect optic, the obstruction's
// disc, the scale, the fringes.
#include "engine/fft.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "engine/format.h"
#include "engine/nint.h"
#include "pictures/picturerequest.h"
#include "pictures/pixelfont.h"
#include "spectra/spectra.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using qm::SimState;

std::unique_ptr<SimState> synthesized(double obstruction, double focus = 0.0)
{
    auto s = std::make_unique<SimState>();
    s->Params[qm::prmObstruction].Value = obstruction;
    s->Params[qm::prmFocus].Value = focus;
    qm::BuildBitRevTable(*s);
    qm::BuildGammaTable(*s);
    EXPECT_TRUE(qm::SynthesizePupil(*s, 555));
    return s;
}

QRgb rgb(qm::Rgb8 c)
{
    return qRgb(c.r, c.g, c.b);
}

TEST(WavefrontMap, PerfectOpticIsUniformlyVioletWithAFlatLabel)
{
    auto s = synthesized(0);
    std::string label;
    const QImage map = qm::RenderWavefrontMap(*s, 256, label);
    EXPECT_EQ(label, "Pupil radius 22 samples; P-V 0 waves, RMS 0 waves");
    const QRgb violet = rgb(qm::WavelengthToRGB(400));
    // The drawn pupil: centre (108, 128), radius 102, clear of the scale's
    // figures (from x = 216) and of the information line (the top 20 rows).
    const int cx = 108, cy = 128, radius = 102;
    int inside = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            if (r < radius - 1 && !(x == cx && y == cy)) {
                ASSERT_EQ(map.pixel(x, y), violet) << x << "," << y;
                ++inside;
            } else if (r > radius + 1 && x < 210) {
                ASSERT_EQ(map.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 32000);
    EXPECT_EQ(map.pixel(cx, cy), qRgb(0, 0, 0));   // the centre mark
    // Nothing of the scale on a varied map: its black figures lie off the pupil.
    auto varied = synthesized(0, -1.0);
    const QImage figures = qm::RenderWavefrontMap(*varied, 256, label);
    int written = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (figures.pixel(x, y) == qRgb(0, 0, 0)) {
                ++written;
                EXPECT_TRUE(std::hypot(x - cx, y - cy) > radius || (x == cx && y == cy)) << x << "," << y;
            }
    EXPECT_GT(written, 100);
    // The colour bar: 650 nm at the top, 400 nm at the bottom.
    EXPECT_EQ(map.pixel(255, 0), rgb(qm::WavelengthToRGB(650.0)));
    EXPECT_EQ(map.pixel(253, 255), rgb(qm::WavelengthToRGB(1.0 / 256 * 250 + 400)));
}

TEST(WavefrontMap, ObstructionLeavesAWhiteDiscOfItsSize)
{
    auto s = synthesized(20);
    std::string label;
    const QImage map = qm::RenderWavefrontMap(*s, 256, label);
    const double disc = 0.2 * 102;   // 20.4 pixels
    const int cx = 108, cy = 128;
    for (int dx : {-1, 1})
        for (int dy : {-1, 1}) {
            const double inner = disc - 2, outer = disc + 2;
            EXPECT_EQ(map.pixel(cx + int(dx * inner / std::sqrt(2.0)), cy + int(dy * inner / std::sqrt(2.0))),
                      qRgb(255, 255, 255));
            EXPECT_NE(map.pixel(cx + int(dx * outer / std::sqrt(2.0)), cy + int(dy * outer / std::sqrt(2.0))),
                      qRgb(255, 255, 255));
        }
}

// The pixels text would blacken, drawn right-aligned 6 pixels left of the
// picture's right edge with its top at row top, as the scale writes them.
std::vector<QPoint> textPixels(const std::string& text, int size, int top)
{
    std::vector<QPoint> pixels;
    qm::DrawPixelText(text, size - 6 - qm::PixelTextWidth(text), top,
                      [&](int x, int y) { pixels.emplace_back(x, y); });
    return pixels;
}

bool shows(const QImage& map, const std::string& text, int top)
{
    const auto pixels = textPixels(text, map.width(), top);
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [&](QPoint p) {
        return map.pixel(p) == qRgb(0, 0, 0);
    });
}

// The scale's ends are the map's peak and valley, the unit under the peak,
// every figure ending at the same column left of the bar.
TEST(WavefrontMap, TheScaleRunsFromValleyToPeakInWaves)
{
    std::string label;
    auto positive = synthesized(0, 1.0);    // W from 0 to almost 1
    auto negative = synthesized(0, -1.0);   // W from almost -1 to 0
    for (int size : {256, 128}) {
        const QImage up = qm::RenderWavefrontMap(*positive, size, label);
        EXPECT_NE(label.find("P-V 0.9"), std::string::npos) << label;
        const std::string peak = qm::FormatDouble(qm::Nint(positive->WavePeak * 100.0) * 0.01);
        const std::string valley = qm::FormatDouble(qm::Nint(positive->WaveValley * 100.0) * 0.01);
        EXPECT_TRUE(shows(up, peak, 1)) << peak << " at " << size;
        EXPECT_TRUE(shows(up, "waves", 10)) << size;
        EXPECT_TRUE(shows(up, valley, size - 9)) << valley << " at " << size;
        const QImage down = qm::RenderWavefrontMap(*negative, size, label);
        const std::string low = qm::FormatDouble(qm::Nint(negative->WaveValley * 100.0) * 0.01);
        EXPECT_EQ(low.front(), '-');
        EXPECT_TRUE(shows(down, low, size - 9)) << low << " at " << size;
    }
    // A tenth's figure: the middle one, half way up.
    const QImage up = qm::RenderWavefrontMap(*positive, 256, label);
    const double middle = positive->WaveValley + 0.5 * (positive->WavePeak - positive->WaveValley);
    EXPECT_TRUE(shows(up, qm::FormatDouble(qm::Nint(middle * 100.0) * 0.01), 128 - 3));
}

TEST(Interferogram, PerfectOpticGivesStraightBars)
{
    auto s = synthesized(0);
    for (int f : {10, 4}) {
        const QImage bars = qm::RenderInterferogram(*s, 256, f);
        // Each column inside the pupil has one grey; minima (cos = -1) at odd t.
        for (int x = 40; x < 216; ++x)
            for (int y = 100; y < 156; ++y)
                ASSERT_EQ(bars.pixel(x, y), bars.pixel(x, 128)) << x << "," << y;
        // f dark bars along the centre row, across the pupil's diameter of
        // 240 pixels (it stands 8 pixels clear of the edges).
        std::vector<double> centres;
        int start = -1;
        for (int x = 0; x <= 256; ++x) {
            const bool d = x < 256 && qGray(bars.pixel(x, 128)) < 30;
            if (d && start < 0)
                start = x;
            if (!d && start >= 0) {
                if (start > 0 && x < 256)   // runs cut by the picture's edge are not counted
                    centres.push_back((start + x - 1) / 2.0);
                start = -1;
            }
        }
        ASSERT_EQ(int(centres.size()), f) << f;
        for (std::size_t i = 1; i < centres.size(); ++i)
            EXPECT_NEAR(centres[i] - centres[i - 1], 240.0 / f, 1.0) << f;
        EXPECT_EQ(bars.pixel(0, 0), qRgb(255, 255, 255));
        // The whole rim inside the picture: white margins at the four edges.
        for (int i = 0; i < 256; ++i)
            for (QPoint p : {QPoint(i, 3), QPoint(i, 252), QPoint(3, i), QPoint(252, i)})
                ASSERT_EQ(bars.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
        EXPECT_NE(bars.pixel(128, 9), qRgb(255, 255, 255));   // the rim's top, just inside
        EXPECT_EQ(qGray(bars.pixel(128, 128)), 254);   // t = 0: (1 + 1) x 127
    }
}

// Dark bars along the centre row from the pupil's centre to its rim.
int darkBarsToTheRim(const QImage& bars)
{
    int count = 0;
    bool inside = false;
    for (int x = 128; x < 256; ++x) {
        const bool d = qGray(bars.pixel(x, 128)) < 30;
        count += d && !inside;
        inside = d;
    }
    return count;
}

// A wave of defocus adds a whole fringe between the centre and the rim: the
// phase 2 pi W, not W radians.
TEST(Interferogram, AWaveOfDefocusAddsAWholeFringeToTheRim)
{
    // 4 bars: the reference turns by 2 fringes from the centre to the rim,
    // dark at 0.5 and 1.5; a wave more brings the dark at 2.5.
    auto flat = synthesized(0);
    auto defocused = synthesized(0, 1.0);
    const int plain = darkBarsToTheRim(qm::RenderInterferogram(*flat, 256, 4));
    const int bent = darkBarsToTheRim(qm::RenderInterferogram(*defocused, 256, 4));
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(bent, 3);
    // Read at each pixel's own pupil point: no steps of the grid's samples.
    // Half a wave of defocus across 40 pixels of the centre row changes
    // smoothly, a grey level or a few from pixel to pixel.
    auto half = synthesized(0, 0.5);
    const QImage smooth = qm::RenderInterferogram(*half, 256, 1);
    int largest = 0;
    for (int x = 129; x < 250; ++x)
        largest = std::max(largest, std::abs(qGray(smooth.pixel(x, 128)) - qGray(smooth.pixel(x - 1, 128))));
    EXPECT_LT(largest, 12);
}

// No light behind the obstruction: white there, as outside the pupil.
TEST(Interferogram, TheObstructionIsWhite)
{
    auto s = synthesized(30, 0.3);
    const QImage bars = qm::RenderInterferogram(*s, 256, 10);
    EXPECT_EQ(bars.pixel(128, 128), qRgb(255, 255, 255));
    EXPECT_EQ(bars.pixel(128 + 30, 128 + 10), qRgb(255, 255, 255));   // 0.25 of the radius
    EXPECT_EQ(bars.pixel(2, 2), qRgb(255, 255, 255));
    // Just outside the obstruction the bars run on.
    const QRgb ring = bars.pixel(128 + 50, 128);
    EXPECT_EQ(qRed(ring), qGreen(ring));
    EXPECT_NE(ring, qRgb(255, 255, 255));
}

TEST(WaveKinds, RequestAndTheirRows)
{
    auto s = synthesized(20);
    qm::PictureInputs in;
    in.kind = qm::PictureKind::Wave;
    in.size = 128;
    qm::PictureResult r = qm::ComputePicture(*s, in);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.label.rfind("Pupil radius 22 samples; P-V ", 0), 0u);
    EXPECT_EQ(r.spare.size(), QSize(128, 128));
    in.kind = qm::PictureKind::Inter;
    in.fringes = 6;
    r = qm::ComputePicture(*s, in);
    ASSERT_TRUE(r.status);
    EXPECT_FALSE(qm::TraitsOf(qm::PictureKind::Wave).colourTool);
    EXPECT_FALSE(qm::TraitsOf(qm::PictureKind::Inter).zoomBar);
    EXPECT_EQ(qm::TraitsOf(qm::PictureKind::Inter).spin.maximum, 50);
}

} // namespace
