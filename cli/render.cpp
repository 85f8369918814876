#include "cli/render.h"
#include "engine/telescopemodel.h"
#include "engine/numbers.h"

#include "imagefiles/telescopefile.h"

#include "pictures/slice.h"
#include "pictures/wave3d.h"
#include "engine/fft.h"
#include "engine/opdfiles.h"
#include "engine/pupil.h"
#include "engine/psf.h"
#include "engine/format.h"
#include "engine/wavefrontexport.h"
#include "engine/safefile.h"
#include "imagefiles/fits.h"
#include "imagefiles/imagefiles.h"
#include "pictures/picturerequest.h"


#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace qm {

namespace {

// The picture encoded in memory by the name's extension, so that it reaches
// the disk only whole. A TIFF keeps the name given.
std::string encode(const QImage& picture, const std::string& name)
{
    const auto format = FormatForName(name);
    return format ? EncodePicture(picture, *format) : std::string();
}

// Adds the picture, encoded by the extension of the name given with -o, to
// the outputs under path.
Status addPicture(std::vector<OutputFile>& files, const std::string& path, const QImage& picture,
                  const std::string& output)
{
    files.push_back({path, encode(picture, output)});
    if (!files.back().bytes.empty())
        return Status::success();
    return Status::failure(path + ": not written: the picture cannot be encoded.");
}

// Says why a run stopped and gives its exit status: 2 for bad input, 1 for
// an output that could not be written.
int refuse(std::ostream& err, const Status& st, int exitStatus)
{
    err << "quillmere-render: " << PrintableValue(st.message) << "\n";
    return exitStatus;
}

// Writes every output or none: 0, or 1 with the reason said.
int writeOutputs(const std::vector<OutputFile>& files, std::ostream& err)
{
    const Status st = WriteFilesAtomically(files);
    return st ? 0 : refuse(err, st, 1);
}

} // namespace

namespace {

// The picture as the window shows it: colour balance, then the zoom of the
// kinds that have a zoom bar (zooming out with the picture's light).
QImage shownPicture(SimState& s, const PictureResult& result, const RenderRequest& req)
{
    ColourLevels levels;
    levels.red = req.levels[0];
    levels.green = req.levels[1];
    levels.blue = req.levels[2];
    levels.luminosity = req.levels[3];
    const KindTraits& t = CommandLineHandler(req.kind).traits;
    const float z = t.zoomBar ? ZoomFactor(req.zoom) : 1.0f;
    PictureLight light = result.light;
    if (light.halves > 0)
        WidenLight(s, light, result.spare.width() / light.halves, result.spare.height(), z);
    const QImage shown = ShownPicture(result.spare, light, levels, z, s.GammaTable);
    return req.labels && t.shape == PictureShape::DoubleWidth ? WithHalfLabels(shown) : shown;
}

// The slice and the 3-D wavefront: one picture each, no figures but the pupil's.
int renderView(SimState& s, const RenderRequest& req, std::ostream& out, std::ostream& err)
{
    QImage picture;
    int finePupil = 0;
    // The pupil the picture was made from: radius (samples), P-V and RMS (waves).
    int pupilRadius = 0;
    double wavePv = 0.0, waveRms = 0.0;
    if (req.view == RenderView::Slice) {
        SliceSettings settings;
        settings.focusRange = req.sliceRange;
        settings.fftSize = req.sliceFft;
        settings.aperturePercent = req.sliceAperture;
        settings.width = req.sliceWidth;
        settings.height = req.sliceHeight;
        settings.colour = s.panel.UseMeasuredOpd;
        // A long slice says how far it is, every tenth, once it has run two seconds.
        const auto started = std::chrono::steady_clock::now();
        int said = 0;
        SliceHooks hooks;
        hooks.work.progress = [&](int column, int width) {
            const int tenth = width > 0 ? column * 10 / width : 0;
            if (tenth <= said || std::chrono::steady_clock::now() - started < std::chrono::seconds(2))
                return;
            said = tenth;
            err << "quillmere-render: slice: " << tenth * 10 << " % (" << column << " of " << width << " columns)\n"
                << std::flush;
        };
        const SliceResult r = ComputeSlice(s, settings, hooks);
        if (!r.status)
            return refuse(err, r.status, 2);
        picture = r.picture;
        finePupil = r.finePupilRadius;
        pupilRadius = r.pupilRadius;
        wavePv = r.wavePv;
        waveRms = r.waveRms;
    } else {
        Status st;
        const Wave3dSurface surface = Wave3dOf(s, st);
        if (!st)
            return refuse(err, st, 2);
        Wave3dView view;
        view.yRotation = req.yRotation;
        view.zRotation = req.zRotation;
        view.distance = req.viewDistance;
        picture = QImage(req.wave3dSize, req.wave3dSize, QImage::Format_RGB32);
        RenderWave3d(picture, surface, view);
        pupilRadius = s.PupilRadius;
        wavePv = s.WavePeak - s.WaveValley;
        waveRms = s.WaveRms;
    }
    std::vector<OutputFile> files;
    if (const Status st = addPicture(files, req.output, picture, req.output); !st)
        return refuse(err, st, 1);
    if (const int status = writeOutputs(files, err))
        return status;
    if (req.stats)
        out << "pupil_radius=" << pupilRadius << "\n"
            << "wave_pv=" << FormatFigure(wavePv) << "\n"
            << "wave_rms=" << FormatFigure(waveRms) << "\n"
            << "picture=" << picture.width() << "x" << picture.height() << "\n";
    if (req.stats && req.view == RenderView::Slice)
        out << "fine_pupil_radius=" << finePupil << "\n";
    return 0;
}

// The name of frame i (from 1) of a film: NAME-001.EXT for NAME.EXT.
std::string frameName(const std::string& output, int i)
{
    const std::filesystem::path p(output);
    char number[16];
    std::snprintf(number, sizeof number, "-%03d", i);
    std::filesystem::path name = p;
    name.replace_filename(p.stem().string() + number + p.extension().string());
    return name.string();
}

// A film of seeing: the same telescope with a fresh turbulence screen in
// every frame. All frames reach the disk together or none does.
int renderFrames(SimState& s, const RenderRequest& req, std::ostream& err)
{
    TelescopeModel telescope(s);
    std::vector<OutputFile> files;
    PictureInputs in;
    in.kind = req.kind;
    in.size = req.size;
    in.defocus = req.defocus;
    for (int i = 1; i <= req.frames; ++i) {
        // A new screen each frame, the next seed's when seeded.
        telescope.newSeeingScreen(req.seed != 0 ? req.seed + std::uint32_t(i - 1) : 0);
        const PictureResult r = ComputePicture(s, in);
        if (!r.status)
            return refuse(err, r.status, 2);
        if (const Status st = addPicture(files, frameName(req.output, i), shownPicture(s, r, req), req.output); !st)
            return refuse(err, st, 1);
    }
    return writeOutputs(files, err);
}

} // namespace

