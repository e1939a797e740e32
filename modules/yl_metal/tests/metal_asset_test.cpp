// Texture and shader assets loaded onto the back end: the built-in textures
// sample as their colours, every level of a texture file arrives, and a
// shader asset draws.
#include "metal_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_assets/tests/assets_test_support.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/builtin_textures.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/tests/shader_asset_writer.h"
#include "yl_graphics/tests/texture_test_support.h"
#include "yl_graphics/texture_loader.h"

using namespace yorla;
using namespace metaltest;

namespace {

// The textured shader sampling layer 1 of an array texture.
std::string arrayLayerShader() {
    // The two replacements work on a copy. Each changes the first match of its phrase: the
    // sampler's type becomes an array, and the coordinate gains a third component, 1.0, that picks
    // layer 1.
    std::string library = k_texturedShader;
    for (auto [from, to] : {std::pair<std::string, std::string>{"sampler2D tex", "sampler2DArray tex"},
                            {"texture(tex, vuv)", "texture(tex, vec3(vuv, 1.0))"}}) {
        // If k_texturedShader no longer holds the phrase, find gives npos and replace throws
        // std::out_of_range. A reworded shader therefore fails here instead of being drawn as a
        // plain 2D texture.
        library.replace(library.find(from), from.size(), to);
    }
    return library;
}

// The solid shader's library split into one container per stage; each
// stage's source is the GLSL after its container's two header lines.
struct StageLibraries {
    // The text before the fragment marker, with the library's header line still at its top.
    std::string vertex;
    std::string fragment;

    StageLibraries() {
        std::string library = k_solidShader;
        size_t at = library.find("@fragment");
        vertex = library.substr(0, at);
        // The fragment half starts at its marker and so lacks the header line. It gets a copy of
        // it, and the + 1 keeps the newline that ends it.
        fragment = library.substr(0, library.find('\n') + 1);
        fragment.append(library, at, std::string::npos);
    }
    // Gives a pointer into the container, so the string must outlive it and stay unchanged. The
    // inner find stops at the first line's newline, the outer one at the second's. For "GLSLLIB 1"
    // followed by "@vertex vmain" these are at 9 and 23, so the source starts at 24.
    static const char* glslOf(const std::string& container) {
        return container.c_str() + container.find('\n', container.find('\n') + 1) + 1;
    }
};

// A texture and a shader loader over a cache, on a back end with room for them.
class AssetTest : public MetalTest {
protected:
    void SetUp() override {
        // If the base set-up raises a fatal failure, the macro returns from this function, and the
        // steps below never touch a back end that did not come up.
        ASSERT_NO_FATAL_FAILURE(MetalTest::SetUp());
        // The object counts go in through init, so the back end is shut down and started again
        // with the changed config.
        m_backEnd.shutdown();
        m_config.numTextures = 16;
        m_config.numShaders = 8;
        m_config.numPipelines = 8;
        m_config.numBuffers = 8;
        m_config.numRenderBuffers = 8;
        m_backEnd.init(m_config);
        // The registry is given the loaders by address. They are members of this fixture and are
        // unregistered again in TearDown, before they are destroyed.
        registry.registerAssetLoader(&textureLoader);
        registry.registerAssetLoader(&shaderLoader);
    }
    // Objects go before what they were built from: pipelines before shaders, render buffers before
    // their target textures. The cache is disposed while both loaders are still registered and the
    // back end still runs, and the base class comes last for that reason.
    void TearDown() override {
        for (PipelineHandle h : pipelines)
            m_backEnd.implDestroyPipeline(h);
        for (ShaderHandle h : shaders)
            m_backEnd.implDestroyShader(h);
        for (RenderBufferHandle h : renderBuffers)
            m_backEnd.implDestroyRenderBuffer(h);
        for (TextureHandle h : targets)
            m_backEnd.implDestroyTexture(h);
        // A test that never calls draw leaves the list empty, and the call is skipped.
        if (!buffers.empty())
            m_backEnd.implDestroyBuffers(buffers.data(), uint32_t(buffers.size()));
        ylLog_setLevel(0, YL_LOG_ERROR); // what a test leaves is reported as leaked
        cache.dispose();
        // The higher threshold covers dispose alone; the steps after it log at the info level
        // again.
        ylLog_setLevel(0, YL_LOG_INFO);
        registry.unregisterAssetLoader(&textureLoader);
        registry.unregisterAssetLoader(&shaderLoader);
        MetalTest::TearDown();
    }

