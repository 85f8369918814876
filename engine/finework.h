#pragma once
// The buffers of star images from a fine pupil (finepupil.h), kept with the
// state so that a series of pictures reuses their memory.

#include "engine/aligned.h"

#include <vector>

namespace qm {

struct FinePupilWork {
    // The fine pupil, M x M with M = 2 Rf + 1, row mf at mf * M.
    AlignedFloats pupilRe, pupilIm;
    std::vector<int> spanLo, spanHi;   // open run of each row, lo > hi when closed
    // The transform's factors exp(2 pi i j l R / (Rf N)) for L picture
    // samples: M x L (row j) and L x M (row l), made for one (Rf, R, N, L).
    AlignedFloats twRe, twIm, twtRe, twtIm;
    int twFine = 0, twGrid = 0, twSize = 0, twSide = 0;
    // The first product, M x L.
    AlignedFloats midRe, midIm;
    // The last star's factor to the grid's units (of amplitude).
    double ratio = 1.0;
};

} // namespace qm