namespace {

// The Zernike list and the .wft file named on the command line, else the
// telescope file's.
Status loadWavefrontSources(SimInputs& inputs, const RenderRequest& req)
{
    if (req.zernikeFile.empty() && req.telescopeZernike.use)
        inputs.Zernike = req.telescopeZernike;
    if (!req.zernikeFile.empty()) {
        const ZernikeOrder order = ZernikeOrderFromName(req.zernikeOrder).value_or(ZernikeOrder::Wyant);
        ZernikeSet set;
        if (Status st = ReadZernikeFile(req.zernikeFile, order, 550.0, set); !st)
            return st;
        if (!req.zernikeOrder.empty())
            set.order = order;
        if (req.zernikeWavelength > 0.0)
            set.wavelength = req.zernikeWavelength;
        set.use = true;
        set.replacesTerms = req.zernikeOnly;
        inputs.Zernike = std::move(set);
    }
    if (!req.wftFile.empty()) {
        WftFile file;
        if (Status st = ReadWftFile(req.wftFile, file); !st)
            return st;
        inputs.Wft = std::make_shared<MeasuredWavefront>(file, req.conic, !req.noNull);
        inputs.UseWft = true;
    }
    return Status::success();
}

// The measured wavefronts named on the command line: every named file must be
// there and read cleanly, or the run is refused before anything is computed.
Status loadMeasuredInputs(SimInputs& inputs, const RenderRequest& req)
{
    inputs.panel.OpdDirectory = req.opdFolder;
    inputs.BlueOpdFile = req.blueOpd;
    inputs.GreenOpdFile = req.greenOpd;
    inputs.RedOpdFile = req.redOpd;
    // Each named file is read once here on a state of its own, to refuse it
    // before anything is computed; the synthesis reads it again.
    std::unique_ptr<SimState> check;
    for (const std::string* name : {&req.greenOpd, &req.blueOpd, &req.redOpd}) {
        if (name->empty())
            continue;
        if (!check)
            check = std::make_unique<SimState>(inputs);
        const std::filesystem::path path =
            req.opdFolder.empty() ? std::filesystem::path(*name) : std::filesystem::path(req.opdFolder) / *name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return Status::failure(path.string() + ": no such OPD file");
        if (Status st = LoadOpdFile(*check, req.opdFolder, *name); !st)
            return st;
    }
    if (!req.mirrorProfile.empty()) {
        inputs.MirrorProfileFile = req.mirrorProfile;
        if (Status st = LoadMirrorProfile(inputs, req.mirrorProfile); !st)
            return st;
    }
    return loadWavefrontSources(inputs, req);
}

} // namespace

