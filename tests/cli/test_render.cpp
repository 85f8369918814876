// quillmere-render: outputs, figures and every bad-input path (status 2, one
// line naming the option, nothing written).
#include "cli/render.h"
#include "pictures/picturerequest.h"
#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"
#include "imagefiles/jpeg.h"
#include "imagefiles/telescopefile.h"
#include "cli/renderrun.h"
#include "support/tempdir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using qmtest::TempDir;

using qmtest::Outcome;
using qmtest::render;

// Splits the --stats text into a key to value map, one entry per line that holds an '='. The key
// is everything before the first '=' and the value everything after it, so "label=a=b" maps
// "label" to "a=b". Lines with no '=' are skipped, a repeated key keeps its last value, and empty
// text gives an empty map. A caller using operator[] on a missing key gets an empty string, which
// std::stod and std::stoi reject by throwing.
std::map<std::string, std::string> stats(const std::string& text)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// One refused command line and a fragment its error line must contain. The args carry no -o,
// because expectRefused appends one.
struct Refusal {
    std::vector<std::string> args;
    std::string mentions;
};

// Each case, with an output named, exits with 2 and one printable line that
// mentions the expected words, and writes nothing.
void expectRefused(const std::vector<Refusal>& cases)
{
    // Each case gets its own TempDir, so the emptiness check at the end sees only what that one
    // run left behind.
    for (const Refusal& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        // The -o goes last, after every option of the case, and names a file in the fresh folder;
        // a refused run must leave that folder empty.
        args.insert(args.end(), {"-o", dir.file("x.png")});
        const Outcome r = render(args);
        EXPECT_EQ(r.status, 2) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // Exactly one '\n' on stderr: a newline inside an argument must come out escaped (as the
        // \x0a in the --aperture case further down), not split the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No ESC byte may reach stderr, so an argument cannot carry terminal control sequences
        // through the message.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.mentions;
    }
}

// Counts lines as std::getline sees them: a last line with no trailing newline still counts, and a
// file that cannot be opened gives 0.
int lineCount(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
        ++n;
    return n;
}

