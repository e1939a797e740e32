// The device and its resources: buffers, textures (creation, upload and
// read-back in every layout) and sampler states.
#include "mtl_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace mtl;
using namespace mtltest;

namespace {

using mtltest::PrintTo;

// Tests here share m_device and m_log from GpuTest. A refused request shows itself in two ways:
// the call returns an empty Ref or changes nothing, and a message reaches m_log. A refusal test
// therefore makes the call first and then expects m_log.consume to return true for a fragment of
// that message.
class ResourceTest : public GpuTest {};

TEST_F(ResourceTest, DeviceReportsItsNameAndTheAstcFamily) {
    EXPECT_FALSE(m_device->name().empty());
    EXPECT_TRUE(m_device->supportsFeatureSet(FeatureSet::iOS_GPUFamily1_v1));
    EXPECT_TRUE(m_device->supportsFeatureSet(FeatureSet::iOS_GPUFamily2_v1));
    // The cast builds an enum value outside the two families asked about above, so the query has
    // to answer false for it and not claim support for everything.
    EXPECT_FALSE(m_device->supportsFeatureSet(FeatureSet(7)));
}

// ---------------------------------------------------------------- buffers

TEST_F(ResourceTest, NewBuffersAreZeroedOrHoldTheGivenBytes) {
    Ref<Buffer> empty = m_device->newBufferWithLength(1000, ResourceOptions::CPUCacheModeWriteCombined);
    // ASSERT ends the test here if creation failed; an EXPECT would carry on and dereference an
    // empty Ref on the next line.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 1000u);
    EXPECT_EQ(empty->cpuCacheMode(), CPUCacheMode::WriteCombined);
    std::vector<uint8_t> zeros(1000, 0);
    EXPECT_EQ(0, memcmp(empty->contents(), zeros.data(), 1000));

    const char text[] = "contents";
    // sizeof counts the terminating zero, so 9 bytes are copied for the 8 letters. The string
    // comparison below depends on that last byte.
    Ref<Buffer> filled = m_device->newBufferWithBytes(text, sizeof text, ResourceOptions{});
    ASSERT_TRUE(filled);
    EXPECT_STREQ(static_cast<const char*>(filled->contents()), "contents");
    filled->setLabel("named");
    EXPECT_EQ(filled->label(), "named");

    Ref<Buffer> gpuOnly = m_device->newBufferWithLength(64, ResourceOptions::StorageModePrivate);
    ASSERT_TRUE(gpuOnly);
    // Private storage has no CPU view, so contents() must return null instead of a pointer.
    EXPECT_EQ(gpuOnly->contents(), nullptr);
    EXPECT_EQ(gpuOnly->storageMode(), StorageMode::Private);
}

struct BadBufferCase {
    const char* name;
    // Holds the whole creation call, because the cases differ in which factory method they use as
    // well as in its arguments. The device is passed in since the table is built outside the
    // fixture.
    std::function<Ref<Buffer>(Device*)> make;
    // Only a fragment of the expected log text, enough to tell which rule refused the request.
    const char* message;
};

class BadBufferTest : public GpuTest, public ::testing::WithParamInterface<BadBufferCase> {};

TEST_P(BadBufferTest, IsRefusedWithAReason) {
    EXPECT_FALSE(GetParam().make(m_device.get()));
    EXPECT_TRUE(m_log.consume(GetParam().message)) << ::testing::PrintToString(m_log.remaining());
}

// Real, non-null bytes of the same length the PrivateBytes case asks for, so the storage mode is
// the only thing wrong there and the "no bytes" rule cannot answer instead.
const char k_someBytes[16] = {};

// Each value becomes its own test, with CaseName supplying the suffix. HugeLength shifts an
// unsigned long long because shifting a plain int by 40 would be undefined.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadBufferTest,
    ::testing::Values(
        BadBufferCase{"ZeroLength", [](Device* d) { return d->newBufferWithLength(0, ResourceOptions{}); },
                      "length 0 is outside"},
        BadBufferCase{"HugeLength",
                      [](Device* d) { return d->newBufferWithLength(1ull << 40, ResourceOptions{}); },
                      "is outside 1.."},
        BadBufferCase{"NoBytes",
                      [](Device* d) { return d->newBufferWithBytes(nullptr, 16, ResourceOptions{}); },
                      "no bytes were given"},
        BadBufferCase{"PrivateBytes",
                      [](Device* d) {
                          return d->newBufferWithBytes(k_someBytes, 16, ResourceOptions::StorageModePrivate);
                      },
                      "private buffer cannot be filled"},
        BadBufferCase{"BadOptions",
                      [](Device* d) { return d->newBufferWithLength(16, ResourceOptions(0x95)); },
                      "not valid"}),
    CaseName{});

