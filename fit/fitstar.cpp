#include "fit/fitstar.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>

namespace qm::fit {

namespace {

constexpr double kRadPerArcsec = std::numbers::pi / (180.0 * 3600.0);
constexpr double kScalePrior = 0.03;

// The parameters the solver moves: first those all photos share (Noll 5
// onwards, the shadow's size and offset, the seeing, the pixel scale's
// factor), then each photo's defocus and centre. Flux and background are
// solved exactly for each photo at every step.
struct Layout {
    int terms = 8;    // Noll 4 .. 4 + terms - 1
    int photos = 1;
    int shared() const { return terms - 1 + 5; }
    int size() const { return shared() + 3 * photos; }
    int own(int photo) const { return shared() + 3 * photo; }

    Eigen::VectorXd pack(const std::vector<ModelParams>& p) const
    {
        Eigen::VectorXd x(size());
        const ModelParams& a = p[0];
        for (int k = 1; k < terms; ++k)
            x[k - 1] = a.noll[std::size_t(k)];
        const int s = terms - 1;
        x[s] = a.obstruction;
        x[s + 1] = a.offsetX;
        x[s + 2] = a.offsetY;
        x[s + 3] = a.seeingArcsec;
        x[s + 4] = a.scale;
        for (int i = 0; i < photos; ++i) {
            x[own(i)] = p[std::size_t(i)].noll[0];
            x[own(i) + 1] = p[std::size_t(i)].x;
            x[own(i) + 2] = p[std::size_t(i)].y;
        }
        return x;
    }

    ModelParams unpack(const Eigen::VectorXd& x, int photo) const
    {
        ModelParams p;
        p.noll.assign(std::size_t(terms), 0.0);
        for (int k = 1; k < terms; ++k)
            p.noll[std::size_t(k)] = x[k - 1];
        const int s = terms - 1;
        p.obstruction = std::clamp(x[s], 0.0, 0.95);
        p.offsetX = std::clamp(x[s + 1], -0.5, 0.5);
        p.offsetY = std::clamp(x[s + 2], -0.5, 0.5);
        p.seeingArcsec = std::fabs(x[s + 3]);
        // The stated pixel scale is refined, not found: within 12 %. (The
        // disc's size fixes only the product of scale and defocus: free, a
        // fit can halve the one and double the other.)
        p.scale = std::clamp(x[s + 4], 0.88, 1.12);
        p.noll[0] = x[own(photo)];
        p.x = x[own(photo) + 1];
        p.y = x[own(photo) + 2];
        return p;
    }
};

// One photo's data, weights and the pixels the fit uses.
struct PhotoData {
    const std::vector<double>* data = nullptr;
    std::vector<double> weight;
    std::vector<std::size_t> used;
    void findUsed()
    {
        used.clear();
        for (std::size_t i = 0; i < weight.size(); ++i)
            if (weight[i] > 0.0)
                used.push_back(i);
    }
};

// The fitted shape, flux and background of one photo at one parameter set.
struct PhotoModel {
    std::vector<double> shape;
    double flux = 0.0, background = 0.0;
};

// The weighted residuals of all photos at a parameter set.
class Residuals {
public:
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    // models[t][i]: thread t's model of photo i (two threads share the
    // Jacobian's columns).
    // progress: told each Jacobian's number; false stops the solver.
    Residuals(std::vector<std::unique_ptr<StarModel>>* models, const Layout& layout,
              const std::vector<PhotoData>& photos, std::function<bool(int)> progress = {})
        : models_(models), layout_(layout), photos_(&photos), progress_(std::move(progress))
    {
        for (const PhotoData& d : photos)
            values_ += int(d.used.size());
        values_ += 1;   // the pixel scale's prior
    }

    int inputs() const { return layout_.size(); }
    int values() const { return values_; }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const
    {
        if (stopped_)
            return -1;
        evaluate(0, x, f, nullptr);
        return 0;
    }

    bool stopped() const { return stopped_; }

