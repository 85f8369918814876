#pragma once
// quillmere-fit: the telescope's aberrations fitted to a photo of a
// defocused star, from the command line.
//
//   quillmere-fit [--intra FILE] [--extra FILE] --aperture MM
//     (--focal-length MM | --focal-ratio F) --obstruction PCT
//     (--pixel-size UM [--binning B] | --pixel-scale ARCSEC) [--wavelength NM]
//     [--gain E_PER_COUNT] [--terms 11|22] [--flip-x] [--flip-y] [--rotate DEG]
//     [--json OUT.json] [--zernike-out OUT.csv] [--report OUT.png]
//     [--channel sum|red|green|blue]
//
// Exit status 0 with a fit; 2 with the reason on standard error and nothing
// written; 1 when an output could not be written (nothing of the run left).

#include <iosfwd>
#include <string>
#include <vector>

namespace qm {

int FitMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qm
