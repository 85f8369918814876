#pragma once
// Telescope files (.quillscope): every telescope of the list with its name and
// parameters, the misalignment and the measured-wavefront choices, as
// versioned JSON. Reading is all or nothing: a damaged, foreign or newer file
// is refused with what is wrong, and nothing is changed.

#include "engine/params.h"
#include "engine/status.h"
#include "engine/zernike.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Version 2: the published Zernike angle (version 1's sets are turned on
// reading), no "enabled" switch on the parameters.
inline constexpr int kTelescopeFileVersion = 2;
inline constexpr const char* kTelescopeFileSuffix = ".quillscope";
// At most this many telescopes (the panel's list) and bytes.
inline constexpr std::size_t kMaxTelescopesInFile = kMaxListedTelescopes;
inline constexpr std::size_t kMaxTelescopeFileBytes = 1u << 20;

using TelescopeRecord = NamedTelescope;

struct TelescopeSet {
    std::vector<TelescopeRecord> telescopes;
    int selected = 1;   // 1-based
    double xShift = 0.0, yShift = 0.0;   // misalignment, mm
    // Measured wavefronts: the OPD folder and files, the mirror profile.
    std::string opdFolder, greenOpd, blueOpd, redOpd, mirrorProfile;
    bool useOpd = false, useProfile = false;
    // The Zernike set, and the interferometry wavefront file with its null.
    ZernikeSet zernike;
    std::string wftFile;
    double conic = -1.0;
    bool applyNull = true, useWft = false;
    bool operator==(const TelescopeSet&) const = default;
};

// The keyword a parameter has in the file ("aperture", "comaAngle", ...).
std::string_view ParamKeyword(int index);

std::string EncodeTelescopes(const TelescopeSet& set);
// Fills out only when the whole text is a telescope file this program reads;
// the message names what is wrong (and the telescope and value where one is).
// Keys it does not know are read past, each named in notes ("unknown key
// 'Aperture' in telescope 1's parameters ignored").
Status DecodeTelescopes(std::string_view text, TelescopeSet& out, std::vector<std::string>* notes = nullptr);

// Only regular files of at most kMaxTelescopeFileBytes are read. A relative
// OPD folder, mirror profile or wavefront file is taken relative to the
// file's own folder. Notes are "PATH: unknown key ... ignored."
Status ReadTelescopeFile(const std::string& path, TelescopeSet& out, std::vector<std::string>* notes = nullptr);
// Written whole or not at all (a temporary file, a checked close, a rename);
// files inside the telescope file's folder are named relative to it. Refuses
// what its reader would refuse.
Status WriteTelescopeFile(const std::string& path, const TelescopeSet& set);

} // namespace qm
