// A shader asset as the loader reads it, written through the stream routine
// in its writing direction.
#pragma once

#include <cstdint>
#include <vector>

#include "yl_core/s11n_binary.h"
#include "yl_graphics/shader_loader.h"

namespace yorla::test {

inline std::vector<uint8_t> shaderAssetBytes(ShaderDesc& desc) {
    StringSink sink;
    BinaryS11nToken token;
    S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    s11n_shaderDesc(s11n, desc);
    StringView bytes = sink.string();
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

} // namespace yorla::test
