// Reading a star test beyond one file: a FITS cube's frames brought onto the
// star and averaged (their clipped pixels still left out), frames of another
// size refused, a colour channel chosen, the fit's progress and Cancel, and
// the fitted telescope taken into the program: rendered by the program with a
// misaligned secondary and fitted back, it comes back as the same shift with
// no aberration of its own.
#include "cli/renderrun.h"
#include "engine/pupil.h"
#include "engine/simstate.h"
#include "engine/wavefrontexport.h"
#include "fit/simulator.h"
#include "starphoto/analysis.h"
#include "support/fitswriter.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using qmtest::TempDir;

fitsim::Scene smallScene(double x, double y, unsigned seed)
{
    fitsim::Scene s;
    s.noll = {2.5, 0.03, -0.02, 0.05, 0.0, 0.0, 0.0, 0.04};
    s.width = s.height = 128;
    s.starX = x;
    s.starY = y;
    s.seed = seed;
    return s;
}

qm::fit::PreparedStar prepared(const qm::fit::Photo& p)
{
    qm::fit::PreparedStar star;
    EXPECT_TRUE(qm::fit::PrepareStar(p, {}, star));
    return star;
}

TEST(StarFrames, ACubesFramesAreBroughtOntoTheStarAndAveraged)
{
    TempDir dir;
    const double xs[] = {64.3, 67.1, 62.4, 65.0}, ys[] = {61.8, 63.2, 60.1, 59.9};
    std::vector<std::vector<double>> frames;
    for (int k = 0; k < 4; ++k)
        frames.push_back(fitsim::photo(smallScene(xs[k], ys[k], 11 + k)));
    const std::string cube = dir.write("cube.fits", qmtest::Fits16Frames(frames, 128, 128));

    qm::fit::Photo one, all;
    int count = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qm::CombineStarFrames({dir.write("one.fits", qmtest::Fits16(frames[0], 128, 128))}, {}, one, count,
                                      notes));
    EXPECT_EQ(count, 1);
    const qm::Status st = qm::CombineStarFrames({cube}, {}, all, count, notes);
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(count, 4);
    // Cropped to what every frame covers: the star moves 2.7 + 1.9 = 5 pixels
    // across and 1.9 + 1.4 = 3 down the frame.
    EXPECT_EQ(all.width, 128 - 5);
    EXPECT_EQ(all.height, 128 - 3);
    const auto a = prepared(one), b = prepared(all);
    // The averaged star stands where the first frame's does (less the crop),
    // its disc as sharp, its sky's noise about half a frame's.
    const double ax = a.left + (a.side - 1) / 2.0 + a.centreX, bx = b.left + (b.side - 1) / 2.0 + b.centreX + 2;
    const double ay = a.top + (a.side - 1) / 2.0 - a.centreY, by = b.top + (b.side - 1) / 2.0 - b.centreY + 2;
    EXPECT_NEAR(bx, ax, 0.5);
    EXPECT_NEAR(by, ay, 0.5);
    EXPECT_NEAR(b.outerRadius, a.outerRadius, 0.5);
    EXPECT_LT(b.noise, 0.65 * a.noise);
    EXPECT_GT(b.noise, 0.35 * a.noise);
}

TEST(StarFrames, AFramesClippedPixelsStayLeftOutOfTheAverage)
{
    TempDir dir;
    std::vector<std::vector<double>> frames;
    for (int k = 0; k < 4; ++k) {
        fitsim::Scene s = smallScene(64.3, 61.8, 30 + k);
        if (k == 2)
            s.electrons = 4e8;   // this frame clips
        frames.push_back(fitsim::photo(s));
    }
    const int clippedInFrame = int(std::count(frames[2].begin(), frames[2].end(), 65535.0));
    ASSERT_GT(clippedInFrame, 20);
    qm::fit::Photo all;
    int count = 0;
    std::vector<std::string> notes;
    ASSERT_TRUE(qm::CombineStarFrames({dir.write("cube.fits", qmtest::Fits16Frames(frames, 128, 128))}, {}, all,
                                      count, notes));
    // In the average they are no longer the largest values, yet stay marked.
    EXPECT_LT(std::count(all.values.begin(), all.values.end(),
                         *std::max_element(all.values.begin(), all.values.end())),
              3);
    qm::fit::PrepareOptions lenient;
    lenient.maxSaturatedShare = 0.9;
    qm::fit::PreparedStar star;
    ASSERT_TRUE(qm::fit::PrepareStar(all, lenient, star));
    EXPECT_EQ(star.saturated, clippedInFrame);
}

