// Wavefronts and Zernike sets as the field writes them: the published
// polynomials on the wavefront map, and .wft files in the layout of the
// common interferometry program, written here from its description (the map's
// top row first, the pupil's centre row counted from the bottom row).
#include "engine/pupilprobe.h"
#include "engine/wavefrontexport.h"
#include "engine/wftfile.h"
#include "engine/zernike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace {

using qm::ZernikeOrder;
using qmtest::PlainTelescope;
using qmtest::WaveAt;

// The polynomials as published, in the map's coordinates: X to the right,
// Y to the top, rho^2 = X^2 + Y^2.
struct Published {
    ZernikeOrder order;
    int index;
    const char* what;
    std::function<double(double X, double Y)> f;
};

const std::vector<Published>& publishedTable()
{
    const double s3 = std::sqrt(3.0), s6 = std::sqrt(6.0), s8 = std::sqrt(8.0);
    static const std::vector<Published> table = {
        {ZernikeOrder::Noll, 2, "tilt X", [](double X, double) { return 2 * X; }},
        {ZernikeOrder::Noll, 3, "tilt Y", [](double, double Y) { return 2 * Y; }},
        {ZernikeOrder::Noll, 4, "defocus", [s3](double X, double Y) { return s3 * (2 * (X * X + Y * Y) - 1); }},
        {ZernikeOrder::Noll, 5, "oblique astigmatism", [s6](double X, double Y) { return s6 * 2 * X * Y; }},
        {ZernikeOrder::Noll, 6, "astigmatism", [s6](double X, double Y) { return s6 * (X * X - Y * Y); }},
        {ZernikeOrder::Noll, 7, "coma Y", [s8](double X, double Y) { return s8 * (3 * (X * X + Y * Y) - 2) * Y; }},
        {ZernikeOrder::Noll, 8, "coma X", [s8](double X, double Y) { return s8 * (3 * (X * X + Y * Y) - 2) * X; }},
        {ZernikeOrder::Ansi, 1, "tilt Y", [](double, double Y) { return 2 * Y; }},
        {ZernikeOrder::Ansi, 2, "tilt X", [](double X, double) { return 2 * X; }},
        {ZernikeOrder::Ansi, 3, "oblique astigmatism", [s6](double X, double Y) { return s6 * 2 * X * Y; }},
        {ZernikeOrder::Ansi, 5, "astigmatism", [s6](double X, double Y) { return s6 * (X * X - Y * Y); }},
        {ZernikeOrder::Ansi, 6, "trefoil Y", [s8](double X, double Y) { return s8 * (3 * X * X * Y - Y * Y * Y); }},
        {ZernikeOrder::Ansi, 8, "coma X", [s8](double X, double Y) { return s8 * (3 * (X * X + Y * Y) - 2) * X; }},
        {ZernikeOrder::Fringe, 2, "tilt X", [](double X, double) { return X; }},
        {ZernikeOrder::Fringe, 3, "tilt Y", [](double, double Y) { return Y; }},
        {ZernikeOrder::Fringe, 5, "astigmatism", [](double X, double Y) { return X * X - Y * Y; }},
        {ZernikeOrder::Fringe, 6, "oblique astigmatism", [](double X, double Y) { return 2 * X * Y; }},
        {ZernikeOrder::Fringe, 8, "coma Y", [](double X, double Y) { return (3 * (X * X + Y * Y) - 2) * Y; }},
        {ZernikeOrder::Fringe, 10, "trefoil X", [](double X, double Y) { return X * X * X - 3 * X * Y * Y; }},
        {ZernikeOrder::Wyant, 1, "tilt X", [](double X, double) { return X; }},
        {ZernikeOrder::Wyant, 2, "tilt Y", [](double, double Y) { return Y; }},
        {ZernikeOrder::Wyant, 4, "astigmatism", [](double X, double Y) { return X * X - Y * Y; }},
        {ZernikeOrder::Wyant, 6, "coma X", [](double X, double Y) { return (3 * (X * X + Y * Y) - 2) * X; }},
        {ZernikeOrder::Wyant, 7, "coma Y", [](double X, double Y) { return (3 * (X * X + Y * Y) - 2) * Y; }},
    };
    return table;
}