// ---------------------------------------------------------------- texture creation

struct BadTextureCase {
    const char* name;
    // Edits a descriptor that already has its 16x16 size, so a case states only what makes it
    // invalid.
    std::function<void(TextureDescriptor&)> change;
    const char* message;
};

class BadTextureTest : public GpuTest, public ::testing::WithParamInterface<BadTextureCase> {};

// Starts from a 16x16 descriptor with all other fields at their defaults and lets the case alter
// it. The expected message then proves that the altered field caused the refusal. Changing the
// base size also affects cases that rely on it, such as TooManyMips and OblongCube.
TEST_P(BadTextureTest, IsRefusedWithAReason) {
    TextureDescriptor d;
    d.width = 16;
    d.height = 16;
    GetParam().change(d);
    EXPECT_FALSE(m_device->newTextureWithDescriptor(d));
    EXPECT_TRUE(m_log.consume(GetParam().message)) << ::testing::PrintToString(m_log.remaining());
}

using TT = TextureType;
using PF = PixelFormat;

// Where numbers matter they sit close to a limit: a 16x16 texture has levels of 16, 8, 4, 2 and 1
// texels, five in all, so six is one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTextureTest,
    ::testing::Values(
        BadTextureCase{"Pvrtc", [](TextureDescriptor& d) { d.pixelFormat = PF::PVRTC_RGBA_4BPP_sRGB; },
                       "PVRTC"},
        BadTextureCase{"UnknownFormat", [](TextureDescriptor& d) { d.pixelFormat = PF(11); },
                       "not one this device"},
        BadTextureCase{"ZeroWidth", [](TextureDescriptor& d) { d.width = 0; }, "at least 1"},
        BadTextureCase{"TooWide", [](TextureDescriptor& d) { d.width = 1 << 20; },
                       "above the device's limit"},
        BadTextureCase{"FlatWithDepth", [](TextureDescriptor& d) { d.depth = 2; }, "only a 3D texture"},
        BadTextureCase{"FlatWithLayers", [](TextureDescriptor& d) { d.arrayLength = 2; }, "only a 2D array"},
        BadTextureCase{"OblongCube",
                       [](TextureDescriptor& d) {
                           d.textureType = TT::TypeCube;
                           // The width stays 16, giving 16x8 faces.
                           d.height = 8;
                       },
                       "cube texture is square"},
        BadTextureCase{"TooManyMips", [](TextureDescriptor& d) { d.mipmapLevelCount = 6; },
                       "more mipmap levels"},
        BadTextureCase{"SamplesOnFlat", [](TextureDescriptor& d) { d.sampleCount = 4; },
                       "only a 2D multisample"},
        BadTextureCase{"ThreeSamples",
                       [](TextureDescriptor& d) {
                           // The multisample type has to be set as well; on a flat texture the
                           // rule tested by SamplesOnFlat could refuse the descriptor before the
                           // count of 3 is looked at.
                           d.textureType = TT::Type2DMultisample;
                           d.sampleCount = 3;
                       },
                       "sample count"},
        BadTextureCase{"AstcVolume",
                       [](TextureDescriptor& d) {
                           d.textureType = TT::Type3D;
                           d.pixelFormat = PF::ASTC_4x4_sRGB;
                       },
                       "compressed textures are"},
        BadTextureCase{"DepthVolume",
                       [](TextureDescriptor& d) {
                           d.textureType = TT::Type3D;
                           d.pixelFormat = PF::Depth32Float;
                       },
                       "depth textures are"},
        BadTextureCase{"RenderToAstc",
                       [](TextureDescriptor& d) {
                           d.pixelFormat = PF::ASTC_8x8_sRGB;
                           d.usage = TextureUsage::RenderTarget;
                       },
                       "cannot be rendered to"}),
    CaseName{});

