#pragma once
// The planet through the telescope: each colour channel of a picture convolved
// with the star image at its wavelength (blue 450, green 550, red 650 nm),
// keeping the channel's total brightness, composed in DisplayDib.

#include "engine/progress.h"
#include "engine/simstate.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qm {

// A picture of at most 512 x 512 pixels, rows top to bottom, red, green, blue
// bytes; a deeper picture (16 bits a sample, FITS, or scaled down) holds its
// samples as floats on the same 0 .. 255 scale in deep, which is then used.
struct PlanetPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb{};
    std::vector<float> deep{};
};

// Renders the picture at planetResolution pixels per arc-second into DisplayDib
// (the picture centred in the 512 x 512 frame), on a 512 grid. The render runs
// on a state of its own made from the telescope's inputs, which are only read;
// the telescope's state gets the picture and the last star's fine-pupil
// figures. Progress is reported as 0, 33, 66 and 100 of 100.
// Refuses pictures larger than 512 in either direction, or empty ones.
Status RenderPlanet(SimState& s, const PlanetPicture& picture, double planetResolution,
                    const WorkProgress& work = {});

// One channel (0 red, 1 green, 2 blue) convolved with the star of the last
// synthesis: leaves the unit-sum squared magnitude in PsfImage. The batched,
// pruned transforms give exactly what the plain one-line-at-a-time routine
// gives (plain = true, for the tests).
void ConvolvePlanetChannel(SimState& s, const PlanetPicture& picture, int channel, bool plain = false);

// Adds sqrt(PsfImage) times each factor into the accumulator (512 x 512 cells
// of red, green, blue, element (x, y) at 3 (x 512 + y)).
void AccumulatePlanetChannel(const SimState& s, std::vector<float>& planetRgb, double red, double green,
                             double blue);

} // namespace qm