// Each term alone draws the published polynomial on the map, whose right is
// the pupil's -x and whose top is the pupil's +y.
TEST(PublishedZernike, EachTermIsHighWhereItsDefinitionPutsIt)
{
    for (const Published& p : publishedTable()) {
        auto s = PlainTelescope();
        s->Zernike.use = true;
        s->Zernike.order = p.order;
        s->Zernike.wavelength = 550;
        s->Zernike.coefficients.assign(std::size_t(p.index - qm::ZernikeFirstIndex(p.order) + 1), 0.0);
        s->Zernike.coefficients.back() = 0.1;
        ASSERT_TRUE(qm::SynthesizePupil(*s, 550));
        for (const auto& [X, Y] : {std::pair{0.6, 0.0}, std::pair{0.0, 0.6}, std::pair{-0.5, 0.4},
                                   std::pair{0.3, -0.7}, std::pair{0.45, 0.45}})
            EXPECT_NEAR(WaveAt(*s, -X, Y), 0.1 * p.f(X, Y), 1e-6)
                << qm::ZernikeOrderName(p.order) << " Z" << p.index << " " << p.what << " at X " << X << ", Y " << Y;
    }
}

// A .wft in the layout of the field: columns, rows, then the values with the
// map's top row first; "outside ellipse CX CY R R" with CY counted from the
// bottom row. Samples outside the pupil are 0. W is given in map coordinates.
std::string fieldWft(int side, double cx, double cy, double radius, const std::function<double(double, double)>& w,
                     const std::string& trailer)
{
    std::ostringstream out;
    out << side << "\n" << side << "\n";
    char number[32];
    for (int written = 0; written < side; ++written) {
        const int fromBottom = side - 1 - written;
        for (int c = 0; c < side; ++c) {
            const double X = (c - cx) / radius, Y = (fromBottom - cy) / radius;
            std::snprintf(number, sizeof number, "%.6f", X * X + Y * Y <= 1.0 ? w(X, Y) : 0.0);
            out << number << "\n";
        }
    }
    out << "outside ellipse " << cx << " " << cy << " " << radius << " " << radius << "\n" << trailer;
    return out.str();
}

// The wyant fit (9 terms) of a plain telescope carrying a .wft at 555 nm,
// its null that of a paraboloid.
qm::ZernikeFit fitOfWft(const std::string& text, qm::WftFile& file)
{
    EXPECT_TRUE(qm::ParseWft("field.wft", text, file));
    auto s = PlainTelescope();
    s->Wft = std::make_shared<qm::MeasuredWavefront>(file, -1.0, true);
    s->UseWft = true;
    EXPECT_TRUE(qm::SynthesizePupil(*s, 555));
    return qm::FitWavefront(*s, ZernikeOrder::Wyant, 9);
}

TEST(FieldWft, ATiltTowardsTheMapsTopReadsAsAYTilt)
{
    const std::string text = fieldWft(121, 60, 60, 58, [](double, double Y) { return 0.570 * Y; },
                                      "DIAM 200\nROC 1600\nLambda 555\nDo Not use null\n");
    qm::WftFile file;
    const qm::ZernikeFit fit = fitOfWft(text, file);
    EXPECT_NEAR(fit.set.coefficients[2], 0.570, 0.005);   // wyant Z2, r sin theta
    EXPECT_NEAR(fit.set.coefficients[1], 0.0, 0.005);
    EXPECT_LT(fit.residualRms, 0.005);
}

