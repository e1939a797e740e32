// Index access shared by the index files of this module only.
#pragma once

#include <cstdint>
#include <cstring>

namespace yorla {

inline bool index_isValidStride(uint64_t stride) {
    return stride == 1 || stride == 2 || stride == 4;
}

// Index i of little-endian indices of the stride's width; 0 for other strides.
inline uint32_t index_read(const uint8_t* data, uint64_t stride, uint64_t i) {
    switch (stride) {
    case 1:
        return data[i];
    case 2: {
        uint16_t v;
        memcpy(&v, data + 2 * i, 2);
        return v;
    }
    case 4: {
        uint32_t v;
        memcpy(&v, data + 4 * i, 4);
        return v;
    }
    default:
        return 0;
    }
}

// Stores the low bytes of value; nothing for other strides.
inline void index_write(uint8_t* data, uint64_t stride, uint64_t i, uint32_t value) {
    switch (stride) {
    case 1:
        data[i] = uint8_t(value);
        break;
    case 2: {
        uint16_t v = uint16_t(value);
        memcpy(data + 2 * i, &v, 2);
        break;
    }
    case 4:
        memcpy(data + 4 * i, &value, 4);
        break;
    default:
        break;
    }
}

} // namespace yorla
