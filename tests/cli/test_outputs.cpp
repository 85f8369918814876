// quillmere-render never costs a user a file: a failed run keeps what was
// there, outputs are compared as files, FITS names are plain names, hostile
// headers are refused from the header, and guards hold for the largest values.
#include "cli/renderrun.h"
#include "imagefiles/fits.h"
#include "imagefiles/telescopefile.h"
#include "support/hostilefiles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qmtest::Entries;
using qmtest::Outcome;
using qmtest::render;
using qmtest::Slurp;
using qmtest::TempDir;

// Searches only stderr, where the reasons for failures and refusals are printed.
bool mentions(const Outcome& r, const std::string& words)
{
    return r.err.find(words) != std::string::npos;
}

// The run that failed on its FITS file, last of its outputs, leaves the
// picture and table of the run before it byte for byte.
TEST(RunOutputs, AFailingFitsFileKeepsTheFilesOfTheRunBefore)
{
    TempDir dir;
    const std::string png = dir.file("keep.png"), csv = dir.file("keep.csv");
    // This first run leaves the picture and table that the failing runs below must not touch.
    ASSERT_EQ(render({"star", "-o", png, "--profile", csv}).status, 0);
    const std::string picture = Slurp(png), table = Slurp(csv);
    // A directory as the FITS target, like a FITS path whose folder is missing, makes the last
    // output fail to write.
    fs::create_directory(dir.file("adir"));
    for (const std::string& fits : {dir.file("nofolder/x.fits"), dir.file("adir")}) {
        // --coma 1 changes the picture, so any rewrite of the PNG or CSV would show in the byte
        // comparisons.
        const Outcome r = render({"star", "--coma", "1", "-o", png, "--profile", csv, "--fits", fits});
        // A file that cannot be written ends with status 1, unlike refused arguments, which end
        // with 2.
        EXPECT_EQ(r.status, 1) << fits;
        EXPECT_TRUE(mentions(r, fits + ": not written: ")) << r.err;
        EXPECT_EQ(Slurp(png), picture);
        EXPECT_EQ(Slurp(csv), table);
        // No temporary file or partial output may remain beside the kept files.
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"adir", "keep.csv", "keep.png"}));
    }
}

TEST(RunOutputs, OneFileInTwoSpellingsIsRefused)
{
    TempDir dir;
    fs::create_directory(dir.file("adir"));
    const fs::path before = fs::current_path();
    // Changes into the temporary directory so that the relative spellings in the cases resolve
    // inside it.
    fs::current_path(dir.path());
    // Each pair names one file twice: with "./", as an absolute path, through "adir/..", and with
    // a doubled slash.
    const std::vector<std::vector<std::string>> cases = {
        {"star", "-o", "o.png", "--profile", "./o.png"},
        {"star", "-o", "o.png", "--mtf", dir.file("o.png")},
        {"star", "-o", "o.png", "--fits", "adir/../o.png"},
        {"star", "-o", "adir/o.png", "--profile", "./adir//o.png"},
        {"wave", "-o", "w.png", "--wft-out", "x.wft", "--zernike-out", "./x.wft"},
    };
    for (const auto& args : cases) {
        const Outcome r = render(args);
        // args[4] is the second spelling in every case, which identifies the case that failed.
        EXPECT_EQ(r.status, 2) << args[4];
        EXPECT_TRUE(mentions(r, "is also the file of")) << r.err;
    }
    // No ASSERT comes between the change of directory and this line, so the working directory is
    // always restored.
    fs::current_path(before);
    // A refused run writes nothing, not even the first of its outputs.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"adir"});
    EXPECT_TRUE(fs::is_empty(dir.file("adir")));
}

// cfitsio's extended file-name syntax never applies: each name is the file.
TEST(RunOutputs, FitsNamesAreFileNames)
{
    TempDir dir;
    std::vector<std::string> expected;
    int n = 0;
    for (const char* name : {"x.fits[1]", "!bang.fits", "b.fits(tpl)", "h.fits[compress]", "mem://m.fits"}) {
        const std::string png = "p" + std::to_string(++n) + ".png";
        fs::create_directories(dir.file("mem:"));
        const Outcome r = render({"star", "-o", dir.file(png), "--fits", dir.file(name)});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        int w = 0, h = 0;
        std::vector<float> psf;
        ASSERT_TRUE(qm::ReadFitsImage(dir.file(name), w, h, psf)) << name;
        EXPECT_EQ(w, 512);
        expected.push_back(png);
    }
    // The FITS names join the PNG names, sorted to match the order that Entries returns.
    expected.insert(expected.end(), {"!bang.fits", "b.fits(tpl)", "h.fits[compress]", "mem:", "x.fits[1]"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), expected);
    EXPECT_EQ(Entries(dir.file("mem:")), std::vector<std::string>{"m.fits"});
}

