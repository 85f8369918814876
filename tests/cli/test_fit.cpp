// quillmere-fit as outside scripts drive it: photos written as a camera's
// software writes them (16-bit FITS with BZERO, first row at the bottom),
// every key of the JSON, the set rendered back, and each refusal with exit 2
// and nothing written.
#include "cli/fit.h"
#include "cli/renderrun.h"
#include "engine/zernike.h"
#include "fit/simulator.h"
#include "support/fitswriter.h"
#include "support/tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using qmtest::TempDir;

using qmtest::Fits16;

// Exit status and both printed streams of one in-process quillmere-fit run; the tests expect 0 for
// a fit and 2 for a refusal.
struct FitRun {
    int status = 0;
    std::string out, err;
};

// Runs FitMain with string streams in place of stdout and stderr, so a test can read what it
// printed without starting a process; files named in the arguments are still written to disk.
FitRun fit(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    FitRun r;
    r.status = qm::FitMain(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Takes the arguments by value and appends the telescope's four options, so each call gets its own
// list: telescope({"--extra", p}) gives --extra p --aperture 200 --focal-length 1600 --obstruction
// 30 --pixel-size 5.2.
std::vector<std::string> telescope(std::vector<std::string> args)
{
    for (const char* a : {"--aperture", "200", "--focal-length", "1600", "--obstruction", "30", "--pixel-size", "5.2"})
        args.push_back(a);
    return args;
}

TEST(FitCommand, AFitsPhotoGivesEveryKeyAndASetTheProgramReads)
{
    TempDir dir;
    fitsim::Scene sc;
    // The entries are Noll 4 through 11 in order, read below as sc.noll[j - 4]; the first, 3.0
    // waves of defocus, is far larger than the rest.
    sc.noll = {3.0, 0.05, -0.03, 0.04, 0.02, 0.03, -0.02, 0.05};
    // Arcseconds per pixel from pixel size over focal length: 206.264806 * 5.2 / 1600 ≈ 0.6704,
    // times 1.03 ≈ 0.6905. The fit must find this true scale to within 3 %, not the stated one.
    sc.pixelScaleArcsec = 206.264806 * 5.2 / 1600 * 1.03;   // the stated scale 3 % off
    const std::string photo = dir.write("extra.fits", Fits16(fitsim::photo(sc), sc.width, sc.height));
    const FitRun r = fit(telescope({"--extra", photo, "--json", dir.file("fit.json"), "--zernike-out",
                                 dir.file("set.csv"), "--report", dir.file("report.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(qmtest::Slurp(dir.file("fit.json")))).object();
    for (const char* key : {"wavelength_nm", "noll", "sigma", "rms_waves", "pv_waves", "strehl", "seeing_fwhm_arcsec",
                            "pixel_scale_arcsec", "obstruction", "chi2_dof", "saturated_pixels", "diagnosis"})
        EXPECT_TRUE(json.contains(key)) << key;
    // No --wavelength is given, so the JSON must report the 550 nm default.
    EXPECT_EQ(json["wavelength_nm"].toDouble(), 550.0);
    const QJsonObject noll = json["noll"].toObject(), sigma = json["sigma"].toObject();
    for (int j = 4; j <= 11; ++j) {
        const QString key = QString::number(j);
        ASSERT_TRUE(noll.contains(key) && sigma.contains(key)) << j;
        // Defocus gets 0.15 waves of slack because its true value is 3.0; the small terms must
        // come back within 0.02.
        EXPECT_NEAR(noll[key].toDouble(), sc.noll[std::size_t(j - 4)], j == 4 ? 0.15 : 0.02) << j;
    }
    EXPECT_NEAR(json["pixel_scale_arcsec"].toDouble(), sc.pixelScaleArcsec, 0.03 * sc.pixelScaleArcsec);
    for (const char* key : {"diameter_pct", "offset_x_pct", "offset_y_pct"})
        EXPECT_TRUE(json["obstruction"].toObject().contains(key)) << key;
    EXPECT_FALSE(json["diagnosis"].toArray().isEmpty());
    // The JSON printed on stdout must be byte for byte the file written to --json.
    EXPECT_EQ(r.out, qmtest::Slurp(dir.file("fit.json")));

    // The set reads back as the renderer reads --zernike FILE --zernike-order noll.
    qm::ZernikeSet set;
    // 555 is passed as the reader's fallback wavelength, and the test expects 550 back, so the
    // wavelength the file states must win over it.
    ASSERT_TRUE(qm::ReadZernikeFile(dir.file("set.csv"), qm::ZernikeOrder::Noll, 555.0, set));
    EXPECT_EQ(set.order, qm::ZernikeOrder::Noll);
    EXPECT_EQ(set.wavelength, 550.0);
    // Coefficients are indexed by Noll index minus one, so [6] is Noll 7.
    EXPECT_NEAR(set.coefficients[7 - 1], noll["7"].toDouble(), 1e-5);
    // More than 1000 bytes shows the report is a real picture and not an empty or truncated file.
    EXPECT_GT(std::filesystem::file_size(dir.file("report.png")), 1000u);
}

// A star the renderer draws with a Zernike set (no seeing, no noise) fits
// back to that set, its defocus the panel's focus (P-V waves) over 2 sqrt(3).
TEST(FitCommand, TheRenderersStarFitsBackToItsSet)
{
    TempDir dir;
    // Index j - 4 holds Noll j; Noll 4 is 0 here because the defocus comes from --focus, and the
    // list written below starts at Noll 5.
    const double set[] = {0, 0.06, 0.08, 0.10, -0.05, 0.04, 0.0, 0.05};   // Noll 4 .. 11
    std::string list = "# order=noll wavelength=555\n";
    for (int j = 5; j <= 11; ++j)
        list += std::to_string(j) + "," + std::to_string(set[j - 4]) + "\n";
    dir.write("set.csv", list);
    // The renderer writes the star both as a PNG and, through --fits, as the FITS file that the
    // fit reads next.
    const auto drawn = qmtest::render({"star", "--focus", "4", "--zernike", dir.file("set.csv"), "--zernike-order",
                                       "noll", "--aperture", "200", "--obstruction", "25", "--resolution", "5", "-o",
                                       dir.file("star.png"), "--fits", dir.file("star.fits")});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // The scale is given directly through --pixel-scale, without --focal-length or --pixel-size.
    const FitRun r = fit({"--extra", dir.file("star.fits"), "--aperture", "200", "--obstruction", "25",
                          "--pixel-scale", "0.2", "--wavelength", "555"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject noll = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["noll"].toObject();
    // Focus 4 waves P-V over 2 sqrt(3) is about 1.1547 waves of Noll 4.
    EXPECT_NEAR(noll["4"].toDouble(), 4.0 / (2.0 * std::sqrt(3.0)), 0.005);
    for (int j = 5; j <= 11; ++j)
        EXPECT_NEAR(noll[QString::number(j)].toDouble(), set[j - 4], 0.005) << "Noll " << j;
}

// Each refusal: exit 2, the reason, nothing written.
TEST(FitCommand, RefusalsSayWhyAndWriteNothing)
{
    TempDir dir;
    fitsim::Scene base;
    // A noiseless star defocused by 3 waves; each scene below copies it and changes one field to
    // provoke one refusal.
    base.noll = {3.0};
    base.noise = false;
    auto photoFile = [&](const std::string& name, const fitsim::Scene& sc) {
        return dir.write(name, Fits16(fitsim::photo(sc), sc.width, sc.height));
    };
    fitsim::Scene focused = base;
    // With 0.1 waves of defocus the star is too sharp, and the fit must say it is in focus.
    focused.noll = {0.1};
    fitsim::Scene cut = base;
    // starX 20 puts the star so near a side that its disc is cut by the frame's edge.
    cut.starX = 20.0;
    fitsim::Scene dark = base;
    dark.electrons = 0.0;
    fitsim::Scene clipped = base;
    // 4e8 electrons overfill the 16-bit pixels, which gives the "clipped" refusal.
    clipped.electrons = 4e8;
    fitsim::Scene small = base;
    // 1.4 waves against the good photo's 3.0 makes the two discs differ too much in size to be
    // paired.
    small.noll = {1.4};
    const std::string good = photoFile("good.fits", base);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"--aperture", "200", "--focal-length", "1600", "--obstruction", "30", "--pixel-size", "5.2"}, "give a photo"},
        {{"--extra", good, "--focal-length", "1600", "--obstruction", "30", "--pixel-size", "5.2"}, "--aperture"},
        {{"--extra", good, "--aperture", "200", "--focal-length", "1600", "--focal-ratio", "8", "--obstruction", "30",
          "--pixel-size", "5.2"},
         "one of --focal-length"},
        {telescope({"--extra", good, "--terms", "15"}), "--terms takes 11 or 22"},
        {telescope({"--extra", good, "--wavelength", "1e400"}), "--wavelength takes a number"},
        {telescope({"--extra", dir.file("missing.fits")}), "missing.fits"},
        {telescope({"--extra", photoFile("focused.fits", focused)}), "in focus"},
        {telescope({"--extra", photoFile("cut.fits", cut)}), "frame's edge"},
        {telescope({"--extra", photoFile("dark.fits", dark)}), "no star"},
        {telescope({"--extra", photoFile("clipped.fits", clipped)}), "clipped"},
        {telescope({"--extra", good, "--intra", photoFile("small.fits", small)}), "differ too much in size"},
        {telescope({"--extra", dir.write("pixel.fits", Fits16({1000.0}, 1, 1)), "--rotate", "10"}), "smaller than 8 x 8"},
    };
    // Every case also names --json and --report, so the checks below show that each refusal comes
    // before anything is written.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", dir.file("out.json"), "--report", dir.file("out.png")});
        const FitRun r = fit(args);
        EXPECT_EQ(r.status, 2) << c.says;
        // Only a fragment of the reason is matched; the message may say more around it.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.json"))) << c.says;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png"))) << c.says;
    }
}

} // namespace