// ---------------------------------------------------------------- upload and read-back

struct RoundTripCase {
    const char* name;
    TextureDescriptor desc;
    // Must lie inside the chosen mip level, not just inside level 0: the MipLevel case uses 2x2
    // because level 2 of an 8x8 texture is that size.
    Region region;
    uint64_t level;
    // Array layer or cube face; CubeFace uses 4 although its descriptor has a single layer.
    uint64_t slice;
    // Has to agree with desc.pixelFormat, since every buffer size and stride in the test is
    // computed from it.
    uint32_t texelBytes;
    uint64_t rowPadding;   // extra bytes per source row
    uint64_t imagePadding; // extra bytes per source image
    // Writes the unpadded texels. The values must survive storage in the format bit for bit, as
    // the result is compared byte by byte.
    std::function<void(uint8_t*, size_t)> fill;
};

class RoundTripTest : public GpuTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Builds the texels tightly packed, spreads them into a padded source, uploads that, and reads
// back with tight strides. Input and output can then be compared as whole vectors, and a stride
// mistake in the upload shows up as shifted texels.
TEST_P(RoundTripTest, TexelsReadBackAsWritten) {
    const RoundTripCase& c = GetParam();
    Ref<Texture> t = m_device->newTextureWithDescriptor(c.desc);
    ASSERT_TRUE(t);
    const Size& s = c.region.size;
    uint64_t rowBytes = s.width * c.texelBytes;
    uint64_t bytesPerRow = rowBytes + c.rowPadding;
    // Image padding follows the last row of each slice. VolumeWithImagePadding has a 4x3x3 region:
    // 16 bytes per row, 20 with padding, and 20 * 3 + 20 = 80 per image, so 240 source bytes carry
    // 144 bytes of texels.
    uint64_t bytesPerImage = bytesPerRow * s.height + c.imagePadding;
    std::vector<uint8_t> tight(rowBytes * s.height * s.depth);
    c.fill(tight.data(), tight.size());
    // Padding keeps the value 0xEE, so an upload that ignores a stride brings foreign bytes into
    // the texture.
    std::vector<uint8_t> source(bytesPerImage * s.depth, 0xEE);
    for (uint64_t z = 0; z < s.depth; ++z) {
        for (uint64_t y = 0; y < s.height; ++y) {
            // The two offsets use different strides. With the volume's numbers, z = 1 and y = 2
            // copy from tight byte (3 + 2) * 16 = 80 to source byte 80 + 40 = 120.
            memcpy(&source[z * bytesPerImage + y * bytesPerRow], &tight[(z * s.height + y) * rowBytes],
                   rowBytes);
        }
    }
    t->replaceRegion(c.region, c.level, c.slice, source.data(), bytesPerRow, bytesPerImage);
    // Prefilled with a marker so that bytes getBytes fails to write do not pass as zeros.
    std::vector<uint8_t> back(tight.size(), 0xCD);
    t->getBytes(back.data(), rowBytes, rowBytes * s.height, c.region, c.level, c.slice);
    EXPECT_EQ(back, tight);
}

// Depth, layers and mips default to 1, so flat cases name only type, format and size. Fields not
// set here, such as usage and sampleCount, keep the descriptor's defaults.
TextureDescriptor describe(TT type, PF format, uint64_t w, uint64_t h, uint64_t depth = 1,
                           uint64_t layers = 1, uint64_t mips = 1) {
    TextureDescriptor d;
    d.textureType = type;
    d.pixelFormat = format;
    d.width = w;
    d.height = h;
    d.depth = depth;
    d.arrayLength = layers;
    d.mipmapLevelCount = mips;
    return d;
}

void counting(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Wraps modulo 256: index 36 gives 255 and index 37 gives 6. Since 7 is odd, the pattern
        // repeats only after 256 bytes, so neighbouring texels and rows differ. The floating-point
        // cases use repeating instead, because arbitrary bytes could form NaNs.
        p[i] = uint8_t(i * 7 + 3);
    }
}

