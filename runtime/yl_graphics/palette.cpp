/*
 * Stores each pixel as a 32-bit word by copying its bytes, so the word's numeric value depends on
 * the machine's byte order. Pixels go in through setEntry and come back through operator[]. The
 * two fill methods size the array first and then write it entry by entry.
 */
#include "yl_graphics/palette.h"

#include <cstdlib>
#include <cstring>

#include "yl_graphics/color_internal.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

uint32_t toWord(const RGBAPixel& pixel) {
    uint32_t word;
    memcpy(&word, &pixel, sizeof(word));
    return word;
}

} // namespace

Palette::Palette(unsigned count) {
    if (count > 0) {
        m_entries.reserve(count > 16 ? count : 16);
        m_entries.resize(count, 0u);
    }
}

void Palette::setEntry(unsigned index, const RGBAPixel& pixel) {
    m_entries[index] = toWord(pixel);
}

void Palette::resize(unsigned count) {
    m_entries.resize(count, 0u);
}

void Palette::makeUniformQuantization() {
    m_entries.resize(256, 0u);
    for (unsigned i = 0; i < 256; ++i) {
        // Entry 182 has the bit fields 5, 5 and 2, which give 160, 160, 128. The last entry, 255,
        // gives 224, 224, 192.
        setEntry(i,
                 RGBAPixel{uint8_t((i >> 5) * 32), uint8_t(((i >> 2) & 7) * 32), uint8_t((i & 3) * 64), 255});
    }
}

void Palette::makeGradient(unsigned first, unsigned last, const Color4& from, const Color4& to) {
    if (last >= m_entries.count()) {
        // The count is 32 bits: last + 1 would wrap to an empty palette.
        if (last == UINT32_MAX) {
            ylMemory_outOfMemory((uint64_t(last) + 1) * sizeof(uint32_t));
        }
        m_entries.resize(last + 1, 0u);
    }
    // Tested after the growth above, so a reversed range can still enlarge the palette.
    if (last < first) {
        return;
    }
    // For entries 0 to 3 from 0.0 to 1.0, steps is 4 and the channel takes 0, 0.25, 0.5 and 0.75.
    float steps = static_cast<float>(last - first + 1);
    Color4 step{(to.r - from.r) / steps, (to.g - from.g) / steps, (to.b - from.b) / steps,
                (to.a - from.a) / steps};
    Color4 current = from;
    for (unsigned i = first;; ++i) {
        setEntry(i, RGBAPixel{color_toU8(current.r), color_toU8(current.g), color_toU8(current.b),
                              color_toU8(current.a)});
        if (i == last) {
            break;
        }
        current.r += step.r;
        current.g += step.g;
        current.b += step.b;
        current.a += step.a;
    }
}

size_t Palette::findNearestIndex(RGBAPixel pixel) const {
    size_t best = 0;
    // One more than the largest possible distance, 3 x 255 = 765, so the first entry is always
    // taken.
    int bestDistance = 766;
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        RGBAPixel entry = (*this)[i];
        int distance = abs(entry.r - pixel.r) + abs(entry.g - pixel.g) + abs(entry.b - pixel.b);
        if (distance == 0) {
            return i;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

RGBAPixel Palette::operator[](size_t index) const {
    RGBAPixel pixel;
    memcpy(&pixel, &m_entries[static_cast<uint32_t>(index)], sizeof(pixel));
    return pixel;
}

} // namespace yorla