    // The bytes are placed in a memory depot under the name, then asked for by the hash of that
    // name. The depot is a local, which works because the load blocks: nothing reads from it after
    // the return.
    ResourceHandle load(const char* name, const std::vector<uint8_t>& bytes, uint64_t type) {
        MemoryDepot depot;
        depot.addAsset(name, bytes.data(), bytes.size());
        return depot_loadAssetBlocking(Manifest::hashPath(name), type, &depot, &cache, &m_backEnd);
    }

    // Draws over a new RGBA target with the shader and pipeline; its pixels.
    // `vertexBytes` of vertices in strip order (textured) or as triangles.
    std::vector<Rgba> draw(ShaderHandle shader, const PipelineDesc& base, const void* vertices,
                           uint32_t vertexBytes, int count, TextureHandle texture, const float* color) {
        // The target takes the format of the pipeline's first colour attachment, so that the pass
        // and the pipeline agree on it.
        TexelFormat format = base.blendState.attachments[0].format;
        TextureHandle target =
            m_backEnd.implCreateTexture(TextureDesc::fromRenderTarget(k_size, k_size, format, 1));
        // Each object made here is noted as soon as it exists, so TearDown releases it even when a
        // later check fails.
        targets.push_back(target);
        RenderBufferDesc rbDesc;
        rbDesc.attachColor(target);
        RenderBufferHandle rb = m_backEnd.implCreateRenderBuffer(rbDesc);
        renderBuffers.push_back(rb);
        PipelineDesc pd = base;
        pd.shader(shader);
        PipelineHandle pipeline = m_backEnd.implCreatePipeline(pd);
        pipelines.push_back(pipeline);
        EXPECT_EQ(state(GraphicsResourceType::Pipeline, pipeline.value), GraphicsResourceState::Ready);
        // The buffer starts without contents; the vertices come in through the append below. They
        // must fit into its 4096 bytes.
        BufferDesc bufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, 4096, nullptr, 8);
        BufferHandle buffer;
        m_backEnd.implCreateBuffers(&bufferDesc, 1, &buffer);
        buffers.push_back(buffer);

        // Clearing to opaque black gives pixels that no triangle covers the known value 0, 0, 0,
        // 255. The loop sets each colour entry, though one target is attached.
        RenderTargetCommand clear{};
        for (auto& entry : clear.color) {
            entry = {RenderTargetAction::Clear, {0, 0, 0, 1}};
        }
        m_backEnd.beginPass(rb, clear, 0, 0);
        m_backEnd.applyPipelineState(pipeline);
        BindingSet set;
        // The append returns the byte offset at which the vertices were written, and that offset
        // is bound along with the buffer.
        set.addVertexBuffer(buffer, uint32_t(m_backEnd.implAppendBuffer(buffer, vertices, vertexBytes)));
        if (!texture.isNull()) {
            set.addFragmentTexture(texture);
        }
        m_backEnd.bindResources(set);
        // The 16 bytes are four floats for the fragment stage's block 0. They have to be applied
        // between beginPass and endPass, because the back end ignores uniforms outside a pass.
        if (color) {
            m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, color, 16);
        }
        m_backEnd.implDraw(0, count, 1);
        m_backEnd.endPass();
        // Until the commit the draw is only recorded, so the pixels must not be read before it.
        m_backEnd.commitFrame();
        return readRgba(textureObject(target));
    }

    // The whole target covered by the texture. The target is sRGB, as the
    // ASTC textures are: it reads back the colours as stored.
    std::vector<Rgba> drawTexture(const char* library, TextureHandle texture) {
        ShaderHandle sh = shader(library);
        shaders.push_back(sh);
        PipelineDesc pd;
        // Two Float2 attributes, 16 bytes in all, match the position and texture coordinate pairs
        // of the quad below.
        pd.attribute(VertexAttributeFormat::Float2)
            .attribute(VertexAttributeFormat::Float2)
            .primitive(PrimitiveType::TriangleStrip)
            .cullMode(CullMode::None)
            .depthCompare(CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendFormat(TexelFormat::RGBA32_sRGB, TexelFormat::None);
        // Strip order: top left, top right, bottom left, bottom right. The corners at -1 and 1
        // span the whole of clip space, so each pixel is covered, and v runs from 0 at the top to
        // 1 at the bottom.
        const TexVertex quad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        return draw(sh, pd, quad, sizeof quad, 4, texture, nullptr);
    }

    // Goes from the cache's handle to the back end's: the type-checked lookup yields the Texture
    // resource, which stores the handle of the GPU texture.
    TextureHandle gpuTexture(ResourceHandle handle) {
        return static_cast<Texture*>(cache.getResourceDataTypeChecked(handle, Texture::k_assetType))->handle;
    }

    TextureLoader textureLoader;
    ShaderLoader shaderLoader;
    AssetLoaderRegistry registry;
    // Declared after the registry it points to and after the loaders, so it is destroyed before
    // them.
    ResourceCache cache{nullptr, &registry, nullptr};
    // The five lists hold what draw and drawTexture create; TearDown empties the back end of them.
    std::vector<PipelineHandle> pipelines;
    std::vector<ShaderHandle> shaders;
    std::vector<RenderBufferHandle> renderBuffers;
    std::vector<TextureHandle> targets;
    std::vector<BufferHandle> buffers;
};

