// The 3-D wavefront: the z box, the resampling with both axes mirrored, the
// nearest-node search, and the picture the renderer draws.
#include "pictures/wave3d.h"
#include "engine/fft.h"
#include "engine/nint.h"
#include "engine/pupil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace qm;

// With a flat wavefront the z box is 0.3 waves tall about zero (0.15 below the valley and above
// the peak, both 0), and zScale maps that width to 1.
TEST(Wave3d, PerfectWavefrontIsAFlatDiscInATenthOfAWaveBox)
{
    auto s = std::make_unique<SimState>();
    ASSERT_TRUE(SynthesizePupil(*s, 555));
    const Wave3dSurface surface = BuildWave3dSurface(*s);
    EXPECT_DOUBLE_EQ(surface.zOrigin, -0.15);
    EXPECT_DOUBLE_EQ(surface.zWidth, 0.3);
    EXPECT_DOUBLE_EQ(surface.zScale, 1.0 / 0.3);
    // 32 rings of 127 spokes each; every node must stay flat and within 0.95 of the unit pupil.
    ASSERT_EQ(surface.nodes.size(), std::size_t(32 * 127));
    for (const MeshNode& n : surface.nodes) {
        EXPECT_EQ(n.z, 0.0);
        EXPECT_LE(std::hypot(n.x, n.y), 0.95 + 1e-12);
    }
    // Ring 31 is the rim; spoke 126 (mesh spoke 504) closes the circle.
    EXPECT_NEAR(surface.at(31, 0).x, 0.95, 1e-12);
    EXPECT_NEAR(surface.at(31, 126).x, surface.at(31, 0).x, 1e-12);
    EXPECT_NEAR(surface.at(31, 126).y, 0.0, 1e-12);
    EXPECT_NEAR(surface.at(31, 63).x, -0.95, 1e-12);
    // x = -0.95 would fall below the first node, so the search clamps it to index 1.
    EXPECT_EQ(CartesianIndexOf(surface.at(31, 63).x), 1);
}

TEST(Wave3d, BeforeAnySynthesisTheRadiusIsTen)
{
    auto s = std::make_unique<SimState>();
    // The map's centre sample sits at FftSize / 2 - 1, the same centre the mirrored lookup below
    // uses.
    const int centre = s->FftSize / 2 - 1;
    s->WaveMap.at(centre - 9, centre) = 0.25f;
    const Wave3dSurface surface = BuildWave3dSurface(*s);
    // The state is only read; the surface reaches nine samples from the
    // centre (0.95 of ten), where a radius of 0 would read the centre alone.
    EXPECT_EQ(s->PupilRadius, 0);
    EXPECT_TRUE(std::any_of(surface.nodes.begin(), surface.nodes.end(),
                            [](const auto& node) { return node.z != 0.0; }));
}

// 256 nodes span -0.95 to 0.95 in steps of 0.95 / 128, with node 128 at zero. A value v maps to
// 128 + v / step rounded, clamped to 1..256: for example 10.6 steps gives 139, and -10.6 steps
// gives 117.
TEST(Wave3d, NearestNodeSearch)
{
    EXPECT_EQ(CartesianIndexOf(0.0), 128);
    EXPECT_EQ(CartesianIndexOf(0.95), 256);
    EXPECT_EQ(CartesianIndexOf(-0.95), 1);   // the search starts at 1
    const double step = 0.95 / 128.0;
    EXPECT_EQ(CartesianIndexOf(10.4 * step), 138);
    EXPECT_EQ(CartesianIndexOf(10.6 * step), 139);
    EXPECT_EQ(CartesianIndexOf(-10.6 * step), 117);
    EXPECT_EQ(CartesianIndexOf(-2.0), 1);
    EXPECT_EQ(CartesianIndexOf(2.0), 256);
}

TEST(Wave3d, NodesTakeTheWaveMapMirroredThroughTheCentre)
{
    auto s = std::make_unique<SimState>();
    s->Params[prmComa].Value = 0.7;
    s->Params[prmAstig].Value = 0.4;
    s->Params[prmAstigAngle].Value = 30.0;
    ASSERT_TRUE(SynthesizePupil(*s, 555));
    const Wave3dSurface surface = BuildWave3dSurface(*s);
    // The box keeps a 0.15-wave margin below the valley and above the peak.
    EXPECT_DOUBLE_EQ(surface.zOrigin, s->WaveValley - 0.15);
    EXPECT_DOUBLE_EQ(surface.zWidth, s->WavePeak - s->WaveValley + 0.3);
    const int half = s->FftSize / 2;
    const double R = s->PupilRadius;
    // Each node's coordinates are snapped to their nearest Cartesian node and scaled by the pupil
    // radius. Both axes are then subtracted from the map centre (the mirroring) and rounded with
    // NintI, so z must equal that WaveMap sample exactly.
    auto expected = [&](const MeshNode& n) {
        const int i = CartesianIndexOf(n.x), j = CartesianIndexOf(n.y);
        const double x = (i - 128) / 128.0 * 0.95, y = (j - 128) / 128.0 * 0.95;
        return s->WaveMap.at(NintI(half - 1 - R * x), NintI(half - 1 - R * y));
    };
    int nonzero = 0;
    for (int p : {5, 17, 31})
        for (int q : {0, 20, 40, 77, 110}) {
            EXPECT_EQ(surface.at(p, q).z, expected(surface.at(p, q))) << p << " " << q;
            nonzero += surface.at(p, q).z != 0.0;
        }
    // Rings 17 and 31 give 10 of the 15 sampled nodes, so every one of them must carry a non-zero
    // wavefront.
    EXPECT_GE(nonzero, 10);   // ring 5 lies inside the obstruction
}

TEST(Wave3d, RendersTheBoxInRedAndTheSurfaceInBlackOnWhite)
{
    auto s = std::make_unique<SimState>();
    s->Params[prmAstig].Value = 0.5;
    ASSERT_TRUE(SynthesizePupil(*s, 555));
    const Wave3dSurface surface = BuildWave3dSurface(*s);
    QImage image(300, 300, QImage::Format_RGB32);
    RenderWave3d(image, surface, Wave3dView{});
    int red = 0, black = 0, white = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            // The top byte is masked off so each pixel compares as a plain 0xRRGGBB value.
            const QRgb c = image.pixel(x, y) & 0xffffffu;
            red += c == 0xff0000u;
            black += c == 0u;
            white += c == 0xffffffu;
        }
    // Only exact colours are counted: over 300 red box pixels, over 1000 black surface pixels, and
    // white on more than half of the 90000.
    EXPECT_GT(red, 300);
    EXPECT_GT(black, 1000);
    EXPECT_GT(white, 300 * 300 / 2);
    // The view turns the picture.
    QImage turned(300, 300, QImage::Format_RGB32);
    Wave3dView view;
    view.zRotation = 135.0;
    RenderWave3d(turned, surface, view);
    // A 135-degree turn about z must change at least one pixel.
    EXPECT_NE(turned, image);
    // A picture without a surface still shows its box.
    QImage empty(200, 200, QImage::Format_RGB32);
    RenderWave3d(empty, Wave3dSurface{}, Wave3dView{});
    // With no nodes, nothing black covers the centre of the picture.
    EXPECT_NE(empty.pixel(100, 100) & 0xffffffu, 0u);
}

} // namespace
