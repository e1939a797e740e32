// A colour palette: a growable array of pixels with uniform quantisation,
// gradients and nearest-colour search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"

namespace yorla {

// Entries are 4-byte aligned words from the default allocator. Indexes given
// to setEntry and operator[] must be below count().
class Palette {
public:
    // count entries of transparent black, room for at least 16.
    explicit Palette(unsigned count);

    void setEntry(unsigned index, const RGBAPixel& pixel);
    // New entries are transparent black; the capacity grows by the array rule.
    void resize(unsigned count);
    // 256 entries: three bits of red, three of green, two of blue, opaque.
    void makeUniformQuantization();
    // Entries first..last (the count grows to last + 1 when needed) step from
    // `from` towards `to` in last - first + 1 equal steps, so the last entry
    // is one step short of `to`. Channels x 255, no sRGB encoding. Nothing is
    // written when last < first.
    void makeGradient(unsigned first, unsigned last, const Color4& from, const Color4& to);
    // The entry nearest by |dr| + |dg| + |db| (alpha ignored), the lowest index
    // on ties; 0 for an empty palette.
    size_t findNearestIndex(RGBAPixel pixel) const;
    size_t count() const { return m_entries.count(); }
    RGBAPixel operator[](size_t index) const;

private:
    DynArray<uint32_t> m_entries;
};

} // namespace yorla
