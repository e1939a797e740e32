// What a graphics device reports about itself (DisplayCaps), the GPU vendors
// and the back-end kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_graphics/texel_format.h"

namespace yorla {

// The back-end kinds a display may name; only Null and Metal exist here.
enum class GraphicsPlumbingType : uint8_t {
    Null = 0,
    OpenGL = 1,
    OpenGLES = 2,
    D3D11 = 3,
    D3D12 = 4,
    Vulkan = 7,
    Metal = 9,
};

enum class GPUVendor : int8_t {
    Unknown = 0,
    ARM = 1,
    AMD = 2,
    Intel = 3,
    Mesa = 4,
    Microsoft = 5,
    Nvidia = 6,
    SIS = 7,
    WebKit = 8,
};

// AMD, Nvidia, Microsoft and Intel by their PCI ids; any other id is Unknown.
GPUVendor graphics_gpuVendorFromPCIVendorID(uint32_t id);

// Bit 0 of `features`: instancing. Bits 3 and 4 of a format's byte: a depth
// attachment format. Unnamed fields are carried with the values back ends give.
struct DisplayCaps {
    uint32_t features;
    GraphicsPlumbingType plumbingType;
    GPUVendor gpuVendor;
    uint32_t reservedValue0; // printed second in the caps text
    const char* deviceName;  // at most 31 characters, or null
    uint8_t filled;          // set once the record holds values
    uint8_t reservedByte;
    uint8_t debugLabels; // GPU objects get their description's label
    uint8_t texelFormatFlags[k_texelFormatCount];
    TexelFormat backBufferColorFormat;
    TexelFormat backBufferDepthFormat;
    uint32_t reservedValue1; // printed fourth in the caps text
    uint32_t sizeLimits[4];  // the first and the fourth are printed
    uint32_t reservedValue2;
    float maxAnisotropy;
    uint32_t furtherLimits[2];
    uint32_t reservedValue3; // printed last in the caps text

    // 0 for Undefined and None, 0xEF for 2..9, 0xFD for the depth formats, 0
    // for the block formats; touches nothing else.
    void defaultTexelFormatFlags();
    // Every bit of `bits` set in the format's byte; false above 27.
    bool texelFormatSupports(TexelFormat format, uint8_t bits) const;
    // The name when set and not empty, else the vendor's text;
    // "<Invalid GPUVendor>" for a vendor outside 0..8.
    const char* getDeviceName() const;
};

// "%i_%u_%i_%i_%i_%i_%u": vendor, the second-printed value, bit 3 of
// `features`, the fourth-printed value, size limits 1 and 4, the last value.
// Returns the length written (cut to fit the buffer).
int displayCapsToString(const DisplayCaps& caps, char* buffer, size_t size);

} // namespace yorla
