// The texture resource: the reference-counted object the resource cache holds
// for each texture. It owns one GPU texture of the device that made it (0
// while there is none). Fields are only ever appended to this record.
#pragma once

#include <cstdint>

#include "yl_core/ref_counted.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

class GraphicsPlumbing;

class Texture : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x31c29021f71f2f49;

    GraphicsPlumbing* plumbing = nullptr; // the device that owns the GPU texture
    TextureHandle handle{};               // 0: no GPU texture
};

} // namespace yorla