TEST(RunOutputs, EveryOutputRefusesATargetThatIsNoRegularFile)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // For "-o" the FIFO, under a .png name, is the only output; for the other options a.png is
    // requested as well.
    for (const std::string option : {"-o", "--profile", "--mtf", "--fits"}) {
        std::vector<std::string> args = {"star", "-o", dir.file("a.png")};
        if (option == "-o")
            args = {"star"};
        // The picture target gets ".png" added, and its own FIFO is made before the run.
        args.insert(args.end(), {option, option == "-o" ? fifo + ".png" : fifo});
        if (option == "-o") {
            ASSERT_EQ(::mkfifo((fifo + ".png").c_str(), 0600), 0);
        }
        const Outcome r = render(args);
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_TRUE(mentions(r, "not written: it is not a regular file.")) << r.err;
        // a.png must not exist afterwards, so a refused target stops every output of the run, not
        // just its own.
        EXPECT_FALSE(fs::exists(dir.file("a.png"))) << option;
    }
}

TEST(RunOutputs, AnOverwrittenOutputKeepsItsMode)
{
    TempDir dir;
    const std::string png = dir.file("p.png"), fits = dir.file("p.fits");
    ASSERT_EQ(render({"star", "-o", png, "--fits", fits}).status, 0);
    ::chmod(png.c_str(), 0600);
    ::chmod(fits.c_str(), 0640);
    // --coma 1 changes both files, so they are really rewritten over the copies whose modes were
    // changed.
    ASSERT_EQ(render({"star", "--coma", "1", "-o", png, "--fits", fits}).status, 0);
    struct stat sp, sf;
    ASSERT_EQ(::stat(png.c_str(), &sp), 0);
    ASSERT_EQ(::stat(fits.c_str(), &sf), 0);
    // Masking with 07777 keeps the permission bits and the set-id and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(sp.st_mode & 07777, 0600u);
    EXPECT_EQ(sf.st_mode & 07777, 0640u);
}

// Every kind at the largest magnitudes its options take: a picture or a
// refusal with the reason, and nothing the sanitizers object to.
TEST(RunOutputs, TheLargestAcceptedValuesAreComputedOrRefused)
{
    TempDir dir;
    const std::vector<std::string> terms = {"--coma", "--astig", "--lsa", "--hsa", "--pinch", "--tube",
                                            "--lateral", "--longitudinal"};
    // Six kinds, eight terms and two signs: 96 runs, each with 20 waves of focus added.
    for (const char* kind : {"star", "intra", "wave", "inter", "ronchi", "foucault"})
        for (const std::string& term : terms)
            for (const char* value : {"1e9", "-1e9"}) {
                const Outcome r = render({kind, term, value, "--focus", "20", "-o", dir.file("x.png")});
                // Status 1 or a crash fails the run; only a picture or a refusal is accepted.
                EXPECT_TRUE(r.status == 0 || r.status == 2) << kind << " " << term << " " << value;
                if (r.status == 2) {
                    // A refusal is exactly one line of stderr.
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                }
            }
    for (const char* kind : {"ronchi", "foucault"})
        for (const char* value : {"7e8", "1e9"}) {
            // For these two kinds, spherical aberration of 7e8 and 1e9 must always be refused,
            // with that reason.
            const Outcome r = render({kind, "--lsa", value, "-o", dir.file("k.png")});
            EXPECT_EQ(r.status, 2) << kind << " " << value;
            EXPECT_TRUE(mentions(r, "cannot be sampled")) << r.err;
        }
    const Outcome slice = render({"slice", "--coma", "1e9", "--range", "8", "-o", dir.file("s.png")});
    EXPECT_TRUE(slice.status == 0 || slice.status == 2) << slice.err;
}