TEST(StarFrames, FramesOfAnotherSizeAndHostileCubesAreRefused)
{
    TempDir dir;
    const auto a = fitsim::photo(smallScene(64.3, 61.8, 1));
    fitsim::Scene wide = smallScene(70.0, 61.8, 2);
    wide.width = 140;
    const std::string first = dir.write("a.fits", qmtest::Fits16(a, 128, 128));
    const std::string second = dir.write("b.fits", qmtest::Fits16(fitsim::photo(wide), 140, 128));
    qm::fit::Photo photo;
    int count = 0;
    std::vector<std::string> notes;
    qm::Status st = qm::CombineStarFrames({first, second}, {}, photo, count, notes);
    ASSERT_FALSE(st);
    EXPECT_NE(st.message.find("b.fits: a frame of 140 x 128 pixels, not 128 x 128"), std::string::npos) << st.message;
    // A cube whose header declares more frames than the file holds.
    std::string cut = qmtest::Fits16Frames({a, a, a, a}, 128, 128);
    cut.resize(cut.size() / 2);
    st = qm::CombineStarFrames({dir.write("cut.fits", cut)}, {}, photo, count, notes);
    ASSERT_FALSE(st);
    EXPECT_NE(st.message.find("ends before the pixels"), std::string::npos) << st.message;
    // A frame without a star among starry ones.
    std::vector<double> dark(a.size(), 500.0);
    st = qm::CombineStarFrames({dir.write("dark.fits", qmtest::Fits16Frames({a, dark, a, a}, 128, 128))}, {}, photo,
                               count, notes);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message.rfind("frame 2 of 4: ", 0), 0u) << st.message;
}

TEST(StarFrames, AColourPhotosChannelIsChosen)
{
    TempDir dir;
    const auto star = fitsim::photo(smallScene(64.3, 61.8, 5));
    const std::vector<double> green(star.size(), 700.0), blue(star.size(), 300.0);
    const std::string path = dir.write("colour.fits", qmtest::Fits16Frames({star, green, blue}, 128, 128));
    for (auto [channel, expected] :
         {std::pair{qm::PhotoChannel::Red, 0.0}, {qm::PhotoChannel::Green, -1.0}, {qm::PhotoChannel::Sum, 1000.0}}) {
        qm::PhotoReading reading;
        reading.channel = channel;
        std::vector<qm::fit::Photo> frames;
        std::vector<std::string> notes;
        ASSERT_TRUE(qm::ReadStarFrames(path, reading, frames, notes));
        ASSERT_EQ(frames.size(), 1u);   // three planes are colours, not frames
        for (std::size_t i = 0; i < star.size(); i += 97)
            EXPECT_EQ(frames[0].values[i], expected < 0.0 ? 700.0 : star[i] + expected);
    }
}

TEST(StarTestReading, TheFitIsToldItsProgressAndCanBeCancelled)
{
    TempDir dir;
    qm::StarTestRequest q;
    q.extra = {dir.write("extra.fits", qmtest::Fits16(fitsim::photo(smallScene(64.3, 61.8, 9)), 128, 128))};
    q.apertureMm = 200.0;
    q.focalLengthMm = 1600.0;
    q.obstructionPct = 30.0;
    q.pixelScaleArcsec = 0.67;
    std::vector<double> seen;
    qm::StarTestReading r;
    ASSERT_TRUE(qm::ReadStarTest(q, r, {.progress = [&](int done, int total) {
                                            EXPECT_EQ(total, 1000);
                                            seen.push_back(done / 1000.0);
                                        },
                                        .keepGoing = nullptr}));
    ASSERT_GT(seen.size(), 5u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0.0);
    EXPECT_LE(seen.back(), 1.0);
    EXPECT_GT(seen.back(), 0.6);

    int calls = 0;
    qm::StarTestReading cancelled;
    const qm::Status st = qm::ReadStarTest(q, cancelled, {.progress = nullptr, .keepGoing = [&] { return ++calls < 3; }});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message, qm::fit::kCancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(cancelled.photos.empty());   // nothing of a cancelled reading is kept
}

