#pragma once
// Photos of a defocused star read from their files as displayed: FITS (its
// first row is the bottom unless ROWORDER says otherwise; a cube's frames, or
// three colour planes), 16-bit TIFF, PNG and JPEG; a colour channel or the
// channels' sum; flipped and turned as the camera asks; and several frames
// (of a cube or of several files) brought onto the star and averaged.
#include "engine/status.h"
#include "fit/photo.h"

#include <string>
#include <vector>

namespace qm {

enum class PhotoChannel { Sum, Red, Green, Blue };

struct PhotoReading {
    bool flipX = false, flipY = false;
    double rotateDegrees = 0.0;   // counter-clockwise, as displayed
    PhotoChannel channel = PhotoChannel::Sum;
};

// Every frame of one file. Notes say what the reader had to assume.
Status ReadStarFrames(const std::string& path, const PhotoReading& reading, std::vector<fit::Photo>& frames,
                      std::vector<std::string>& notes);

// One photo from the frames of several files: each frame moved by whole
// pixels so that its star's light lies where the first frame's does, then the
// frames averaged over the area they all cover. A frame of another size is
// refused. frameCount gets the number of frames averaged.
Status CombineStarFrames(const std::vector<std::string>& paths, const PhotoReading& reading, fit::Photo& photo,
                         int& frameCount, std::vector<std::string>& notes);

} // namespace qm