// A perfect paraboloid measured at its centre of curvature and saved raw (the
// null in the data), its pupil 1 or 3 rows off the middle as an automatic
// crop leaves it, reads flat once the null is taken out.
TEST(FieldWft, APerfectParaboloidSavedRawReadsFlatWhereverItsCentreRowIs)
{
    const double D = 200, R = 1600, lambda = 555;   // 200 mm f/4
    auto centreOfCurvature = [&](double X, double Y) {
        // The path of the ray from the centre of curvature to the mirror and
        // back, against the sphere through the vertex (mm), in this program's
        // sign: a longer path, a negative W.
        const double r = std::hypot(X, Y) * D / 2, z = r * r / (2 * R);
        const double path = 2 * std::sqrt(r * r + (R - z) * (R - z)) - 2 * R;
        return -path * 1e6 / lambda;
    };
    for (const double offset : {-3.0, -1.0, 1.0, 3.0}) {
        const int side = 101;
        const double cx = 50, cy = 50 + offset, radius = 45;
        const std::string text = fieldWft(side, cx, cy, radius, centreOfCurvature, "DIAM 200\nROC 1600\nLambda 555\n");
        qm::WftFile file;
        ASSERT_TRUE(qm::ParseWft("raw.wft", text, file));
        const qm::MeasuredWavefront m(file, -1.0, true);
        // RMS after piston and defocus (the reference sphere's choice).
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        std::vector<std::array<double, 2>> points;
        for (int i = -40; i <= 40; ++i)
            for (int j = -40; j <= 40; ++j) {
                const double x = i / 40.0, y = j / 40.0, r2 = x * x + y * y;
                if (r2 > 0.95)
                    continue;
                const double w = m.at(x, y);
                a11 += 1, a12 += r2, a22 += r2 * r2, b1 += w, b2 += w * r2;
                points.push_back({x, y});
            }
        const double det = a11 * a22 - a12 * a12;
        const double p = (b1 * a22 - b2 * a12) / det, d = (a11 * b2 - a12 * b1) / det;
        double sum2 = 0;
        for (const auto& [x, y] : points) {
            const double e = m.at(x, y) - p - d * (x * x + y * y);
            sum2 += e * e;
        }
        EXPECT_LT(std::sqrt(sum2 / double(points.size())), 0.01) << "centre row " << cy;
    }
}

// The program's own .wft, read by a reader of the field's layout: the map's
// top row is the first written, and a wavefront rising to the map's top
// rises in the rows read last-first.
TEST(FieldWft, OurFileReadsUprightInTheFieldsLayout)
{
    auto s = PlainTelescope();
    s->Zernike.use = true;
    s->Zernike.coefficients = {0, 0, 0.5};   // wyant Z2: rising to the map's top
    ASSERT_TRUE(qm::SynthesizePupil(*s, 550));
    const std::string text = qm::WavefrontAsWft(*s, 101);
    std::istringstream in(text);
    int columns = 0, rows = 0;
    in >> columns >> rows;
    ASSERT_EQ(columns, 101);
    std::vector<double> written(std::size_t(columns) * rows);
    for (double& v : written)
        in >> v;
    std::string word;
    double cx = 0, cy = 0;
    in >> word >> word >> cx >> cy;
    ASSERT_EQ(word, "ellipse");
    // The centre column, in the row 40 above the centre (counted from the
    // bottom) and 40 below it; the first row written is the top.
    auto at = [&](int column, int fromBottom) {
        return written[std::size_t(rows - 1 - fromBottom) * columns + std::size_t(column)];
    };
    EXPECT_NEAR(at(int(cx), int(cy) + 40) - at(int(cx), int(cy) - 40), 0.5 * 80 / 50.0, 1e-3);
    // Rising to the right on the map for wyant Z1.
    s->Zernike.coefficients = {0, 0.5};
    ASSERT_TRUE(qm::SynthesizePupil(*s, 550));
    std::istringstream again(qm::WavefrontAsWft(*s, 101));
    again >> columns >> rows;
    for (double& v : written)
        again >> v;
    EXPECT_NEAR(at(int(cx) + 40, int(cy)) - at(int(cx) - 40, int(cy)), 0.5 * 80 / 50.0, 1e-3);
}

// The signs: under-correction (3rd LSA below 0, the edge focusing short) is a
// positive spherical term, and a sphere measured at its centre of curvature
// against a paraboloid's null reads as under-corrected.
TEST(PublishedZernike, UnderCorrectionIsAPositiveSphericalTerm)
{
    auto lsa = PlainTelescope();
    qm::SetParam(lsa->Params, qm::prmLSA, -0.25);
    ASSERT_TRUE(qm::SynthesizePupil(*lsa, 550));
    EXPECT_NEAR(qm::FitWavefront(*lsa, ZernikeOrder::Wyant, 9).set.coefficients[8], 0.25 * 4 / 6, 1e-3);

    // A sphere: flat at its centre of curvature, taken against a paraboloid.
    const std::string sphere = fieldWft(101, 50, 50, 48, [](double, double) { return 0.0; },
                                        "DIAM 200\nROC 1600\nLambda 555\n");
    qm::WftFile file;
    const double z8 = fitOfWft(sphere, file).set.coefficients[8];
    EXPECT_NEAR(z8, -qm::WftNullCoefficient(file, -1.0), 0.01);
    EXPECT_GT(z8, 0.5);
}

} // namespace