namespace {

// The inputs of the picture the request asks for. A picture file's
// resolution is the one given, else the one its name gives.
PictureInputs pictureInputs(const RenderRequest& req, std::string& note)
{
    PictureInputs in;
    in.kind = CommandLineHandler(req.kind).traits.kind;
    in.size = req.size;
    in.defocus = req.defocus;
    in.separation = req.separation;
    in.angle = req.angle;
    in.magnitudeA = req.magnitudeA;
    in.magnitudeB = req.magnitudeB;
    in.fringes = req.fringes;
    in.wantMtf = !req.mtfCsv.empty();
    in.planetFile = req.input;
    in.controls = req.controls;
    if (TraitsOf(in.kind).shape == PictureShape::FromFile) {
        const NameResolution named = PlanetResolutionInRange(PlanetResolutionFromName(req.input));
        in.planetResolution = req.planetResolution > 0.0 ? req.planetResolution : named.value;
        if (!(req.planetResolution > 0.0))
            note = named.note;
    }
    return in;
}

// The CSV tables: the radial profile and the MTF curves.
void addTables(std::vector<OutputFile>& files, const RenderRequest& req, const PsfProfile& profile,
               const MtfCurves& mtf)
{
    if (!req.profileCsv.empty()) {
        std::ostringstream f;
        f << "radius_arcsec,psf,ee\n";
        for (std::size_t i = 0; i < profile.psf.size(); ++i)
            f << FormatFigure(profile.radiusArcsec[i]) << ',' << FormatFigure(profile.psf[i]) << ','
              << FormatFigure(profile.encircled[i]) << '\n';
        files.push_back({req.profileCsv, f.str()});
    }
    if (!req.mtfCsv.empty()) {
        std::ostringstream f;
        f << "frequency,curve1,curve2\n";
        for (std::size_t i = 0; i < mtf.frequency.size(); ++i)
            f << FormatFigure(mtf.frequency[i]) << ',' << FormatFigure(mtf.curve1[i]) << ','
              << FormatFigure(mtf.curve2[i]) << '\n';
        files.push_back({req.mtfCsv, f.str()});
    }
}

void printStats(const SimState& s, const RenderRequest& req, const PictureInputs& in, const PictureResult& result,
                const PsfProfile& profile, std::ostream& out)
{
    out << "pupil_radius=" << s.PupilRadius << "\n"
        << "pupil_samples=" << s.PupilSampleCount << "\n"
        << "max_aperture=" << s.MaxAperture << "\n"
        << "wave_pv=" << FormatFigure(s.WavePeak - s.WaveValley) << "\n"
        << "wave_rms=" << FormatFigure(s.WaveRms) << "\n";
    if (result.star.present)
        out << "psf_peak=" << FormatFigure(s.LastPsfMax) << "\n"
            << "psf_total=" << FormatFigure(s.PsfTotal) << "\n"
            << "strehl=" << FormatFigure(profile.strehl) << "\n";
    out << "fine_pupil_radius=" << result.finePupilRadius << "\n";
    out << "magnification=" << FormatFigure(s.ViewMagnification) << "\n";
    if (!req.mtfCsv.empty())
        out << "undersampled=" << (result.star.mtf.undersampled ? 1 : 0) << "\n";
    if (const auto stats = HandlerOf(in.kind).stats)
        stats(s, in, out);
    if (!result.label.empty())
        out << "label=" << result.label << "\n";
    out << "zernike_terms=" << (s.Zernike.use ? s.Zernike.termCount() : 0) << "\n";
    if (s.Wft)
        out << "wft_null=" << FormatFigure(s.Wft->nullCoefficient()) << "\n";
}

// One picture of a kind, with its tables, data and figures.
int renderPicture(SimState& s, const RenderRequest& req, std::ostream& out, std::ostream& err)
{
    std::string nameNote;
    const PictureInputs in = pictureInputs(req, nameNote);
    PictureResult result = ComputePicture(s, in);
    if (!result.status)
        return refuse(err, result.status, 2);
    if (!nameNote.empty())
        result.notes.push_back(nameNote);
    std::vector<OutputFile> files;
    if (const Status st = addPicture(files, req.output, shownPicture(s, result, req), req.output); !st)
        return refuse(err, st, 1);
    // The radial profile only when its table or the Strehl figure is asked for.
    const PsfProfile profile =
        req.profileCsv.empty() && !req.stats
            ? PsfProfile{}
            : RadialProfile(s.PsfImage, s.LastPsfMax, s.PupilSampleCount, s.FftSize, s.Params[prmResolution].Value);
    addTables(files, req, profile, result.star.mtf);
    if (!req.wftOut.empty())
        files.push_back({req.wftOut, WavefrontAsWft(s)});
    if (!req.zernikeOut.empty()) {
        const ZernikeFit fit = FitWavefront(s);
        files.push_back({req.zernikeOut, FormatZernikeList(fit.set, {"residual RMS " + FormatFigure(fit.residualRms) +
                                                                     " waves (least squares over the open pupil)"})});
    }
    if (!req.fits.empty()) {
        std::string why;
        files.push_back({req.fits, EncodePictureData(DataOf(s, CommandLineHandler(req.kind).traits.data), why)});
        if (files.back().bytes.empty())
            return refuse(err, Status::failure(req.fits + ": not written: " + why + "."), 1);
    }
    if (const int status = writeOutputs(files, err))
        return status;
    for (const std::string& note : result.notes)
        err << "quillmere-render: note: " << note << "\n";
    if (req.stats)
        printStats(s, req, in, result, profile, out);
    return 0;
}

} // namespace

