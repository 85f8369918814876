// The .wft reader on any bytes: a refusal changes nothing; an accepted file
// has as many values as its sides say, all finite, and resamples to finite
// values over the pupil.
#include "engine/wftfile.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::WftFile f;
    f.columns = 3;
    const qm::Status st = qm::ParseWft("fuzz.wft", text, f);
    if (!st) {
        if (st.message.empty() || f.columns != 3 || !f.values.empty())
            std::abort();
        return 0;
    }
    if (f.columns < 2 || f.rows < 2 || f.values.size() != std::size_t(f.columns) * std::size_t(f.rows))
        std::abort();
    for (float v : f.values)
        if (!std::isfinite(v))
            std::abort();
    if (!(f.rx > 0) || !(f.ry > 0) || !(f.lambda > 0))
        std::abort();
    const qm::MeasuredWavefront m(f, -1.0, true);
    for (double x : {-1.0, -0.3, 0.0, 0.6, 1.0})
        if (!std::isfinite(m.at(x, 0.2)))
            std::abort();
    return 0;
}
