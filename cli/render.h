#pragma once
// quillmere-render: star-test pictures from the command line, for atlases and
// scripts. Parsing (renderargs.h) and running are separate so both can be
// tested in-process.

#include "cli/renderargs.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace qm {

// Exit status: 0 done, 2 bad input (nothing written), 1 a file could not be
// written (nothing of this run is left).
int RunRender(const RenderRequest& request, std::ostream& out, std::ostream& err);

// --telescope's reader: the telescope `scope` (a name, or a number 1 .. n;
// empty: the file's selected one) of a .quillscope file, its misalignment and
// measured wavefronts, into the request.
Status LoadTelescopeInto(const std::string& file, const std::string& scope, RenderRequest& req);

// Parses and runs; what main() does.
int RenderMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qm
