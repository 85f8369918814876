// chroma: the star summed over wavelengths, each in its spectral colour.
#include "pictures/picturerequest.h"
#include "pictures/kinds/kindglyph.h"

#include "engine/exactsum.h"
#include "engine/fft.h"
#include "engine/pupil.h"
#include "engine/nint.h"
#include "engine/psf.h"
#include "engine/secondengine.h"
#include "engine/weighted.h"
#include "spectra/spectra.h"

#include <algorithm>
#include <ostream>

namespace qm {

namespace {

// One wavelength of a chromatic picture, made on any engine state: the star's
// figures, the wavelength used and the centre of its unit-sum PSF.
struct ChromaStar {
    Status status;
    StarFigures star;
    int wavelength = 0;
    std::vector<float> psf;   // size x size, element (x, y) at x * size + y
};

void computeChromaStar(SimState& s, int k, int size, bool wantMtf, ChromaStar& out)
{
    out.status = SynthesizePupil(s, {.wavelength = k, .opdChannel = k + 1});
    // Only the unit-sum plane is taken from each star: the picture is painted
    // from the light of all of them.
    TransformPupilAndComputePsf(s, false, wantMtf);
    out.star = StarFiguresOf(s, wantMtf);
    out.wavelength = s.Wavelength;
    out.psf.resize(std::size_t(size) * size);
    const int offset = 256 - size / 2;
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y)
            out.psf[std::size_t(x) * size + y] = s.PsfImage.at(x + offset, y + offset);
}

// The passes of the picture: with measured wavefronts the blue, green and red
// files (0, 1, 2), else the selected wavelengths in ascending order.
std::vector<int> chromaPasses(const SimState& s)
{
    if (s.panel.UseMeasuredOpd)
        return {0, 1, 2};
    std::vector<int> ks;
    for (int k = 400; k <= 700; ++k)
        if (s.SelectedWavelengths[std::size_t(k - 400)])
            ks.push_back(k);
    return ks;
}

void spectralWeights(int wavelength, float weight[3])
{
    const Rgb8 c = SpectrumColour(wavelength);
    weight[0] = float(c.r);
    weight[1] = float(c.g);
    weight[2] = float(c.b);
}

// The light of the stars so far: three colour planes and each colour's exact
// running total. A star's light is added in its spectral colour; stars are
// added in ascending order of wavelength whichever engine made them, so each
// picture element and each total sees the same additions in the same order as
// one loop over both would make.
class ChromaLight {
public:
    ChromaLight(SimState& s, int size) : s_(s), wide_(UseAvx512Kernels(s))
    {
        for (auto& p : planes_)
            p.assign(std::size_t(size) * size, 0.0f);
    }

    // The colour totals: each colour's products, in order, through its exact
    // running double sum, a row of 512 at a time; the three colours' rows side
    // by side, as they are independent. Safe on the second state's thread
    // while this one leaves the totals alone.
    void addTotals(const ChromaStar& star)
    {
        float weight[3];
        spectralWeights(star.wavelength, weight);
        const float* v = star.psf.data();
        const std::size_t count = star.psf.size();
        float products[3][512];
        ExactDoubleSum* const sums[3] = {&totals_[0], &totals_[1], &totals_[2]};
        const float* const rows[3] = {products[0], products[1], products[2]};
        float* const out[3] = {products[0], products[1], products[2]};
        for (std::size_t i0 = 0; i0 < count; i0 += 512) {
            const int m = int(std::min<std::size_t>(512, count - i0));
            Weighted(s_, out, weight, v + i0, std::size_t(m));
            ExactDoubleSum::addRowsSideBySide(sums, rows, m, wide_);
        }
    }

    // The rest: the figures and the picture planes; the totals too
    // unless the state that made the star has added them.
    void add(ChromaStar& star, bool totalsAdded, PictureResult& r)
    {
        if (!star.status && r.status)
            r.status = star.status;
        r.star = star.star;
        float weight[3];
        spectralWeights(star.wavelength, weight);
        float* const into[3] = {planes_[0].data(), planes_[1].data(), planes_[2].data()};
        AddWeighted(s_, into, weight, star.psf.data(), star.psf.size());
        if (!totalsAdded)
            addTotals(star);
    }

