/*
 * Reads and writes FITS images through cfitsio, which is opened with dlopen on first use rather
 * than linked in. fitsLibrary binds the needed functions once and records in missing why they are
 * unavailable; every public entry checks that string before calling any pointer. EncodeFitsImage
 * builds a one-image float file in a memory buffer and returns its bytes, which WriteFitsImage
 * writes whole. ReadFitsPicture reads the file's bytes itself, opens them as a memory file, and
 * checks the axes, the size limits and that the declared pixels are present before it allocates
 * and reads them as floats. ReadFitsImage accepts only a single plane.
 */
#include "imagefiles/fits.h"

#include "engine/safefile.h"
#include "imagefiles/picturelimits.h"

#include <cmath>
#include <cstdlib>

#include <dlfcn.h>
#include <fitsio.h>

namespace qm {

namespace {

// cfitsio is loaded when a FITS file is first written or read, not at start:
// through its network support it brings some thirty libraries whose loading
// would slow every start of the program and of quillmere-render.
struct FitsLibrary {
    // Every caller checks this before using a pointer: empty means all fourteen pointers below are
    // bound.
    std::string missing;   // why it could not be loaded; empty when loaded
    // Each pointer takes the exact type of the cfitsio function it stands for, through decltype on
    // the header's declaration, so every call is checked against the header's prototypes.
    decltype(&ffimem) createMemory = nullptr;
    decltype(&ffomem) openMemory = nullptr;
    decltype(&ffghadll) hduAddress = nullptr;
    decltype(&ffgidt) imageType = nullptr;
    decltype(&ffclos) closeFile = nullptr;
    decltype(&ffcrim) createImage = nullptr;
    decltype(&ffukys) updateKeyString = nullptr;
    decltype(&ffukyd) updateKeyDouble = nullptr;
    decltype(&ffppr) writeImage = nullptr;
    decltype(&ffgidm) imageDimensions = nullptr;
    decltype(&ffgisz) imageSize = nullptr;
    decltype(&ffgpv) readImage = nullptr;
    decltype(&ffgerr) errorText = nullptr;
    decltype(&ffgkys) readKeyString = nullptr;
};

// Looks name up in handle and stores it cast to F's pointer type; false when the symbol is absent,
// so a chain of && stops at the first missing function.
template <typename F>
bool bind(void* handle, const char* name, F& f)
{
    f = reinterpret_cast<F>(::dlsym(handle, name));
    return f != nullptr;
}

const FitsLibrary& fitsLibrary()
{
    // A function-local static: the library is opened on the first call only, and the language
    // makes that first initialisation thread-safe. The handle is never closed, so the bound
    // pointers stay valid for the rest of the run.
    static const FitsLibrary lib = [] {
        FitsLibrary l;
        const std::string name = "libcfitsio.so." + std::to_string(CFITSIO_SONAME);
        // RTLD_NOW resolves the library's symbols at once, so an incomplete install fails here
        // rather than on a later call; RTLD_LOCAL keeps its symbols out of the global lookup.
        void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            l.missing = "the FITS library " + name + " is not installed";
            return l;
        }
        // Because && short-circuits, the pointers after the first absent symbol stay null; that is
        // harmless, because missing is then set and no caller touches them.
        const bool all = bind(h, "ffimem", l.createMemory) && bind(h, "ffomem", l.openMemory) &&
                         bind(h, "ffghadll", l.hduAddress) && bind(h, "ffgidt", l.imageType) &&
                         bind(h, "ffclos", l.closeFile) && bind(h, "ffcrim", l.createImage) &&
                         bind(h, "ffukys", l.updateKeyString) && bind(h, "ffukyd", l.updateKeyDouble) &&
                         bind(h, "ffppr", l.writeImage) && bind(h, "ffgidm", l.imageDimensions) &&
                         bind(h, "ffgisz", l.imageSize) && bind(h, "ffgpv", l.readImage) &&
                         bind(h, "ffgerr", l.errorText) && bind(h, "ffgkys", l.readKeyString);
        if (!all)
            l.missing = "the FITS library " + name + " lacks a function this program uses";
        return l;
    }();
    return lib;
}

std::string fitsError(const FitsLibrary& lib, int status)
{
    // Zero-filled so the text is terminated even if nothing is written into it.
    char text[FLEN_STATUS] = {};
    lib.errorText(status, text);
    return text;
}

} // namespace