// A channel may be off by 1, which leaves room for rounding in decoding and in the sRGB
// conversion. The first wrong channel ends this function, so a bad image gives one message, but
// the calling test carries on.
void expectEverywhere(const std::vector<Rgba>& pixels, const Rgba& colour) {
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            ASSERT_NEAR(pixels[i][c], colour[c], 1) << "pixel " << i << " channel " << c;
        }
    }
}

} // namespace

// The built-in files (ASTC on this back end) decode to their colours.
TEST_F(AssetTest, BuiltinTexturesSampleAsTheirColours) {
    textureResource_loadDummyTextures(&cache, &m_backEnd);
    TextureHandle missing = gpuTexture(textureResource_missingTexture2DHandle);
    ASSERT_EQ(state(GraphicsResourceType::Texture, missing.value), GraphicsResourceState::Ready);
    expectEverywhere(drawTexture(k_texturedShader, missing), Rgba{0xF4, 0x75, 0xF4, 0xFF});
    expectEverywhere(drawTexture(k_texturedShader, gpuTexture(textureResource_whiteTexture2DHandle)),
                     Rgba{255, 255, 255, 255});
    TextureHandle array = gpuTexture(textureResource_blackTextureArrayHandle);
    ASSERT_EQ(state(GraphicsResourceType::Texture, array.value), GraphicsResourceState::Ready);
    // The temporary string lives until the end of the full expression, so its c_str stays valid
    // throughout drawTexture.
    expectEverywhere(drawTexture(arrayLayerShader().c_str(), array), Rgba{0, 0, 0, 255});
    // The built-in textures sit in globals, not in the fixture's lists, and are given back here
    // while the cache is still in use.
    textureResource_destroyDummyTextures();
}

// A 4x4 RGBA file of three levels: red, green and blue.
TEST_F(AssetTest, ABlockingLoadUploadsEveryLevel) {
    test::TextureFileSpec spec;
    spec.mipCount = 3;
    // Levels of 4x4, 2x2 and 1x1 texels at 4 bytes each: 64 + 16 + 4 = 84 bytes, the amount the
    // loop below writes, largest level first.
    spec.dataSize = 16 * 4 + 4 * 4 + 4;
    // One colour per level, so that a level uploaded to the wrong place or from the wrong offset
    // shows up.
    const Rgba levels[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    const int texels[3] = {16, 4, 1};
    for (int level = 0; level < 3; ++level) {
        for (int i = 0; i < texels[level]; ++i) {
            spec.data.insert(spec.data.end(), levels[level].begin(), levels[level].end());
        }
    }
    ResourceHandle handle = load("levels.tex", test::textureFile(spec), Texture::k_assetType);
    TextureHandle texture = gpuTexture(handle);
    ASSERT_EQ(state(GraphicsResourceType::Texture, texture.value), GraphicsResourceState::Ready);
    mtl::Texture* object = textureObject(texture);
    ASSERT_EQ(object->mipmapLevelCount(), 3u);
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        // The side halves per level, 4, 2, 1, which makes the rows read back 16, 8 and 4 bytes
        // long.
        uint32_t side = 4 >> level;
        std::vector<uint8_t> bytes(side * side * 4);
        object->getBytes(bytes.data(), side * 4, mtl::Region::make2D(0, 0, side, side), level);
        for (uint32_t i = 0; i < side * side; ++i) {
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            ASSERT_EQ((Rgba{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]}),
                      levels[level]);
        }
    }
}

