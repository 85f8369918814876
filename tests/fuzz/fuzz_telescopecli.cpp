// --telescope through the command line on any file: the run is refused with
// one printable line naming the option, or the telescope it reads lies within
// every range the options keep.
#include "cli/render.h"
#include "cli/renderargs.h"
#include "fuzzfile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qmfuzz::writeScratch("t.quillscope", data, size);
    const qm::ParseOutcome o =
        qm::ParseRenderArgs({"star", "--telescope", path, "--scope", "2", "-o", "x.png"}, qm::LoadTelescopeInto);
    if (!o.ok) {
        if ((o.error.rfind("--telescope: ", 0) != 0 && o.error.rfind("--aperture: ", 0) != 0) ||
            !qmfuzz::printableLine(o.error))
            std::abort();
        return 0;
    }
    const qm::RenderRequest& r = o.request;
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        const double v = r.params[i].Value;
        if (!std::isfinite(v) || v < qm::kParamRanges[i].lo || v > qm::kParamRanges[i].hi)
            std::abort();
    }
    if (std::fabs(r.panel.XShift) > 40 ||
        std::fabs(r.panel.YShift) > 40)
        std::abort();
    return 0;
}