// One numeric keyword per telescope parameter, in the table's order, then the wavelength, the
// transform size and the pixel scale; the text field is left empty on all of them, so each is
// written as a number.
std::vector<FitsKeyword> TelescopeKeywords(const ParamTable& params, int wavelength, int fftSize,
                                           double arcsecPerPixel)
{
    // Row i must name parameter i: the rows are paired with params by index alone. Each name keeps
    // to FITS's eight-character keyword limit.
    static const char* const names[kParamCount][2] = {
        {"RESOLUTN", "picture pixels per arcsec"}, {"APERTURE", "aperture in mm"},
        {"OBSTRUCT", "central obstruction, % of the diameter"}, {"FOCUS", "defocus in waves"},
        {"COMA", "coma in waves"}, {"COMAANGL", "coma angle in degrees"},
        {"ASTIG", "astigmatism in waves"}, {"ASTIGANG", "astigmatism angle in degrees"},
        {"LSA", "third-order spherical in waves"}, {"HSA", "fifth-order spherical in waves"},
        {"PINCH", "pinched optics in waves"}, {"PINCHANG", "pinch angle in degrees"},
        {"TUBE", "tube current in waves"}, {"TUBERAD", "tube current start, fraction of radius"},
        {"CHROMLAT", "lateral colour in waves"}, {"CHROMSHF", "longitudinal colour in waves"},
        {"TURBULEN", "seeing strength"}, {"FOCRATIO", "focal ratio"},
    };
    std::vector<FitsKeyword> k;
    for (int i = 0; i < kParamCount; ++i)
        k.push_back({names[i][0], params[std::size_t(i)].Value, names[i][1], {}});
    k.push_back({"WAVELEN", double(wavelength), "wavelength in nm", {}});
    k.push_back({"FFTSIZE", double(fftSize), "transform size N", {}});
    k.push_back({"PIXSCALE", arcsecPerPixel, "arcsec per pixel", {}});
    return k;
}

std::string EncodeFitsImage(int width, int height, const std::vector<float>& data,
                            const std::vector<FitsKeyword>& keywords, const std::string& content, std::string& why)
{
    why.clear();
    // Extra samples beyond width x height are ignored; fewer than that is refused.
    if (width < 1 || height < 1 || data.size() < std::size_t(width) * std::size_t(height)) {
        why = "no data";
        return {};
    }
    const FitsLibrary& lib = fitsLibrary();
    if (!lib.missing.empty()) {
        why = lib.missing;
        return {};
    }
    // A file in memory: no name reaches cfitsio, so none is read as its
    // extended syntax, and the bytes go to disk with the run's other outputs.
    void* buffer = nullptr;
    std::size_t size = 0;
    fitsfile* f = nullptr;
    // One status runs through every call below: cfitsio functions do nothing when handed a nonzero
    // status, so the first error is the one reported.
    int status = 0;
    // The memory file grows through std::realloc, which updates buffer and size as it goes; that
    // is why buffer is released with std::free at the end, on failure too.
    lib.createMemory(&f, &buffer, &size, 0, std::realloc, &status);
    // NAXIS1 is the width and NAXIS2 the height, so data[y * width + x] is written row by row.
    long axes[2] = {width, height};
    lib.createImage(f, FLOAT_IMG, 2, axes, &status);
    char contentKey[] = "CONTENT";
    lib.updateKeyString(f, contentKey, content.c_str(), "what the image holds", &status);
    for (const FitsKeyword& k : keywords)
        if (k.text.empty())
            lib.updateKeyDouble(f, k.name.c_str(), k.value, -10, k.comment.c_str(), &status);
        else
            lib.updateKeyString(f, k.name.c_str(), k.text.c_str(), k.comment.c_str(), &status);
    // FITS counts elements from 1. The const_cast only satisfies the non-const parameter; the
    // samples are read, not changed.
    lib.writeImage(f, TFLOAT, 1, LONGLONG(width) * height, const_cast<float*>(data.data()), &status);
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    // dataEnd is the end of the single image's padded data, hence the file's length; size is the
    // allocated buffer, which may be larger.
    lib.hduAddress(f, &headStart, &dataStart, &dataEnd, &status);
    // The file is closed even after an error, with its own status, so the earlier error is not
    // overwritten; the close's error counts only when nothing failed before it.
    int closeStatus = 0;
    if (f)
        lib.closeFile(f, &closeStatus);
    if (status == 0)
        status = closeStatus;
    std::string bytes;
    // dataEnd <= size keeps the copy inside the buffer.
    if (status == 0 && buffer && dataEnd > 0 && std::size_t(dataEnd) <= size)
        bytes.assign(static_cast<const char*>(buffer), std::size_t(dataEnd));
    else
        why = status != 0 ? fitsError(lib, status) : "the FITS library gave no file";
    std::free(buffer);
    return bytes;
}

