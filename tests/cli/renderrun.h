#pragma once
// quillmere-render run in the test's process: its status and what it printed.

#include "cli/render.h"

#include <sstream>
#include <string>
#include <vector>

namespace qmtest {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome render(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = qm::RenderMain(args, out, err);
    return {status, out.str(), err.str()};
}

} // namespace qmtest
