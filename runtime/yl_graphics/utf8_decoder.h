// Code points out of UTF-8 text through the runtime's table-driven decoder,
// shared by the font metrics and the text layout.
#pragma once

#include <cstdint>

namespace yorla {

// Decodes the code point starting at *cursor and moves *cursor past it. False
// when the text ends first, also inside a cut sequence: nothing at or past
// `end` is read. A byte sequence that is no UTF-8 yields nothing; decoding
// starts over at the byte that broke it.
bool utf8_nextCodePoint(const char** cursor, const char* end, uint32_t* codePoint);

} // namespace yorla