Status WriteFitsImage(const std::string& path, int width, int height, const std::vector<float>& data,
                      const std::vector<FitsKeyword>& keywords, const std::string& content)
{
    std::string why;
    const std::string bytes = EncodeFitsImage(width, height, data, keywords, content, why);
    // An empty result always comes with why set, since EncodeFitsImage fills it on every failing
    // path.
    if (bytes.empty())
        return Status::failure(path + ": not written: " + why + ".");
    return WriteFilesAtomically({{path, bytes}});
}

// Problems of content are gathered in why, cfitsio's in status; each step runs only while both are
// clear, and the file is closed before every return.
Status ReadFitsPicture(const std::string& path, int& width, int& height, int& planes, std::vector<float>& data,
                       FitsPictureInfo* info, bool frames)
{
    const FitsLibrary& lib = fitsLibrary();
    if (!lib.missing.empty())
        return Status::failure(path + ": " + lib.missing + ".");
    std::string bytes;
    if (Status st = ReadOutsideFile(path, kMaxPictureFileBytes, "a picture", bytes); !st)
        return st;
    // Opened from memory: the name is never read as cfitsio's extended syntax.
    // cfitsio reads whole 2880-byte records: a file cut short is padded with
    // zeros, and only its own bytes count as its pixels below.
    const std::size_t fileBytes = bytes.size();
    // Example: a 5000-byte file is rounded up to two 2880-byte records, 5760 bytes, and one more
    // zero record is added, giving 8640.
    bytes.resize((fileBytes + 2879) / 2880 * 2880 + 2880, '\0');
    // cfitsio reads bytes in place and is given no reallocation function, so bytes must not change
    // until the file is closed below.
    void* buffer = bytes.data();
    std::size_t size = bytes.size();
    fitsfile* f = nullptr;
    int status = 0, axesCount = 0, bitpix = 0;
    // The third axis defaults to 1, so a 2-D picture counts as one plane in the sizes below and in
    // planes.
    long axes[3] = {0, 0, 1};
    char memoryName[] = "picture.fits";
    lib.openMemory(&f, memoryName, READONLY, &buffer, &size, 0, nullptr, &status);
    lib.imageDimensions(f, &axesCount, &status);
    std::string why;
    if (status == 0 && axesCount != 2 && axesCount != 3)
        why = "not a 2-D picture or three colour planes (" + std::to_string(axesCount) + " axes)";
    if (status == 0 && why.empty())
        lib.imageSize(f, axesCount, axes, &status);
    // Without frames a cube is accepted only as one plane or as three colour planes.
    if (status == 0 && why.empty() && axesCount == 3 && !frames && axes[2] != 1 && axes[2] != 3)
        why = std::to_string(axes[2]) + " planes, not 1 or 3";
    // Multiplied in double so huge axes cannot overflow. kMaxCubeSamples >> 20 prints the limit in
    // units of 2^20 samples: 64 << 20 prints as 64.
    if (status == 0 && why.empty() && axesCount == 3 && frames &&
        (axes[2] < 1 || double(axes[0]) * double(axes[1]) * double(axes[2]) > double(kMaxCubeSamples)))
        why = "a cube of " + std::to_string(axes[2]) + " frames of " + std::to_string(axes[0]) + " x " +
              std::to_string(axes[1]) + ", more than the limit of " + std::to_string(kMaxCubeSamples >> 20) +
              " M samples";
    if (status == 0 && why.empty())
        if (const Status st = CheckPictureSize(path, axes[0], axes[1]); !st) {
            lib.closeFile(f, &status);
            return st;
        }
    // The pixels the header declares must be in the file before room is made for them.
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    lib.imageType(f, &bitpix, &status);
    lib.hduAddress(f, &headStart, &dataStart, &dataEnd, &status);
    // Each sample takes |bitpix| / 8 bytes: a 1000 x 1000 image of bitpix -32 whose data starts at
    // 2880 needs 4,002,880 bytes. fileBytes, not the padded size, is compared, so the zero padding
    // is never taken for pixels.
    if (status == 0 && why.empty() &&
        double(dataStart) + double(axes[0]) * double(axes[1]) * double(axes[2]) * std::abs(bitpix) / 8.0 >
            double(fileBytes))
        why = "the file ends before the pixels its header declares";
    std::vector<float> pixels;
    if (status == 0 && why.empty()) {
        // The product fits, because the picture limits and the cube limit have bounded it above.
        pixels.resize(std::size_t(axes[0] * axes[1] * axes[2]));
        // A null value of 0 tells cfitsio to leave undefined samples as they are, so undefined
        // floats stay NaN.
        float nothing = 0.0f;
        int anyNull = 0;
        // Read as TFLOAT, cfitsio converts each sample to float with BZERO and BSCALE applied.
        lib.readImage(f, TFLOAT, 1, LONGLONG(pixels.size()), &nothing, pixels.data(), &anyNull, &status);
    }
    // The row order, where the header says it (a missing keyword is no error).
    bool topDown = false;
    if (status == 0 && why.empty()) {
        char order[FLEN_VALUE] = {};
        // A separate status, so a missing ROWORDER leaves the picture's status clear.
        int keyStatus = 0;
        char key[] = "ROWORDER";
        lib.readKeyString(f, key, order, nullptr, &keyStatus);
        // A prefix test, since the stored value may carry trailing spaces.
        topDown = keyStatus == 0 && std::string(order).rfind("TOP-DOWN", 0) == 0;
    }
    int closeStatus = 0;
    if (f)
        lib.closeFile(f, &closeStatus);
    // A cfitsio error is reported before a content problem; width, height, planes and data are set
    // only on success.
    if (status != 0)
        return Status::failure(path + ": not a FITS picture this program reads (" + fitsError(lib, status) + ").");
    if (!why.empty())
        return Status::failure(path + ": " + why + ".");
    width = int(axes[0]);
    height = int(axes[1]);
    planes = int(axes[2]);
    data = std::move(pixels);
    if (info)
        *info = {bitpix, topDown};
    return Status::success();
}

Status ReadFitsImage(const std::string& path, int& width, int& height, std::vector<float>& data)
{
    int w = 0, h = 0, planes = 0;
    std::vector<float> values;
    if (Status st = ReadFitsPicture(path, w, h, planes, values); !st)
        return st;
    // Without frames, ReadFitsPicture gives only 1 or 3 planes, so anything other than 1 here is
    // three.
    if (planes != 1)
        return Status::failure(path + ": three planes, not one image.");
    width = w;
    height = h;
    data = std::move(values);
    return Status::success();
}

} // namespace qm
