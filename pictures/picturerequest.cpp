/*
 * Steps shared by the picture kinds. ComputePicture runs the kind's handler, then adds notes
 * naming measured-data files for kinds seen through the telescope, and logs the fine-pupil line.
 * StarFiguresOf, PupilNotes and DataOf read what the last synthesis left in SimState, so they come
 * after a handler's work. DataOf's plane reaches a FITS image through EncodePictureData or
 * WritePictureData.
 */
#include "pictures/picturerequest.h"

#include "engine/safefile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/psf.h"
#include "imagefiles/fits.h"

#include <cstdio>

namespace qm {

// Copies the star's figures from SimState, so it must run after the star is made. The MTF is
// computed only when asked for.
StarFigures StarFiguresOf(SimState& s, bool wantMtf)
{
    StarFigures f;
    f.present = true;
    f.peak = s.LastPsfMax;
    f.sampleCount = s.PupilSampleCount;
    f.wavelength = s.Wavelength;
    f.finePupilRadius = s.FinePupilRadius;
    f.pupilStep = s.PupilStep;
    if (wantMtf) {
        // The MTF transform reuses the intensity the star left in SpecRe.
        f.mtf = ComputeMtf(s);
        f.mtfComputed = true;
    }
    return f;
}

// Gives a note only when the pupil has a radius of at least 1 but no open sample; otherwise the
// list is empty.
std::vector<std::string> PupilNotes(const SimState& s)
{
    std::vector<std::string> notes;
    if (s.PupilRadius >= 1 && s.PupilSampleCount == 0)
        notes.push_back("no open pupil sample at this aperture and resolution");
    return notes;
}

std::array<double, kMaxKindControls> DefaultControls(PictureKind kind)
{
    std::array<double, kMaxKindControls> values{};
    for (int i = 0; i < kMaxKindControls; ++i)
        values[std::size_t(i)] = HandlerOf(kind).controls[std::size_t(i)].value;
    return values;
}

// Copies the chosen plane into an n x n float grid, with n the FFT size. For None, only the plane
// is set.
PictureData DataOf(const SimState& s, DataPlane plane)
{
    PictureData d;
    d.plane = plane;
    if (plane == DataPlane::None)
        return d;
    const int n = d.size = s.FftSize;
    d.params = s.Params;
    d.wavelength = s.Wavelength;
    d.arcsecPerPixel = s.ArcsecPerPixel;
    d.pupilRadius = s.PupilRadius;
    d.values.resize(std::size_t(n) * n);
    // FITS rows run from the bottom of the picture up, so that a viewer shows
    // what the window shows.
    if (plane == DataPlane::Psf) {
        // This is a centred n x n window. With n = 128 the origin is 192, so rows and columns 192
        // to 319 are used, and the first output row is read from the last of those rows.
        const int origin = 256 - n / 2;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                d.values[std::size_t(y) * n + x] = s.PsfImage.at(origin + x, origin + n - 1 - y);
        return d;
    }
    // The wavefront as the map shows it: the map's right is the plane's
    // falling first index, its top the rising second; undefined (NaN) outside
    // the open pupil.
    const int centre = n / 2 - 1, R = std::max(1, s.PupilRadius);
    const double half = s.Params[prmAperture].Value * 0.5;
    const double sx = half > 0.0 ? s.panel.XShift / half : 0.0, sy = half > 0.0 ? s.panel.YShift / half : 0.0;
    const double obstruction = s.Params[prmObstruction].Value * 0.01;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double u = double(x - centre) / R, up = double(y - centre) / R;
            const bool open = u * u + up * up < 1.0 && !(obstruction > std::hypot(u - sx, -up - sy));
            const int i = 2 * centre - x;
            d.values[std::size_t(y) * n + x] =
                open && i >= 0 && i < kPlaneSide ? s.WaveMap.at(i, y) : std::numeric_limits<float>::quiet_NaN();
        }
    return d;
}

// With no data, returns an empty string and sets why. A wavefront swaps the sky scale PIXSCALE for
// pupil scales: a radius of 100 samples and a 200 mm aperture give PUPSCALE 0.01 and PUPMM 1.
std::string EncodePictureData(const PictureData& d, std::string& why)
{
    if (d.empty()) {
        why = "no data";
        return {};
    }
    std::vector<FitsKeyword> keys = TelescopeKeywords(d.params, d.wavelength, d.size, d.arcsecPerPixel);
    if (d.plane == DataPlane::Wavefront) {
        // A pupil plane: its scale in pupil radii and millimetres, not arc-seconds.
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](const FitsKeyword& k) { return k.name == "PIXSCALE"; }),
                   keys.end());
        const double R = std::max(1, d.pupilRadius);
        keys.push_back({"PUPSCALE", 1.0 / R, "pupil radii per pixel", {}});
        keys.push_back({"PUPMM", d.params[prmAperture].Value / (2.0 * R), "mm of the aperture per pixel", {}});
        keys.push_back({"BUNIT", 0.0, "waves at WAVELEN; NaN outside the open pupil", "waves"});
    } else {
        keys.push_back({"BUNIT", 0.0, "each pixel's share of the star's light", "fraction"});
    }
    return EncodeFitsImage(d.size, d.size, d.values, keys,
                           d.plane == DataPlane::Wavefront ? "WAVEFRONT (waves)" : "PSF (unit sum)", why);
}

// An empty encoding fails with a status naming the path and the reason. Otherwise the bytes go to
// WriteFilesAtomically.
Status WritePictureData(const PictureData& d, const std::string& path)
{
    std::string why;
    const std::string bytes = EncodePictureData(d, why);
    if (bytes.empty())
        return Status::failure(path + ": not written: " + why + ".");
    return WriteFilesAtomically({{path, bytes}});
}

namespace {

// The picture names the measured data it was made from.
void measuredDataNotes(const SimState& s, const KindTraits& t, const PictureInputs& in, PictureResult& r)
{
    if (s.panel.UseMeasuredOpd) {
        std::string files = OpdFileOf(s, in.opdChannel);
        // A kind with colour passes lists all three colour files instead of the one for its
        // channel.
        if (t.colourPasses)
            files = s.BlueOpdFile + ", " + s.GreenOpdFile + ", " + s.RedOpdFile;
        r.notes.push_back("measured wavefront: " + (files.empty() ? std::string("no file assigned") : files));
    }
    if (s.panel.UseProfileBox) {
        const std::string& f = s.MirrorProfileFile;
        // Only the name after the last slash is shown. With no slash, find_last_of gives npos, and
        // npos + 1 wraps to 0, which keeps the whole name.
        r.notes.push_back("mirror profile: " +
                          (f.empty() ? std::string("none loaded") : f.substr(f.find_last_of("/\\") + 1)));
    }
}

} // namespace

PictureResult ComputePicture(SimState& s, const PictureInputs& in, const PictureHooks& hooks)
{
    const KindTraits& t = TraitsOf(in.kind);
    PictureResult r = HandlerOf(in.kind).compute(s, in, hooks);
    if (t.throughTelescope && r.status)
        measuredDataNotes(s, t, in, r);
    // The star's fine pupil radius and step stand in only when the handler left the radius at
    // zero.
    if (r.star.present && r.finePupilRadius == 0) {
        r.finePupilRadius = r.star.finePupilRadius;
        r.pupilStep = r.star.pupilStep;
    }
    if (r.finePupilRadius > 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "Fine pupil: %d samples in radius (W changes by up to %.2f waves between the grid's samples)",
                      r.finePupilRadius, r.pupilStep);
        s.log(line);
    }
    return r;
}

} // namespace qm