// Headers claiming more than the limit are refused from the header, naming
// the file and the limit; smaller claims the data cannot back are refused
// when the data runs out. (Time and memory: bench/hostile_inputs.)
TEST(RunOutputs, HostilePictureHeadersAreRefusedWithTheFileAndTheLimit)
{
    TempDir dir;
    // Every claimed size is over 32 M pixels (33,554,432): 8192 × 8192 is 67,108,864, and 65535 ×
    // 65535 is about 4.29e9.
    const std::vector<std::pair<std::string, std::string>> over = {
        {"big.jpg", qmtest::JpegClaiming(8192, 8192)}, {"big.png", qmtest::PngClaiming(100000, 100000)},
        {"big.bmp", qmtest::BmpClaiming(30000, 30000)}, {"big.tif", qmtest::TiffClaiming(65535, 65535)},
        {"big.fits", qmtest::FitsClaiming(8192, 8192)},
    };
    for (const auto& [name, bytes] : over) {
        // An empty string would test nothing, so the generator must have built a header.
        ASSERT_FALSE(bytes.empty()) << name;
        const std::string path = dir.write(name, bytes);
        const Outcome r = render({"planet", "--input", path, "-o", dir.file("out.png")});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(mentions(r, path + ": a picture of ")) << r.err;
        EXPECT_TRUE(mentions(r, "is larger than the limit of 32 M pixels")) << r.err;
    }
    // These claims, such as 4000 × 4000 = 16 M or 5000 × 5000 = 25 M, are under the limit, so only
    // the missing pixel data can refuse them; only the path prefix is checked.
    const std::vector<std::pair<std::string, std::string>> empty = {
        {"short.jpg", qmtest::JpegClaiming(4000, 4000)}, {"short.png", qmtest::PngClaiming(5000, 5000)},
        {"short.bmp", qmtest::BmpClaiming(5000, 5000)}, {"short.fits", qmtest::FitsClaiming(4000, 4000)},
    };
    for (const auto& [name, bytes] : empty) {
        const std::string path = dir.write(name, bytes);
        const Outcome r = render({"planet", "--input", path, "-o", dir.file("out.png")});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_TRUE(mentions(r, path + ": ")) << r.err;
    }
    // No picture from any of the nine hostile inputs may reach the output.
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
    // A file over the reader's size limit is refused by its size.
    const std::string wft = dir.write("big.wft", "");
    // 300 << 20 is 314,572,800 bytes, over the limit of 262144 KB (268,435,456 bytes).
    fs::resize_file(wft, std::uintmax_t(300) << 20);
    const Outcome r = render({"star", "--wft", wft, "-o", dir.file("out.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(mentions(r, wft + ": the file is larger than 262144 KB")) << r.err;
}

TEST(RunOutputs, MissingInputsSayNoSuchFile)
{
    TempDir dir;
    // Each input option must report the missing file by its path.
    for (const char* option : {"--zernike", "--wft", "--mirror-profile"}) {
        const Outcome r = render({"star", option, dir.file("none.txt"), "-o", dir.file("x.png")});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(mentions(r, dir.file("none.txt") + ": no such file.")) << r.err;
    }
    const Outcome r = render({"planet", "--input", dir.file("none.png"), "-o", dir.file("x.png")});
    EXPECT_TRUE(mentions(r, dir.file("none.png") + ": no such file.")) << r.err;
    // No run creates x.png or any other file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The telescope writer writes only what its reader takes back.
TEST(TelescopeFileWriter, RefusesWhatItsReaderWouldRefuse)
{
    TempDir dir;
    qm::TelescopeSet good;
    good.telescopes.push_back({"Newton 150", qm::DefaultParams()});
    struct Case {
        const char* why;
        qm::TelescopeSet set;
    };
    // Four copies of a valid set, each altered in one way below.
    std::vector<Case> cases(4, Case{"", good});
    cases[0].why = "telescope 1's name is too long";
    // 201 characters is a name length the test expects to be refused as too long.
    cases[0].set.telescopes[0].name = std::string(201, 'n');
    cases[1].why = "telescope 1's name holds a control character";
    cases[1].set.telescopes[0].name = "Newton\t150";
    cases[2].why = "the measured wavefronts' mirrorProfile holds a control character";
    cases[2].set.mirrorProfile = "profile\n.csv";
    cases[3].why = "it lists no telescope";
    cases[3].set.telescopes.clear();
    const std::string path = dir.file("t.quillscope");
    for (const Case& c : cases) {
        const qm::Status st = qm::WriteTelescopeFile(path, c.set);
        // The whole message is compared: the path, "not written:", the reason and a closing full
        // stop.
        EXPECT_EQ(st.message, path + ": not written: " + c.why + ".");
        // A refused set leaves no file, and so nothing remains from an earlier case either.
        EXPECT_FALSE(fs::exists(path));
    }
    ASSERT_TRUE(qm::WriteTelescopeFile(path, good));
    qm::TelescopeSet back;
    ASSERT_TRUE(qm::ReadTelescopeFile(path, back));
    // The accepted set must read back with the same telescopes.
    EXPECT_EQ(back.telescopes, good.telescopes);
}

} // namespace