int RunRender(const RenderRequest& req, std::ostream& out, std::ostream& err)
{
    for (const std::string& note : req.telescopeNotes)
        err << "quillmere-render: note: " << PrintableValue(note) << "\n";
    // The request's inputs as one value; the state is made from them.
    SimInputs inputs;
    inputs.Params = req.params;
    inputs.panel = req.panel;
    inputs.FftSize = static_cast<std::uint16_t>(req.fftSize);
    inputs.MaxAperture = MaxApertureFor(inputs.Params[prmResolution].Value);
    inputs.SelectedWavelengths = req.wavelengths;
    inputs.TurbulenceSeed = req.seed;
    if (const Status st = loadMeasuredInputs(inputs, req); !st)
        return refuse(err, st, 2);
    SimState s(inputs);
    if (req.view != RenderView::Picture)
        return renderView(s, req, out, err);
    if (req.frames > 0)
        return renderFrames(s, req, err);
    return renderPicture(s, req, out, err);
}

Status LoadTelescopeInto(const std::string& file, const std::string& scope, RenderRequest& req)
{
    TelescopeSet set;
    std::vector<std::string> notes;
    if (const Status st = ReadTelescopeFile(file, set, &notes); !st)
        return st;
    int chosen = set.selected;
    if (!scope.empty()) {
        chosen = 0;
        for (std::size_t i = 0; i < set.telescopes.size(); ++i)
            if (set.telescopes[i].name == scope)
                chosen = int(i) + 1;
        if (chosen == 0) {
            bool digits = scope.size() <= 3;
            for (char c : scope)
                digits = digits && c >= '0' && c <= '9';
            const int n = digits ? int(ParseNumber(scope).value_or(0.0)) : 0;
            if (n >= 1 && n <= int(set.telescopes.size()))
                chosen = n;
        }
        if (chosen == 0) {
            std::string names;
            for (const TelescopeRecord& t : set.telescopes)
                names += (names.empty() ? "" : ", ") + t.name;
            return Status::failure("no telescope \"" + scope + "\" in " + file + "; it holds " + names + " (or a number 1 .. " +
                   std::to_string(set.telescopes.size()) + ")");
        }
    }
    const TelescopeRecord& t = set.telescopes[std::size_t(chosen - 1)];
    req.params = t.params;
    req.panel.XShift = set.xShift;
    req.panel.YShift = set.yShift;
    req.opdFolder = set.opdFolder;
    req.greenOpd = set.greenOpd;
    req.blueOpd = set.blueOpd;
    req.redOpd = set.redOpd;
    req.panel.UseMeasuredOpd = set.useOpd;
    req.mirrorProfile = set.mirrorProfile;
    req.panel.UseProfileBox = set.useProfile;
    // Its Zernike set and wavefront file, as the window takes them.
    req.telescopeZernike = set.zernike;
    if (set.useWft && !set.wftFile.empty()) {
        req.wftFile = set.wftFile;
        req.conic = set.conic;
        req.noNull = !set.applyNull;
    }
    req.telescopeNotes = std::move(notes);
    return Status::success();
}

int RenderMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const ParseOutcome parsed = ParseRenderArgs(args, LoadTelescopeInto);
    if (parsed.help) {
        out << RenderUsage();
        return 0;
    }
    if (!parsed.ok) {
        err << "quillmere-render: " << parsed.error << "\n";
        return 2;
    }
    return RunRender(parsed.request, out, err);
}

} // namespace qm
