/*
 * Keeps a numbered list of named telescopes beside one engine state and routes every setting into
 * that state. The selected entry's list copy goes stale, since its live values are s_.Params, so
 * select, remove, list and params write or read s_.Params in its place. Setters store into the
 * state and redo at once what follows from them, such as the sampling and gamma table.
 */
#include "engine/telescopemodel.h"

#include "engine/opdfiles.h"
#include "engine/psf.h"
#include "engine/pupil.h"
#include "engine/turbulence.h"

#include <algorithm>

namespace qm {

TelescopeModel::TelescopeModel(SimState& state) : s_(state) {}

ParamTable TelescopeModel::params(int n) const
{
    // The selected telescope's live values, not its stale list entry.
    if (n == current_ && n >= 1)
        return s_.Params;
    if (n < 1 || n > count())
        return ParamTable{};
    return list_[std::size_t(n - 1)].params;
}

std::string TelescopeModel::name(int n) const
{
    if (n < 1 || n > count())
        return {};
    return list_[std::size_t(n - 1)].name;
}

std::vector<NamedTelescope> TelescopeModel::list() const
{
    std::vector<NamedTelescope> out = list_;
    if (current_ >= 1 && current_ <= count())
        out[std::size_t(current_ - 1)].params = s_.Params;
    return out;
}

bool TelescopeModel::add(const std::string& name)
{
    if (count() >= kMaxTelescopes)
        return false;
    ParamTable p = s_.Params;
    // The first telescope keeps the engine's resolution and aperture but zeroes every parameter
    // from prmObstruction to prmFocalRatio, then sets f/10.
    if (list_.empty()) {
        for (int i = prmObstruction; i <= prmFocalRatio; ++i)
            p[std::size_t(i)].Value = 0.0;
        p[prmFocalRatio].Value = 10.0;
    }
    list_.push_back({name, p});
    // select stores the previous selection's live values in its entry, then loads p.
    select(count());
    return true;
}

bool TelescopeModel::rename(int n, const std::string& name)
{
    if (n < 1 || n > count() || name.empty() || name == list_[std::size_t(n - 1)].name)
        return false;
    list_[std::size_t(n - 1)].name = name;
    return true;
}

bool TelescopeModel::remove(int n)
{
    if (count() <= 1 || n < 1 || n > count())
        return false;
    // Saved before the erase shifts the indices under current_.
    if (current_ >= 1 && current_ <= count())
        list_[std::size_t(current_ - 1)].params = s_.Params;
    list_.erase(list_.begin() + (n - 1));
    // The selected telescope's parameters were stored above; the neighbour's
    // are loaded fresh, so none is written back over another's entry.
    const int keep = current_ > n ? current_ - 1 : current_ == n ? std::min(n, count()) : current_;
    // Cleared so select neither returns early on an equal number nor writes s_.Params over a
    // shifted entry.
    current_ = 0;
    select(keep);
    return true;
}

void TelescopeModel::select(int n)
{
    // The selected telescope's parameters are the engine's: selecting it
    // again keeps them.
    if (n < 1 || n > count() || n == current_)
        return;
    if (current_ >= 1 && current_ <= count())
        list_[std::size_t(current_ - 1)].params = s_.Params;
    s_.Params = list_[std::size_t(n - 1)].params;
    current_ = n;
}

void TelescopeModel::replace(std::vector<NamedTelescope> telescopes, int selected)
{
    if (telescopes.empty())
        return;
    if (int(telescopes.size()) > kMaxTelescopes)
        telescopes.resize(kMaxTelescopes);
    list_ = std::move(telescopes);
    // Cleared for the same reason as in remove: the old live values must not be saved into the new
    // list.
    current_ = 0;
    select(std::clamp(selected, 1, count()));
}

bool TelescopeModel::setParam(int index, double value, bool switchesOn)
{
    if (index < 0 || index >= kParamCount)
        return false;
    // Compared before any write, so the result says only whether the value differed.
    const bool changed = s_.Params[std::size_t(index)].Value != value;
    if (switchesOn)
        SetParam(s_.Params, index, value);
    else
        s_.Params[std::size_t(index)].Value = value;
    return changed;
}

bool TelescopeModel::setResolution(double pixelsPerArcsec)
{
    if (!(pixelsPerArcsec > 0.0))
        return false;
    // Example: 2 pixels per arc-second gives 0.5 arc-seconds per pixel.
    s_.ArcsecPerPixel = 1.0 / pixelsPerArcsec;
    s_.MaxAperture = MaxApertureFor(pixelsPerArcsec);
    return setParam(prmResolution, pixelsPerArcsec, false);
}

void TelescopeModel::setShift(double xMm, double yMm)
{
    s_.panel.XShift = xMm;
    s_.panel.YShift = yMm;
}

void TelescopeModel::setFftSize(int n)
{
    // Any other size leaves FftSize unchanged.
    if (n == 128 || n == 256 || n == 512)
        s_.FftSize = std::uint16_t(n);
}

bool TelescopeModel::setChromaTerm(int index, double value)
{
    // Any other index changes nothing and returns false.
    if (index == prmChromaLateral)
        s_.ChromaLateralValue = value;
    else if (index == prmChromaShift)
        s_.ChromaShiftValue = value;
    else
        return false;
    return setParam(index, value, true);
}

void TelescopeModel::selectWavelength(int nm, bool on)
{
    if (nm >= 400 && nm <= 700)
        s_.SelectedWavelengths[std::size_t(nm - 400)] = on;
}

void TelescopeModel::setScreenCircle(double pixels)
{
    s_.panel.ScreenCirclePx = pixels;
}

void TelescopeModel::setViewDistance(double cm)
{
    s_.panel.ViewDistanceSpin = cm;
}

void TelescopeModel::setGamma(double gamma, double slope)
{
    s_.panel.GammaSpin = gamma;
    s_.panel.GammaSlopeSpin = slope;
    BuildGammaTable(s_);
}

void TelescopeModel::useMeasuredOpd(bool on)
{
    s_.panel.UseMeasuredOpd = on;
}

void TelescopeModel::useMirrorProfile(bool on)
{
    s_.panel.UseProfileBox = on;
}

void TelescopeModel::setOpdFolder(const std::string& folder)
{
    s_.panel.OpdDirectory = folder;
}

void TelescopeModel::setOpdFile(int channel, const std::string& file)
{
    OpdFileOf(s_, channel) = file;
}

void TelescopeModel::setOpdFiles(const std::string& blue, const std::string& green, const std::string& red)
{
    s_.BlueOpdFile = blue;
    s_.GreenOpdFile = green;
    s_.RedOpdFile = red;
    s_.LastOpdChannel = -1;
}

Status TelescopeModel::loadMirrorProfile(const std::string& path)
{
    s_.MirrorProfileFile = path;
    if (path.empty())
        return Status::success();
    return LoadMirrorProfile(s_, path);
}

void TelescopeModel::setZernike(const ZernikeSet& set)
{
    s_.Zernike = set;
}

void TelescopeModel::setWavefrontFile(std::shared_ptr<const MeasuredWavefront> wavefront)
{
    s_.Wft = std::move(wavefront);
    // Holding a wavefront turns its use on; null turns it off.
    s_.UseWft = s_.Wft != nullptr;
}

void TelescopeModel::useWavefrontFile(bool on)
{
    s_.UseWft = on && s_.Wft;
}

void TelescopeModel::newSeeingScreen()
{
    // A seed of 0 draws from the clock, or takes the spare screen of the draw before.
    newSeeingScreen(s_.TurbulenceSeed);
}

void TelescopeModel::newSeeingScreen(std::uint32_t seed)
{
    // Sets TurbGenerated to -1, which no requested strength equals, so the next GenerateTurbulence
    // draws again.
    NewSeeingScreen(s_, seed);
}

void TelescopeModel::setLog(std::function<void(const std::string&)> log)
{
    s_.onLog = std::move(log);
}

} // namespace qm
