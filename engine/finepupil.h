#pragma once
// Star images from a pupil sampled finer than the grid.
//
// The grid ties the pupil's sampling to the picture's scale: a pupil of R
// samples in radius on an N-point grid gives pictures of N samples a side.
// When W changes quickly between neighbouring samples (a defocused star, strong
// coma, seeing), the grid pupil is a staircase of phase and of edge: the light
// aliases, wraps around the picture, and rings break into squares. Such a
// wavefront is sampled afresh on a finer pupil, with a soft-edged aperture, and
// imaged straight onto the picture's N x N samples (the same centre and scale)
// by a matrix Fourier transform: two complex matrix products, no wrap-around.

#include "engine/simstate.h"

#include <memory>
#include <vector>

namespace qm {

// Largest change of W (waves) between neighbouring open samples of the last
// synthesis, along either grid axis; 0 when no two open samples neighbour.
double LargestPupilStep(const SimState& s);

// Steps up to this many waves per grid sample are imaged on the grid as they
// always were (on a grid pupil of at least kMinPupilRadius). Measured against
// a converged picture of defocused stars on grid pupils of 34 and 40 samples:
// steps of 0.042 and 0.048 are within 0.3 grey levels on average and 3 at the
// 99th percentile; 0.056 reaches 5 (12 at most), where the fine pupil gives 2.
inline constexpr double kGridStepLimit = 0.05;

// The fine pupil changes by at most this many waves between its samples:
// within 0.5 grey levels on average and 3 at the 99th percentile of a
// converged picture for 1 to 8 waves of defocus with spherical aberration,
// astigmatism or coma.
inline constexpr double kFineStep = 1.0 / 5.0;

// The coarsest pupil imaged: a grid pupil of fewer samples in radius (a small
// telescope at high power) draws a staircase of an edge whose rings are off
// by several grey levels even in focus, so it is sampled afresh at this
// radius. Measured against a converged picture: a soft-edged pupil of radius
// 9 / 16 / 24 / 32 is off by 15 / 6 / 3 / 2 grey levels at the 99th percentile.
inline constexpr int kMinPupilRadius = 32;

// The finest pupil made, whatever the wavefront: 1025 samples across.
inline constexpr int kMaxFinePupilRadius = 512;

// The fine pupil's radius in samples for a grid of radius gridRadius whose
// largest step is step waves: kFineStep per sample at most, never coarser than
// the grid nor than kMinPupilRadius, at most kMaxFinePupilRadius.
int FinePupilRadiusFor(int gridRadius, double step);

// Whether the star of the last synthesis is imaged from a fine pupil, and of
// which radius (0: on the grid). Follows SimState::FinePupil; automatically,
// the grid is kept when its pupil is at least kMinPupilRadius in radius and
// no step exceeds kGridStepLimit.
int ChooseFinePupil(SimState& s);

// The intensity of the star of the last synthesis, imaged from a pupil of
// fineRadius samples in radius onto the picture's N x N samples: centred in
// PsfImage as the grid path centres it (sample offset (k, l) from the centre
// at (256 + k, 256 + l)), in the grid's units (a perfect pupil's peak is
// PupilSampleCount^2, so the Strehl ratio reads the same). Sets PsfMax and
// PsfTotal: all the light of the image plane, in the frame or beyond it (by
// Parseval, from the pupil's open area), so the unit-sum plane holds each
// sample's share of the star's light. False, with nothing written, when
// nothing of the fine pupil is open.
bool FinePupilIntensity(SimState& s, int fineRadius);

// The fine pupil at the grid's own sampling (fineRadius = PupilRadius): then
// the matrix transform is the grid's, and the transform engine does it. Puts
// the pupil, soft-edged and in the grid's units, into SpecRe / SpecIm about
// the grid's centre, everything else of the square lo .. hi (both indices)
// zero; the transform need read nothing outside it. False, with nothing
// written, when nothing of it is open.
bool FinePupilOnGrid(SimState& s, int& lo, int& hi);

// A star imaged from a fine pupil whose light reaches beyond its N x N
// frame (a disc wider than the picture's field), kept so that a wider field
// can be imaged when the eyepiece's power drops.
struct FineStar {
    FinePupilWork pupil;   // the pupil and its spans
    int fine = 0, grid = 0, size = 0;
    double ratio = 1.0;    // of amplitude, to the grid's units
    int reach = 0;         // samples from the centre its light reaches (rays and diffraction)
};

// The widest field FineStarField makes.
inline constexpr int kMaxFieldSide = 2048;

// The last star, when FinePupilIntensity imaged it and its light reaches
// beyond the frame; null otherwise.
std::shared_ptr<const FineStar> LastFineStarBeyondFrame(const SimState& s);

// The star's intensity, in the grid's units, over side x side samples about
// its centre (side rounded up to a multiple of 32, at most kMaxFieldSide),
// row y at y x side.
std::vector<float> FineStarField(SimState& s, const FineStar& star, int side);

} // namespace qm