    // Each colour to equal light over the picture, the brightest value to 1,
    // through the gamma curve into the display surface.
    void paint(int size)
    {
        double sums[3] = {totals_[0].value(), totals_[1].value(), totals_[2].value()};
        double m = 0.0;
        for (int ch = 0; ch < 3; ++ch) {
            if (sums[ch] == 0.0)
                sums[ch] = 1.0;
            for (float& v : planes_[ch]) {
                v = static_cast<float>(v / sums[ch]);
                m = std::max(m, double(v));
            }
        }
        if (m == 0.0)
            m = 1.0;
        auto byte = [&](float v) {
            const double q = std::min(1.0, v / m);
            return std::uint32_t(NintI(s_.GammaTable[std::size_t(NintI(q * 1000.0))] * 255.0));
        };
        for (int x = 0; x < size && x < kDibSide; ++x)
            for (int y = 0; y < size && y < kDibSide; ++y) {
                const std::size_t i = std::size_t(x) * size + y;
                s_.DisplayDib.at(x, y) =
                    0xff000000u | byte(planes_[0][i]) << 16 | byte(planes_[1][i]) << 8 | byte(planes_[2][i]);
            }
    }

private:
    SimState& s_;
    const bool wide_;
    std::vector<float> planes_[3];
    ExactDoubleSum totals_[3];
};

// Makes every pass's star and adds its light. The measured-wavefront passes
// depend on the order of their syntheses and stay on one state; otherwise a
// second state makes every other star (ShareItems), and the light is added in
// the passes' order. Returns how many of the passes were made (fewer when
// Escape stopped them).
int makeChromaStars(SimState& s, const PictureInputs& in, const PictureHooks& hooks, const std::vector<int>& ks,
                    ChromaLight& light, PictureResult& r)
{
    const bool opd = s.panel.UseMeasuredOpd;
    const int total = int(ks.size());
    SecondEngine second(s, !opd && in.twoEngines && total > 1);
    ChromaStar stars[2];   // this state's, the second's
    return ShareItems(
        s, second, total, hooks.work,
        [&](SimState& state, int item, int slot) {
            computeChromaStar(state, ks[std::size_t(item)], in.size, in.wantMtf, stars[slot]);
        },
        [&](int item, int slot, bool stepEnds) {
            ChromaStar& star = stars[slot];
            light.add(star, false, r);
            r.finePupilRadius = std::max(r.finePupilRadius, star.star.finePupilRadius);
            r.pupilStep = std::max(r.pupilStep, star.star.pupilStep);
            if (stepEnds && hooks.starDone)
                hooks.starDone(r.star, opd ? ks[std::size_t(item)] : -1);
            return true;
        });
}

void chromaStats(const SimState& s, const PictureInputs&, std::ostream& out)
{
    int n = 0;
    for (bool b : s.SelectedWavelengths)
        n += b;
    out << "wavelengths=" << n << "\n";
}

} // namespace

PictureResult ComputeChromaImage(SimState& s, const PictureInputs& in, const PictureHooks& hooks)
{
    PictureResult r;
    const std::vector<int> ks = chromaPasses(s);
    if (ks.empty()) {
        // Nothing to sum: a black picture would pass for a star too faint to see.
        r.status = Status::failure("No wavelength is selected: choose at least one in the chromatic controls.");
        r.display = QImage(in.size, in.size, QImage::Format_RGB32);
        r.display.fill(Qt::black);
        r.spare = r.display;
        return r;
    }
    ChromaLight light(s, in.size);
    const int done = makeChromaStars(s, in, hooks, ks, light, r);
    r.notes = PupilNotes(s);
    if (done < int(ks.size()))
        r.notes.push_back("Stopped by Escape after " + std::to_string(done) + " of " + std::to_string(ks.size()) +
                          (s.panel.UseMeasuredOpd ? " colour channels" : " wavelengths") +
                          ": the picture sums those; update it for all.");
    light.paint(in.size);
    r.display = DibSquare(s, in.size, 0);
    r.spare = r.display;
    hooks.work.report(int(ks.size()), int(ks.size()));
    return r;
}

namespace {

// The tool-bar button's glyph.
void drawGlyph(QPainter& p)
{
    StarBlob(p, {9, 12}, 8, QColor(80, 120, 255));
    StarBlob(p, {12, 12}, 8, QColor(80, 220, 80));
    StarBlob(p, {15, 12}, 8, QColor(255, 80, 80));
}

} // namespace

extern const KindHandler kChromaKind;
const KindHandler kChromaKind{
    .traits = {.kind = PictureKind::Chroma, .colourPasses = true},
    .keyword = "chroma",
    .caption = [](const std::string&, const std::string& power, const std::string&) {
        return power + " - colour star";
    },
    .compute = ComputeChromaImage,
    .commandLineWord = "chroma",
    .commandLineHelp = "the star summed over wavelengths in their spectral colours",
    .commandLineOrder = 3,
    .stats = chromaStats,
    .command = {.button = "RxSpeedButton3",
                .caption = "Chroma",
                .glyph = drawGlyph,
                .hint = "Create a chromatic startest image",
                .barOrder = 20},
};

} // namespace qm
