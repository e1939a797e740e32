/*
 * Checks how a DisplayCaps record is filled and read back, and which values a fresh WindowFlags
 * holds. The records are built by hand, so no graphics device is needed. The vendor found for a
 * PCI ID feeds the name fallback, and the default format flags feed the support query. Expected
 * strings and numbers are written out literally, so a change of enum order or text layout shows up
 * as a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "yl_graphics/display_caps.h"
#include "yl_graphics/window_flags.h"

using namespace yorla;

namespace {

TEST(DisplayCapsTest, VendorsByPCIId) {
    struct Case {
        uint32_t id;
        GPUVendor vendor;
        const char* name;
    };
    const Case cases[] = {
        {0x1002, GPUVendor::AMD, "AMD"},
        {0x1022, GPUVendor::AMD, "AMD"},
        {0x10DE, GPUVendor::Nvidia, "Nvidia"},
        {0x1414, GPUVendor::Microsoft, "Microsoft"},
        {0x163C, GPUVendor::Intel, "Intel"},
        {0x8086, GPUVendor::Intel, "Intel"},
        {0x8087, GPUVendor::Intel, "Intel"},
        {0x8088, GPUVendor::Unknown, "Unknown"},
        {0x13B5, GPUVendor::Unknown, "Unknown"},
        {0, GPUVendor::Unknown, "Unknown"},
        {0xFFFFFFFF, GPUVendor::Unknown, "Unknown"},
    };
    for (const Case& c : cases) {
        // Prints the ID, in decimal, with a failure in either check below.
        SCOPED_TRACE(c.id);
        EXPECT_EQ(graphics_gpuVendorFromPCIVendorID(c.id), c.vendor);
        // A value-initialised record carries no device name, so getDeviceName has to answer from
        // gpuVendor.
        DisplayCaps caps{};
        caps.gpuVendor = c.vendor;
        EXPECT_STREQ(caps.getDeviceName(), c.name);
    }
}

TEST(DisplayCapsTest, DeviceNameFallsBackToTheVendor) {
    DisplayCaps caps{};
    // Indexed by the numeric GPUVendor value, so the order here must follow the enum: 3 is Intel,
    // 6 is Nvidia.
    const char* const vendorNames[] = {"Unknown",   "ARM",    "AMD", "Intel", "Mesa",
                                       "Microsoft", "Nvidia", "SIS", "WebKit"};
    for (int v = 0; v <= 8; ++v) {
        caps.gpuVendor = static_cast<GPUVendor>(v);
        EXPECT_STREQ(caps.getDeviceName(), vendorNames[v]);
    }
    // An empty name counts as no name, so the vendor still decides. The values 9 and -1 lie just
    // outside 0 to 8 and must give the placeholder text rather than index past a table.
    caps.deviceName = "";
    caps.gpuVendor = static_cast<GPUVendor>(9);
    EXPECT_STREQ(caps.getDeviceName(), "<Invalid GPUVendor>");
    caps.gpuVendor = static_cast<GPUVendor>(-1);
    EXPECT_STREQ(caps.getDeviceName(), "<Invalid GPUVendor>");
    // A real name wins even though gpuVendor is still the invalid -1.
    caps.deviceName = "Apple A9";
    EXPECT_STREQ(caps.getDeviceName(), "Apple A9");
}

TEST(DisplayCapsTest, DefaultFormatFlagsTouchOnlyTheirBytes) {
    DisplayCaps caps;
    // The fill pattern makes every write visible: a format left unwritten would keep 0x33 instead
    // of its expected value, zero included.
    memset(&caps, 0x33, sizeof(caps));
    caps.defaultTexelFormatFlags();
    for (int f = 0; f < k_texelFormatCount; ++f) {
        // By index: 0 and 1 get 0, 2 to 9 get 0xEF, 10 to 12 get 0xFD, and the remaining ones 0.
        uint8_t expected = f < 2 ? 0 : f <= 9 ? 0xEF : f <= 12 ? 0xFD : 0;
        EXPECT_EQ(caps.texelFormatFlags[f], expected) << f;
    }
    EXPECT_EQ(caps.debugLabels, 0x33);
    EXPECT_EQ(static_cast<uint8_t>(caps.backBufferColorFormat), 0x33);

    // Every requested bit must be set. 0xFD contains 0x18, while RGBA32 holds 0xEF, which lacks
    // 0x10 but covers 0x0F. An empty mask passes even for BC1, yet the value 28 is refused with
    // that same mask.
    EXPECT_TRUE(caps.texelFormatSupports(TexelFormat::Depth32, 0x18));
    EXPECT_TRUE(caps.texelFormatSupports(TexelFormat::Depth24Stencil8, 0x18));
    EXPECT_FALSE(caps.texelFormatSupports(TexelFormat::RGBA32, 0x10));
    EXPECT_TRUE(caps.texelFormatSupports(TexelFormat::RGBA32, 0x0F));
    EXPECT_FALSE(caps.texelFormatSupports(TexelFormat::BC1, 0x01));
    EXPECT_TRUE(caps.texelFormatSupports(TexelFormat::BC1, 0));
    EXPECT_FALSE(caps.texelFormatSupports(static_cast<TexelFormat>(28), 0));
}

// The records the two back ends fill, as far as the caps text reads them.
TEST(DisplayCapsTest, CapsText) {
    DisplayCaps metal{};
    metal.features = 0x1F;
    metal.plumbingType = GraphicsPlumbingType::Metal;
    const uint32_t metalLimits[4] = {8192, 2048, 8, 8192};
    memcpy(metal.sizeLimits, metalLimits, sizeof(metalLimits));
    metal.maxAnisotropy = 16;
    metal.furtherLimits[0] = 8;

    DisplayCaps null{};
    null.features = 0x1;
    const uint32_t nullLimits[4] = {4096, 0, 8, 4096};
    memcpy(null.sizeLimits, nullLimits, sizeof(nullLimits));
    null.furtherLimits[0] = 4;
    null.furtherLimits[1] = 256;

    // Distinct values show the field order: vendor, reservedValue0, feature bit 0x8 as 0 or 1,
    // reservedValue1, sizeLimits[0], sizeLimits[3], reservedValue3.
    DisplayCaps odd{};
    odd.gpuVendor = GPUVendor::Intel;
    odd.features = 0x8;
    // Above the signed 32-bit maximum, so printing it as signed would give -294967296.
    odd.reservedValue0 = 4000000000u;
    odd.reservedValue1 = 7;
    odd.sizeLimits[0] = 1;
    odd.sizeLimits[3] = 2;
    odd.reservedValue3 = 3000000000u;

    struct Case {
        const DisplayCaps* caps;
        const char* text;
    };
    const Case cases[] = {
        {&metal, "0_0_1_0_8192_8192_0"},
        {&null, "0_0_0_0_4096_4096_0"},
        {&odd, "3_4000000000_1_7_1_2_3000000000"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        int length = displayCapsToString(*c.caps, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(length, static_cast<int>(strlen(c.text)));
    }
    // Seven characters and the terminator fit, out of 19. The returned length must be that of the
    // cut text, not the full length snprintf would report.
    char small[8];
    int length = displayCapsToString(metal, small, sizeof(small));
    EXPECT_EQ(length, static_cast<int>(strlen(small)));
    EXPECT_LT(length, 8);
    EXPECT_EQ(std::string("0_0_1_0_8192_8192_0").compare(0, length, small), 0);
}

// The checked values skip 5, 6 and 8, so renumbering the enumerators into a dense run fails here.
TEST(DisplayCapsTest, PlumbingTypeValues) {
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::Null), 0);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::OpenGL), 1);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::OpenGLES), 2);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::D3D11), 3);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::D3D12), 4);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::Vulkan), 7);
    EXPECT_EQ(static_cast<int>(GraphicsPlumbingType::Metal), 9);
}

TEST(WindowFlagsTest, Defaults) {
    // Declared without braces, so the values below must come from the type's own initialisation.
    WindowFlags f;
    EXPECT_STREQ(f.title, "Yorla Engine");
    EXPECT_EQ(f.windowHandle, nullptr);
    EXPECT_EQ(f.setupValues[0], -1);
    EXPECT_EQ(f.setupValues[1], -1);
    EXPECT_EQ(f.setupValues[2], 0);
    EXPECT_EQ(f.setupValues[3], 0);
    EXPECT_EQ(f.setupValue, 2);
    EXPECT_EQ(f.state, WindowState::Windowed);
    // Collected into one array so that a single memcmp covers all eight; only openFlag and
    // spareFlag1 start as 1.
    const uint8_t flagBytes[] = {f.openFlag, f.spareFlag0, f.highDPI,      f.spareFlag1,
                                 f.validate, f.debug,      f.debugSetting, f.profile};
    const uint8_t expected[] = {1, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(flagBytes, expected, sizeof(expected)), 0);
    EXPECT_EQ(f.openGL.enabled, 0);
    EXPECT_EQ(f.openGL.values[0], 0);
    EXPECT_EQ(f.openGL.values[1], 0);
    EXPECT_EQ(f.openGL.bytes[0], 0);
    EXPECT_EQ(f.openGL.bytes[1], 0);
    EXPECT_EQ(f.direct3D.enabled, 0);
    EXPECT_EQ(f.direct3D.adapter, -1);
    EXPECT_EQ(f.direct3D.value, 0);
    EXPECT_EQ(f.metal.enabled, 0);
    EXPECT_EQ(f.metal.pointers[0], nullptr);
    EXPECT_EQ(f.metal.pointers[1], nullptr);
    EXPECT_EQ(f.metal.pointers[2], nullptr);
    EXPECT_EQ(f.vulkan.enabled, 0);
    EXPECT_EQ(sizeof(WindowState), 1u);
}

} // namespace