// Tiles the values over the buffer. The list must not be empty, and n must be a multiple of
// sizeof(T), or the last memcpy would run past the end. A list length that does not divide the row
// shifts the pattern: five floats over four channels put 0.0 into the first channel of the second
// texel.
template <class T> std::function<void(uint8_t*, size_t)> repeating(std::vector<T> values) {
    // Captured by copy, since the returned function outlives the parameter.
    return [values](uint8_t* p, size_t n) {
        for (size_t i = 0; i * sizeof(T) < n; ++i) {
            memcpy(p + i * sizeof(T), &values[i % values.size()], sizeof(T));
        }
    };
}

// Packed small floats: red and green 11 bits, blue 10 bits, all finite.
uint32_t packR11G11B10(uint32_t r, uint32_t g, uint32_t b) {
    // Shifts bind tighter than the ors, placing green at bit 11 and blue at bit 22. Nothing is
    // masked, so red and green must stay below 0x800 and blue below 0x400. For example (0x3C0,
    // 0x400, 0x1C0), which is 1.0, 2.0 and 0.5, packs to 0x702003C0.
    return r | g << 11 | b << 22;
}

struct DepthStencilTexel {
    float depth;
    uint8_t stencil;
    // Spelled out to make the texel 8 bytes, matching texelBytes in its case. The cases set these
    // to zero, and the comparison covers them too, so read-back must return zeros here.
    uint8_t unused[3];
};

// Each case stresses one thing: a region off the origin, padding, a format, or a level, slice or
// face other than the first. Rgba8SubRegionWithRowPadding, for instance, has 5 * 4 = 20 bytes of
// texels in rows 32 bytes apart.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Rgba8SubRegionWithRowPadding", describe(TT::Type2D, PF::RGBA8Unorm, 8, 6),
                      Region::make2D(1, 2, 5, 3), 0, 0, 4, 12, 0, counting},
        RoundTripCase{"Bgra8KeepsItsByteOrder", describe(TT::Type2D, PF::BGRA8Unorm, 4, 4),
                      Region::make2D(0, 0, 4, 4), 0, 0, 4, 0, 0, counting},
        RoundTripCase{"R8OddWidth", describe(TT::Type2D, PF::R8Unorm, 7, 5), Region::make2D(0, 0, 7, 5), 0, 0,
                      1, 3, 0, counting},
        RoundTripCase{"Rgb10a2", describe(TT::Type2D, PF::RGB10A2Unorm, 4, 2), Region::make2D(0, 0, 4, 2), 0,
                      0, 4, 0, 0, counting},
        RoundTripCase{
            "Rg11b10Float", describe(TT::Type2D, PF::RG11B10Float, 4, 2), Region::make2D(0, 0, 4, 2), 0, 0, 4,
            0, 0,
            repeating<uint32_t>({packR11G11B10(0x3C0, 0x400, 0x1C0), packR11G11B10(0x3C5, 0x3A1, 0x1E3)})},
        RoundTripCase{"Rgba32Float", describe(TT::Type2D, PF::RGBA32Float, 3, 3), Region::make2D(0, 0, 3, 3),
                      0, 0, 16, 0, 0, repeating<float>({0.5f, -3.25f, 1e6f, 7.0f, 0.0f})},
        RoundTripCase{"Depth16", describe(TT::Type2D, PF::Depth16Unorm, 4, 4), Region::make2D(0, 0, 4, 4), 0,
                      0, 2, 0, 0, counting},
        RoundTripCase{"Depth32Float", describe(TT::Type2D, PF::Depth32Float, 4, 4),
                      Region::make2D(0, 0, 4, 4), 0, 0, 4, 0, 0,
                      repeating<float>({0.0f, 0.25f, 0.5f, 1.0f, 0.125f})},
        RoundTripCase{"Depth32FloatStencil8", describe(TT::Type2D, PF::Depth32Float_Stencil8, 4, 4),
                      Region::make2D(0, 0, 4, 4), 0, 0, 8, 0, 0,
                      repeating<DepthStencilTexel>({{0.5f, 7, {}}, {1.0f, 255, {}}, {0.0f, 0, {}}})},
        RoundTripCase{"MipLevel", describe(TT::Type2D, PF::RGBA8Unorm, 8, 8, 1, 1, 4),
                      Region::make2D(0, 0, 2, 2), 2, 0, 4, 0, 0, counting},
        RoundTripCase{"ArraySlice", describe(TT::Type2DArray, PF::RGBA8Unorm, 4, 4, 1, 3),
                      Region::make2D(0, 0, 4, 4), 0, 2, 4, 0, 0, counting},
        RoundTripCase{"CubeFace", describe(TT::TypeCube, PF::RGBA8Unorm, 4, 4), Region::make2D(0, 0, 4, 4), 0,
                      4, 4, 0, 0, counting},
        RoundTripCase{"VolumeWithImagePadding", describe(TT::Type3D, PF::RGBA8Unorm, 4, 4, 4),
                      Region::make3D(0, 1, 1, 4, 3, 3), 0, 0, 4, 4, 20, counting},
        RoundTripCase{"OneDimensional", describe(TT::Type1D, PF::RGBA8Unorm, 16, 1),
                      Region::make2D(3, 0, 9, 1), 0, 0, 4, 0, 0, counting}),
    CaseName{});

