/*
 * Feeds bytes one by one to the runtime's decoder state machine until a code point completes,
 * starting afresh after a malformed sequence.
 */
#include "yl_graphics/utf8_decoder.h"

#include "yl_runtime/yl_str.h"

namespace yorla {

bool utf8_nextCodePoint(const char** cursor, const char* end, uint32_t* codePoint) {
    uint32_t state = YL_UTF8_ACCEPT;
    uint32_t value = 0;
    const char* start = *cursor;
    while (*cursor < end) {
        const char* at = (*cursor)++;
        ylUTF8_decode(&state, &value, static_cast<uint8_t>(*at));
        if (state == YL_UTF8_ACCEPT) {
            *codePoint = value;
            return true;
        }
        if (state == YL_UTF8_REJECT) {
            // A byte rejected at the very start of a sequence stays skipped; stepping back to it
            // would loop forever.
            if (at > start) {
                *cursor = at; // the breaking byte may begin the next sequence
            }
            state = YL_UTF8_ACCEPT;
            start = *cursor;
        }
    }
    return false;
}

} // namespace yorla