    // Forward differences, the columns shared between two threads.
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const
    {
        if (progress_ && !progress_(++jacobians_))
            stopped_ = true;
        if (stopped_)
            return -1;
        Eigen::VectorXd f0;
        evaluate(0, x, f0, nullptr);
        jac.resize(values(), inputs());
        // A photo's own parameter moves only its own residuals: the others
        // are f0's. Columns go to whichever thread is free.
        std::atomic<int> next{0};
        auto columns = [&](int thread) {
            Eigen::VectorXd f;
            for (int j; (j = next++) < inputs();) {
                Eigen::VectorXd y = x;
                const double step = 1e-6 * std::max(std::fabs(x[j]), 1.0);
                y[j] += step;
                const int own = j >= layout_.shared() ? (j - layout_.shared()) / 3 : -1;
                if (own >= 0)
                    f = f0;
                evaluate(thread, y, f, nullptr, own);
                jac.col(j) = (f - f0) / step;
            }
        };
        std::thread other(columns, 1);
        columns(0);
        other.join();
        return 0;
    }

    // The residuals of x on thread t's models, and each photo's model when
    // asked; with only >= 0, that photo's residuals alone (f keeps the rest).
    void evaluate(int thread, const Eigen::VectorXd& x, Eigen::VectorXd& f, std::vector<PhotoModel>* fitted,
                  int only = -1) const
    {
        f.resize(values());
        if (fitted)
            fitted->assign(photos_->size(), {});
        Eigen::Index at = 0;
        for (std::size_t i = 0; i < photos_->size(); ++i) {
            const PhotoData& d = (*photos_)[i];
            if (only >= 0 && int(i) != only) {
                at += Eigen::Index(d.used.size());
                continue;
            }
            PhotoModel pm;
            models_[thread][i]->render(layout_.unpack(x, int(i)), pm.shape);
            ++evaluations_;
            // Weighted least squares of data = flux shape + background.
            double a = 0.0, b = 0.0, c = 0.0, s = 0.0, e = 0.0;
            for (std::size_t k : d.used) {
                const double w = d.weight[k], m = pm.shape[k], v = (*d.data)[k];
                a += w * m * m;
                b += w * m;
                c += w;
                s += w * m * v;
                e += w * v;
            }
            const double det = a * c - b * b;
            pm.background = c > 0.0 ? e / c : 0.0;
            if (std::fabs(det) > 1e-300) {
                pm.flux = (s * c - b * e) / det;
                pm.background = (a * e - b * s) / det;
            }
            for (std::size_t k : d.used)
                f[at++] = std::sqrt(d.weight[k]) * ((*d.data)[k] - pm.flux * pm.shape[k] - pm.background);
            if (fitted)
                (*fitted)[i] = std::move(pm);
        }
        // The stated pixel scale is known to a few per cent: a prior of 3 %
        // on its factor, which holds the fit where the photo cannot tell
        // scale from defocus.
        f[at] = (x[layout_.terms - 1 + 4] - 1.0) / kScalePrior;
    }