TEST_F(ResourceTest, AstcUploadsWholeBlocksOnly) {
    TextureDescriptor d = describe(TT::Type2D, PF::ASTC_4x4_sRGB, 10, 10);
    Ref<Texture> t = m_device->newTextureWithDescriptor(d);
    ASSERT_TRUE(t);
    // A 10x10 texture needs three 4x4 blocks each way, the last ones partly outside: 9 blocks of
    // 16 bytes.
    std::vector<uint8_t> blocks(9 * 16, 0);
    // The last block column and row are partial at the edge: allowed.
    t->replaceRegion(Region::make2D(4, 4, 6, 6), 0, blocks.data(), 2 * 16);
    // Checked before the next call so that a message from the accepted upload cannot be mistaken
    // for one from the refused upload.
    EXPECT_TRUE(m_log.remaining().empty());
    // The size is a whole block but x = 2 is not a block boundary, so the origin alone breaks the
    // rule.
    t->replaceRegion(Region::make2D(2, 0, 4, 4), 0, blocks.data(), 16);
    EXPECT_TRUE(m_log.consume("whole 4x4 blocks"));
    uint8_t out[64];
    // The region is block-aligned, leaving the compressed format as the only reason to refuse.
    t->getBytes(out, 16, Region::make2D(0, 0, 4, 4), 0);
    EXPECT_TRUE(m_log.consume("compressed textures cannot be read back"));
}

// One replaceRegion call; the source holds enough bytes unless `noBytes`.
struct BadTransferCase {
    const char* name;
    Region region;
    uint64_t level;
    uint64_t slice;
    uint64_t bytesPerRow;
    const char* message;
    // The default lets table rows leave this out; the row that sets it passes a null source
    // pointer.
    bool noBytes = false;
};

class BadTransferTest : public GpuTest, public ::testing::WithParamInterface<BadTransferCase> {};

// Clears level 0 of slice 0, attempts a bad upload of 0xFF bytes, and then expects the pixels read
// back to be still zero. This catches an upload that logs its message but writes part of the data
// anyway.
TEST_P(BadTransferTest, IsRefusedAndWritesNothing) {
    const BadTransferCase& c = GetParam();
    Ref<Texture> t =
        m_device->newTextureWithDescriptor(describe(TT::Type2DArray, PF::RGBA8Unorm, 8, 8, 1, 2, 2));
    std::vector<uint8_t> zeros(8 * 8 * 4, 0);
    t->replaceRegion(Region::make2D(0, 0, 8, 8), 0, 0, zeros.data(), 32, 0);
    // More than the largest region needs, which is 8 rows of 32 bytes, so a wrongly accepted
    // upload still reads within the vector.
    std::vector<uint8_t> ones(4096, 0xFF);
    t->replaceRegion(c.region, c.level, c.slice, c.noBytes ? nullptr : ones.data(), c.bytesPerRow, 0);
    EXPECT_TRUE(m_log.consume(c.message)) << ::testing::PrintToString(m_log.remaining());
    Pixels px = readRgba8(t.get());
    EXPECT_EQ(px.bytes, zeros);
}

