// Writes gettext message catalogues as the standard catalogue compiler lays
// them out: a 28-byte header, the table of source texts at 28, the table of
// translations at 28 + 8N, a hashing table of S words, then the source texts
// and the translations, each with a NUL. Fields can be spoiled for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct MOCatalogue {
    std::vector<std::pair<std::string, std::string>> pairs; // source text, translation
    uint32_t magic = 0x950412de;
    uint32_t revision = 0;
    uint32_t hashSize = 0;       // S
    int64_t count = -1;          // N in the header; -1: the number of pairs
    bool wrongOffsets = false;   // header offsets that point nowhere
    std::vector<uint8_t> bytes() const {
        uint32_t n = uint32_t(pairs.size());
        uint32_t sources = 28;
        uint32_t translations = sources + 8 * n;
        uint32_t hashing = translations + 8 * n;
        uint32_t texts = hashing + 4 * hashSize;
        std::vector<uint8_t> out;
        auto u32 = [&out](uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(uint8_t(value >> (8 * i)));
            }
        };
        u32(magic);
        u32(revision);
        u32(count < 0 ? n : uint32_t(count));
        u32(wrongOffsets ? 0xFFFFFFF0u : sources);
        u32(wrongOffsets ? 7u : translations);
        u32(hashSize);
        u32(wrongOffsets ? 3u : hashing);
        uint32_t offset = texts;
        for (const auto& pair : pairs) {
            u32(uint32_t(pair.first.size()));
            u32(offset);
            offset += uint32_t(pair.first.size()) + 1;
        }
        for (const auto& pair : pairs) {
            u32(uint32_t(pair.second.size()));
            u32(offset);
            offset += uint32_t(pair.second.size()) + 1;
        }
        for (uint32_t i = 0; i < hashSize; ++i) {
            u32(0xEEEEEEEEu); // not read
        }
        for (const auto& pair : pairs) {
            out.insert(out.end(), pair.first.begin(), pair.first.end());
            out.push_back(0);
        }
        for (const auto& pair : pairs) {
            out.insert(out.end(), pair.second.begin(), pair.second.end());
            out.push_back(0);
        }
        return out;
    }
};
