#pragma once
// A photo of a defocused star made ready for the fit: the star found, a
// square stamp cut about it, the background and its noise read from the
// stamp's border, clipped (saturated) pixels marked so the fit leaves them
// out, and the refusals a fit cannot get past.
#include "engine/status.h"

#include <vector>

namespace qm::fit {

// Counts (or any linear unit) as displayed: row 0 at the top.
struct Photo {
    int width = 0, height = 0;
    std::vector<double> values;   // row r at r * width
    // Optional, the same size: 1 where the camera clipped the pixel (an
    // average of frames of which one was clipped there).
    std::vector<unsigned char> clipped;
    double at(int x, int y) const { return values[std::size_t(y) * width + x]; }
};

struct PrepareOptions {
    // The camera's clipping level in the photo's units; 0: found from the
    // photo (a flat top at its largest value).
    double saturation = 0.0;
    // More than this share of the star's lit pixels clipped is refused.
    double maxSaturatedShare = 0.25;
};

struct PreparedStar {
    int side = 0;                        // the stamp's pixels a side
    int left = 0, top = 0;               // where the stamp lies in the photo
    std::vector<double> stamp;           // background included, row 0 at the top
    std::vector<unsigned char> use;      // 0: left out of the fit (clipped)
    double background = 0.0;             // per pixel
    double noise = 0.0;                  // the background's standard deviation
    int saturated = 0;                   // pixels left out as clipped
    double centreX = 0.0, centreY = 0.0; // the light's centre, stamp pixels from its centre, y up
    double outerRadius = 0.0;            // pixels: where the disc's edge falls to half its level
    double innerRadius = 0.0;            // pixels: the hole's edge likewise; 0 when it is not dark
    double holeX = 0.0, holeY = 0.0;     // the hole's centre less the disc's, pixels, y up
    double flux = 0.0;                   // the star's light in the stamp, background removed
};

// Finds the star (the brightest extended blob) and cuts its stamp. Refuses,
// with the reason: an empty or non-finite photo, no star, a star in focus or
// a disc under 10 pixels across, a disc the frame cuts, too much of it
// clipped.
Status PrepareStar(const Photo& photo, const PrepareOptions& options, PreparedStar& out);

} // namespace qm::fit