// Runs the default star with every figure turned on and pins the values the defaults produce, so a
// change to any default or to the sampling shows up here.
TEST(Render, DefaultStarWithFiguresAndCurves)
{
    TempDir dir;
    const Outcome r = render({"star", "-o", dir.file("s.png"), "--stats", "--profile",
                          dir.file("p.csv"), "--mtf", dir.file("m.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage img(QString::fromStdString(dir.file("s.png")));
    ASSERT_FALSE(img.isNull());
    // The default picture is 256 x 256, and its centre pixel reads full white.
    EXPECT_EQ(img.size(), QSize(256, 256));
    EXPECT_EQ(qGray(img.pixel(128, 128)), 255);

    auto m = stats(r.out);
    // At the default transform the pupil radius is 22 samples. The 825 matches the bound that the
    // --aperture 900 refusal reports at resolution 10.
    EXPECT_EQ(m["pupil_radius"], "22");
    EXPECT_EQ(m["max_aperture"], "825");
    // With no aberration the P-V is exactly 0 and the Strehl is 1 to within 1e-6.
    EXPECT_EQ(m["wave_pv"], "0");
    EXPECT_NEAR(std::stod(m["strehl"]), 1.0, 1e-6);
    // Only the first seven characters are compared, so digits printed past "1224.48" may change
    // freely.
    EXPECT_EQ(m["magnification"].substr(0, 7), "1224.48");
    EXPECT_EQ(m["undersampled"], "0");
    EXPECT_EQ(m["fine_pupil_radius"], "32");   // a grid pupil of 22 is too coarse a disc
    // These keys need only be present; their values are not pinned.
    for (const char* key : {"pupil_samples", "wave_rms", "psf_peak", "psf_total"})
        EXPECT_TRUE(m.count(key)) << key;

    std::ifstream p(dir.file("p.csv"));
    std::string header;
    std::getline(p, header);
    EXPECT_EQ(header, "radius_arcsec,psf,ee");
    // 1 + 512 / 8 = 65 lines: the header plus one row for every 8 samples of the default 512
    // transform.
    EXPECT_EQ(lineCount(dir.file("p.csv")), 1 + 512 / 8);
    std::ifstream mt(dir.file("m.csv"));
    std::getline(mt, header);
    EXPECT_EQ(header, "frequency,curve1,curve2");
    // A header plus 256 rows, half the default 512 transform. The intra test below gets 128 rows
    // from --fft 256, the same half.
    EXPECT_EQ(lineCount(dir.file("m.csv")), 1 + 256);
}

TEST(Render, IntraPairAndSmallTransform)
{
    TempDir dir;
    // --fft 256 halves the pupil radius to 11 samples. The pair sets two --size 128 halves side by
    // side, which gives 256 x 128.
    const Outcome r = render({"intra", "--fft", "256", "--size", "128", "--defocus", "4",
                          "--lsa", "0.3", "-o", dir.file("i.bmp"), "--mtf", dir.file("m.csv"),
                          "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage img(QString::fromStdString(dir.file("i.bmp")));
    EXPECT_EQ(img.size(), QSize(256, 128));
    EXPECT_EQ(lineCount(dir.file("m.csv")), 1 + 128);
    EXPECT_EQ(stats(r.out)["pupil_radius"], "11");
    // 4 waves on an 11-sample pupil: the grid cannot carry it.
    EXPECT_GT(std::stoi(stats(r.out)["fine_pupil_radius"]), 11);
}

TEST(Render, HelpPrintsTheUsage)
{
    // Help exits with 0 and prints the usage on stdout, not stderr.
    const Outcome r = render({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: quillmere-render KIND"), std::string::npos);
    EXPECT_NE(r.out.find("--tube-radius R"), std::string::npos);
}

// Each case must exit with 2 and print one line holding the expected text. The folder must stay
// empty of both the picture and the profile.
TEST(Render, BadInputExitsWithTwoAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {{"star", "--bogus", "1"}, "unknown option --bogus"},
        {{"star", "--aperture"}, "--aperture: missing value; allowed: 5 .. 1000"},
        {{"star", "--aperture", "abc"}, "--aperture: \"abc\" is not a number; allowed: 5 .. 1000"},
        {{"star", "--aperture", "2"}, "--aperture: 2 is out of range; allowed: 5 .. 1000"},
        {{"star", "--obstruction", "96"}, "--obstruction"},
        {{"star", "--focal-ratio", "3"}, "allowed: 3.5 .. 20"},
        {{"star", "--tube-radius", "0.95"}, "allowed: 0.1 .. 0.9"},
        {{"star", "--turbulence", "-1"}, "--turbulence"},
        {{"star", "--x-shift", "41"}, "allowed: -40 .. 40"},
        {{"star", "--fft", "300"}, "--fft: \"300\" is not allowed; allowed: 512, 256, 128"},
        {{"star", "--size", "64"}, "--size"},
        {{"star", "--gamma", "1"}, "--gamma"},
        {{"star", "--circle", "20"}, "--circle"},
        {{"star", "--distance", "0"}, "--distance"},
        {{"star", "--coma", "1e999"}, "--coma: \"1e999\" is not a number"},
        {{"star", "--aperture", "900"}, "--aperture: 900 mm is above the largest aperture at resolution 10; allowed: 5 .. 825"},
        {{"star", "--aperture", "5", "--resolution", "20", "--fft", "128"}, "below one sample"},
        {{"planet"}, "--input: missing; planet needs the picture file"},
        {{}, "KIND: missing"},
        {{"star", "star"}, "unexpected argument"},
        {{"star"}, "-o: missing output file"},
        {{"star", "-o"}, "-o: missing file name"},
        {{"star", "--stats"}, "-o: missing output file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        // An -o is appended only when the case has none and does not itself test a missing -o;
        // "-o:" in the expected text marks those cases. So {"star","--stats"} runs with no output
        // named and must report "-o: missing output file".
        const bool hasOutput = std::find(args.begin(), args.end(), "-o") != args.end();
        if (!hasOutput && c.mentions.find("-o:") == std::string::npos)
            args.insert(args.end(), {"-o", dir.file("x.png")});
        // --profile is added after the case's own arguments in every case. For {"star","-o"} the
        // command line then ends in "-o --profile p.csv", and the expected "missing file name"
        // shows that the option after -o is not taken as its file.
        args.insert(args.end(), {"--profile", dir.file("p.csv")});
        const Outcome r = render(args);
        EXPECT_EQ(r.status, 2) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.mentions;
    }
}

TEST(Render, OutputMustBeAPictureFormat)
{
    TempDir dir;
    const Outcome r = render({"star", "-o", dir.file("x.gif")});
    // A .gif output is bad input (status 2), refused before anything is written.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("must end in .png, .bmp, .jpg, .tif or .tiff"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Render, EveryPictureFormatByItsExtension)
{
    TempDir dir;
    ASSERT_EQ(render({"star", "-o", dir.file("s.png")}).status, 0);
    const QImage reference(QString::fromStdString(dir.file("s.png")));
    // Each extension is rendered in turn into the same folder, next to the PNG reference.
    for (const char* name : {"s.bmp", "s.jpg", "s.tif", "s.tiff"}) {
        ASSERT_EQ(render({"star", "-o", dir.file(name)}).status, 0) << name;
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;   // a TIFF keeps the name given
    }
    QImage tiff;
    ASSERT_TRUE(qm::ReadTiff(dir.file("s.tiff"), tiff));
    // The TIFF must equal the PNG pixel for pixel once both are RGB32, so the TIFF path must not
    // alter any pixel.
    EXPECT_EQ(tiff, reference.convertToFormat(QImage::Format_RGB32));
    QImage jpeg;
    std::ifstream f(dir.file("s.jpg"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(qm::DecodeJpeg(bytes, jpeg));
    // JPEG is lossy, so only the centre grey is compared, within 3 levels.
    EXPECT_NEAR(qGray(jpeg.pixel(128, 128)), qGray(reference.pixel(128, 128)), 3);
}

TEST(Render, UnwritableOutputIsReported)
{
    const Outcome r = render({"star", "-o", "/nonexistent-folder/x.png"});
    // Status 1, not 2: the arguments are valid and only the write fails, which is reported as "not
    // written".
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not written"), std::string::npos);
}

TEST(Render, TheInstalledProgramExitsWithTwoOnBadInput)
{
    TempDir dir;
    const std::string out = dir.file("x.png");
    // Runs the program at QM_RENDER_EXE through std::system, so the real process exit status is
    // checked, with stderr redirected into err.txt.
    const std::string cmd = std::string(QM_RENDER_EXE) + " star --aperture 2000 -o " + out +
                            " 2>" + dir.file("err.txt");
    const int raw = std::system(cmd.c_str());
    // WIFEXITED guards against a run ended by a signal, for which WEXITSTATUS would mean nothing.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
    std::ifstream err(dir.file("err.txt"));
    std::string line;
    // Only the first line of the redirected stderr is read.
    std::getline(err, line);
    EXPECT_NE(line.find("--aperture"), std::string::npos);

    const std::string ok = std::string(QM_RENDER_EXE) + " intra -o " + out + " >/dev/null";
    // A std::system result of 0 means the shell reported exit status 0, and the pair must then
    // exist at the same path.
    EXPECT_EQ(std::system(ok.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
}

using qmtest::Entries;

// A failed write leaves no output of the run, not even the files that could
// have been written, and no temporary file.
TEST(RenderOutputs, AFailedWriteLeavesNothingOfTheRun)
{
    TempDir dir;
    // full.png is a symbolic link to /dev/full, on which every write fails. It is made once and is
    // the only entry that each case may leave behind.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.png");
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{"star", "-o", dir.file("full.png")}, "not a regular file"},
        {{"star", "-o", dir.file("a.png"), "--profile", "/dev/full"}, "/dev/full: not written"},
        {{"star", "-o", dir.file("a.png"), "--mtf", dir.file("nodir/m.csv")}, "m.csv"},
        {{"intra", "-o", dir.file("a.bmp"), "--profile", dir.file("p.csv"), "--mtf", dir.path().string()},
         "not a regular file"},
    };
    // Every case must exit with 1 and print one line. The folder must end as it began, so in the
    // second case a.png, which alone could be written, must be gone too, and in the last case
    // neither a.bmp nor p.csv may remain when --mtf names the folder itself.
    for (const Case& c : cases) {
        const Outcome r = render(c.args);
        EXPECT_EQ(r.status, 1) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Entries lists the folder's names, and only the link may remain.
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"full.png"}) << c.mentions;
    }
}

TEST(RenderOutputs, RewritingKeepsNoTemporaryAndReplacesTheOldFile)
{
    TempDir dir;
    const std::string out = dir.file("a.png");
    // An existing file with other content sits at the output name before the run.
    std::ofstream(out) << "old";
    ASSERT_EQ(render({"star", "-o", out, "--profile", dir.file("p.csv")}).status, 0);
    // Only the two outputs remain: the old file is replaced, and no temporary name is left beside
    // them.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.png", "p.csv"}));
    // The new a.png decodes as a picture, so the "old" text did not survive.
    EXPECT_FALSE(QImage(QString::fromStdString(out)).isNull());
}

TEST(RenderOutputs, TwoOutputsUnderOneNameAreRefused)
{
    TempDir dir;
    const std::string same = dir.file("out.bmp");
    // The first pair names one file twice. The second reaches the same name through "x/../", where
    // the folder x does not exist, and must still be refused.
    for (const auto& args : {std::vector<std::string>{"star", "-o", same, "--profile", same},
                             std::vector<std::string>{"star", "-o", same, "--mtf", dir.file("x/../out.bmp")}}) {
        const Outcome r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("is also the file of -o"), std::string::npos) << r.err;
    }
    // Both refusals leave the folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RenderOutputs, NamesAreKeptByteForByte)
{
    TempDir dir;
    // The name carries raw high bytes. The file must exist under exactly those bytes and be the
    // folder's only entry.
    const std::string name = dir.file("star-\xff\xfe.png");
    const Outcome r = render({"star", "-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
    EXPECT_EQ(Entries(dir.path()).size(), 1u);
}

TEST(RenderOutputs, AFileSizeLimitIsAFailureNotATruncatedPicture)
{
    TempDir dir;
    const std::string out = dir.file("big.bmp");
    // 512 x 512 x 3 bytes cannot pass a limit of a few kilobytes.
    const std::string cmd = "ulimit -f 8; " + std::string(QM_RENDER_EXE) + " star --size 512 -o " +
                            out + " 2>" + dir.file("err.txt");
    // sh -c confines the ulimit to that shell and the program it starts; the test process keeps
    // its own limit.
    const int raw = std::system(("sh -c '" + cmd + "'").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // The oversized write must end in exit 1, with no big.bmp and nothing but err.txt in the
    // folder, so neither a partial picture nor a temporary file survives.
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"err.txt"});
}

TEST(RenderValues, HostileAndHugeValuesGetOneClearLine)
{
    // Pins how bad values read. Infinities and NaN are "not a finite number", a value beyond ±1e9
    // is "out of range", and unprintable bytes in an argument appear as backslash-x escapes,
    // keeping the message to one line.
    expectRefused({
        {{"star", "--coma", "1e17"}, "--coma: 1e17 is out of range; allowed: -1e9 .. 1e9"},
        {{"star", "--astig", "-1e308"}, "--astig: -1e308 is out of range"},
        {{"star", "--focus", "-inf"}, "--focus: \"-inf\" is not a finite number"},
        {{"star", "--lsa", "nan"}, "--lsa: \"nan\" is not a finite number"},
        {{"star", "--aperture", "1\n2"}, "--aperture: \"1\\x0a2\" is not a number"},
        {{"star", "--bogus\x1b[2J"}, "unknown option --bogus\\x1b[2J"},
        {{"st\xc2\x9b" "ar"}, "KIND: \"st\\xc2\\x9bar\""},
        {{"sta\xffr"}, "KIND: \"sta\\xffr\""},
        {{"\xc3\xa9toile"}, "KIND: \"\xc3\xa9toile\""},
    });
    // Large values the panel holds are still taken.
    TempDir dir;
    // -1e9 is the lower bound of --coma's range and is accepted, so the bound is inclusive.
    EXPECT_EQ(render({"star", "--coma", "-1e9", "-o", dir.file("x.png")}).status, 0);
}

TEST(RenderKinds, ColourDoubleWaveAndInterThroughTheSameRequest)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string statLine;
    } cases[] = {
        {{"chroma", "--wavelengths", "450,555,650", "--lateral", "1.5"}, "wavelengths=3"},
        {{"chroma", "--from", "400", "--to", "700", "--step", "25"}, "wavelengths=12"},
        {{"chroma"}, "wavelengths=3"},
        {{"double", "--separation", "3", "--angle", "45", "--mag-a", "2", "--mag-b", "3.5"}, "strehl="},
        {{"wave", "--obstruction", "0"}, "label=Pupil radius 22 samples; P-V 0 waves, RMS 0 waves"},
        {{"inter", "--fringes", "4"}, "label=Bars across the pupil: 4"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The output is named after the kind, so the three chroma cases each write chroma.png in
        // turn.
        const std::string out = dir.file(c.args[0] + ".png");
        args.insert(args.end(), {"-o", out, "--stats"});
        const Outcome r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(256, 256)) << c.args[0];
        // An expected text that ends in '=' only checks that the key is printed. Otherwise the
        // whole line plus its newline must appear, so "wavelengths=3" cannot match
        // "wavelengths=30".
        if (c.statLine.back() == '=')
            EXPECT_NE(r.out.find(c.statLine), std::string::npos) << r.out;
        else
            EXPECT_NE(r.out.find(c.statLine + "\n"), std::string::npos) << r.out;
    }
    // Wavefront pictures carry no star figures.
    const Outcome wave = render({"wave", "-o", dir.file("w.png"), "--stats"});
    // The wave run prints its stats but must have no strehl key.
    EXPECT_EQ(wave.out.find("strehl="), std::string::npos);
}

TEST(RenderKinds, ASeedMakesSeeingReproducible)
{
    TempDir dir;
    // Renders the seeing star under the given name and seed and loads it back.
    auto run = [&](const std::string& name, const std::string& seed) {
        const std::string out = dir.file(name);
        EXPECT_EQ(render({"star", "--turbulence", "0.8", "--seed", seed, "-o", out}).status, 0);
        return QImage(QString::fromStdString(out));
    };
    const QImage a = run("a.png", "7"), b = run("b.png", "7"), c = run("c.png", "8");
    // The same seed gives the same picture, and seed 8 gives a different one.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(RenderKinds, BadColourDoubleAndFringeValuesExitWithTwo)
{
    // Among these cases, an empty item in "500,,600" is reported as "", a fractional wavelength is
    // refused, and --wavelengths with --step is refused as "not both".
    expectRefused({
        {{"chroma", "--wavelengths", "399"}, "--wavelengths: \"399\" is not allowed; allowed: whole nm from 400 to 700"},
        {{"chroma", "--wavelengths", "500,,600"}, "--wavelengths: \"\" is not allowed"},
        {{"chroma", "--wavelengths", "500.5"}, "--wavelengths: \"500.5\""},
        {{"chroma", "--wavelengths", "500", "--step", "10"}, "not both"},
        {{"chroma", "--from", "390"}, "--from: \"390\" is not allowed; allowed: whole nm from 400 to 700"},
        {{"chroma", "--step", "301"}, "--step: \"301\" is not allowed; allowed: whole nm from 0 to 300"},
        {{"double", "--separation", "51"}, "--separation: 51 is out of range; allowed: 0 .. 50"},
        {{"double", "--angle", "361"}, "--angle: 361 is out of range; allowed: 0 .. 360"},
        {{"double", "--mag-b", "31"}, "--mag-b"},
        {{"inter", "--fringes", "0"}, "--fringes: 0 is out of range; allowed: 1 .. 50"},
        {{"star", "--seed", "-1"}, "--seed"},
        {{"wave", "--profile", "p.csv"}, "--profile: this picture has no star to evaluate"},
        {{"quil"}, "KIND: \"quil\" is not a kind; allowed: star, intra, chroma, double, wave, inter, planet"},
    });
}

TEST(RenderKinds, ZoomAndLevelsShapeThePictureAsTheWindowShowsIt)
{
    TempDir dir;
    // Builds the output name from "p" and the arguments, with commas turned into underscores:
    // {"star","--levels","100,100,100,150"} becomes "pstar--levels100_100_100_150.png". Each
    // variant thus gets its own file.
    auto picture = [&](std::vector<std::string> args) {
        std::string name = "p";
        for (const std::string& a : args)
            name += a;
        for (char& c : name)
            if (c == ',')
                c = '_';
        const std::string out = dir.file(name + ".png");
        args.insert(args.end(), {"-o", out});
        EXPECT_EQ(render(args).status, 0);
        return QImage(QString::fromStdString(out));
    };
    const QImage plain = picture({"star"});
    const QImage zoomed = picture({"star", "--zoom", "500"});
    const QImage darker = picture({"star", "--levels", "100,100,100,150"});
    EXPECT_NE(zoomed, plain);
    // Pixel (128,140) is 12 rows below the centre; the zoomed disc reaches it and makes it
    // brighter than in the plain picture.
    EXPECT_GT(qGray(zoomed.pixel(128, 140)), qGray(plain.pixel(128, 140)));   // the disc twice as large
    // The levels darken the pixel 3 rows below the centre.
    EXPECT_LT(qGray(darker.pixel(128, 131)), qGray(plain.pixel(128, 131)));
    // The pair zooms as the window does; its halves are labelled only when asked.
    const QImage pair = picture({"intra"});
    const QImage pairOut = picture({"intra", "--zoom", "100", "--labels"});
    EXPECT_NE(pairOut, pair);
    // (24,24,24) is the colour expected of the label text. It is absent at (253,3) without
    // --labels and present there with them; the next check finds it in the other 256-wide half of
    // the 512-wide pair.
    EXPECT_NE(pair.pixel(253, 3), qRgb(24, 24, 24));
    EXPECT_EQ(pairOut.pixel(253, 3), qRgb(24, 24, 24));     // "intra", the left half's top right
    EXPECT_EQ(pairOut.pixel(508, 3), qRgb(24, 24, 24));     // "extra", top right
    // --labels is refused for a star, which has no pair to label.
    EXPECT_EQ(render({"star", "--labels", "-o", dir.file("l.png")}).status, 2);
    // Refused level lists: three values, five values, a fourth value of 201, and letters.
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "0,0,0,201", "a,b,c,d"}) {
        const Outcome r = render({"star", "--levels", bad, "-o", dir.file("x.png")});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--levels: "), std::string::npos) << r.err;
    }
    // A zoom of 4 is refused.
    EXPECT_EQ(render({"star", "--zoom", "4", "-o", dir.file("x.png")}).status, 2);
}

TEST(RenderPlanet, EveryPictureFormatThroughTheTelescope)
{
    TempDir dir;
    // Red is 220 where x / 20 is odd and 40 where it is even, and blue alternates in 25-row bands.
    // So column 30 (30 / 20 = 1) is bright and column 10 (10 / 20 = 0) is dark, which the stripe
    // check below relies on.
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            photo.setPixel(x, y, qRgb((x / 20) % 2 ? 220 : 40, 120, (y / 25) % 2 ? 200 : 30));
    ASSERT_TRUE(qm::SavePictureAs(photo, dir.file("mars.png"), qm::PictureFormat::Png));
    ASSERT_TRUE(qm::SavePictureAs(photo, dir.file("mars.bmp"), qm::PictureFormat::Bmp));
    ASSERT_TRUE(qm::SavePictureAs(photo, dir.file("mars.jpg"), qm::PictureFormat::Jpeg));
    ASSERT_TRUE(qm::SavePictureAs(photo, dir.file("mars.tif"), qm::PictureFormat::Tiff));   // written as mars.TIF
    // The TIFF is read back under the upper-case name that SavePictureAs produced.
    for (const char* name : {"mars.png", "mars.bmp", "mars.jpg", "mars.TIF"}) {
        const std::string out = dir.file(std::string("q-") + name + ".png");
        const Outcome r = render({"planet", "--input", dir.file(name), "-o", out, "--stats"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const QImage seen(QString::fromStdString(out));
        EXPECT_EQ(seen.size(), QSize(300, 200)) << name;
        // Blurred, but the stripes still show: bright and dark columns differ.
        EXPECT_GT(qRed(seen.pixel(30, 100)), qRed(seen.pixel(10, 100)) + 40) << name;
        // A name with no number gives the default of 10 pixels per arc-second.
        EXPECT_NE(r.out.find("planet_resolution=10\n"), std::string::npos) << r.out;
    }
    ASSERT_TRUE(qm::SavePictureAs(photo, dir.file("jup12_5.png"), qm::PictureFormat::Png));
    Outcome r = render({"planet", "--input", dir.file("jup12_5.png"), "-o", dir.file("j.png"), "--stats"});
    // "jup12_5" reads as 12.5, with the underscore standing for the decimal point. A
    // --planet-resolution of 8 then overrides the name.
    EXPECT_NE(r.out.find("planet_resolution=12.5\n"), std::string::npos) << r.out;
    r = render({"planet", "--input", dir.file("jup12_5.png"), "--planet-resolution", "8", "-o", dir.file("k.png"), "--stats"});
    EXPECT_NE(r.out.find("planet_resolution=8\n"), std::string::npos) << r.out;

    // Files that do not read: status 2, the reason, no output.
    const std::string broken = dir.write("broken.tif", "II*\0\0\0\0");
    // The three unreadable inputs are a few bytes under a .tif name, a file that does not exist,
    // and text under a .jpg name. Each run gets its own output folder, so the emptiness check
    // concerns that run only.
    for (const std::string& bad : {broken, dir.file("missing.png"), dir.write("text.jpg", "not a jpeg")}) {
        TempDir outDir;
        r = render({"planet", "--input", bad, "-o", outDir.file("x.png")});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(outDir.path()));
    }
    // The .tif input is run once more on its own to check the reason it reports.
    r = render({"planet", "--input", broken, "-o", dir.file("x.png")});
    EXPECT_NE(r.err.find("is not a valid TIFF file"), std::string::npos) << r.err;
    QImage huge(600, 100, QImage::Format_RGB32);
    huge.fill(Qt::white);
    ASSERT_TRUE(qm::SavePictureAs(huge, dir.file("huge.png"), qm::PictureFormat::Png));
    // Wider than the grid: scaled down to fit, never refused.
    r = render({"planet", "--input", dir.file("huge.png"), "-o", dir.file("h.png")});
    EXPECT_EQ(r.status, 0);
    // Scaling 600 x 100 to a width of 512 keeps the proportions: 100 × 512 / 600 = 85.3, reported
    // as 85 rows.
    EXPECT_NE(r.err.find("scaled from 600 x 100 to 512 x 85 pixels"), std::string::npos) << r.err;
}

// The centroid of a plane's values, (column, row) in its own row order.
std::pair<double, double> centroid(const std::vector<float>& v, int n, bool rowsUp)
{
    // Weighted mean of column and row over an n by n plane stored row after row. With rowsUp,
    // stored row y counts as n - 1 - y, so a bottom-up FITS plane and a top-down picture give
    // positions on the same axes. A plane whose values sum to zero gives NaN.
    double sx = 0, sy = 0, sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double w = v[std::size_t(y) * n + x];
            sx += w * x;
            sy += w * (rowsUp ? n - 1 - y : y);
            sum += w;
        }
    return {sx / sum, sy / sum};
}

TEST(RenderFits, PsfAndWavefrontPlanesWithTheirKeywords)
{
    TempDir dir;
    // --fft 256 makes the PSF plane 256 samples wide.
    ASSERT_EQ(render({"star", "--fft", "256", "-o", dir.file("s.png"), "--fits", dir.file("s.fits")}).status, 0);
    int w = 0, h = 0;
    std::vector<float> psf;
    ASSERT_TRUE(qm::ReadFitsImage(dir.file("s.fits"), w, h, psf));
    EXPECT_EQ(w, 256);
    double sum = 0.0;
    for (float v : psf)
        sum += v;
    // Each pixel's share of all the light: the frame's 256 samples (26 Airy
    // radii) hold all but 2 to 3 % of it.
    EXPECT_GT(sum, 0.97);
    // The values are shares of the whole light, so their sum may not exceed 1.
    EXPECT_LE(sum, 1.0);
    // The picture's centre row 128 from the top is row 127 from the bottom.
    EXPECT_EQ(std::max_element(psf.begin(), psf.end()) - psf.begin(), 127 * 256 + 128);
    // The BUNIT card is searched in the raw file text, in the padded keyword form the FITS
    // standard uses.
    EXPECT_NE(qmtest::Slurp(dir.file("s.fits")).find("BUNIT   = 'fraction'"), std::string::npos);

    // A comatic star: the FITS, rows counted from the bottom, stands as the
    // picture does (rows from the top), whichever way the coma points.
    for (const char* angle : {"0", "90", "200"}) {
        // For each coma angle, the FITS plane and the PNG come from the same run.
        ASSERT_EQ(render({"star", "--fft", "256", "--size", "256", "--coma", "1.5", "--coma-angle", angle, "-o",
                          dir.file("c.png"), "--fits", dir.file("c.fits")})
                      .status,
                  0);
        std::vector<float> coma;
        ASSERT_TRUE(qm::ReadFitsImage(dir.file("c.fits"), w, h, coma));
        // The PNG is read as 8-bit grey, one byte per pixel, into a plane with the FITS plane's
        // layout.
        const QImage png = QImage(QString::fromStdString(dir.file("c.png"))).convertToFormat(QImage::Format_Grayscale8);
        std::vector<float> grey(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                grey[std::size_t(y) * 256 + x] = png.constScanLine(y)[x];
        const auto [fx, fy] = centroid(coma, 256, true);
        const auto [px, py] = centroid(grey, 256, false);
        // A positive dot product of the two centroids' offsets from (128,128) puts them on the
        // same side of the centre. Together with bearings within 0.3 rad of each other, this shows
        // the FITS plane is not flipped against the picture.
        EXPECT_GT((fx - 128) * (px - 128) + (fy - 128) * (py - 128), 0.0) << angle;
        EXPECT_LT(std::fabs(std::atan2(fy - 128, fx - 128) - std::atan2(py - 128, px - 128)), 0.3) << angle;
    }

    // The wavefront as the map shows it: a tilt rising to the map's right
    // rises along a row, one rising to its top up a column; NaN off the pupil.
    const std::string tilts = dir.write("tilts.csv", "# order=wyant\nterm,coefficient\n1,0.5\n2,0.2\n");
    ASSERT_EQ(render({"wave", "--zernike", tilts, "-o", dir.file("w.png"), "--fits", dir.file("w.fits")}).status, 0);
    std::vector<float> wave;
    ASSERT_TRUE(qm::ReadFitsImage(dir.file("w.fits"), w, h, wave));
    EXPECT_EQ(w, 512);
    auto at = [&](int x, int y) { return wave[std::size_t(y) * 512 + x]; };
    // Across 20 samples of a 22-sample pupil radius, the 0.5-wave tilt rises 0.5 × 20 / 22 ≈ 0.455
    // waves. The column check does the same with 0.2, giving about 0.182.
    EXPECT_NEAR(at(255 + 10, 255) - at(255 - 10, 255), 0.5 * 20.0 / 22.0, 0.01);
    EXPECT_NEAR(at(255, 255 + 10) - at(255, 255 - 10), 0.2 * 20.0 / 22.0, 0.01);
    // The corner (0,0) lies off the pupil and must hold NaN.
    EXPECT_TRUE(std::isnan(at(0, 0)));
    // The first two 2880-byte FITS blocks cover the header cards searched. The wave plane carries
    // a pupil scale card and no pixel scale card.
    const std::string header = qmtest::Slurp(dir.file("w.fits")).substr(0, 2880 * 2);
    EXPECT_NE(header.find("BUNIT   = 'waves "), std::string::npos);
    EXPECT_NE(header.find("PUPSCALE="), std::string::npos);
    EXPECT_EQ(header.find("PIXSCALE="), std::string::npos);

    const Outcome refused = render({"inter", "-o", dir.file("i.png"), "--fits", dir.file("i.fits")});
    EXPECT_EQ(refused.status, 2);
    // inter draws no data plane, so --fits is bad input there.
    EXPECT_NE(refused.err.find("--fits: this picture has no data plane"), std::string::npos);
    // A FITS that cannot be written takes the run's other outputs with it.
    TempDir out;
    // The FITS goes into a folder that does not exist. The run must exit with 1, and the folder
    // must be empty, so the PNG is not left behind either.
    const Outcome failed = render({"star", "-o", out.file("s.png"), "--fits", out.file("nodir/s.fits")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

} // namespace

namespace {

TEST(RenderViews, SliceAndWave3dPictures)
{
    TempDir dir;
    // For a slice, --width and --height set the picture directly, and "picture" in the stats
    // echoes them.
    Outcome r = render({"slice", "--width", "100", "--height", "256", "--slice-fft", "256", "-o", dir.file("s.png"),
                        "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    QImage slice(QString::fromStdString(dir.file("s.png")));
    EXPECT_EQ(slice.size(), QSize(100, 256));
    EXPECT_EQ(stats(r.out)["picture"], "100x256");
    // The bottom-left pixel must be yellow. ORing in 0xff000000 makes the check ignore alpha.
    EXPECT_EQ(slice.pixel(0, 255) | 0xff000000u, 0xffffff00u);   // the -4 mark

    r = render({"wave3d", "--astig", "0.5", "--size", "200", "--distance", "10", "-o", dir.file("w.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage far(QString::fromStdString(dir.file("w.png")));
    EXPECT_EQ(far.size(), QSize(200, 200));
    r = render({"wave3d", "--astig", "0.5", "--size", "200", "--distance", "0", "--y-rotation", "45", "-o",
                dir.file("n.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same astigmatism seen from distance 0 with a 45° turn must differ from the distant view.
    EXPECT_NE(QImage(QString::fromStdString(dir.file("n.png"))), far);   // stronger perspective

    // Ranges differ by kind: --size takes 512, 256 or 128 for a star but 64 .. 2048 for wave3d,
    // and --distance takes 1 .. 10000 for a star but 0 .. 10 for wave3d. A slice's height may not
    // exceed its --slice-fft.
    expectRefused({
        {{"slice", "--range", "0"}, "Focus range must be above 0"},
        {{"slice", "--range", "8.1"}, "--range: 8.1 is out of range; allowed: 0 .. 8"},
        {{"slice", "--width", "63"}, "--width: 63 is out of range; allowed: 64 .. 512"},
        {{"slice", "--height", "300", "--slice-fft", "256"}, "--height: 300 is above the slice's transform of 256 rows"},
        {{"slice", "--width", "100.5"}, "--width: 100.5 is not a whole number"},
        {{"slice", "--slice-fft", "64"}, "--slice-fft: \"64\" is not allowed; allowed: 512, 256, 128"},
        {{"slice", "--slice-aperture", "9"}, "--slice-aperture"},
        {{"slice", "--fits", "f.fits"}, "--fits: allowed only with the pictures"},
        {{"wave3d", "--distance", "10.5"}, "--distance: 10.5 is out of range; allowed: 0 .. 10"},
        {{"wave3d", "--size", "2049"}, "--size: \"2049\" is not allowed; allowed: 64 .. 2048"},
        {{"wave3d", "--z-rotation", "360"}, "--z-rotation"},
        {{"star", "--size", "300"}, "--size: \"300\" is not allowed; allowed: 512, 256, 128"},
        {{"star", "--distance", "0.5"}, "--distance: 0.5 is out of range; allowed: 1 .. 10000"},
    });
}

TEST(RenderViews, MeasuredWavefrontsAndTheirBadFiles)
{
    TempDir data;
    data.write("g.opd", "546,200\n0,0,0\n10,0,0.5\n-10,0,0.5\n0,10,-0.5\n0,-10,-0.5\n");
    data.write("bad.opd", "546,200\n0,0,0.1\n3,oops,0.2\n");
    data.write("p.csv", "header\n0,0x\n50,277.5x\n");
    // badp.csv has a row with a single field.
    data.write("badp.csv", "header\n0,0x\n5\n");
    TempDir dir;
    Outcome r = render({"wave", "--opd-folder", data.path().string(), "--green-opd", "g.opd", "--use-opd", "--stats",
                        "-o", dir.file("w.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stats(r.out)["pupil_radius"], "23");   // at the file's 546 nm
    // The file's values differ, so the P-V taken from it exceeds 0.5 waves.
    EXPECT_GT(std::stod(stats(r.out)["wave_pv"]), 0.5);
    // Named but unused (no --use-opd): a perfect wavefront.
    r = render({"wave", "--opd-folder", data.path().string(), "--green-opd", "g.opd", "--stats", "-o",
                dir.file("u.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::stod(stats(r.out)["wave_pv"]), 1e-4);
    r = render({"star", "--mirror-profile", data.file("p.csv"), "--use-profile", "--stats", "-o", dir.file("p.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(std::stod(stats(r.out)["wave_pv"]), 0.4, 0.01);   // a linear ramp outside the 20 % obstruction
    r = render({"slice", "--opd-folder", data.path().string(), "--green-opd", "g.opd", "--blue-opd", "g.opd",
                "--red-opd", "g.opd", "--use-opd", "--width", "64", "--height", "64", "-o", dir.file("c.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // With all three colour files given, a 64 x 64 slice comes out as a 128 x 192 picture.
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("c.png"))).size(), QSize(128, 192));

    const std::string folder = data.path().string();
    // "." names the folder itself, which is no OPD file; --opd-folder with nothing after it has no
    // folder name.
    expectRefused({
        {{"star", "--opd-folder", folder, "--green-opd", "bad.opd", "--use-opd"}, "line 3"},
        {{"star", "--opd-folder", folder, "--red-opd", "none.opd"}, "none.opd: no such OPD file"},
        {{"star", "--opd-folder", folder, "--blue-opd", "."}, "no such OPD file"},
        {{"star", "--mirror-profile", data.file("badp.csv")}, "badp.csv"},
        {{"star", "--mirror-profile", folder}, "p"},
        {{"star", "--opd-folder"}, "--opd-folder: missing folder name"},
    });
}

} // namespace

namespace {

TEST(RenderFrames, AFilmOfBoilingSeeing)
{
    TempDir dir;
    const std::string name = dir.file("film.png");
    // Three frames of seeing from seed 7.
    Outcome r = render({"star", "--turbulence", "1", "--seed", "7", "--frames", "3", "-o", name});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --frames, -o gives a pattern: the frame number goes before the extension as three
    // digits (film-001.png to film-003.png), and film.png itself is not written.
    EXPECT_FALSE(std::filesystem::exists(name));
    const std::string first = qmtest::Slurp(dir.file("film-001.png"));
    EXPECT_NE(first, qmtest::Slurp(dir.file("film-002.png")));   // a fresh screen each frame
    EXPECT_NE(qmtest::Slurp(dir.file("film-002.png")), qmtest::Slurp(dir.file("film-003.png")));
    // Exactly the three frames asked for exist.
    EXPECT_FALSE(std::filesystem::exists(dir.file("film-004.png")));
    // The first frame is the single picture of that seed; the films repeat.
    ASSERT_EQ(render({"star", "--turbulence", "1", "--seed", "7", "-o", dir.file("one.png")}).status, 0);
    // The first frame matches, byte for byte, the single picture rendered with the same seed.
    EXPECT_EQ(first, qmtest::Slurp(dir.file("one.png")));
    ASSERT_EQ(render({"intra", "--turbulence", "1", "--seed", "7", "--frames", "2", "-o", dir.file("i.bmp")}).status, 0);
    // The pair is numbered the same way, so i-002.bmp exists.
    EXPECT_TRUE(std::filesystem::exists(dir.file("i-002.bmp")));

    // --frames takes 1 .. 1000, only for star and intra, and excludes the curve outputs.
    expectRefused({
        {{"wave", "--frames", "2"}, "--frames: allowed with star and intra only"},
        {{"star", "--frames", "0"}, "--frames: 0 is out of range; allowed: 1 .. 1000"},
        {{"star", "--frames", "2", "--mtf", "m.csv"}, "--frames: writes pictures only"},
    });
}

} // namespace

namespace {

// A picture on the desktop can be rendered again from its telescope file;
// options after --telescope override its values.
TEST(RenderTelescopes, TakesTheTelescopeFromAFile)
{
    TempDir dir;
    qm::TelescopeSet set;
    qm::TelescopeRecord small{"Small", qm::DefaultParams()};
    small.params[qm::prmAperture] = {60.0, true};
    qm::TelescopeRecord big{"Big", qm::DefaultParams()};
    big.params[qm::prmAperture] = {300.0, true};
    set.telescopes = {small, big};
    // selected = 2 picks Big, the second record, so the index counts from 1, as "--scope 1"
    // choosing Small also shows.
    set.selected = 2;
    const std::string file = dir.file("two.quillscope");
    ASSERT_TRUE(qm::WriteTelescopeFile(file, set));
    // Renders with the given options and returns the pupil radius from the stats.
    auto radius = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-o", dir.file("x.png"), "--stats"});
        const Outcome r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return stats(r.out)["pupil_radius"];
    };
    // 300, 60 and 100 mm give 67, 13 and 22 samples. Options apply in order: an --aperture after
    // --telescope overrides the file, and one before it is replaced by the file's value. --scope
    // works before or after --telescope.
    EXPECT_EQ(radius({"star", "--telescope", file}), "67");                      // the selected one, 300 mm
    EXPECT_EQ(radius({"star", "--telescope", file, "--scope", "Small"}), "13");
    EXPECT_EQ(radius({"star", "--scope", "1", "--telescope", file}), "13");
    EXPECT_EQ(radius({"star", "--telescope", file, "--aperture", "100"}), "22");  // after it: overrides
    EXPECT_EQ(radius({"star", "--aperture", "100", "--telescope", file}), "67");  // before it: the file's

    // An unknown scope name is bad input, and nothing is written.
    const Outcome missing = render({"star", "--telescope", file, "--scope", "Huge", "-o", dir.file("y.png")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no telescope \"Huge\""), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("y.png")));
    // A file holding only "{" cannot be read as a telescope file, and the message names
    // --telescope.
    const Outcome broken = render({"star", "--telescope", dir.write("b.quillscope", "{"), "-o", dir.file("y.png")});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("--telescope: "), std::string::npos) << broken.err;
}

} // namespace

namespace {

// Reads one --stats key as a number. A missing key gives NaN instead of throwing, so EXPECT_NEAR
// and EXPECT_EQ on it fail with a message rather than end the test.
double statOf(const Outcome& r, const std::string& key)
{
    const auto m = stats(r.out);
    const auto it = m.find(key);
    return it == m.end() ? std::nan("") : std::stod(it->second);
}

TEST(RenderWavefrontSources, AZernikeSetIsThePanelsTermAndBadFilesAreRefused)
{
    TempDir dir;
    // wyant Z8 = 0.2 is the panel's third-order spherical of -0.3.
    const std::string list = dir.write("sa.csv", "# order=wyant wavelength=555\n8,0.2\n");
    const Outcome zernike = render({"star", "--zernike", list, "--stats", "-o", dir.file("z.png")});
    const Outcome panel = render({"star", "--lsa", "-0.3", "--stats", "-o", dir.file("p.png")});
    ASSERT_EQ(zernike.status, 0) << zernike.err;
    ASSERT_EQ(panel.status, 0) << panel.err;
    EXPECT_NEAR(statOf(zernike, "strehl"), statOf(panel, "strehl"), 1e-6);
    EXPECT_NEAR(statOf(zernike, "wave_rms"), statOf(panel, "wave_rms"), 1e-6);
    // The file holds one term, and one term is reported.
    EXPECT_EQ(statOf(zernike, "zernike_terms"), 1);
    // --zernike-only leaves the panel's coma out; the order given wins over the file's.
    const Outcome only = render({"star", "--zernike", list, "--zernike-only", "--coma", "2", "--stats", "-o",
                                 dir.file("o.png")});
    // With --zernike-only the --coma 2 is left out, so the Strehl equals that of the
    // spherical-only panel run.
    EXPECT_NEAR(statOf(only, "strehl"), statOf(panel, "strehl"), 1e-6);
    const Outcome noll = render({"star", "--zernike", list, "--zernike-order", "noll", "--stats", "-o",
                                 dir.file("n.png")});
    ASSERT_EQ(noll.status, 0) << noll.err;
    EXPECT_GT(std::fabs(statOf(noll, "wave_rms") - statOf(panel, "wave_rms")), 0.01);   // noll 8 is coma

    const std::string bad = dir.write("bad.txt", "0.1\nzero\n");
    // Each option tied to another (--zernike-only, --conic, --wft-out) is refused when its partner
    // or kind is missing.
    expectRefused({
        {{"star", "--zernike", bad}, "bad.txt, line 2: \"zero\""},
        {{"star", "--zernike", dir.file("missing.txt")}, "missing.txt"},
        {{"star", "--zernike", list, "--zernike-order", "zygo"}, "--zernike-order: \"zygo\" is not allowed"},
        {{"star", "--zernike-only"}, "--zernike-only: allowed with --zernike FILE only"},
        {{"star", "--conic", "0"}, "--conic: allowed with --wft FILE only"},
        {{"star", "--wft-out", "a.wft"}, "--wft-out: allowed with wave only"},
        {{"star", "--wft", bad}, "bad.txt"},
    });
}

TEST(RenderWavefrontSources, TheWaveWindowsWavefrontGoesOutAsAWftAndAZernikeFit)
{
    TempDir dir;
    // The wave run with LSA 0.3 and coma 0.4 writes both a .wft and a Zernike fit.
    const Outcome wave = render({"wave", "--lsa", "0.3", "--coma", "0.4", "--stats", "-o", dir.file("w.png"),
                                 "--wft-out", dir.file("w.wft"), "--zernike-out", dir.file("w.csv")});
    ASSERT_EQ(wave.status, 0) << wave.err;
    // The fit finds the spherical: Z8 = -0.3 / 1.5, and the coma of 0.4 as Z6 or Z7 of 0.2.
    qm::ZernikeSet fit;
    // Noll and 500 are passed in, yet the set read back is Wyant, so the order written in the file
    // prevails over the one passed.
    ASSERT_TRUE(qm::ReadZernikeFile(dir.file("w.csv"), qm::ZernikeOrder::Noll, 500, fit));
    EXPECT_EQ(fit.order, qm::ZernikeOrder::Wyant);
    // 49 coefficients, indexes 0 to 48, so index 8 is Z8 directly.
    ASSERT_EQ(fit.coefficients.size(), 49u);
    // -0.3 / 1.5 = -0.2. The coma's two terms together have a magnitude of 0.2, half the panel's
    // 0.4.
    EXPECT_NEAR(fit.coefficients[8], -0.2, 1e-3);
    EXPECT_NEAR(std::hypot(fit.coefficients[6], fit.coefficients[7]), 0.2, 1e-3);
    // The .wft read back as it is draws the same star (behind the obstruction
    // the file has nothing to say).
    const Outcome star = render({"star", "--lsa", "0.3", "--coma", "0.4", "--stats", "-o", dir.file("s.png")});
    // --no-null takes the file as it is, which the stats confirm with wft_null = 0.
    const Outcome again = render({"star", "--wft", dir.file("w.wft"), "--no-null", "--stats", "-o", dir.file("a.png")});
    ASSERT_EQ(again.status, 0) << again.err;
    // The Strehl is within 2e-3 of the panel star's and below 0.8, so the file really carries the
    // aberration.
    EXPECT_NEAR(statOf(again, "strehl"), statOf(star, "strehl"), 2e-3);
    EXPECT_LT(statOf(again, "strehl"), 0.8);
    EXPECT_EQ(statOf(again, "wft_null"), 0);
}

} // namespace

namespace {

// Real planet pictures: larger than the grid, deeper than 8 bits, and named
// with resolutions beyond the box's range.
TEST(RenderPlanetPictures, LargeDeepAndFarResolutionsAreTakenAndSaid)
{
    TempDir dir;
    QImage big(1024, 768, QImage::Format_RGB32);
    big.fill(qRgb(120, 90, 60));
    const std::string bigFile = dir.file("big.png");
    ASSERT_TRUE(big.save(QString::fromStdString(bigFile)));
    // A 1024 x 768 picture is halved to 512 x 384. The reported resolution of 5 is the default 10
    // scaled by the same 512 / 1024.
    const Outcome scaled = render({"planet", "--input", bigFile, "--stats", "-o", dir.file("b.png")});
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_NE(scaled.err.find("scaled from 1024 x 768 to 512 x 384 pixels (Lanczos); resolution 5 pixels per "
                              "arc-second"),
              std::string::npos)
        << scaled.err;
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("b.png"))).size(), QSize(512, 384));

    // A 16-bit PNG keeps its depth: its grey between two 8-bit levels comes out between them.
    QImage deep(64, 64, QImage::Format_RGBX64);
    deep.fill(QColor::fromRgba64(25803, 25803, 25803));   // 100.4 on the 8-bit scale
    const std::string deepFile = dir.file("deep.png");
    ASSERT_TRUE(deep.save(QString::fromStdString(deepFile)));
    QImage read;
    ASSERT_TRUE(qm::LoadPicture(deepFile, read));
    EXPECT_EQ(read.format(), QImage::Format_RGBX64);
    const qm::PlanetSamples samples = qm::PlanetSamplesOf(read);
    ASSERT_FALSE(samples.picture.deep.empty());
    // 25803 / 257 ≈ 100.4: the 16-bit value is kept as a fraction on the 8-bit scale, not rounded
    // to 100.
    EXPECT_FLOAT_EQ(samples.picture.deep[0], 25803.0f / 257.0f);
    const Outcome deepRun = render({"planet", "--input", deepFile, "-o", dir.file("d.png")});
    ASSERT_EQ(deepRun.status, 0) << deepRun.err;

    // A name's resolution beyond 5 .. 20 is held to the range, and said.
    QImage small(32, 32, QImage::Format_RGB32);
    small.fill(Qt::white);
    // Of the numbers 400 and 200 in this name, 200 is taken as the resolution. It is held to 20,
    // and the run says so on stderr while still exiting with 0.
    const std::string named = dir.file("earth400x200.png");
    ASSERT_TRUE(small.save(QString::fromStdString(named)));
    const Outcome far = render({"planet", "--input", named, "--stats", "-o", dir.file("e.png")});
    ASSERT_EQ(far.status, 0) << far.err;
    EXPECT_NE(far.out.find("planet_resolution=20\n"), std::string::npos) << far.out;
    EXPECT_NE(far.err.find("the name's resolution 200 is outside 5 .. 20 pixels per arc-second; 20 taken"),
              std::string::npos)
        << far.err;
}

} // namespace

namespace {

TEST(RenderKnifeTests, RonchiAndFoucaultWithTheirOptionsAndRanges)
{
    TempDir dir;
    // The Ronchi grating at 5, offset -6 and 30° is rendered at --size 128.
    const Outcome ronchi = render({"ronchi", "--grating", "5", "--offset", "-6", "--grating-angle", "30", "--size", "128",
                                   "-o", dir.file("r.png")});
    ASSERT_EQ(ronchi.status, 0) << ronchi.err;
    EXPECT_EQ(QImage(QString::fromStdString(dir.file("r.png"))).size(), QSize(128, 128));
    const Outcome foucault = render({"foucault", "--offset", "0.5", "--knife-position", "-20", "--knife-angle", "180",
                                     "-o", dir.file("f.png")});
    ASSERT_EQ(foucault.status, 0) << foucault.err;
    // The same grating at another angle is another picture.
    const Outcome turned = render({"ronchi", "--grating", "5", "--offset", "-6", "--grating-angle", "120", "--size",
                                   "128", "-o", dir.file("t.png")});
    ASSERT_EQ(turned.status, 0) << turned.err;
    // The same grating at 120° must give a different picture.
    EXPECT_NE(QImage(QString::fromStdString(dir.file("r.png"))), QImage(QString::fromStdString(dir.file("t.png"))));

    // The offset range differs by kind: -30 .. 30 for ronchi and -10 .. 10 for foucault. Each
    // knife option is refused on the other kinds. The last case's values are each in range but
    // together cannot be sampled.
    expectRefused({
        {{"ronchi", "--grating", "60"}, "--grating: 60 is out of range; allowed: 0.5 .. 50"},
        {{"ronchi", "--offset", "-31"}, "--offset: -31 is out of range; allowed: -30 .. 30"},
        {{"foucault", "--offset", "-11"}, "--offset: -11 is out of range; allowed: -10 .. 10"},
        {{"foucault", "--knife-position", "abc"}, "--knife-position: \"abc\" is not a number; allowed: -500 .. 500"},
        {{"ronchi", "--grating-angle", "181"}, "--grating-angle: 181 is out of range; allowed: 0 .. 180"},
        {{"star", "--grating", "3"}, "--grating: allowed with ronchi only"},
        {{"star", "--offset", "3"}, "--offset: allowed with ronchi and foucault only"},
        {{"foucault", "--grating", "3"}, "--grating: allowed with ronchi only"},
        {{"ronchi", "--focal-ratio", "3.5", "--offset", "30", "--grating", "50"}, "cannot be sampled"},
    });
}

} // namespace
