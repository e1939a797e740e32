// base64 of RFC 4648 section 4: the standard alphabet, '=' padding to a
// multiple of four characters, no line breaks. Misuse (a short output buffer,
// a length that is not a multiple of 4, a character outside the alphabet) is
// fatal.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"

namespace yorla {

// The characters n bytes encode to: (n + 2) / 3 * 4.
uint64_t base64_encodedSize(uint64_t n);
// n * 3 / 4 less the padding at the end of the text ("==" 2, "=" 1), never
// below 0; reads only the text's last two characters.
uint64_t base64_decodedSize(uint64_t n, const char* text);

// Writes the encoding of n bytes (no NUL) and returns its length.
uint64_t base64_encode(void* out, uint64_t outSize, const void* data, uint64_t n);
// Decodes n characters and returns base64_decodedSize. A group with '=' in
// its third or fourth place ends the decoding, so a text padded inside writes
// fewer bytes than it returns. '=' in a group's first two places counts as 64.
uint64_t base64_decode(void* out, uint64_t outSize, const void* text, uint64_t n);

// The same into an array resized to exactly the returned size (the previous
// content is replaced). Bytes that a decoding ended early did not write are 0.
uint64_t base64_encode(DynArray<unsigned char>& out, const void* data, uint64_t n);
uint64_t base64_decode(DynArray<unsigned char>& out, const void* text, uint64_t n);

} // namespace yorla
