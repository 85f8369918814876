#pragma once
// Interferometry wavefront files (.wft), the common amateur format: the
// number of columns, the number of rows, then columns x rows values one a
// line (waves at the file's wavelength), the map's top row first and its
// bottom row last, then lines "outside ellipse CX CY RX RY" (the pupil in
// samples, CX counted from the left column and CY from the bottom row),
// optionally "obstruction ellipse CX CY RX RY", "DIAM D" (mm), "ROC R" (mm),
// "Lambda L" (nm), "Do Not use null" and "ellipse_vertical_axis V".
//
// Orientation: the file's columns run left to right as the wavefront map
// shows them; in memory its rows are kept from the bottom of the map up.
//
// The null: such files usually hold a mirror measured at its centre of
// curvature, where a perfect conic still shows spherical aberration. In this
// program's sign of W (positive where the extra-focal defocus is: a zone whose
// light travels a longer path to the reference point has negative W), the
// centre-of-curvature wavefront of a conic K of diameter D and radius of
// curvature R holds K r^4 / (4 R^3 lambda), which on the pupil is the wyant
// Z8 term of coefficient K D^4 1e6 / (384 R^3 lambda) (D, R in mm, lambda in
// nm) plus piston and defocus. Unless the file says "Do Not use null", that
// term is subtracted.

#include "engine/status.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {


struct WftFile {
    int columns = 0, rows = 0;
    std::vector<float> values;        // row k (from the bottom of the map) at k * columns
    double cx = 0, cy = 0, rx = 0, ry = 0;   // the pupil: centre and radii in samples
    bool obstructed = false;
    double ox = 0, oy = 0, orx = 0, ory = 0;
    double diameter = 0, roc = 0, lambda = 0;   // mm, mm, nm
    bool noNull = false;
};

// Largest sides and file size taken.
inline constexpr int kMaxWftSide = 4096;
inline constexpr std::size_t kMaxWftBytes = 256u << 20;

Status ParseWft(const std::string& fileName, std::string_view text, WftFile& out);
Status ReadWftFile(const std::string& path, WftFile& out);

// The wyant Z8 coefficient of the null (waves at the file's wavelength).
double WftNullCoefficient(const WftFile& file, double conic);

// A measured wavefront on the program's own grid over the unit pupil: W at
// (x, y) = (i / radius, j / radius), x along the first plane index and y along
// the second as the pupil's coordinates run, in waves at its wavelength.
class MeasuredWavefront {
public:
    static constexpr int kRadius = 128;
    // The file resampled: bilinear between the file's samples inside its
    // pupil, never pulling in a sample outside it or behind its obstruction; the null subtracted unless
    // the file says not to or applyNull is false.
    MeasuredWavefront(const WftFile& file, double conic, bool applyNull);
    double wavelength() const { return wavelength_; }
    double nullCoefficient() const { return null_; }
    // W in waves at the values' wavelength, bilinear on the grid; 0 outside.
    double at(double x, double y) const;
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    static constexpr int kSide = 2 * kRadius + 1;
    std::vector<float> w_;   // (i + kRadius) * kSide + (j + kRadius)
    double wavelength_ = 550.0;
    double null_ = 0.0;
    std::string name_;
};

// The wavefront at focus as a .wft ("Do Not use null"): side x side samples
// over the pupil, values (row k from the bottom of the map at k * side) in
// waves at lambda nm, written top row first with six significant digits;
// masked or obstructed points are given as 0.
std::string FormatWft(int side, double diameterMm, double rocMm, double lambdaNm, double obstruction,
                      const std::vector<float>& values);

} // namespace qm
