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
    // The transform's factors exp(2 pi i j l R / (Rf N)): M x N (row j) and
    // N x M (row l), made for one (Rf, R, N).
    AlignedFloats twRe, twIm, twtRe, twtIm;
    int twFine = 0, twGrid = 0, twSize = 0;
    // The first product, M x N.
    AlignedFloats midRe, midIm;
    // Each picture row's sum of intensity, added in order afterwards.
    std::vector<double> rowTotals;
};

} // namespace qm
