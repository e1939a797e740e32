// A whole source loaded as text with every carriage return removed: into a new
// block, into a string, or into a string split into lines. The source is read
// from its position (expected to be 0) in chunks of 16384 bytes; a file that
// shrank after it was opened gives what it still held.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

namespace TextFile {

// A new NUL-terminated block of size + 1 bytes (alignment 16; null allocator:
// the default one) and the text's length in it. The caller releases the block
// through the same allocator with the source's size + 1. Stops with "File too
// large for buffer on this platform" for a negative size.
char* loadToString(ByteSource& source, YlAllocator* allocator, uint64_t& length);
// Appends the text behind the string's own. Stops with "File is too large"
// when the length would not fit 64 bits.
void loadToString(ByteSource& source, DynString& text);
// Appends the text, then appends its lines (views into text) to lines.
void loadToStringArray(ByteSource& source, DynString& text, DynArray<StringView>& lines);

} // namespace TextFile

} // namespace yorla