// The target is 8x8 with two levels and two slices, and each row breaks one rule while its other
// values fit. RegionPastTheEdge ends at 4 + 5 = 9, one texel too far, yet its 20 bytes per row are
// right for 5 texels. ShortRows gives 12 bytes where 4 texels need 16.
const BadTransferCase k_badTransfers[] = {
    {"RegionPastTheEdge", Region::make2D(4, 0, 5, 1), 0, 0, 20, "does not fit level"},
    {"RegionPastASmallLevel", Region::make2D(0, 0, 8, 8), 1, 0, 32, "does not fit level 1"},
    {"NoSuchLevel", Region::make2D(0, 0, 1, 1), 2, 0, 4, "mipmap level 2"},
    {"NoSuchSlice", Region::make2D(0, 0, 1, 1), 0, 2, 4, "slice 2"},
    {"ShortRows", Region::make2D(0, 0, 4, 2), 0, 0, 12, "bytes per row are fewer"},
    {"NoBytes", Region::make2D(0, 0, 1, 1), 0, 0, 4, "no bytes", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadTransferTest, ::testing::ValuesIn(k_badTransfers), CaseName{});

TEST_F(ResourceTest, PrivateAndMultisampleTexturesRefuseCpuWrites) {
    Ref<Texture> priv = target(PF::RGBA8Unorm, 4, 4);
    Ref<Texture> msaa = target(PF::RGBA8Unorm, 4, 4, 4);
    // Four rows of 16 bytes, matching the 4x4 region and stride used in both calls.
    uint8_t bytes[64] = {};
    priv->replaceRegion(Region::make2D(0, 0, 4, 4), 0, bytes, 16);
    EXPECT_TRUE(m_log.consume("private texture"));
    // The multisample texture is tried through getBytes, so this half covers the read direction
    // while the private texture covers the write.
    msaa->getBytes(bytes, 16, Region::make2D(0, 0, 4, 4), 0);
    EXPECT_TRUE(m_log.consume("multisample texture"));
}

// ---------------------------------------------------------------- samplers

TEST_F(ResourceTest, SamplerDescriptorsAreChecked) {
    SamplerDescriptor good;
    good.minFilter = SamplerMinMagFilter::Linear;
    good.mipFilter = SamplerMipFilter::Linear;
    good.sAddressMode = SamplerAddressMode::Repeat;
    good.label = "linear";
    Ref<SamplerState> s = m_device->newSamplerStateWithDescriptor(good);
    // The valid descriptor comes first; it shows that the refusals below are not simply every
    // sampler failing.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->label(), "linear");

    SamplerDescriptor unnormalized;
    unnormalized.normalizedCoordinates = false;
    EXPECT_FALSE(m_device->newSamplerStateWithDescriptor(unnormalized));
    EXPECT_TRUE(m_log.consume("unnormalized"));

    SamplerDescriptor backwards;
    backwards.lodMinClamp = 4;
    // The minimum of 4 lies above the maximum of 2, so the range is empty.
    backwards.lodMaxClamp = 2;
    EXPECT_FALSE(m_device->newSamplerStateWithDescriptor(backwards));
    EXPECT_TRUE(m_log.consume("LOD range"));

    SamplerDescriptor notANumber;
    // Every ordered comparison with NaN is false, so a plain "minimum greater than maximum" test
    // would let this through. The case requires NaN to be refused as a bad range too.
    notANumber.lodMinClamp = std::nanf("");
    EXPECT_FALSE(m_device->newSamplerStateWithDescriptor(notANumber));
    EXPECT_TRUE(m_log.consume("LOD range"));

    // Accepted without a message: a negative LOD minimum, and anisotropy from
    // 0 up to what a texture file can hold (clamped to 1..16).
    SamplerDescriptor negativeLod;
    negativeLod.lodMinClamp = -2;
    EXPECT_TRUE(m_device->newSamplerStateWithDescriptor(negativeLod));
    // One value below the 1..16 range, one just above it and one far above; they clamp to 1, 16
    // and 16. The streamed value names the failing one.
    for (uint32_t anisotropy : {0u, 17u, 255u}) {
        SamplerDescriptor sharp;
        sharp.maxAnisotropy = anisotropy;
        EXPECT_TRUE(m_device->newSamplerStateWithDescriptor(sharp)) << anisotropy;
    }
}

} // namespace
