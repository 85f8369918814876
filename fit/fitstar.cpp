#include "fit/fitstar.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <atomic>
#include <functional>

namespace qm::fit {

namespace {

constexpr double kRadPerArcsec = std::numbers::pi / (180.0 * 3600.0);

// The parameters the solver moves, in order: the Noll terms, the shadow's
// size and offset, the seeing, the star's centre, the pixel scale's factor.
// Flux and background are solved exactly for each set.
struct Layout {
    int terms = 8;
    int size() const { return terms + 7; }
    Eigen::VectorXd pack(const ModelParams& p) const
    {
        Eigen::VectorXd x(size());
        for (int k = 0; k < terms; ++k)
            x[k] = k < int(p.noll.size()) ? p.noll[std::size_t(k)] : 0.0;
        x[terms] = p.obstruction;
        x[terms + 1] = p.offsetX;
        x[terms + 2] = p.offsetY;
        x[terms + 3] = p.seeingArcsec;
        x[terms + 4] = p.x;
        x[terms + 5] = p.y;
        x[terms + 6] = p.scale;
        return x;
    }
    ModelParams unpack(const Eigen::VectorXd& x) const
    {
        ModelParams p;
        p.noll.assign(std::size_t(terms), 0.0);
        for (int k = 0; k < terms; ++k)
            p.noll[std::size_t(k)] = x[k];
        p.obstruction = std::clamp(x[terms], 0.0, 0.95);
        p.offsetX = std::clamp(x[terms + 1], -0.5, 0.5);
        p.offsetY = std::clamp(x[terms + 2], -0.5, 0.5);
        p.seeingArcsec = std::fabs(x[terms + 3]);
        p.x = x[terms + 4];
        p.y = x[terms + 5];
        p.scale = std::clamp(x[terms + 6], 0.5, 2.0);
        return p;
    }
};

// The weighted residuals of a parameter set, with the flux and background
// that fit it best.
class Residuals {
public:
    typedef double Scalar;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    typedef Eigen::VectorXd InputType;
    typedef Eigen::VectorXd ValueType;
    typedef Eigen::MatrixXd JacobianType;

    // Two models: the Jacobian's columns are shared between two threads.
    Residuals(StarModel& model, StarModel& spare, const Layout& layout, const std::vector<double>& data,
              const std::vector<double>& weight)
        : model_(&model), spare_(&spare), layout_(layout), data_(&data), weight_(&weight)
    {
        for (std::size_t i = 0; i < weight.size(); ++i)
            if (weight[i] > 0.0)
                used_.push_back(i);
    }

    int inputs() const { return layout_.size(); }
    int values() const { return int(used_.size()); }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const
    {
        evaluate(*model_, x, f, &flux_, &background_, &shape_);
        return 0;
    }

    // Forward differences, the columns shared between two threads.
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) const
    {
        Eigen::VectorXd f0;
        evaluate(*model_, x, f0, nullptr, nullptr, nullptr);
        jac.resize(values(), inputs());
        auto columns = [&](StarModel& model, int first) {
            Eigen::VectorXd f;
            for (int j = first; j < inputs(); j += 2) {
                Eigen::VectorXd y = x;
                const double step = 1e-6 * std::max(std::fabs(x[j]), 1.0);
                y[j] += step;
                evaluate(model, y, f, nullptr, nullptr, nullptr);
                jac.col(j) = (f - f0) / step;
            }
        };
        std::thread other(columns, std::ref(*spare_), 1);
        columns(*model_, 0);
        other.join();
        return 0;
    }

