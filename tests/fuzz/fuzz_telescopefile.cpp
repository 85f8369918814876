// The telescope file reader on any bytes: it refuses or reads; what it reads
// is written and read back to the same telescopes.
#include "imagefiles/telescopefile.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qm::TelescopeSet set;
    if (!qm::DecodeTelescopes(text, set))
        return 0;
    if (set.telescopes.empty() || set.telescopes.size() > qm::kMaxTelescopesInFile)
        std::abort();
    if (set.selected < 1 || set.selected > int(set.telescopes.size()))
        std::abort();
    qm::TelescopeSet again;
    if (!qm::DecodeTelescopes(qm::EncodeTelescopes(set), again) || !(again == set))
        std::abort();
    return 0;
}
