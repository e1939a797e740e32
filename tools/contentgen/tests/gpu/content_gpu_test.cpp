// The depot's textures and shaders on the GPU back end, headless: every
// texture loads through the cache onto the device, and every shader asset
// builds, with the pipeline of the vertex layout the game draws it with (so
// GLSL errors and input mismatches surface here).
#include <string>
#include <vector>

#include "contentgen/contentgen.h"
#include "render_support/gpu_fixture.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture.h"
#include "yl_render/particle_pool.h"
#include "yl_runtime/yl_filesystem.h"

using namespace yorla;

namespace {

// Both ids serve twice: they match the type recorded in the manifest, and they go to the
// type-checked lookup whose result is then static_cast, so an id must stay paired with the class
// it is cast to.
constexpr uint64_t k_texture = 0x31c29021f71f2f49ull;
constexpr uint64_t k_shader = 0x2f72e60fbf21825full;

// Holds the asset cache open beside the fixture's device for one test, and keeps the handle of
// each load so that TearDown can give them all back.
class ContentGpu : public rendertest::GpuFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up returns here, before the cache is opened.
        ASSERT_NO_FATAL_FAILURE(GpuFixture::SetUp());
        // Set before the cache opens and cleared only after it is shut, so the path holds for the
        // cache's whole life.
        ylFile_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        m_cache.open({nullptr, nullptr, false, true});
    }
    void TearDown() override {
        // The order matters: the resources were created through the cache on m_backEnd, so they go
        // first, then the cache, and the base fixture last.
        for (ResourceHandle& handle : m_loaded) {
            m_cache.resourceCache->destroyResources(&handle, 1);
        }
        m_cache.shut();
        ylFile_exePath = nullptr;
        GpuFixture::TearDown();
    }
    ResourceHandle load(AssetID id, uint64_t type) {
        ResourceHandle handle = depot_loadAssetBlocking(id, type, m_cache.depot, m_cache.resourceCache, &m_backEnd);
        // Recorded before the caller checks the handle, so a test that stops at a failed ASSERT
        // still has it destroyed in TearDown.
        m_loaded.push_back(handle);
        return handle;
    }

    QuietInfoLog m_quiet;
    AssetCache m_cache;
    std::vector<ResourceHandle> m_loaded;
};

TEST_F(ContentGpu, EveryTextureLoads) {
    int count = 0;
    for (uint32_t i = 0; i < m_cache.manifest->entries.count(); ++i) {
        const ManifestEntry& entry = m_cache.manifest->entries[i];
        if (entry.type != k_texture) {
            continue;
        }
        ResourceHandle handle = load(entry.id, k_texture);
        const auto* texture =
            static_cast<const Texture*>(m_cache.resourceCache->getResourceDataTypeChecked(handle, k_texture));
        // Fatal, because the next check dereferences the pointer; a texture that is merely not
        // Ready is reported and the loop goes on.
        ASSERT_TRUE(texture) << entry.path;
        EXPECT_EQ(state(GraphicsResourceType::Texture, texture->handle.value), GraphicsResourceState::Ready)
            << entry.path;
        ++count;
    }
    // Without this a manifest with no textures would pass, as the loop would check nothing.
    EXPECT_GT(count, 20);
}

// Each shader with the layout of the draw that uses it: IMGfx vertices for
// the outline, the full-screen triangle for the post effect, the particle
// streams by name for the particles.
TEST_F(ContentGpu, EveryShaderBuildsItsPipeline) {
    struct Row {
        const char* path;
        AssetID id;
        int layout; // 0 IMGfx, 1 full-screen triangle, 2 particles
    };
    const Row rows[] = {{"shaders/outline", AssetID::fromPath("shaders/outline"), 0},
                        {"shaders/posteffect", AssetID::fromPath("shaders/posteffect"), 1},
                        {"shaders/particles", AssetID(pimoandgrak::k_particleShaderId), 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Catches an id that the manifest lacks or files under another type before anything is
        // loaded.
        ASSERT_EQ(m_cache.manifest->getAssetType(row.id), k_shader);
        ResourceHandle handle = load(row.id, k_shader);
        const auto* shader = static_cast<const ShaderResourceWrapper*>(
            m_cache.resourceCache->getResourceDataTypeChecked(handle, k_shader));
        ASSERT_TRUE(shader);
        ASSERT_EQ(state(GraphicsResourceType::Shader, shader->shader.value), GraphicsResourceState::Ready);

        PipelineDesc desc;
        // Offsets are running byte sums: three floats end at 12, two more at 20, and four bytes of
        // colour at 24, the stride.
        if (row.layout == 0) {
            desc.attribute(VertexAttributeFormat::Float3, 0, 0)
                .attribute(VertexAttributeFormat::Float2, 12, 0)
                .attribute(VertexAttributeFormat::UNorm8x4, 20, 0);
            desc.vertexLayout.buffers[0].stride = 24;
        } else if (row.layout == 1) {
            // Four floats take 16 bytes and two more take 8, hence the stride of 24.
            desc.attribute(VertexAttributeFormat::Float4, 0, 0).attribute(VertexAttributeFormat::Float2, 16, 0);
            desc.vertexLayout.buffers[0] = {24, VertexBufferLayout::PerVertex, 1};
        } else {
            // Built from the loaded shader's own attribute list, so the shader resource must still
            // be alive here.
            desc.vertexLayout = particlePool_vertexBufferLayout(
                Span<const ShaderAttributeDesc>(shader->attributes, shader->numAttributes));
            EXPECT_EQ(desc.vertexLayout.attributeCount, 6u);
            desc.primitive(PrimitiveType::TriangleStrip);
        }
        desc.shader(shader->shader)
            .cullMode(CullMode::None)
            .depthCompare(CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendFormat(TexelFormat::RGBA32, TexelFormat::None);
        PipelineHandle pipeline = m_backEnd.implCreatePipeline(desc);
        // Not fatal, so the pipeline is still destroyed below when it fails to become Ready.
        EXPECT_EQ(state(GraphicsResourceType::Pipeline, pipeline.value), GraphicsResourceState::Ready);
        // Pipelines are not in m_loaded, so TearDown would not release this one.
        m_backEnd.implDestroyPipeline(pipeline);
    }
}

} // namespace