namespace {

// A shader asset whose stages hold GLSLLIB containers of one function each,
// with the GLSL as source; stages without code when `empty`.
std::vector<uint8_t> shaderAsset(bool empty) {
    ShaderDesc desc{};
    desc.position("position");
    // Must stay alive until the asset bytes are written, since glslOf hands out pointers into its
    // strings.
    StageLibraries libraries;
    if (!empty) {
        desc.stages[0].setBytecode(libraries.vertex.data(), libraries.vertex.size());
        desc.stages[0].setSourceCode(StageLibraries::glslOf(libraries.vertex));
        desc.stages[1].setBytecode(libraries.fragment.data(), libraries.fragment.size());
        desc.stages[1].setSourceCode(StageLibraries::glslOf(libraries.fragment));
    }
    // The entry names are set for the empty asset too, so it differs from the good one just in its
    // lack of code.
    desc.stages[0].entryPoint = "vmain";
    desc.stages[1].entryPoint = "fmain";
    // One Float4 is 16 bytes, the size that draw applies to the fragment stage.
    desc.fragmentUniformBlock(UniformBlock::fromUniform("color", UniformType::Float4, 1));
    desc.debugLabel = "solid";
    return test::shaderAssetBytes(desc);
}

} // namespace

// A triangle over the lower-left half, in the asset's colour.
TEST_F(AssetTest, ALoadedShaderAssetDraws) {
    ResourceHandle handle = load("solid.shader", shaderAsset(false), k_shaderAssetType);
    auto* resource =
        static_cast<ShaderResourceWrapper*>(cache.getResourceDataTypeChecked(handle, k_shaderAssetType));
    ASSERT_EQ(state(GraphicsResourceType::Shader, resource->shader.value), GraphicsResourceState::Ready);
    // The attribute name has to survive the trip through the asset's bytes.
    EXPECT_STREQ(resource->attributes[0].name, "position");
    const Vertex2 triangle[3] = {{-1, -1}, {1, -1}, {-1, 1}};
    const float red[4] = {1, 0, 0, 1};
    // The null texture handle makes draw leave out the texture binding; the colour arrives as a
    // uniform.
    std::vector<Rgba> pixels = draw(resource->shader, solidPipelineDesc({}, TexelFormat::RGBA32), triangle,
                                    sizeof triangle, 3, TextureHandle{}, red);
    // Row 0 is the top of the image, so the first pixel of the last row is the bottom left corner
    // and the last pixel of row 0 the top right one.
    EXPECT_EQ(pixels[(k_size - 1) * k_size], (Rgba{255, 0, 0, 255})); // bottom left
    EXPECT_EQ(pixels[k_size - 1], (Rgba{0, 0, 0, 255}));              // top right
}

TEST_F(AssetTest, AShaderTheBackEndCannotMakeStops) {
    std::vector<uint8_t> asset = shaderAsset(true);
    char message[160];
    // The message is used as a pattern: the doubled backslashes make its parentheses literal. The
    // asset is named by its path hash in hex, because load asks for it by hash.
    snprintf(message, sizeof(message), "Failed to load shader: .* \\(%llx\\)",
             static_cast<unsigned long long>(Manifest::hashPath("empty.shader").value));
    EXPECT_FATAL_MATCHING(load("empty.shader", asset, k_shaderAssetType), message);
}
