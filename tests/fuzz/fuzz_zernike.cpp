// The Zernike list reader on any bytes: a refusal names the file and changes
// nothing; an accepted set holds finite coefficients within its order's terms.
#include "engine/zernike.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::ZernikeSet set;
    set.coefficients = {7.0};
    const qm::Status st = qm::ParseZernikeList("fuzz.txt", text, qm::ZernikeOrder::Wyant, 550, set);
    if (!st) {
        if (st.message.rfind("fuzz.txt", 0) != 0 || set.coefficients != std::vector<double>{7.0})
            std::abort();
        return 0;
    }
    if (set.coefficients.empty() || set.coefficients.size() > std::size_t(qm::ZernikeTermCount(set.order)) ||
        !(set.wavelength >= 100 && set.wavelength <= 20000))
        std::abort();
    for (double c : set.coefficients)
        if (!std::isfinite(c))
            std::abort();
    // The set evaluates to finite values over the pupil.
    const qm::ZernikeWavefront w(set, 555);
    for (double r : {0.0, 0.5, 1.0})
        if (!std::isfinite(w.at(r, 0.7)))
            std::abort();
    return 0;
}