    int evaluations() const { return evaluations_; }

private:
    std::vector<std::unique_ptr<StarModel>>* models_;
    Layout layout_;
    const std::vector<PhotoData>* photos_;
    int values_ = 0;
    mutable std::atomic<int> evaluations_{0};
    std::function<bool(int)> progress_;
    mutable int jacobians_ = 0;
    mutable bool stopped_ = false;
};

// rough: the first pass only has to come near; the second settles it.
Eigen::VectorXd minimise(Residuals& r, Eigen::VectorXd x, bool rough)
{
    Eigen::LevenbergMarquardt<Residuals, double> lm(r);
    lm.parameters.maxfev = 60;   // iterations, each a Jacobian
    lm.parameters.xtol = rough ? 1e-4 : 1e-7;
    lm.parameters.ftol = rough ? 1e-5 : 1e-9;
    lm.minimize(x);
    return x;
}

} // namespace

ModelParams StartingGuess(const PreparedStar& star, FocusSide side, const FitOptions& options)
{
    ModelParams p;
    const int terms = std::max(options.lastNoll, kFirstNoll + 1) - kFirstNoll + 1;
    p.noll.assign(std::size_t(terms), 0.0);
    // The disc's edge: rays leave the pupil's edge at lambda dW/dr, and Noll
    // Z4 = sqrt(3) (2 rho^2 - 1) rises by 4 sqrt(3) a per pupil radius there.
    const double radiusMm = options.optics.apertureMm / 2.0;
    const double lambdaMm = options.optics.wavelengthNm * 1e-6;
    const double edgeRad = star.outerRadius * options.optics.pixelScaleArcsec * kRadPerArcsec;
    const double a4 = edgeRad * radiusMm / (4.0 * std::sqrt(3.0) * lambdaMm);
    p.noll[0] = side == FocusSide::Extra ? a4 : -a4;
    p.obstruction = options.obstruction > 0.0 ? options.obstruction
                    : star.innerRadius > 0.0  ? star.innerRadius / star.outerRadius
                                              : 0.0;
    // The shadow's offset from the hole's (the image of the pupil, turned
    // half a turn inside focus).
    const double flip = side == FocusSide::Extra ? 1.0 : -1.0;
    if (star.outerRadius > 0.0 && star.innerRadius > 0.0) {
        p.offsetX = std::clamp(flip * star.holeX / star.outerRadius, -0.3, 0.3);
        p.offsetY = std::clamp(flip * star.holeY / star.outerRadius, -0.3, 0.3);
    }
    p.seeingArcsec = 2.0 * options.optics.pixelScaleArcsec;
    p.x = star.centreX;
    p.y = star.centreY;
    return p;
}

namespace {

// For each photo and each of two threads a model: a pupil fine enough for
// its defocus with room to spare, and an image period longer than its stamp.
void buildModels(const std::vector<PhotoInput>& inputs, const FitOptions& options,
                 const std::vector<ModelParams>& starts, std::vector<std::unique_ptr<StarModel>> (&models)[2])
{
    const double lambdaMm = options.optics.wavelengthNm * 1e-6;
    const double sampleRad = options.optics.pixelScaleArcsec * kRadPerArcsec / options.oversample;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const PreparedStar& star = *inputs[i].star;
        ModelGrid grid;
        grid.side = star.side;
        grid.oversample = options.oversample;
        const int forPeriod = int(std::ceil(1.15 * star.side * options.oversample * sampleRad *
                                            (options.optics.apertureMm / 2.0) / lambdaMm));
        grid.pupilRadius = std::max(StarModel::PupilRadiusFor(1.3 * std::fabs(starts[i].noll[0]), 0.5), forPeriod);
        for (auto& m : models)
            m.push_back(std::make_unique<StarModel>(options.optics, grid));
    }
}

// A photo's gain (the residuals' variance grows with the star's light by
// 1 / gain per count; givenGain when known), then its Poisson and read-noise
// weights with the outliers (hot pixels, cosmic rays) left out, counted in
// clipped. Returns the gain.
double weighByLight(const PreparedStar& star, const PhotoModel& pm, double givenGain, PhotoData& data, int& clipped)
{
    const double noise2 = std::max(star.noise * star.noise, 1e-12);
    // A first, robust gain: the median of (e^2 - noise^2) / signal over
    // the lit pixels, over the median of a squared standard normal
    // (0.455), so that hot pixels and cosmic rays do not set it.
    double gain = givenGain;
    std::vector<double> ratios;
    for (std::size_t k : data.used) {
        const double signal = pm.flux * pm.shape[k];
        const double e = star.stamp[k] - signal - pm.background;
        if (signal > 3.0 * star.noise)
            ratios.push_back((e * e - noise2) / signal);
    }
    if (!(gain > 0.0) && ratios.size() >= 20) {
        std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
        const double perCount = ratios[ratios.size() / 2] / 0.455;
        gain = perCount > 0.0 ? 1.0 / perCount : 1e12;
    } else if (!(gain > 0.0)) {
        gain = 1e12;
    }
    // The outliers out, then the gain again from the rest: the mean
    // excess variance over the signal.
    auto outlier = [&](std::size_t k, double g) {
        const double signal = pm.flux * pm.shape[k];
        const double e = star.stamp[k] - signal - pm.background;
        return e * e > 36.0 * (noise2 + std::max(signal, 0.0) / g);
    };
    if (!(givenGain > 0.0)) {
        double num = 0.0, den = 0.0;
        for (std::size_t k : data.used) {
            const double signal = pm.flux * pm.shape[k];
            const double e = star.stamp[k] - signal - pm.background;
            if (signal > 3.0 * star.noise && !outlier(k, gain)) {
                num += (e * e - noise2) * signal;
                den += signal * signal;
            }
        }
        if (num > 0.0 && den > 0.0)
            gain = den / num;
    }
    for (std::size_t k = 0; k < star.stamp.size(); ++k) {
        if (!star.use[k])
            continue;
        if (outlier(k, gain)) {
            data.weight[k] = 0.0;
            ++clipped;
        } else {
            data.weight[k] = 1.0 / (noise2 + std::max(pm.flux * pm.shape[k], 0.0) / gain);
        }
    }
    data.findUsed();
    return gain;
}

// A photo's data weighted by the background's noise alone.
PhotoData backgroundWeighted(const PreparedStar& star)
{
    PhotoData d;
    const double noise2 = std::max(star.noise * star.noise, 1e-12);
    d.data = &star.stamp;
    d.weight.assign(star.stamp.size(), 0.0);
    for (std::size_t k = 0; k < star.stamp.size(); ++k)
        d.weight[k] = star.use[k] ? 1.0 / noise2 : 0.0;
    d.findUsed();
    return d;
}

// What the fit found for one photo: its defocus, place, light, gain and model.
PhotoFit photoFitOf(const ModelParams& p, const PhotoModel& fitted, double gain, int clipped)
{
    PhotoFit pf;
    pf.defocus = p.noll[0];
    pf.x = p.x;
    pf.y = p.y;
    pf.flux = fitted.flux;
    pf.background = fitted.background;
    pf.gain = gain;
    pf.clipped = clipped;
    pf.model.resize(fitted.shape.size());
    for (std::size_t k = 0; k < pf.model.size(); ++k)
        pf.model[k] = pf.flux * fitted.shape[k] + pf.background;
    return pf;
}

// Progress: each pass's Jacobians, of which a pass takes some ten to
// thirty, moving its share (from .. to) ever closer to its end.
std::function<bool(int)> passProgress(const FitOptions& options, double from, double to)
{
    if (!options.progress)
        return {};
    return [&options, from, to](int n) { return options.progress(from + (to - from) * (1.0 - std::pow(0.9, n))); };
}

} // namespace

