#pragma once
// Two pictures of one kind side by side on one brightness scale: two
// telescopes (one of them perhaps made perfect), or one telescope at two
// focus settings. Each side is computed on a scratch engine state filled
// from the program's inputs, so the main state and its pictures stay as
// they are.

#include "engine/simstate.h"
#include "engine/status.h"

#include <QImage>
#include <QString>

#include <array>
#include <string>

namespace qm {

enum class CompareKind { Star, IntraExtra };

struct CompareSide {
    ParamTable params = DefaultParams();   // the telescope
    bool perfect = false;   // every aberration off: no terms, no Zernike set, no wavefront file, aligned
    double focus = 0.0;     // star: the focus (waves); pair: the defocus either side (waves)
    QString name;           // the telescope's name, for the caption
};

struct ComparedPictures {
    std::array<QImage, 2> pictures;
    std::array<QString, 2> captions;   // "Mirror, perfect optics, focus 0.00 waves, Strehl 1.00"
    std::array<double, 2> peaks{};     // each side's brightest light before the common scale
    Status status;
};

// Both sides at size x size (a pair: 2 size x size), the brighter side's
// brightest light white and the other on the same scale. from holds the
// inputs (Zernike set, wavefront files, panel); scratch is overwritten.
ComparedPictures ComparePictures(const SimState& from, SimState& scratch, CompareKind kind, int size,
                                 const std::array<CompareSide, 2>& sides);

// The two pictures on one sheet with their captions under them, for showing and saving.
QImage CompareSheet(const ComparedPictures& compared);

} // namespace qm
