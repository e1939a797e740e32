// The material asset: one DefaultMaterial as an S11n chunk (binary: the
// shipped layout; JSON: readable, labelled). Reader and writer make the same
// calls in the same order. Every failure stops the program: another chunk id,
// short reads ("Read error"), a property type outside 1-4 ("Invalid material
// property type"), a sort bucket above 4 ("Invalid material sort bucket").
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSink;
class ByteSource;
class DefaultMaterial;
class S11nToken;
class StringInterner;

inline constexpr uint64_t k_materialChunk = 0x20338faac60a9e37; // also the asset type
inline constexpr uint64_t k_materialPropertyChunk = 0x28bc139b61bbb53d;

// Reads the material chunk into a constructed material: the name keeps at
// most 1023 bytes, a property name 19 (the rest of each is skipped); every
// property's bindingIndex becomes 0xFFFFFFFF. A property count beyond the
// bytes left in the source is a read error, found before anything is
// allocated. The interner and allocator are not used: properties come from
// the default allocator.
void DefaultMaterial_load(DefaultMaterial& material, ByteSource& source, S11nToken& token,
                          StringInterner& interner, YlAllocator* allocator);

namespace tooling {

// Writes the material chunk; the sort bucket as its low byte.
void DefaultMaterial_save(const DefaultMaterial& material, ByteSink& sink, S11nToken& token);

} // namespace tooling

} // namespace yorla
