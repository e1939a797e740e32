/*
 * Maps a decompression status to a string literal, which callers must not free.
 */
#include "yl_assets/codec.h"

namespace yorla {

const char* enumToString(DecompressorStatus status) {
    switch (status) {
        case DecompressorStatus::Success:
            return "Success";
        case DecompressorStatus::Error:
            return "Error";
        case DecompressorStatus::NotEnoughOutputCapacity:
            return "NotEnoughOutputCapacity";
    }
    // Reached by a value outside the enum, such as 3.
    return "<invalid DecompressorStatus>";
}

} // namespace yorla
