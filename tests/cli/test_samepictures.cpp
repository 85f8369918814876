// Every kind of picture, at two telescopes, hashed with its figures: a change
// meant to leave the optics alone (a new structure, a faster path) must leave
// each picture, each printed figure and each table bit for bit as it was. A
// change that means to alter a picture updates its line here, on purpose.
#include "cli/renderrun.h"
#include "support/tempdir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using qmtest::render;
using qmtest::Slurp;
using qmtest::TempDir;

// FNV-1a, 64 bits.
struct Hash {
    std::uint64_t h = 14695981039346656037ull;
    void add(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
};

// The picture's pixels (not its file: PNG text carries the version).
void addPixels(Hash& hash, const std::string& file)
{
    QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull()) << file;
    picture = picture.convertToFormat(QImage::Format_RGB32);
    hash.add(std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        hash.add(picture.constScanLine(y), std::size_t(picture.width()) * 4);
}

const std::vector<std::string> kPlain = {"--fft", "256"};
const std::vector<std::string> kFaulty = {"--fft",      "128",   "--aperture",    "200", "--obstruction", "33",
                                          "--focal-ratio", "5",  "--focus",       "0.4", "--coma",        "0.3",
                                          "--coma-angle", "30",  "--astig",       "0.2", "--astig-angle", "70",
                                          "--lsa",       "0.25", "--hsa",         "0.05", "--pinch",      "0.1",
                                          "--tube",      "0.15", "--turbulence",  "0.3", "--seed", "7", "--x-shift",     "3",
                                          "--lateral",   "0.2",  "--longitudinal", "0.3", "--zoom",       "400",
                                          "--resolution", "14"};

struct Case {
    std::vector<std::string> kindArgs;
    std::uint64_t plain, faulty;
};

TEST(SamePictures, EveryKindAtTwoTelescopesIsAsItWas)
{
    TempDir dir;
    // A planet with structure in every channel.
    const std::string planetFile = dir.file("disc.png");
    {
        QImage planet(90, 70, QImage::Format_RGB32);
        for (int y = 0; y < planet.height(); ++y)
            for (int x = 0; x < planet.width(); ++x) {
                const int dx = x - 45, dy = y - 35;
                const bool in = dx * dx + 2 * dy * dy < 900;
                planet.setPixel(x, y, in ? qRgb(120 + (x * 3) % 120, 90 + (y * 7) % 150, (x ^ y) & 0xff) : 0);
            }
        ASSERT_TRUE(planet.save(QString::fromStdString(planetFile)));
    }
    const std::vector<Case> cases = {
        {{"star"}, 0xe2348a4b2d85ee51ull, 0x31eeb9f5cef7acafull},
        {{"intra", "--defocus", "3"}, 0x43920a095d80998cull, 0xa1958abb0a460868ull},
        {{"chroma"}, 0x9f9d71bbb67c7d33ull, 0xcad9ad3648bf55a3ull},
        {{"double", "--separation", "1.5", "--angle", "40", "--mag-b", "1"}, 0xfa9abf23e95d8182ull, 0x12697c576c580559ull},
        // The perfect telescope's wave and inter figures report a P-V of 0
        // (they said 1e-05, a guard against dividing by a flat range that
        // leaked into the figures); their pixels are as they were.
        {{"wave"}, 0x29f4e816235b2d69ull, 0x6017d9774a214716ull},
        {{"inter", "--fringes", "7"}, 0xfb6115919df1e04cull, 0x6e986cda7411d021ull},
        {{"planet", "--input", planetFile}, 0xf36a7b65bb4baa5cull, 0xe8785c8c14c3d5b4ull},
        {{"ronchi", "--offset", "-2"}, 0x446cc26d6fee02cdull, 0xf8f1267aa6e45e16ull},
        {{"foucault", "--offset", "0.5"}, 0x4190a530c8a0ba6eull, 0x9f853d8cb85c0a7eull},
        {{"slice"}, 0x9f23111d174077f4ull, 0x78b3d21121eb254full},
        {{"wave3d", "--size", "200"}, 0xc82c1e7d16bff07cull, 0x4b099c47b1caea8cull},
    };
    std::string report;
    for (const Case& c : cases) {
        for (int setting = 0; setting < 2; ++setting) {
            std::vector<std::string> args = c.kindArgs;
            const auto& telescope = setting == 0 ? kPlain : kFaulty;
            args.insert(args.end(), telescope.begin(), telescope.end());
            const std::string png = dir.file("p.png"), mtf = dir.file("m.csv"), profile = dir.file("e.csv");
            args.insert(args.end(), {"-o", png, "--stats"});
            const bool star = c.kindArgs[0] == "star" || c.kindArgs[0] == "intra";
            if (star)
                args.insert(args.end(), {"--mtf", mtf, "--profile", profile});
            const qmtest::Outcome r = render(args);
            ASSERT_EQ(r.status, 0) << c.kindArgs[0] << ": " << r.err;
            Hash hash;
            addPixels(hash, png);
            hash.add(r.out);
            if (star) {
                hash.add(Slurp(mtf));
                hash.add(Slurp(profile));
            }
            const std::uint64_t expected = setting == 0 ? c.plain : c.faulty;
            char line[96];
            std::snprintf(line, sizeof line, "%s %s 0x%016llxull\n", c.kindArgs[0].c_str(),
                          setting == 0 ? "plain" : "faulty", static_cast<unsigned long long>(hash.h));
            report += line;
            EXPECT_EQ(hash.h, expected) << line << r.out;
        }
    }
    if (HasFailure())
        std::printf("%s", report.c_str());
}

} // namespace