Status FitStars(const std::vector<PhotoInput>& inputs, const FitOptions& options, FitResult& out)
{
    if (inputs.empty() || inputs.size() > 2)
        return Status::failure("one photo, or an intra- and an extra-focal pair, is fitted");
    for (const PhotoInput& in : inputs)
        if (!in.star || in.star->side < 8 || in.star->stamp.size() != std::size_t(in.star->side) * in.star->side)
            return Status::failure("no prepared star to fit");
    if (!(options.optics.apertureMm > 0.0) || !(options.optics.wavelengthNm > 0.0) ||
        !(options.optics.pixelScaleArcsec > 0.0))
        return Status::failure("the aperture, the wavelength and the pixel scale must be positive");

    // Secondary astigmatism and quadrafoil (Noll 12 to 15) are fitted even
    // when not asked for: at a ring's edge a hundredth of a wave of Noll 12
    // tilts the rays as much as six hundredths of Noll 6, and left out it is
    // read as astigmatism. They are dropped from the result.
    FitOptions withNuisance = options;
    withNuisance.lastNoll = std::max(options.lastNoll, kNuisanceNoll);
    Layout layout;
    layout.photos = int(inputs.size());
    std::vector<ModelParams> starts;
    for (const PhotoInput& in : inputs)
        starts.push_back(StartingGuess(*in.star, in.side, withNuisance));
    layout.terms = int(starts[0].noll.size());

    std::vector<std::unique_ptr<StarModel>> models[2];
    buildModels(inputs, options, starts, models);

    // First pass: the background's noise alone.
    std::vector<PhotoData> data;
    for (const PhotoInput& in : inputs)
        data.push_back(backgroundWeighted(*in.star));
    Eigen::VectorXd x;
    int evaluations = 0;
    {
        Residuals first(models, layout, data, passProgress(options, 0.0, 0.5));
        x = minimise(first, layout.pack(starts), true);
        evaluations += first.evaluations();
        if (first.stopped())
            return Status::failure(kCancelled);
    }

    // Each photo's gain (the residuals' variance grows with the star's light
    // by 1 / gain per count), then Poisson and read-noise weights with the
    // outliers (hot pixels, cosmic rays) left out.
    std::vector<PhotoModel> fitted;
    {
        Residuals first(models, layout, data);
        Eigen::VectorXd f;
        first.evaluate(0, x, f, &fitted);
    }
    std::vector<double> gains(inputs.size());
    std::vector<int> clipped(inputs.size(), 0);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        gains[i] = weighByLight(*inputs[i].star, fitted[i], inputs[i].gain > 0.0 ? inputs[i].gain : options.gain,
                                data[i], clipped[i]);
        data[i].findUsed();
    }
    Residuals second(models, layout, data, passProgress(options, 0.5, 1.0));
    x = minimise(second, x, false);
    if (second.stopped())
        return Status::failure(kCancelled);

    // Uncertainties: the covariance (J^T J)^-1 scaled by the fit's chi^2 per
    // degree of freedom when that is above 1.
    Eigen::MatrixXd J;
    second.df(x, J);
    if (second.stopped())
        return Status::failure(kCancelled);
    Eigen::VectorXd f;
    second.evaluate(0, x, f, &fitted);
    const int dof = std::max(1, second.values() - 1 - second.inputs() - 2 * layout.photos);
    const double chi2dof = f.squaredNorm() / dof;
    const Eigen::MatrixXd cov = (J.transpose() * J).ldlt().solve(Eigen::MatrixXd::Identity(J.cols(), J.cols()));
    const double inflate = std::max(chi2dof, 1.0);
    auto sigmaAt = [&](int j) { return std::sqrt(std::max(0.0, cov(j, j) * inflate)); };

    out = FitResult{};
    out.params = layout.unpack(x, 0);
    out.sigma.assign(std::size_t(layout.terms), 0.0);
    out.sigma[0] = sigmaAt(layout.own(0));
    for (int k = 1; k < layout.terms; ++k)
        out.sigma[std::size_t(k)] = sigmaAt(k - 1);
    out.scaleSigma = sigmaAt(layout.terms - 1 + 4);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        PhotoFit pf = photoFitOf(layout.unpack(x, int(i)), fitted[i], gains[i], clipped[i]);
        pf.defocusSigma = sigmaAt(layout.own(int(i)));
        out.photos.push_back(std::move(pf));
    }
    out.chi2dof = chi2dof;
    out.evaluations = evaluations + second.evaluations();
    const std::size_t asked = std::size_t(std::max(options.lastNoll, kFirstNoll + 1) - kFirstNoll + 1);
    out.params.noll.resize(asked);
    out.sigma.resize(asked);
    return Status::success();
}

Status FitStar(const PreparedStar& star, const FitOptions& options, FitResult& out)
{
    return FitStars({{&star, options.side}}, options, out);
}

} // namespace qm::fit
