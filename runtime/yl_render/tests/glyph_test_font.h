// The installed DejaVu Sans (Debian's fonts-dejavu-core), read at run time; the
// font file is never part of the repository.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

inline constexpr const char* k_testFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Empty when the package is missing (scripts/install-deps.sh installs it).
inline const std::vector<uint8_t>& testFontBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file(k_testFontPath, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}