// The program draws a 200 mm f/8 with its secondary 8 mm right and 5 mm up
// (the panel's misalignment: the shadow moves and coma comes with it); the fit
// reads the shadow's offset and that coma; the fitted telescope is that shift
// again with no aberration of its own, and its whole wavefront over the
// aperture is the fitted one.
TEST(StarTestReading, AMisalignedTelescopeComesBackAsItsShift)
{
    TempDir dir;
    const auto drawn = qmtest::render({"star", "--focus", "4", "--aperture", "200", "--focal-ratio", "8",
                                       "--obstruction", "30", "--x-shift", "8", "--y-shift", "5", "--resolution",
                                       "5", "-o", dir.file("star.png"), "--fits", dir.file("star.fits")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    qm::StarTestRequest q;
    q.extra = {dir.file("star.fits")};
    q.apertureMm = 200.0;
    q.focalLengthMm = 1600.0;
    q.obstructionPct = 30.0;
    q.pixelScaleArcsec = 0.2;
    q.wavelengthNm = 555.0;
    qm::StarTestReading r;
    const qm::Status st = qm::ReadStarTest(q, r);
    ASSERT_TRUE(st) << st.message;
    const qm::FittedTelescope t = qm::TelescopeFromReading(r);
    EXPECT_NEAR(t.xShiftMm, 8.0, 0.25);
    EXPECT_NEAR(t.yShiftMm, 5.0, 0.25);
    EXPECT_NEAR(t.params[qm::prmObstruction].Value, 30.0, 1.0);
    EXPECT_DOUBLE_EQ(t.params[qm::prmFocalRatio].Value, 8.0);
    EXPECT_FALSE(t.params[qm::prmFocus].Enabled);
    ASSERT_TRUE(t.zernike.use && t.zernike.replacesTerms);
    // The misalignment's coma is the program's own: nothing is left for the set.
    for (std::size_t j = 4; j < 11; ++j)
        EXPECT_NEAR(t.zernike.coefficients[j], 0.0, 0.01) << "Noll " << j + 1;

    // And the telescope so made has the fitted wavefront over its aperture.
    auto s = std::make_unique<qm::SimState>();
    s->Params = t.params;
    s->Wavelength = 555;
    s->Params[qm::prmAperture].Value = 200.0;
    s->panel.XShift = t.xShiftMm;
    s->panel.YShift = t.yShiftMm;
    s->Zernike = t.zernike;
    const qm::ZernikeFit made = qm::FitWavefront(*s, qm::ZernikeOrder::Noll, 22);
    const qm::ZernikeSet wanted = qm::FittedZernikeSet(r, false);
    for (std::size_t j = 3; j < 11; ++j)
        EXPECT_NEAR(made.set.coefficients[j], wanted.coefficients[j], 1e-3) << "Noll " << j + 1;
    EXPECT_GT(std::hypot(wanted.coefficients[6], wanted.coefficients[7]), 0.05);   // the coma is there
}

TEST(StarTestReading, ATelescopeBeyondThePanelsRangeIsHeldAndSaysSo)
{
    qm::StarTestReading r;
    r.request.apertureMm = 3934.0;
    r.request.focalLengthMm = 11719.0;
    r.request.wavelengthNm = 641.5;
    r.fit.params.noll = {10.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    r.fit.params.obstruction = 0.42;
    const qm::FittedTelescope t = qm::TelescopeFromReading(r);
    EXPECT_EQ(t.params[qm::prmAperture].Value, 1000.0);
    EXPECT_EQ(t.params[qm::prmFocalRatio].Value, 3.5);
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_NE(t.notes[0].find("aperture of 3934 mm is beyond the panel's range"), std::string::npos) << t.notes[0];
    EXPECT_EQ(t.zernike.coefficients[3], 0.0);   // the photo's defocus stays with the photo
    EXPECT_EQ(t.zernike.coefficients[4], 0.1);
}

} // namespace
