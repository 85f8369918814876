#pragma once
// FITS files as a camera's software writes them, from the standard's layout
// (not the program's writer): 16-bit unsigned counts stored as signed with
// BZERO 32768, 2880-byte records, big-endian, the first row the photo's
// bottom; several frames make a cube (NAXIS3).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

// frames: each a photo of w x h counts, row 0 at the top.
inline std::string Fits16Frames(const std::vector<std::vector<double>>& frames, int w, int h)
{
    auto card = [](std::string s) {
        s.resize(80, ' ');
        return s;
    };
    auto number = [](const char* key, long v) {
        std::string s = key;
        s.resize(8, ' ');
        std::string value = std::to_string(v);
        return s + "= " + std::string(20 - value.size(), ' ') + value;
    };
    const bool cube = frames.size() > 1;
    std::string out = card("SIMPLE  =                    T") + card(number("BITPIX", 16)) +
                      card(number("NAXIS", cube ? 3 : 2)) + card(number("NAXIS1", w)) + card(number("NAXIS2", h));
    if (cube)
        out += card(number("NAXIS3", long(frames.size())));
    out += card(number("BZERO", 32768)) + card("END");
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    for (const std::vector<double>& photo : frames)
        for (int row = h - 1; row >= 0; --row)
            for (int x = 0; x < w; ++x) {
                const long v = std::lround(photo[std::size_t(row) * w + x]) - 32768;
                const auto u = std::uint16_t(std::int16_t(v));
                out += char(u >> 8);
                out += char(u & 0xff);
            }
    out.resize((out.size() + 2879) / 2880 * 2880, '\0');
    return out;
}

inline std::string Fits16(const std::vector<double>& photo, int w, int h)
{
    return Fits16Frames({photo}, w, h);
}

} // namespace qmtest
