/*
 * Runs a picture request through its kind's handler, then adds measured-data notes and logs the
 * fine-pupil figures. It also reads the star figures and MTF from the simulation state, gives each
 * kind's default control values, and copies the wavefront or PSF plane out of the state. That copy
 * can be encoded as FITS and written as one atomic file.
 */
#include "imagewin/picturerequest.h"

#include "engine/safefile.h"

#include "engine/psf.h"
#include "imagefiles/fits.h"

#include <cstdio>

namespace qm {

// Must run right after a star computation, since it copies the state's last peak, sample count and
// pupil figures.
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

std::vector<std::string> PupilNotes(const SimState& s)
{
    std::vector<std::string> notes;
    // Notes only the case where the pupil has a radius of at least 1 but no sample was counted.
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

PictureData DataOf(const SimState& s, DataPlane plane)
{
    PictureData d;
    d.plane = plane;
    if (plane == DataPlane::None)
        return d;
    // n comes from FftSize; the wavefront is copied from origin 0. The PSF is copied from a window
    // centred on 256: n = 128 gives origin 192 and covers 192 to 319.
    const int n = d.size = s.FftSize;
    d.params = s.Params;
    d.wavelength = s.Wavelength;
    d.arcsecPerPixel = s.ArcsecPerPixel;
    d.values.resize(std::size_t(n) * n);
    const bool wave = plane == DataPlane::Wavefront;
    const int origin = wave ? 0 : 256 - n / 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            d.values[std::size_t(y) * n + x] = wave ? s.WaveMap.at(x, y) : s.PsfImage.at(origin + x, origin + y);
    return d;
}

std::string EncodePictureData(const PictureData& d, std::string& why)
{
    // Empty data gives an empty string and the reason "no data"; WritePictureData treats any empty
    // result as a failure.
    if (d.empty()) {
        why = "no data";
        return {};
    }
    return EncodeFitsImage(d.size, d.size, d.values, TelescopeKeywords(d.params, d.wavelength, d.size, d.arcsecPerPixel),
                           d.plane == DataPlane::Wavefront ? "WAVEFRONT (waves)" : "PSF (unit sum)", why);
}

Status WritePictureData(const PictureData& d, const std::string& path)
{
    std::string why;
    const std::string bytes = EncodePictureData(d, why);
    if (bytes.empty())
        return Status::failure(path + ": not written: " + why + ".");
    // Writes the one file through WriteFilesAtomically.
    return WriteFilesAtomically({{path, bytes}});
}

namespace {

// The picture names the measured data it was made from.
void measuredDataNotes(const SimState& s, const KindTraits& t, PictureResult& r)
{
    if (s.panel.UseOPDcheckbox) {
        std::string files = s.GreenOpdFile;
        if (t.colourPasses)
            files = s.BlueOpdFile + ", " + s.GreenOpdFile + ", " + s.RedOpdFile;
        r.notes.push_back("measured wavefront: " + (files.empty() ? std::string("no file assigned") : files));
    }
    if (s.panel.UseProfileBox) {
        const std::string& f = s.MirrorProfileFile;
        r.notes.push_back("mirror profile: " +
                          (f.empty() ? std::string("none loaded") : f.substr(f.find_last_of("/\\") + 1)));
    }
}

} // namespace

// The handler computes first. Measured-data notes are added only for through-telescope kinds whose
// computation succeeded.
PictureResult ComputePicture(SimState& s, const PictureInputs& in, const PictureHooks& hooks)
{
    const KindTraits& t = TraitsOf(in.kind);
    PictureResult r = HandlerOf(in.kind).compute(s, in, hooks);
    if (t.throughTelescope && r.status)
        measuredDataNotes(s, t, r);
    // When the handler left the fine pupil unset but produced star figures, the radius and step
    // are taken from those figures.
    if (r.star.present && r.finePupilRadius == 0) {
        r.finePupilRadius = r.star.finePupilRadius;
        r.pupilStep = r.star.pupilStep;
    }
    if (r.finePupilRadius > 0) {
        // snprintf cuts the line at 199 characters.
        char line[200];
        std::snprintf(line, sizeof line,
                      "Fine pupil: %d samples in radius (W changes by up to %.2f waves between the grid's samples)",
                      r.finePupilRadius, r.pupilStep);
        s.log(line);
    }
    return r;
}

} // namespace qm