    double flux() const { return flux_; }
    double background() const { return background_; }
    const std::vector<double>& shape() const { return shape_; }
    int evaluations() const { return evaluations_; }

private:
    // The residuals of x on one model; the flux, background and shape when asked.
    void evaluate(StarModel& model, const Eigen::VectorXd& x, Eigen::VectorXd& f, double* fluxOut,
                  double* backgroundOut, std::vector<double>* shapeOut) const
    {
        std::vector<double> shape;
        model.render(layout_.unpack(x), shape);
        ++evaluations_;
        // Weighted least squares of data = flux shape + background.
        double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0;
        for (std::size_t i : used_) {
            const double w = (*weight_)[i], m = shape[i], v = (*data_)[i];
            a += w * m * m;
            b += w * m;
            c += w;
            d += w * m * v;
            e += w * v;
        }
        const double det = a * c - b * b;
        double flux = 0.0, background = c > 0.0 ? e / c : 0.0;
        if (std::fabs(det) > 1e-300) {
            flux = (d * c - b * e) / det;
            background = (a * e - b * d) / det;
        }
        f.resize(values());
        for (std::size_t k = 0; k < used_.size(); ++k) {
            const std::size_t i = used_[k];
            f[Eigen::Index(k)] = std::sqrt((*weight_)[i]) * ((*data_)[i] - flux * shape[i] - background);
        }
        if (fluxOut)
            *fluxOut = flux;
        if (backgroundOut)
            *backgroundOut = background;
        if (shapeOut)
            *shapeOut = std::move(shape);
    }

    StarModel* model_;
    StarModel* spare_;
    Layout layout_;
    const std::vector<double>* data_;
    const std::vector<double>* weight_;
    std::vector<std::size_t> used_;
    mutable std::vector<double> shape_;
    mutable double flux_ = 0.0, background_ = 0.0;
    mutable std::atomic<int> evaluations_{0};
};

struct Pass {
    Eigen::VectorXd x;
    double chi2 = 0.0;
    int values = 0;
};

Pass minimise(Residuals& r, Eigen::VectorXd x)
{
    Eigen::LevenbergMarquardt<Residuals, double> lm(r);
    lm.parameters.maxfev = 60;   // iterations, each a Jacobian
    lm.parameters.xtol = 1e-7;
    lm.parameters.ftol = 1e-9;
    lm.minimize(x);
    Eigen::VectorXd f;
    r(x, f);
    return {x, f.squaredNorm(), r.values()};
}

} // namespace

ModelParams StartingGuess(const PreparedStar& star, const FitOptions& options)
{
    ModelParams p;
    const int terms = std::max(options.lastNoll, kFirstNoll) - kFirstNoll + 1;
    p.noll.assign(std::size_t(terms), 0.0);
    // The disc's edge: rays leave the pupil's edge at lambda dW/dr, and Noll
    // Z4 = sqrt(3) (2 rho^2 - 1) rises by 4 sqrt(3) a per pupil radius there.
    const double radiusMm = options.optics.apertureMm / 2.0;
    const double lambdaMm = options.optics.wavelengthNm * 1e-6;
    const double edgeRad = star.outerRadius * options.optics.pixelScaleArcsec * kRadPerArcsec;
    const double a4 = edgeRad * radiusMm / (4.0 * std::sqrt(3.0) * lambdaMm);
    p.noll[0] = options.side == FocusSide::Extra ? a4 : -a4;
    p.obstruction = options.obstruction > 0.0   ? options.obstruction
                    : star.innerRadius > 0.0    ? star.innerRadius / star.outerRadius
                                                : 0.0;
    // The shadow's offset from the hole's (the image of the pupil, turned
    // half a turn inside focus).
    const double flip = options.side == FocusSide::Extra ? 1.0 : -1.0;
    if (star.outerRadius > 0.0 && star.innerRadius > 0.0) {
        p.offsetX = std::clamp(flip * star.holeX / star.outerRadius, -0.3, 0.3);
        p.offsetY = std::clamp(flip * star.holeY / star.outerRadius, -0.3, 0.3);
    }
    p.seeingArcsec = 2.0 * options.optics.pixelScaleArcsec;
    p.x = star.centreX;
    p.y = star.centreY;
    return p;
}

