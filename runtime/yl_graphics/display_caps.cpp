/*
 * Answers questions about a device's capability record: its vendor, its display name and what each
 * texel format supports. It also supplies default format flags and condenses a few of the fields
 * into one short string.
 */
#include "yl_graphics/display_caps.h"

#include <climits>
#include <cstring>

#include "yl_runtime/yl_str.h"

namespace yorla {

GPUVendor graphics_gpuVendorFromPCIVendorID(uint32_t id) {
    switch (id) {
        case 0x1002:
        case 0x1022:
            return GPUVendor::AMD;
        case 0x10DE:
            return GPUVendor::Nvidia;
        case 0x1414:
            return GPUVendor::Microsoft;
        case 0x163C:
        case 0x8086:
        case 0x8087:
            return GPUVendor::Intel;
        default:
            return GPUVendor::Unknown;
    }
}

// With one byte per format, formats 2 to 9 get every bit but 0x10, formats 10 to 12 every bit but
// 0x02, and the rest get none.
void DisplayCaps::defaultTexelFormatFlags() {
    memset(texelFormatFlags, 0, sizeof(texelFormatFlags));
    memset(texelFormatFlags + 2, 0xEF, 8);
    memset(texelFormatFlags + 10, 0xFD, 3);
}

bool DisplayCaps::texelFormatSupports(TexelFormat format, uint8_t bits) const {
    auto i = static_cast<unsigned>(format);
    // All the requested bits must be set: asking for 0x11 where the flags are 0xEF fails. Asking
    // for 0 succeeds for any format in range.
    return i < k_texelFormatCount && (texelFormatFlags[i] & bits) == bits;
}

const char* DisplayCaps::getDeviceName() const {
    static const char* const k_vendorNames[] = {"Unknown",   "ARM",    "AMD", "Intel", "Mesa",
                                                "Microsoft", "Nvidia", "SIS", "WebKit"};
    if (deviceName && *deviceName) {
        return deviceName;
    }
    // A negative value turns into a huge unsigned one, so the single upper bound check rejects
    // both ends.
    auto vendor = static_cast<unsigned>(static_cast<int>(gpuVendor));
    return vendor < sizeof(k_vendorNames) / sizeof(k_vendorNames[0]) ? k_vendorNames[vendor]
                                                                     : "<Invalid GPUVendor>";
}

int displayCapsToString(const DisplayCaps& caps, char* buffer, size_t size) {
    // The formatter takes an int, so a larger size is clamped instead of turning negative.
    int capacity = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    // The third field is bit 3 of features: 0x28 shifted right by 3 is 5, whose low bit gives 1.
    return ylStr_format(buffer, capacity, "%i_%u_%i_%i_%i_%i_%u", static_cast<int>(caps.gpuVendor),
                        caps.reservedValue0, static_cast<int>((caps.features >> 3) & 1),
                        static_cast<int>(caps.reservedValue1), static_cast<int>(caps.sizeLimits[0]),
                        static_cast<int>(caps.sizeLimits[3]), caps.reservedValue3);
}

} // namespace yorla