Status FitStar(const PreparedStar& star, const FitOptions& options, FitResult& out)
{
    if (star.side < 8 || star.stamp.size() != std::size_t(star.side) * star.side)
        return Status::failure("no prepared star to fit");
    if (!(options.optics.apertureMm > 0.0) || !(options.optics.wavelengthNm > 0.0) ||
        !(options.optics.pixelScaleArcsec > 0.0))
        return Status::failure("the aperture, the wavelength and the pixel scale must be positive");
    const ModelParams start = StartingGuess(star, options);
    Layout layout;
    layout.terms = int(start.noll.size());

    // A pupil fine enough for the defocus with room to spare, and an image
    // period longer than the stamp.
    const double lambdaMm = options.optics.wavelengthNm * 1e-6;
    const double sampleRad = options.optics.pixelScaleArcsec * kRadPerArcsec / options.oversample;
    const int forPeriod = int(std::ceil(1.3 * star.side * options.oversample * sampleRad *
                                        (options.optics.apertureMm / 2.0) / lambdaMm));
    ModelGrid grid;
    grid.side = star.side;
    grid.oversample = options.oversample;
    grid.pupilRadius = std::max(StarModel::PupilRadiusFor(1.3 * std::fabs(start.noll[0]), 0.5), forPeriod);
    StarModel model(options.optics, grid), spare(options.optics, grid);

    std::vector<double> weight(star.stamp.size(), 0.0);
    const double noise2 = std::max(star.noise * star.noise, 1e-12);
    for (std::size_t i = 0; i < weight.size(); ++i)
        weight[i] = star.use[i] ? 1.0 / noise2 : 0.0;

    // First pass: the background's noise alone.
    Residuals first(model, spare, layout, star.stamp, weight);
    Pass pass = minimise(first, layout.pack(start));
    const int evaluations = first.evaluations();

    // The gain: the residuals' variance grows with the star's light by
    // 1 / gain per count.
    ModelParams p = layout.unpack(pass.x);
    std::vector<double> shape;
    model.render(p, shape);
    double gain = options.gain;
    if (!(gain > 0.0)) {
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (!star.use[i])
                continue;
            const double signal = first.flux() * shape[i];
            const double e = star.stamp[i] - signal - first.background();
            if (signal > 3.0 * star.noise) {
                num += (e * e - noise2) * signal;
                den += signal * signal;
            }
        }
        gain = num > 0.0 && den > 0.0 ? den / num : 1e12;
    }
    // Second pass: Poisson and read noise, outliers left out.
    int clipped = 0;
    for (std::size_t i = 0; i < weight.size(); ++i) {
        if (!star.use[i])
            continue;
        const double signal = std::max(first.flux() * shape[i], 0.0);
        const double variance = noise2 + signal / gain;
        const double e = star.stamp[i] - first.flux() * shape[i] - first.background();
        if (e * e > 36.0 * variance) {
            weight[i] = 0.0;
            ++clipped;
        } else {
            weight[i] = 1.0 / variance;
        }
    }
    Residuals second(model, spare, layout, star.stamp, weight);
    pass = minimise(second, pass.x);

    // Uncertainties: the covariance (J^T J)^-1 scaled by the fit's chi^2 per
    // degree of freedom.
    Eigen::MatrixXd J;
    second.df(pass.x, J);
    const int dof = std::max(1, second.values() - second.inputs() - 2);
    const double chi2dof = pass.chi2 / dof;
    const Eigen::MatrixXd cov = (J.transpose() * J).ldlt().solve(Eigen::MatrixXd::Identity(J.cols(), J.cols()));

    out = FitResult{};
    out.params = layout.unpack(pass.x);
    out.sigma.resize(std::size_t(layout.terms));
    for (int k = 0; k < layout.terms; ++k)
        out.sigma[std::size_t(k)] = std::sqrt(std::max(0.0, cov(k, k) * std::max(chi2dof, 1.0)));
    Eigen::VectorXd f;
    second(pass.x, f);
    out.flux = second.flux();
    out.background = second.background();
    out.gain = gain;
    out.chi2dof = chi2dof;
    out.clipped = clipped;
    out.evaluations = second.evaluations() + evaluations;
    out.model.resize(star.stamp.size());
    for (std::size_t i = 0; i < out.model.size(); ++i)
        out.model[i] = out.flux * second.shape()[i] + out.background;
    return Status::success();
}

} // namespace qm::fit
